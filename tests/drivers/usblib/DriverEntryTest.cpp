// The library's driver entry: which entry point each handler slot installs on each system version
// index, and what a failing version query leaves.
#include "ScriptedSupport.h"
#include "TestClassDriver.h"
#include "usblib/DriverEntry.h"

#include <algorithm>
#include <iterator>

namespace {

using namespace testclass;

class DriverEntryTest : public UsbLibTest {};

// The version index is read while the driver loads, so each case scripts it first, then loads a
// class and inspects the dispatch table that results.
TEST_F(DriverEntryTest, EntryPointsFollowTheSystemVersionIndex)
{
    const PDRIVER_DISPATCH passDown = &VexaUSB_PassDown;
    // A lambda without captures converts to a plain function pointer. Storing this one in both
    // slots of a pair makes them compare equal.
    const PDRIVER_DISPATCH same = [](PDEVICE_OBJECT, PIRP) { return STATUS_SUCCESS; };
    struct Case {
        const char* what;
        ULONG index;
        bool legacySameAsNormal; // PnpLegacy == Pnp and PowerLegacy == Power
        bool legacyEmpty;        // no PnpLegacy, no PowerLegacy
        PDRIVER_DISPATCH pnp, power, systemControl;
    };
    // Index 1 takes the legacy entry points only when the legacy slots are set and differ from the
    // normal ones. Equal slots give the normal entry points, and empty legacy slots pass down even
    // though the normal slots are filled. At the higher indexes the legacy slots make no
    // difference. System control has its own entry point at the tested indexes from 2 to 7 and
    // passes down at 1, 8 and 40.
    const Case cases[] = {
        {"index 1: legacy entries", 1, false, false, &VexaUSB_EntryPnpLegacy, &VexaUSB_EntryPowerLegacy, passDown},
        {"index 1: equal slots", 1, true, false, &VexaUSB_EntryPnp, &VexaUSB_EntryPower, passDown},
        {"index 1: no legacy slots", 1, false, true, passDown, passDown, passDown},
        {"index 2", 2, false, false, &VexaUSB_EntryPnp, &VexaUSB_EntryPower, &VexaUSB_EntrySystemControl},
        {"index 4: equal slots", 4, true, false, &VexaUSB_EntryPnp, &VexaUSB_EntryPower, &VexaUSB_EntrySystemControl},
        {"index 6", 6, false, true, &VexaUSB_EntryPnp, &VexaUSB_EntryPower, &VexaUSB_EntrySystemControl},
        {"index 7", 7, false, false, &VexaUSB_EntryPnp, &VexaUSB_EntryPower, &VexaUSB_EntrySystemControl},
        {"index 8", 8, false, false, &VexaUSB_EntryPnp, &VexaUSB_EntryPower, passDown},
        {"index 40", 40, false, false, &VexaUSB_EntryPnp, &VexaUSB_EntryPower, passDown},
    };
    for (const Case& c : cases) {
        scriptedsupport::reportSystemVersion(c.index);
        ClassDriverDescriptor d = descriptor();
        if (c.legacySameAsNormal) {
            d.Pnp = d.PnpLegacy = same;
            d.Power = d.PowerLegacy = same;
        }
        if (c.legacyEmpty)
            d.PnpLegacy = d.PowerLegacy = nullptr;
        PDRIVER_OBJECT driver = loadClass(d);
        ASSERT_NE(driver, nullptr) << c.what;
        EXPECT_EQ(driver->MajorFunction[IRP_MJ_PNP], c.pnp) << c.what;
        EXPECT_EQ(driver->MajorFunction[IRP_MJ_POWER], c.power) << c.what;
        EXPECT_EQ(driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL], c.systemControl) << c.what;
        unload(driver);
    }
}

TEST_F(DriverEntryTest, SetSlotsGetTheirEntryPointsAndEmptyOnesPassDown)
{
    ClassDriverDescriptor d = descriptor();
    d.Write = nullptr;
    // The value in a slot only marks it as used. The table must receive the library's entry point
    // for that request, not the routine stored here, which is why VexaUSB_PassDown can stand in
    // the slot and still be told apart from an empty one.
    d.Cleanup = &VexaUSB_PassDown; // any routine
    d.FlushBuffers = &VexaUSB_PassDown;
    d.InternalDeviceControl = &VexaUSB_PassDown;
    PDRIVER_OBJECT driver = loadClass(d);
    ASSERT_NE(driver, nullptr);
    const struct {
        UCHAR major;
        PDRIVER_DISPATCH entry;
    } expected[] = {
        {IRP_MJ_CREATE, &VexaUSB_EntryCreate},
        {IRP_MJ_CLOSE, &VexaUSB_EntryClose},
        {IRP_MJ_CLEANUP, &VexaUSB_EntryCleanup},
        {IRP_MJ_READ, &VexaUSB_EntryRead},
        {IRP_MJ_WRITE, &VexaUSB_PassDown},
        {IRP_MJ_DEVICE_CONTROL, &VexaUSB_EntryDeviceControl},
        {IRP_MJ_INTERNAL_DEVICE_CONTROL, &VexaUSB_EntryInternalDeviceControl},
        {IRP_MJ_FLUSH_BUFFERS, &VexaUSB_EntryFlushBuffers},
        {IRP_MJ_QUERY_INFORMATION, &VexaUSB_PassDown},
        {IRP_MJ_SHUTDOWN, &VexaUSB_PassDown},
        {IRP_MJ_DEVICE_CHANGE, &VexaUSB_PassDown},
    };
    for (const auto& e : expected)
        EXPECT_EQ(driver->MajorFunction[e.major], e.entry) << "major " << int(e.major);
    EXPECT_EQ(driver->DriverUnload, &VexaUSB_Unload);
    // Unlike the request handlers, AddDevice goes into the driver object unwrapped, exactly as the
    // descriptor gives it.
    EXPECT_EQ(driver->DriverExtension->AddDevice, d.AddDevice);
    // The hook ran exactly once, and loading called no other recorded handler.
    EXPECT_EQ(calls(), (Calls{"DriverEntryHook"}));
}

TEST_F(DriverEntryTest, DriverEntryReturnsTheHookResult)
{
    script("DriverEntryHook", STATUS_INSUFFICIENT_RESOURCES);
    // Starting from success shows that the failure code really came back from the load.
    NTSTATUS status = STATUS_SUCCESS;
    EXPECT_EQ(loadClass(descriptor(), "sulvarmdm", &status), nullptr);
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
}

TEST_F(DriverEntryTest, FailingVersionQueryInstallsNothing)
{
    // The driver object is created directly instead of through loadClass, so its table can be
    // copied before the library's driver entry runs.
    hkernel::testing::TestDriver other("other");
    PDRIVER_OBJECT driver = other.object();
    PDRIVER_DISPATCH before[VEXA_MAJOR_FUNCTION_COUNT];
    std::copy(std::begin(driver->MajorFunction), std::end(driver->MajorFunction), before);
    const PDRIVER_UNLOAD unloadBefore = driver->DriverUnload;

    // The failure must be scripted before the call below, which returns this same status
    // unchanged.
    scriptedsupport::failSystemVersion(STATUS_NOT_SUPPORTED);
    const ClassDriverDescriptor d = descriptor();
    EXPECT_EQ(VexaUSB_DriverEntry(&d, driver, nullptr), STATUS_NOT_SUPPORTED);
    // The whole table is compared, so even one handler installed before the version query failed
    // would show up.
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(driver->MajorFunction)));
    EXPECT_EQ(driver->DriverUnload, unloadBefore);
    EXPECT_EQ(driver->DriverExtension->AddDevice, nullptr);
    EXPECT_TRUE(calls().empty()); // the driver entry hook never ran
}

} // namespace
