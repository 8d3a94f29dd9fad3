// The driver record: taken over at the first AddDevice, shared by later devices, given back with
// the last device or after a failing first AddDevice; and the per-device dispatch it installs.
#include "ScriptedSupport.h"
#include "TestClassDriver.h"
#include "hkernel/Pool.h"
#include "usblib/DriverEntry.h"
#include "usblib/Memory.h"

#include <algorithm>
#include <iterator>

namespace {

using namespace testclass;

using Entries = std::vector<PDRIVER_DISPATCH>;

// Copies the dispatch array by value, so a snapshot taken before AddDevice still shows the old
// entries after the library has replaced them in the driver object.
Entries entriesOf(PDRIVER_OBJECT driver)
{
    return Entries(std::begin(driver->MajorFunction), std::end(driver->MajorFunction));
}

Entries perDeviceDispatch()
{
    // Filled in index order, so position i holds the routine for major code i and comparing with
    // entriesOf() checks the two tables slot by slot.
    Entries out;
    for (ULONG i = 0; i < VEXA_MAJOR_FUNCTION_COUNT; ++i)
        out.push_back(VexaUSB_DeviceDispatchRoutine(i));
    return out;
}

class DriverRecordTest : public UsbLibTest {};

TEST_F(DriverRecordTest, LivesFromTheFirstDeviceToTheLast)
{
    PDRIVER_OBJECT driver = loadClass(descriptor());
    ASSERT_NE(driver, nullptr);
    // Has to be taken before the first addDevice, which swaps the driver's entries for the
    // per-device dispatch. The later checks compare the saved and restored tables with this
    // snapshot.
    const Entries installed = entriesOf(driver);
    PDEVICE_OBJECT pdo0 = plugPhone(), pdo1 = plugPhone();

    ASSERT_EQ(addDevice(driver, pdo0), STATUS_SUCCESS);
    EXPECT_EQ(entriesOf(driver), perDeviceDispatch());
    DriverRecord* record = extensionAbove(pdo0)->DriverRecord;
    ASSERT_NE(record, nullptr);
    // The entries the class installed now live in two places: the record keeps them for giving
    // back, and the device's own table keeps them for dispatching.
    EXPECT_EQ(Entries(std::begin(record->SavedMajorFunction), std::end(record->SavedMajorFunction)), installed);
    EXPECT_EQ(Entries(std::begin(extensionAbove(pdo0)->DispatchTable), std::end(extensionAbove(pdo0)->DispatchTable)),
              installed);
    EXPECT_EQ(record->SystemVersionIndex, 6u);
    EXPECT_NE(record->PoSetPowerState, nullptr);
    EXPECT_NE(record->PoCallDriver, nullptr);

    ASSERT_EQ(addDevice(driver, pdo1), STATUS_SUCCESS);
    EXPECT_EQ(extensionAbove(pdo1)->DriverRecord, record);
    EXPECT_EQ(record->DeviceCount, 2);
    // DriverEntryHook comes from loadClass, since the list has not been cleared yet. Two devices
    // give two DeviceInit calls but one DriverRecordCreated, because the second device joins the
    // existing record.
    EXPECT_EQ(calls(), (Calls{"DriverEntryHook", "DriverRecordCreated", "DeviceInit", "DeviceInit"}));

    clearCalls();
    // One of two devices goes, so the record stays and the driver keeps the per-device dispatch.
    // Giving the entries back here would cut off the device above pdo1.
    removeDevice(deviceAbove(pdo0));
    EXPECT_EQ(entriesOf(driver), perDeviceDispatch());
    removeDevice(deviceAbove(pdo1));
    // DriverRecordReleased comes after the last device's DeviceTeardown, so teardown still runs
    // while the record exists.
    EXPECT_EQ(calls(), (Calls{"PreDelete", "DeviceTeardown", "PreDelete", "DeviceTeardown", "DriverRecordReleased"}));
    EXPECT_EQ(entriesOf(driver), installed);

    // The next device starts a new record.
    clearCalls();
    // The phone behind pdo0 is still plugged in; only the device above it was removed.
    // DriverEntryHook is absent this time because the driver was not loaded again.
    ASSERT_EQ(addDevice(driver, pdo0), STATUS_SUCCESS);
    EXPECT_EQ(calls(), (Calls{"DriverRecordCreated", "DeviceInit"}));
}

TEST_F(DriverRecordTest, WithoutPowerRoutinesTheRecordKeepsNone)
{
    // Set before the first AddDevice, because that call creates the record whose routine pointers
    // are checked below. AddDevice must still succeed, with the four pointers left null.
    scriptedsupport::withholdPowerRoutines();
    PDRIVER_OBJECT driver = loadClass(descriptor());
    PDEVICE_OBJECT pdo = plugPhone();
    ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);
    const DriverRecord* record = extensionAbove(pdo)->DriverRecord;
    EXPECT_EQ(record->PoCallDriver, nullptr);
    EXPECT_EQ(record->PoStartNextPowerIrp, nullptr);
    EXPECT_EQ(record->PoRequestPowerIrp, nullptr);
    EXPECT_EQ(record->PoSetPowerState, nullptr);
}

TEST_F(DriverRecordTest, FailingFirstAddDeviceGivesTheEntriesBack)
{
    struct Case {
        const char* what;
        const char* hook;            // scripted to fail, or none
        NTSTATUS versionFailure;     // of the record's version query
        NTSTATUS expected;
        // Counted from after loadClass, so DriverEntryHook does not appear in it.
        Calls calls;
    };
    // The expected calls show how far AddDevice got. A failing version query reaches no hook. A
    // failing record hook is not followed by DriverRecordReleased. A failing DeviceInit comes
    // after the record is complete, so the device is torn down first and the record released last.
    const Case cases[] = {
        {"record hook fails", "DriverRecordCreated", STATUS_SUCCESS, STATUS_INSUFFICIENT_RESOURCES,
         {"DriverRecordCreated"}},
        {"version query fails", nullptr, STATUS_NOT_SUPPORTED, STATUS_NOT_SUPPORTED, {}},
        {"device init fails", "DeviceInit", STATUS_SUCCESS, STATUS_INSUFFICIENT_RESOURCES,
         {"DriverRecordCreated", "DeviceInit", "PreDelete", "DeviceTeardown", "DriverRecordReleased"}},
    };
    for (const Case& c : cases) {
        PDRIVER_OBJECT driver = loadClass(descriptor());
        ASSERT_NE(driver, nullptr);
        const Entries installed = entriesOf(driver);
        PDEVICE_OBJECT pdo = plugPhone();
        clearCalls();
        // The version query row names no hook, so nothing is scripted for it and only
        // failSystemVersion makes it fail.
        if (c.hook)
            script(c.hook, STATUS_INSUFFICIENT_RESOURCES);
        scriptedsupport::failSystemVersion(c.versionFailure);
        EXPECT_EQ(addDevice(driver, pdo), c.expected) << c.what;
        // The failed AddDevice has to leave the driver object as loadClass left it, with no
        // device, nothing attached to the phone and no library pool block.
        EXPECT_EQ(entriesOf(driver), installed) << c.what;
        EXPECT_EQ(deviceCount(driver), 0u) << c.what;
        EXPECT_EQ(pdo->AttachedDevice, nullptr) << c.what;
        EXPECT_EQ(calls(), c.calls) << c.what;
        EXPECT_EQ(hkernel::poolBlocks(VEXA_USB_TAG_ZEROED), 0u) << c.what;
        // Both resets come before the next case. A DriverRecordCreated failure still scripted
        // would otherwise end the later cases early and hide the failure they are meant to reach.
        scriptedsupport::reset();
        reset();
        unload(driver);
        hub_->deletePdo(pdo);
    }
}

// A request reaches the class handler through the per-device dispatch, the device's table and
// the entry point; an empty slot's request goes down to the bus.
TEST_F(DriverRecordTest, RequestsReachTheClassThroughTheDevicesTable)
{
    ClassDriverDescriptor d = descriptor();
    // Leaves the WRITE slot without a class handler, which is what the IRP_MJ_WRITE row below
    // relies on.
    d.Write = nullptr;
    PDRIVER_OBJECT driver = loadClass(d);
    PDEVICE_OBJECT pdo = plugPhone();
    ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);
    PDEVICE_OBJECT device = deviceAbove(pdo);
    extensionAbove(pdo)->HoldState = VEXA_HOLD_PASS_ALL; // as after a start: nothing is held
    clearCalls();

    struct Case {
        UCHAR major;
        NTSTATUS status;
        Calls calls;
    };
    const Case cases[] = {
        {IRP_MJ_READ, STATUS_SUCCESS, {"Read"}},
        {IRP_MJ_SYSTEM_CONTROL, STATUS_SUCCESS, {"SystemControl"}},
        // The hub answers what it does not know with the preset status.
        {IRP_MJ_WRITE, STATUS_NOT_SUPPORTED, {}},
    };
    for (const Case& c : cases) {
        clearCalls();
        // Sized from the top device's StackSize, so there is a stack location for this device and
        // for those below it, which the passed-down WRITE needs.
        PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = c.major;
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        // Returning STATUS_MORE_PROCESSING_REQUIRED stops completion here, so the IRP still
        // belongs to the test, which reads its status and frees it. The three TRUE values run the
        // routine on success, error and cancel alike.
        IoSetCompletionRoutine(
            irp, [](PDEVICE_OBJECT, PIRP, PVOID event) -> NTSTATUS {
                KeSetEvent(static_cast<PKEVENT>(event), IO_NO_INCREMENT, FALSE);
                return STATUS_MORE_PROCESSING_REQUIRED;
            },
            &done, TRUE, TRUE, TRUE);
        // Waits only for a pending request; the event is on this stack frame and must be signalled
        // before the iteration ends.
        if (IoCallDriver(device, irp) == STATUS_PENDING)
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        EXPECT_EQ(irp->IoStatus.Status, c.status) << "major " << int(c.major);
        IoFreeIrp(irp);
        EXPECT_EQ(calls(), c.calls) << "major " << int(c.major);
    }
}

// Sends one request with a chosen number of stack locations and returns its final status. It does
// not wait: the IRP is freed right after IoCallDriver, so it suits only requests that complete
// before that call returns.
NTSTATUS sendWithStackSize(PDEVICE_OBJECT device, CCHAR stackSize, UCHAR major, bool* completed)
{
    PIRP irp = IoAllocateIrp(stackSize, FALSE);
    // A start value that no finished request here should keep, so a request left uncompleted does
    // not look like a success.
    irp->IoStatus.Status = STATUS_PENDING;
    IoGetNextIrpStackLocation(irp)->MajorFunction = major;
    struct Done {
        bool completed = false;
    } done;
    IoSetCompletionRoutine(
        irp, [](PDEVICE_OBJECT, PIRP, PVOID context) -> NTSTATUS {
            static_cast<Done*>(context)->completed = true;
            return STATUS_MORE_PROCESSING_REQUIRED;
        },
        &done, TRUE, TRUE, TRUE);
    const NTSTATUS returned = IoCallDriver(device, irp);
    const NTSTATUS status = irp->IoStatus.Status;
    EXPECT_EQ(returned, status);
    IoFreeIrp(irp);
    *completed = done.completed;
    return status;
}

// Refused requests are completed, never left hanging.
TEST_F(DriverRecordTest, DispatchRefusesShortStacksAndForeignDevices)
{
    PDRIVER_OBJECT driver = loadClass(descriptor());
    // A filter between the bus and the library device makes the stack below it two deep.
    hkernel::testing::TestDriver filter("filter");
    PDEVICE_OBJECT pdo = plugPhone();
    PDEVICE_OBJECT middle = filter.createDevice({"", DO_DIRECT_IO});
    // Attached before addDevice, so the library device lands on top of the filter: bus 1, filter
    // 2, library device 3 levels deep.
    filter.attach(middle, pdo);
    ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);
    PDEVICE_OBJECT device = middle->AttachedDevice;
    ASSERT_EQ(device->StackSize, 3);
    VexaUSB_Extension(device)->HoldState = VEXA_HOLD_PASS_ALL; // as after a start
    clearCalls();

    bool completed = false;
    // Two locations are one fewer than the device's StackSize of 3 and are still accepted; one
    // location is refused below, before the class's Read handler is called.
    EXPECT_EQ(sendWithStackSize(device, 2, IRP_MJ_READ, &completed), STATUS_SUCCESS);
    EXPECT_TRUE(completed);
    EXPECT_EQ(calls(), (Calls{"Read"}));
    clearCalls();
    EXPECT_EQ(sendWithStackSize(device, 1, IRP_MJ_READ, &completed), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(calls().empty());

    // A device object of the driver without the library's extension.
    PDEVICE_OBJECT bare = nullptr;
    // Created while the library device still exists, because the per-device dispatch stays
    // installed only that long. The extension size of 0 leaves the library nothing to recognise as
    // its own.
    ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &bare), STATUS_SUCCESS);
    // IoCreateDevice sets this flag, and a device created outside DriverEntry has to have it
    // cleared by its creator.
    bare->Flags &= ~DO_DEVICE_INITIALIZING;
    EXPECT_EQ(sendWithStackSize(bare, 1, IRP_MJ_READ, &completed), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(completed);
    IoDeleteDevice(bare);

    // Taken down from the top: the library device is attached to the filter's device, so it goes
    // first.
    removeDevice(device);
    filter.deleteDevice(middle);
}

} // namespace
