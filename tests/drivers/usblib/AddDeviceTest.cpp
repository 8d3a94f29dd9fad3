// AddDevice: the device's state after it, the registry values with their clamps, the capabilities,
// and the failure paths, which must delete the device and leave nothing behind.
#include "ScriptedSupport.h"
#include "TestClassDriver.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/Loader.h"
#include "hkernel/Namespace.h"
#include "hkernel/Pnp.h"
#include "hkernel/Pool.h"
#include "usblib/DeviceDeletion.h"
#include "usblib/BuildVariant.h"
#include "usblib/DriverEntry.h"
#include "usblib/Memory.h"

namespace {

using namespace testclass;

// Adds nothing to UsbLibTest; it gives these tests their own suite name.
class AddDeviceTest : public UsbLibTest {};

TEST_F(AddDeviceTest, LeavesTheDeviceAttachedStoppedAndHoldingRequests)
{
    // The sequence most tests here follow: load the class driver, plug the phone to get its
    // physical device, then call AddDevice with both. No start request is sent, so what is checked
    // is the state before a start.
    PDRIVER_OBJECT driver = loadClass(descriptor());
    PDEVICE_OBJECT pdo = plugPhone();
    ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);
    PDEVICE_OBJECT device = deviceAbove(pdo);
    const UsbDeviceExtension* x = extensionAbove(pdo);
    EXPECT_EQ(x->LowerDeviceObject, pdo);
    EXPECT_EQ(x->PhysicalDeviceObject, pdo);
    EXPECT_EQ(x->DeviceObject, device);
    // The extension points at the descriptor held by the fixture and not at a copy, so changing
    // descriptors_.back() later changes what the device sees.
    EXPECT_EQ(x->Descriptor, &descriptors_.back());
    // The mask includes DO_DEVICE_INITIALIZING while the expected value doesn't, so this also
    // checks that AddDevice cleared that flag.
    EXPECT_EQ(device->Flags & (DO_DIRECT_IO | DO_POWER_PAGABLE | DO_DEVICE_INITIALIZING),
              ULONG(DO_DIRECT_IO | DO_POWER_PAGABLE));
    EXPECT_EQ(x->Stopped, 1);
    EXPECT_EQ(x->PnpState, ULONG(VEXA_PNP_CREATED));
    // 0x19 is binary 11001: bits 0, 3 and 4 are set.
    EXPECT_EQ(x->HoldMask, 0x19u);
    EXPECT_EQ(x->HoldState, 0);
    EXPECT_EQ(x->IoCount, 1); // the device's own reference, taken once
    EXPECT_EQ(x->PowerIrpCount, 0);
    EXPECT_NE(x->RemoveWorkItem, nullptr);
    EXPECT_EQ(x->PoolTag, HX_TAG('V', 'U', 'g', 'z'));
    EXPECT_EQ(x->DevicePowerState, PowerDeviceD0);
    EXPECT_EQ(x->SystemPowerState, PowerSystemWorking);
    EXPECT_EQ(x->RemovableChildren, 1u);
    EXPECT_EQ(x->ChildDelayWorkItem, nullptr);
    EXPECT_EQ(x->UrbTimeout, 0);
    EXPECT_EQ(hkernel::devicePowerState(device), PowerDeviceD0);
    // One power state change may be reported, and it has to concern the new device rather than the
    // physical one.
    const auto changes = hkernel::powerStateChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].device, device);
}

TEST_F(AddDeviceTest, LegacyIndexIsNotPowerPagableAndQueriesTheLegacyRecord)
{
    // Set before AddDevice, which picks between the two capability records by this index.
    scriptedsupport::reportSystemVersion(1);
    PDRIVER_OBJECT driver = loadClass(descriptor());
    PDEVICE_OBJECT pdo = plugPhone();
    ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);
    const UsbDeviceExtension* x = extensionAbove(pdo);
    EXPECT_EQ(deviceAbove(pdo)->Flags & (DO_DIRECT_IO | DO_POWER_PAGABLE), ULONG(DO_DIRECT_IO));
    ASSERT_NE(x->LegacyCapabilities, nullptr);
    EXPECT_EQ(x->LegacyCapabilities->Size, 32);
    EXPECT_EQ(x->LegacyCapabilities->DeviceState[PowerSystemSleeping1], PowerDeviceD3); // the hub's answer
    EXPECT_EQ(x->Capabilities, nullptr);
    // With the legacy record in use, an explicit capabilities query is refused rather than sent to
    // the lower device.
    EXPECT_EQ(VexaUSB_QueryCapabilities(deviceAbove(pdo), x->LegacyCapabilities), STATUS_UNSUCCESSFUL);
}

TEST_F(AddDeviceTest, SuspendStateComesFromTheSleepingStates)
{
    struct Case {
        DEVICE_POWER_STATE s1, s2, s3;
        DEVICE_POWER_STATE expected;
    };
    // Expected results for S1 to S3. With both D1 and D2 on offer the first row gives D2, and a
    // single D1 in the third gives D1. Where the states hold just D3, or D0 and D3, the result
    // falls back to D2.
    const Case cases[] = {
        {PowerDeviceD1, PowerDeviceD2, PowerDeviceD3, PowerDeviceD2},
        {PowerDeviceD3, PowerDeviceD3, PowerDeviceD3, PowerDeviceD2},
        {PowerDeviceD3, PowerDeviceD3, PowerDeviceD1, PowerDeviceD1},
        {PowerDeviceD0, PowerDeviceD3, PowerDeviceD3, PowerDeviceD2},
    };
    for (const Case& c : cases) {
        PDRIVER_OBJECT driver = loadClass(descriptor());
        PDEVICE_OBJECT pdo = plugPhone();
        usbsim::Capabilities capabilities;
        capabilities.deviceState[PowerSystemSleeping1] = c.s1;
        capabilities.deviceState[PowerSystemSleeping2] = c.s2;
        capabilities.deviceState[PowerSystemSleeping3] = c.s3;
        // The hub's answers have to be in place before AddDevice, which sends the query and
        // derives the suspend state from the reply.
        hub_->setCapabilities(pdo, capabilities);
        ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);
        const UsbDeviceExtension* x = extensionAbove(pdo);
        EXPECT_EQ(x->SuspendDevicePowerState, c.expected) << c.s1 << c.s2 << c.s3;
        ASSERT_NE(x->Capabilities, nullptr);
        EXPECT_EQ(x->Capabilities->Size, sizeof(DEVICE_CAPABILITIES));
        EXPECT_EQ(x->Capabilities->Address, 0xFFFFFFFFu);
        // Driver and physical device are replaced for each case, so no registry value or device
        // state carries over. The driver goes first, because its device is attached above the
        // physical one.
        unload(driver);
        hub_->deletePdo(pdo);
    }
}

TEST_F(AddDeviceTest, RegistryValuesAreClampedAndReadOnlyWhereTheIndexHasThem)
{
    // The index and registry values to set up, followed by the extension fields expected
    // afterwards.
    struct Case {
        const char* what;
        ULONG index;
        std::vector<std::pair<const char*, ULONG>> values;
        ULONG minimumInterval, cr3329, remoteWakeup, ssConfig, ssInterval, removableChildren;
    };
    // Out-of-range values aren't treated alike. A MinimumIntPipeInterval of 100 is cut to 32 and
    // an EnableSelectiveSuspend of 1 is raised to 3, but an idle interval of 500 or 70000 becomes
    // 5000 instead of the nearer bound. AllowRemoteWakeup is stored as it is, 7 included. The idle
    // interval stays 0 unless selective suspend is on, even when the registry has one.
    const Case cases[] = {
        {"defaults", 6, {}, 0, 0, 0, 0, 0, 1},
        {"in range", 6,
         {{"MinimumIntPipeInterval", 20}, {"EnableCR3329", 1}, {"AllowRemoteWakeup", 1},
          {"EnableSelectiveSuspend", 5}, {"SSIdleDetectionInterval", 2000}, {"RemovableChildren", 0}},
         20, 1, 1, 5, 2000, 0},
        {"clamped", 6,
         {{"MinimumIntPipeInterval", 100}, {"EnableSelectiveSuspend", 1}, {"SSIdleDetectionInterval", 500}},
         32, 0, 0, 3, 5000, 1},
        {"interval above the range", 5, {{"EnableSelectiveSuspend", 4}, {"SSIdleDetectionInterval", 70000}},
         0, 0, 0, 4, 5000, 1},
        {"interval unread without selective suspend", 6, {{"SSIdleDetectionInterval", 2000}}, 0, 0, 0, 0, 0, 1},
        {"index 4: no selective suspend", 4,
         {{"EnableCR3329", 1}, {"EnableSelectiveSuspend", 1}, {"SSIdleDetectionInterval", 2000}}, 0, 1, 0, 0, 0, 1},
        {"index 2: no EnableCR3329", 2, {{"EnableCR3329", 1}, {"AllowRemoteWakeup", 7}}, 0, 0, 7, 0, 0, 1},
    };
    for (const Case& c : cases) {
        scriptedsupport::reportSystemVersion(c.index);
        PDRIVER_OBJECT driver = loadClass(descriptor());
        PDEVICE_OBJECT pdo = plugPhone();
        // Written before AddDevice, which reads them once while it sets up the extension.
        for (const auto& [name, value] : c.values)
            setDword(pdo, name, value);
        ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS) << c.what;
        const UsbDeviceExtension* x = extensionAbove(pdo);
        EXPECT_EQ(x->MinimumIntPipeInterval, c.minimumInterval) << c.what;
        EXPECT_EQ(x->EnableCR3329, c.cr3329) << c.what;
        EXPECT_EQ(x->AllowRemoteWakeup, c.remoteWakeup) << c.what;
        EXPECT_EQ(x->SsConfig, c.ssConfig) << c.what;
        EXPECT_EQ(x->SsIdleInterval, c.ssInterval) << c.what;
        // Turning selective suspend on in the registry sets the configuration but no runtime flags
        // yet.
        EXPECT_EQ(x->SsFlags, 0) << c.what;
        EXPECT_EQ(x->RemovableChildren, c.removableChildren) << c.what;
        unload(driver);
        hub_->deletePdo(pdo);
    }
}

TEST_F(AddDeviceTest, EachGenerationReadsTheValuesItsLibraryVersionHas)
{
    struct Case {
        VexaGeneration generation;
        const char* version;
        ULONG cr3329, remoteWakeup, ssConfig, childDelay, removableChildren;
    };
    // The same registry values are set for each generation, so a column differs from them where
    // that generation doesn't read the value. The field then keeps its default, which is 0, except
    // for RemovableChildren, where it is 1. Sulvar reads the full list; vostri takes none of the
    // values in these columns.
    const Case cases[] = {
        {VexaGenerationSulvar, "V4.44", 1, 1, 5, 250, 0},
        {VexaGenerationMaddex, "V4.42", 0, 1, 5, 0, 1},
        {VexaGenerationQuorin, "V4.40", 0, 0, 5, 0, 1},
        {VexaGenerationPellan, "V4.40", 0, 0, 5, 0, 1},
        {VexaGenerationVostri, "V4.34", 0, 0, 0, 0, 1},
    };
    // Index 6 lets through the values that a lower index would block, so the differences below
    // come from the generation alone.
    scriptedsupport::reportSystemVersion(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Selected before the driver is loaded, so that DriverEntry and AddDevice both run as the
        // same generation.
        VexaUSB_SelectGeneration(c.generation);
        PDRIVER_OBJECT driver = loadClass(descriptor());
        PDEVICE_OBJECT pdo = plugPhone();
        for (const auto& [name, value] : std::vector<std::pair<const char*, ULONG>>{
                 {"MinimumIntPipeInterval", 20}, {"EnableCR3329", 1}, {"AllowRemoteWakeup", 1},
                 {"EnableSelectiveSuspend", 5}, {"HackChildDelayTimeoutMsec", 250}, {"RemovableChildren", 0}})
            setDword(pdo, name, value);
        ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);
        const UsbDeviceExtension* x = extensionAbove(pdo);
        EXPECT_STREQ(VexaUSB_LibraryVersionText(), c.version);
        EXPECT_EQ(x->MinimumIntPipeInterval, 20u) << "every generation reads it";
        EXPECT_EQ(x->EnableCR3329, c.cr3329);
        EXPECT_EQ(x->AllowRemoteWakeup, c.remoteWakeup);
        EXPECT_EQ(x->SsConfig, c.ssConfig);
        EXPECT_EQ(x->ChildDelayMs, c.childDelay);
        EXPECT_EQ(x->RemovableChildren, c.removableChildren);
        unload(driver);
        hub_->deletePdo(pdo);
    }
}

TEST_F(AddDeviceTest, ChildDelayAllocatesItsWorkItem)
{
    PDRIVER_OBJECT driver = loadClass(descriptor());
    PDEVICE_OBJECT pdo = plugPhone();
    // Without this value the work item stays null, as the first test checks. The pending flag is
    // already set when AddDevice returns, before any start.
    setDword(pdo, "HackChildDelayTimeoutMsec", 250);
    ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);
    const UsbDeviceExtension* x = extensionAbove(pdo);
    EXPECT_EQ(x->ChildDelayMs, 250u);
    EXPECT_NE(x->ChildDelayWorkItem, nullptr);
    EXPECT_EQ(x->ChildDelayPending, 1);
}

// Each failure returns its status and leaves no device, name, link or pool behind (the session's
// leak check at the end of the test).
TEST_F(AddDeviceTest, FailuresDeleteTheDevice)
{
    // The step of AddDevice that is made to fail. The later the step, the more there is to undo:
    // attachment, capability record, registered interface, work item.
    enum class Fault { Attach, Capabilities, DeviceInit, LinkTaken, LinkHook };
    struct Case {
        const char* what;
        Fault fault;
        NTSTATUS expected;
    };
    // The attach failure has a fixed status of its own; the other rows pass on the status of the
    // step that failed.
    const Case cases[] = {
        {"attach", Fault::Attach, STATUS_UNSUCCESSFUL},
        {"capabilities query", Fault::Capabilities, STATUS_DEVICE_NOT_READY},
        {"device init", Fault::DeviceInit, STATUS_NOT_IMPLEMENTED},
        {"link name in use", Fault::LinkTaken, STATUS_OBJECT_NAME_COLLISION},
        {"link hook", Fault::LinkHook, STATUS_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        ClassDriverDescriptor d = descriptor();
        // The class hook goes into the descriptor before loading, because the other cases need the
        // library to make the link itself.
        if (c.fault == Fault::LinkHook) {
            d.CreateSymbolicLink = &createLink;
            script("CreateSymbolicLink", STATUS_ACCESS_DENIED);
        }
        // DeviceInit registers a device interface, so the cases that fail after it also show that
        // the interface is disabled again.
        registerInterfaceInDeviceInit(true);
        PDRIVER_OBJECT driver = loadClass(d);
        // The lower device is a test bus whose answers the case decides.
        hkernel::testing::TestDriver bus("testbus");
        PDEVICE_OBJECT pdo = bus.createDevice({"", DO_POWER_PAGABLE});
        hkernel::registerPhysicalDevice(pdo);
        // Answers PnP requests at once. In the capabilities case the query gets an error, which
        // AddDevice has to return unchanged.
        bus.onRequest(pdo, IRP_MJ_PNP, [&](PDEVICE_OBJECT, PIRP irp) {
            return hkernel::testing::completeIrp(irp, c.fault == Fault::Capabilities ? STATUS_DEVICE_NOT_READY
                                                                                     : STATUS_SUCCESS);
        });
        // A lower device that is still marked as initializing can't be attached to, so the attach
        // returns null.
        if (c.fault == Fault::Attach)
            pdo->Flags |= DO_DEVICE_INITIALIZING;
        if (c.fault == Fault::DeviceInit)
            script("DeviceInit", STATUS_NOT_IMPLEMENTED);
        setDword(pdo, "HackChildDelayTimeoutMsec", 10); // a work item to free as well
        // Link numbers run one ahead of device numbers: the first device is sulvarmdm0 and its
        // link sulvarmdm1, so this is the name AddDevice will ask for.
        hkernel::testing::Unicode taken("\\DosDevices\\sulvarmdm1"), elsewhere("\\Device\\elsewhere");
        if (c.fault == Fault::LinkTaken) {
            ASSERT_EQ(IoCreateSymbolicLink(taken, elsewhere), STATUS_SUCCESS);
        }

        EXPECT_EQ(addDevice(driver, pdo), c.expected) << c.what;
        EXPECT_EQ(deviceCount(driver), 0u) << c.what;
        EXPECT_EQ(pdo->AttachedDevice, nullptr) << c.what;
        // Looking up the name shows that the device object itself is gone; a device that was
        // merely detached would still be found.
        EXPECT_EQ(hkernel::deviceByName("\\Device\\sulvarmdm0"), nullptr) << c.what;
        EXPECT_EQ(hkernel::poolBlocks(VEXA_USB_TAG_ZEROED) + hkernel::poolBlocks(VEXA_USB_TAG_PLAIN), 0u) << c.what;
        for (const auto& i : hkernel::deviceInterfaces())
            EXPECT_FALSE(i.enabled) << c.what;
        // The cleanup must leave alone a link it didn't create: the name still has to lead to its
        // earlier target. The test then removes it, so that the next case can use the name.
        if (c.fault == Fault::LinkTaken) {
            EXPECT_EQ(hkernel::symbolicLinkTarget("\\DosDevices\\sulvarmdm1"), "\\Device\\elsewhere") << c.what;
            IoDeleteSymbolicLink(taken);
        }
        // Undoes the injected faults before unloading, so that a scripted failure can't disturb
        // the unload or the next case.
        pdo->Flags &= ~DO_DEVICE_INITIALIZING;
        reset();
        unload(driver);
    }
}

// Every allocation of AddDevice and of the deletion may fail: AddDevice then fails and nothing
// is left when the session ends.
TEST(AddDeviceSweep, EveryAllocationFailureLeavesNothingBehind)
{
    // The lambda is the whole scenario, run again for one failing allocation site after another.
    // It therefore builds its session, hub, driver and device from nothing each time and can't use
    // the fixture.
    const std::size_t sites = hkernel::forEachAllocationSite([](const std::string& failingSite) {
        hkernel::Session session;
        testclass::reset();
        scriptedsupport::reset();
        registerInterfaceInDeviceInit(true);
        {
            // The inner block ends the life of the hub and the phone before session.finish() looks
            // for leaks; otherwise their own memory would still be in use.
            usbsim::UsbHub hub;
            usbsim::UsbDevice phone(usbsim::deviceDescriptor({}), {usbsim::configurationDescriptor({})});
            PDEVICE_OBJECT pdo = hub.plug(phone);
            // Static because the AddDevice and DriverEntry lambdas have to convert to plain
            // function pointers and so can't capture a local. It is filled afresh in each round.
            static ClassDriverDescriptor d;
            d = descriptor();
            d.AddDevice = [](PDRIVER_OBJECT object, PDEVICE_OBJECT physical) {
                return VexaUSB_AddDevice(&d, object, physical);
            };
            PDRIVER_OBJECT driver = nullptr;
            // The failing allocation may lie in plugging the phone or in creating the driver, so
            // either pointer can be null. The round then just checks for leaks.
            if (pdo) {
                // These values switch on optional parts of AddDevice, such as the child delay work
                // item, so that their allocations are swept too.
                hkernel::setRegistryDword(hkernel::driverKeyPath(pdo), "HackChildDelayTimeoutMsec", 5);
                hkernel::setRegistryString(hkernel::driverKeyPath(pdo), "PublishedDeviceName", "MODEM#");
                hkernel::setRegistryDword(hkernel::driverKeyPath(pdo), "EnableSelectiveSuspend", 1);
                driver = hkernel::createDriver("sulvarmdm", [](PDRIVER_OBJECT object, PUNICODE_STRING path) {
                             return VexaUSB_DriverEntry(&d, object, path);
                         }).driver;
            }
            if (driver) {
                const NTSTATUS status = d.AddDevice(driver, pdo);
                // Success and attachment must go together: a failed AddDevice may not stay in the
                // stack, and a successful one has to be there.
                EXPECT_EQ(pdo->AttachedDevice != nullptr, NT_SUCCESS(status)) << failingSite;
                hkernel::unloadDriver(driver);
            }
        }
        testclass::reset();
        // finish() returns a description of what is left over; an empty text means nothing leaked.
        EXPECT_EQ(session.finish(), "") << "failing " << failingSite;
    });
    // Keeps the sweep from passing without having tested anything, as it would if no allocation
    // sites were found.
    EXPECT_GE(sites, 8u);
}

TEST_F(AddDeviceTest, WithoutPhysicalDeviceTheDeviceIsDeletedAgain)
{
    PDRIVER_OBJECT driver = loadClass(descriptor());
    // Success is reported although no device remains: the one that was created is deleted again,
    // and no link is left either.
    EXPECT_EQ(addDevice(driver, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(deviceCount(driver), 0u);
    EXPECT_FALSE(hkernel::symbolicLinkTarget("\\DosDevices\\sulvarmdm1"));
}

TEST_F(AddDeviceTest, DeletingAnOpenDeviceOnlyMarksItPending)
{
    PDRIVER_OBJECT driver = loadClass(descriptor());
    PDEVICE_OBJECT pdo = plugPhone();
    ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);
    UsbDeviceExtension* x = extensionAbove(pdo);
    // Stands in for an open handle, without sending a create request.
    x->InUseCount = 1;
    clearCalls();
    EXPECT_EQ(VexaUSB_DeleteDevice(deviceAbove(pdo)), STATUS_SUCCESS);
    // With the device in use, deletion marks it pending and closes the gate to new opens. The
    // object stays, and no class hook runs, PreDelete included.
    EXPECT_EQ(x->DeletePending, 1);
    EXPECT_EQ(x->OpenGate, 0);
    EXPECT_EQ(deviceCount(driver), 1u);
    EXPECT_TRUE(calls().empty());
    x->InUseCount = 0; // the last close
    removeDevice(deviceAbove(pdo));
    EXPECT_EQ(deviceCount(driver), 0u);
}

// Unload takes a started device down: the class's stop, the interface and match hooks, links
// and device interfaces.
TEST_F(AddDeviceTest, UnloadDeconfiguresUnlinksAndDeletesEveryDevice)
{
    // Gives each device an interface, so that unloading has two of them to disable.
    registerInterfaceInDeviceInit(true);
    PDRIVER_OBJECT driver = loadClass(descriptor());
    PDEVICE_OBJECT pdo0 = plugPhone(), pdo1 = plugPhone();
    ASSERT_EQ(addDevice(driver, pdo0), STATUS_SUCCESS);
    ASSERT_EQ(addDevice(driver, pdo1), STATUS_SUCCESS);
    ASSERT_EQ(hkernel::deviceInterfaces().size(), 2u);
    // Static, because the extension keeps pointers to the operations and to the entry below, and
    // both are used again during the unload.
    static const InterfaceClassOps ops = [] {
        InterfaceClassOps o{};
        o.Tag = VEXA_INTERFACE_OPS_TAG;
        o.InterfaceClass = 2;
        o.InterfaceSubClass = -1;
        o.InterfaceProtocol = -1;
        o.CreateInterface = &createInterface;
        o.DestroyInterface = &destroyInterface;
        return o;
    }();
    static const FunctionMatchEntry entry = {&ops, nullptr, nullptr, nullptr, &detach, {}};
    // Setting these three fields imitates a started device for the teardown path; the second
    // device keeps its stopped state for comparison.
    UsbDeviceExtension* started = VexaUSB_Extension(driver->DeviceObject); // the first one unload meets
    started->Stopped = 0; // as after a start that matched the entry
    started->MatchedOps = &ops;
    started->MatchedEntry = &entry;
    clearCalls();

    unload(driver);
    // The started device gets StopDevice, DestroyInterface and Detach before its PreDelete and
    // DeviceTeardown. The one that never started gets just the last two. The driver record is
    // released at the end, once both devices are gone.
    EXPECT_EQ(calls(), (Calls{"StopDevice", "DestroyInterface", "Detach", "PreDelete", "DeviceTeardown",
                              "PreDelete", "DeviceTeardown", "DriverRecordReleased"}));
    for (const auto& i : hkernel::deviceInterfaces())
        EXPECT_FALSE(i.enabled);
    EXPECT_FALSE(hkernel::symbolicLinkTarget("\\DosDevices\\sulvarmdm1"));
    EXPECT_FALSE(hkernel::symbolicLinkTarget("\\DosDevices\\sulvarmdm2"));
}

TEST_F(AddDeviceTest, ClassMadeLinksAreLeftToTheClass)
{
    ClassDriverDescriptor d = descriptor();
    // With this hook in the descriptor the library creates no link itself, which is why the
    // default name isn't found below.
    d.CreateSymbolicLink = &createLink;
    PDRIVER_OBJECT driver = loadClass(d);
    PDEVICE_OBJECT pdo = plugPhone();
    ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);
    EXPECT_FALSE(hkernel::symbolicLinkTarget("\\DosDevices\\sulvarmdm1"));
    clearCalls();
    VexaUSB_RemoveSymbolicLinks(extensionAbove(pdo));
    EXPECT_TRUE(calls().empty()); // neither the class hook (none) nor a library deletion
    // The name is kept as well: since the class made the link, the library neither deletes it nor
    // frees its record.
    EXPECT_NE(extensionAbove(pdo)->SymbolicLinkName.Buffer, nullptr);

    d.RemoveSymbolicLinks = &removeLinks;
    // Overwrites the stored descriptor in place. The device refers to that object, so the new
    // removal hook takes effect without another AddDevice.
    descriptors_.back() = d;
    VexaUSB_RemoveSymbolicLinks(extensionAbove(pdo));
    EXPECT_EQ(calls(), (Calls{"RemoveSymbolicLinks"}));
}

TEST_F(AddDeviceTest, InterfacesStayWhenTheStateRoutineIsNotHandedOut)
{
    registerInterfaceInDeviceInit(true);
    PDRIVER_OBJECT driver = loadClass(descriptor());
    PDEVICE_OBJECT pdo = plugPhone();
    ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);
    // Makes the look-up of the interface state routine fail, so the library can't switch the
    // interface off.
    scriptedsupport::withholdInterfaceState();
    EXPECT_EQ(VexaUSB_DisableDeviceInterfaces(deviceAbove(pdo)), STATUS_SUCCESS);
    // The call still reports success but keeps its list, so the interface isn't forgotten while it
    // is enabled. Once the routine is available again, a second call disables it and clears the
    // list.
    EXPECT_NE(extensionAbove(pdo)->DeviceInterfaces, nullptr);
    scriptedsupport::reset();
    EXPECT_EQ(VexaUSB_DisableDeviceInterfaces(deviceAbove(pdo)), STATUS_SUCCESS);
    EXPECT_EQ(extensionAbove(pdo)->DeviceInterfaces, nullptr);
    EXPECT_FALSE(hkernel::deviceInterfaces().at(0).enabled);
}

} // namespace
