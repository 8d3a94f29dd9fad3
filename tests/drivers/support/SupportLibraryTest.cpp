// The support libraries as loaded driver images: importers bind to them by name, and their
// routines behave as the drivers rely on.
#include "Generations.h"
#include "KernelTest.h"
#include "VexaSupport.h"

#include "hkernel/Loader.h"
#include "hkernel/Pool.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

using namespace hkernel;
using namespace hkernel::testing;

// Pool tag by which the delayed-dereference tests count the library's blocks and make its
// allocations fail.
const ULONG kSupportTag = HX_TAG('d', 'H', 'W', 'V');

// Fixture that loads support images by name and unloads them after the test. A test gets a driver
// object from load(), then fetches typed entry points from it with symbol(); both record a failure
// but return null instead of stopping the test.
class SupportLibraryTest : public KernelTest {
protected:
    // Loads <generation><kind> and returns its driver object.
    PDRIVER_OBJECT load(const std::string& name)
    {
        LoadResult result = loadDriver(std::string(DRIVER_DIR) + "/" + name + ".so", name);
        EXPECT_EQ(result.status, STATUS_SUCCESS) << result.message;
        // Recorded even when the load failed and the pointer is null; TearDown skips such entries.
        loaded_.push_back(result.driver);
        return result.driver;
    }
    template <typename Routine>
    Routine symbol(PDRIVER_OBJECT driver, const char* name)
    {
        // The cast to Routine is unchecked, so the caller's type has to match the exported
        // routine's real signature.
        void* address = driverSymbol(driver, name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Routine>(address);
    }
    void TearDown() override
    {
        // The images go before the base class's TearDown, while the test kernel they were loaded
        // into is still set up.
        for (PDRIVER_OBJECT driver : loaded_)
            if (driver)
                unloadDriver(driver);
        KernelTest::TearDown();
    }
    std::vector<PDRIVER_OBJECT> loaded_;
};

TEST_F(SupportLibraryTest, ImportersOfExportedNamesLoadForEveryGeneration)
{
    for (const std::string& generation : kGenerations)
        for (const char* kind : {"class", "bus"}) {
            // Gives names such as vostriclass_supptest and vostribus_supptest, one importer image
            // for each kind of library.
            const std::string name = generation + kind + "_supptest";
            LoadResult result = loadDriver(std::string(TEST_IMAGE_DIR) + "/" + name + ".so", name);
            EXPECT_EQ(result.status, STATUS_SUCCESS) << name << ": " << result.message;
            if (result.driver)
                unloadDriver(result.driver);
        }
}

TEST_F(SupportLibraryTest, AnImportTheLibraryDoesNotExportStopsTheLoad)
{
    // Each image imports one name that its library lacks: the first is a class importer asking for
    // a bus name, the second a bus importer asking for a class name.
    const std::pair<const char*, const char*> cases[] = {
        {"supptest_class_attached", "VexaWH_FindIoGetAttachedDeviceReference"},
        {"supptest_bus_serial", "VexaCM_AddSerialDevice"},
    };
    for (const auto& [image, missing] : cases) {
        const LoadResult result = loadDriver(std::string(TEST_IMAGE_DIR) + "/" + image + ".so", image);
        EXPECT_EQ(result.status, STATUS_DRIVER_ENTRYPOINT_NOT_FOUND) << image;
        // The message has to name the missing import, so that a load failing for some other reason
        // doesn't pass.
        EXPECT_NE(result.message.find(missing), std::string::npos) << result.message;
        EXPECT_EQ(result.driver, nullptr);
    }
}

TEST_F(SupportLibraryTest, SystemVersionFollowsTheWdmVersion)
{
    PDRIVER_OBJECT wh = load("sulvarwh");
    PDRIVER_OBJECT cm = load("vostricm");
    using Query = NTSTATUS (*)(SystemVersionIndex*);
    // The cm image offers the query under both prefixes, so the same expectations run against
    // three entry points.
    const Query queries[] = {symbol<Query>(wh, "VexaWH_QuerySystemVersion"),
                             symbol<Query>(cm, "VexaWH_QuerySystemVersion"),
                             symbol<Query>(cm, "VexaCM_QuerySystemVersion")};
    // Minor version 0x30 gives index 6 and 0x20 gives 5; 0x10 and 0x00 both give 4, so 4 is the
    // lowest index expected here.
    const std::pair<UCHAR, ULONG> cases[] = {{0x30, 6}, {0x20, 5}, {0x10, 4}, {0x00, 4}};
    for (Query query : queries) {
        for (const auto& [wdmMinor, index] : cases) {
            setWdmMinorVersion(wdmMinor);
            // 99 is none of the expected indexes, so a query that returns success without writing
            // its output is caught.
            SystemVersionIndex result = 99;
            EXPECT_EQ(query(&result), STATUS_SUCCESS);
            EXPECT_EQ(result, index) << "WDM 1." << std::hex << int(wdmMinor);
        }
        EXPECT_EQ(query(nullptr), STATUS_INVALID_PARAMETER);
    }
}

// Calls a look-up through its own type: each hands out a routine of another type, and a call
// through any other function type is undefined.
template <typename Routine>
NTSTATUS callLookUp(void* lookUp, void** address)
{
    // A null address stays null through the cast, which lets the same helper test the
    // invalid-parameter path.
    return reinterpret_cast<NTSTATUS (*)(Routine*)>(lookUp)(reinterpret_cast<Routine*>(address));
}

TEST_F(SupportLibraryTest, LookUpsHandOutTheKernelRoutines)
{
    PDRIVER_OBJECT wh = load("sulvarwh");
    PDRIVER_OBJECT cm = load("sulvarcm");
    // One look-up to check: the image, the exported name, the kernel routine it must hand out, and
    // the callLookUp instance with the matching routine type. Storing that instance as a plain
    // function pointer lets look-ups of different types share one vector.
    struct Case {
        PDRIVER_OBJECT driver;
        std::string name;
        void* routine;
        NTSTATUS (*call)(void* lookUp, void** address);
    };
    std::vector<Case> cases;
// Pastes the routine name into its typedef: PoCallDriver selects
// callLookUp<VEXA_PoCallDriver_ROUTINE>. The export name is passed separately because the VexaCM
// forwarders hand out the same routines under another prefix.
#define SUPPTEST_CASE(driver, name, routine)                                                \
    cases.push_back({driver, name, (void*)&routine, callLookUp<VEXA_##routine##_ROUTINE>});
// Adds two cases for a routine, since both images export the VexaWH look-ups.
#define SUPPTEST_LOOKUP(routine)                                                            \
    SUPPTEST_CASE(wh, "VexaWH_Find" #routine, routine)                                      \
    SUPPTEST_CASE(cm, "VexaWH_Find" #routine, routine)
    // The list macro applies SUPPTEST_LOOKUP to its entries, so a look-up added to that list is
    // tested here without further edits.
    VEXA_SUPPORT_KERNEL_LOOKUPS(SUPPTEST_LOOKUP)
#undef SUPPTEST_LOOKUP
    SUPPTEST_CASE(wh, "VexaWH_FindIoGetAttachedDeviceReference", IoGetAttachedDeviceReference)
    // The class drivers' forwarders.
    SUPPTEST_CASE(cm, "VexaCM_FindPoCallDriver", PoCallDriver)
    SUPPTEST_CASE(cm, "VexaCM_FindPoStartNextPowerIrp", PoStartNextPowerIrp)
    SUPPTEST_CASE(cm, "VexaCM_FindPoRequestPowerIrp", PoRequestPowerIrp)
    SUPPTEST_CASE(cm, "VexaCM_FindIoOpenDeviceRegistryKey", IoOpenDeviceRegistryKey)
#undef SUPPTEST_CASE

    for (const Case& c : cases) {
        void* const lookUp = symbol<void*>(c.driver, c.name.c_str());
        // symbol() has already recorded the failure; skipping keeps the loop from calling through
        // null and lets the remaining cases run.
        if (!lookUp)
            continue;
        void* address = nullptr;
        EXPECT_EQ(c.call(lookUp, &address), STATUS_SUCCESS) << c.name;
        // The address has to be the test kernel's own routine, not a wrapper inside the support
        // library.
        EXPECT_EQ(address, c.routine) << c.name;
        EXPECT_EQ(c.call(lookUp, nullptr), STATUS_INVALID_PARAMETER) << c.name;
    }
}

TEST_F(SupportLibraryTest, DeviceBusyLookUpHandsOutTheLibrarysOwnRoutine)
{
    PDRIVER_OBJECT wh = load("sulvarwh");
    auto find = symbol<NTSTATUS (*)(VEXA_SET_DEVICE_BUSY_ROUTINE*)>(wh, "VexaWH_FindPoSetDeviceBusy");
    VEXA_SET_DEVICE_BUSY_ROUTINE setBusy = nullptr;
    ASSERT_EQ(find(&setBusy), STATUS_SUCCESS);
    // Unlike the look-ups above, this one returns a routine of the image itself, so the expected
    // address comes from the image's export and not from the kernel.
    EXPECT_EQ((void*)setBusy, driverSymbol(wh, "VexaWH_SetDeviceBusy"));
    ULONG idle = 1234;
    // The routine resets the idle counter it is given and returns that same pointer: 1234 becomes
    // 0.
    EXPECT_EQ(setBusy(&idle), &idle);
    EXPECT_EQ(idle, 0u);
    EXPECT_EQ(find(nullptr), STATUS_INVALID_PARAMETER);
}

TEST_F(SupportLibraryTest, FixedAnswers)
{
    PDRIVER_OBJECT cm = load("sulvarcm");
    EXPECT_EQ(symbol<NTSTATUS (*)()>(cm, "VexaWH_QuerySystem98Gold")(), STATUS_UNSUCCESSFUL);

    // Starts as all ones, so the zero expected below proves that the routine clears its output
    // even though it reports failure.
    ULONG pdo = 0xFFFFFFFF;
    EXPECT_EQ(symbol<NTSTATUS (*)(PVOID, PULONG)>(cm, "VexaWH_FindPDOByDevNode")((PVOID)0x1234, &pdo),
              STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(pdo, 0u);

    TestDriver driver;
    PDEVICE_OBJECT device = driver.createDevice();
    // Real device objects are passed, so the null result isn't a reaction to null arguments.
    EXPECT_EQ(symbol<PVOID (*)(PDEVICE_OBJECT, PDEVICE_OBJECT)>(cm, "VexaCM_AddSerialDevice")(device, device),
              nullptr);
    for (const char* hook : {"VexaCM_RemoveSerialDevice", "VexaCM_ReestablishSerialConnection"})
        EXPECT_EQ(symbol<NTSTATUS (*)(PVOID)>(cm, hook)(nullptr), STATUS_SUCCESS) << hook;
}

using FindByReference = NTSTATUS (*)(PVOID, PCWSTR, PDEVICE_OBJECT*, PFILE_OBJECT*, PVOID*);

TEST_F(SupportLibraryTest, FindPdoByReferenceOfAnUnknownNameZeroesItsOutputs)
{
    auto find = symbol<FindByReference>(load("sulvarcm"), "VexaWH_FindPDOByReference");
    // Invalid non-null values, so that an output the routine forgets to clear shows up below.
    PDEVICE_OBJECT device = (PDEVICE_OBJECT)0x1;
    PFILE_OBJECT file = (PFILE_OBJECT)0x2;
    PVOID extra = (PVOID)0x3;
    Unicode name("\\Device\\NoSuchDevice");
    EXPECT_EQ(find(nullptr, name.c_str(), &device, &file, &extra), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(extra, nullptr);
}

TEST_F(SupportLibraryTest, FindPdoByReferenceGivesTheNamedDeviceAndTheCallerOwnsTheFile)
{
    auto find = symbol<FindByReference>(load("sulvarwh"), "VexaWH_FindPDOByReference");
    TestDriver driver;
    PDEVICE_OBJECT named = driver.createDevice({"\\Device\\SuppTarget"});
    // A filter on top of the named device makes the two candidates differ: the look-up must return
    // the lower one, while the CLOSE goes to the top of the stack and is counted there.
    PDEVICE_OBJECT filter = driver.createDevice();
    driver.attach(filter, named);
    int closes = 0;
    driver.onRequest(filter, IRP_MJ_CLOSE, [&](PDEVICE_OBJECT, PIRP irp) {
        ++closes;
        return completeIrp(irp, STATUS_SUCCESS);
    });

    PDEVICE_OBJECT device = nullptr;
    PFILE_OBJECT file = nullptr;
    PVOID extra = (PVOID)0x3;
    Unicode name("\\Device\\SuppTarget");
    ASSERT_EQ(find(nullptr, name.c_str(), &device, &file, &extra), STATUS_SUCCESS);
    EXPECT_EQ(device, named) << "the named device, not the top of its stack";
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->DeviceObject, named);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(closes, 0) << "the file stays open for the caller";
    // The look-up left one file reference with the caller. Dropping it is what sends the CLOSE, so
    // the count moves from 0 to 1 here and not earlier.
    ObDereferenceObject(file);
    EXPECT_EQ(closes, 1);
}

// The delayed dereference keeps a file object (whose last dereference sends CLOSE) referenced.
class DelayedDereferenceTest : public SupportLibraryTest {
protected:
    // What the routine saw when it ran. The -1 values mean it hasn't run yet; closes must point at
    // the test's CLOSE counter before the item is submitted, because the routine reads through it.
    struct Probe {
        std::atomic<int> calls{0};
        std::atomic<std::int64_t> calledAtMs{-1};
        std::atomic<int> closesBeforeCall{-1};
        std::atomic<int>* closes = nullptr;
        std::atomic<int> irql{-1};
    };
    static void routine(PVOID context)
    {
        auto* probe = static_cast<Probe*>(context);
        probe->calledAtMs = nowMs();
        probe->closesBeforeCall = probe->closes->load();
        probe->irql = KeGetCurrentIrql();
        // Counted last, after the other fields are filled in, so a nonzero count means they hold
        // this call's values.
        ++probe->calls;
    }
    using Create = DelayedDereferenceItem* (*)(PVOID, PVEXA_DELAYED_DEREFERENCE_ROUTINE, PVOID);
    using Submit = NTSTATUS (*)(DelayedDereferenceItem*, WORK_QUEUE_TYPE);
};

TEST_F(DelayedDereferenceTest, RunsTheRoutineAfter20MsWithTheObjectStillReferenced)
{
    PDRIVER_OBJECT wh = load("maddexwh");
    const auto create = symbol<Create>(wh, "VexaWH_CreateDelayedDereferenceItem");
    const auto submit = symbol<Submit>(wh, "VexaWH_SubmitDelayedDereferenceItem");
    TestDriver driver;
    PDEVICE_OBJECT target = driver.createDevice({"\\Device\\SuppDelayed"});
    std::atomic<int> closes{0};
    driver.onRequest(target, IRP_MJ_CLOSE, [&](PDEVICE_OBJECT, PIRP irp) {
        ++closes;
        return completeIrp(irp, STATUS_SUCCESS);
    });
    PFILE_OBJECT file = nullptr;
    PDEVICE_OBJECT top = nullptr;
    Unicode name("\\Device\\SuppDelayed");
    // The test holds this file reference until after the submit; the item has to take its own to
    // keep the object alive beyond that.
    ASSERT_EQ(IoGetDeviceObjectPointer(name, FILE_ALL_ACCESS, &file, &top), STATUS_SUCCESS);

    Probe probe;
    probe.closes = &closes;
    DelayedDereferenceItem* item = create(file, &routine, &probe);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(poolBlocks(kSupportTag), 1u);
    // Time passes between creating and submitting, so the 20 ms measured below run from the
    // submission and not from the creation.
    advanceMs(5);
    const std::int64_t submittedAt = nowMs();
    ASSERT_EQ(submit(item, DelayedWorkQueue), STATUS_SUCCESS);
    ObDereferenceObject(file); // the item's reference is the last one now

    // One millisecond short of the delay: neither the routine nor the CLOSE may have happened. The
    // single step that follows completes the 20 ms.
    advanceMs(19);
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(poolBlocks(kSupportTag), 0u) << "the worker frees the item before it waits";
    advanceMs(1);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_GE(probe.calledAtMs - submittedAt, 20);
    EXPECT_EQ(probe.closesBeforeCall, 0) << "the object was still referenced";
    EXPECT_EQ(probe.irql, PASSIVE_LEVEL);
    EXPECT_EQ(closes, 1) << "the reference is dropped after the routine";
}

TEST_F(DelayedDereferenceTest, NoItemWithoutPoolOrWithoutObjectOrRoutine)
{
    PDRIVER_OBJECT wh = load("pellanwh");
    const auto create = symbol<Create>(wh, "VexaWH_CreateDelayedDereferenceItem");
    const auto submit = symbol<Submit>(wh, "VexaWH_SubmitDelayedDereferenceItem");
    TestDriver driver;
    PDEVICE_OBJECT device = driver.createDevice();
    Probe probe;
    // Makes allocations under the library's tag fail, so create() has to return null for otherwise
    // valid arguments.
    failTag(kSupportTag);
    EXPECT_EQ(create(device, &routine, &probe), nullptr);
    EXPECT_EQ(create(nullptr, &routine, &probe), nullptr);
    EXPECT_EQ(create(device, nullptr, &probe), nullptr);
    EXPECT_EQ(submit(nullptr, DelayedWorkQueue), STATUS_INVALID_PARAMETER);
    // None of the rejected calls may leave a block behind.
    EXPECT_EQ(poolBlocks(kSupportTag), 0u);
}

} // namespace
