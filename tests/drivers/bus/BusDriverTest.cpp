// The bus FDO: instance groups, the start with its configuration choice, start command and test
// mode, a restart, the child delay and the orphaned child.
#include "BusFixture.h"

#include "KernelTest.h"
#include "hkernel/Kernel.h"
#include "usbsim/PnpHarness.h"

#include <algorithm>

namespace bustest {
namespace {

// Two vendor-class interfaces without an association, from which the bus makes one child each.
const usbsim::ConfigurationInfo kTwoFunctions = configuration({interface(0, 0xFF), interface(1, 0xFF)});

class BusDriverTest : public BusTest {
protected:
    // TearDown removes every device still listed in started_. A test that has already removed one
    // takes it off the list, or it would be removed twice.
    void forgetStarted(PDEVICE_OBJECT pdo) { std::erase(started_, pdo); }
};

TEST_F(BusDriverTest, OnlyTheFirstFdoOfAnInstanceGroupReportsChildrenUntilItLeaves)
{
    const std::string key = "{36fc9e60-c465-11cf-8056-444553540000}\\0042";
    const auto configuration = usbsim::configurationDescriptor(kTwoFunctions);
    PDEVICE_OBJECT first = plug({configuration}, "USB\\VID_1234&PID_5678\\1", key);
    // The key differs from the first only in the case of its letters, while the instance IDs
    // differ, so the driver key name alone forms the group.
    PDEVICE_OBJECT second = plug({configuration}, "USB\\VID_1234&PID_5678\\2", "{36FC9E60-C465-11CF-8056-444553540000}\\0042");
    // The start order decides which FDO reports the children: the one started first.
    ASSERT_EQ(start(first), STATUS_SUCCESS);
    ASSERT_EQ(start(second), STATUS_SUCCESS);
    EXPECT_EQ(children(first).size(), 2u);
    EXPECT_EQ(children(second).size(), 0u) << "the same driver key name, in any case, is one group";

    ASSERT_EQ(pnp_->removeDevice(first), STATUS_SUCCESS);
    forgetStarted(first);
    // Passing the role on may be deferred work, so it is run to the end before the recorded
    // invalidations are read.
    hkernel::settle();
    const auto invalidations = hkernel::relationsInvalidations();
    // The second device must have been told to have its relations queried again; without that its
    // children would not be asked for.
    EXPECT_TRUE(std::any_of(invalidations.begin(), invalidations.end(),
                            [&](const hkernel::RelationsInvalidation& i) { return i.pdo == second; }));
    EXPECT_EQ(children(second).size(), 2u);
}

TEST_F(BusDriverTest, MultipleInstancePolicyLetsEveryFdoReportChildren)
{
    const std::string key = "{36fc9e60-c465-11cf-8056-444553540000}\\0043";
    const auto configuration = usbsim::configurationDescriptor(kTwoFunctions);
    PDEVICE_OBJECT first = plug({configuration}, "USB\\VID_1234&PID_5678\\1", key);
    PDEVICE_OBJECT second = plug({configuration}, "USB\\VID_1234&PID_5678\\2", key);
    // Seeded before the start, so that the value is in place when the driver first sees the
    // device.
    seed(first, "", "MultipleInstancePolicy", 1);
    seed(second, "", "MultipleInstancePolicy", 1);
    ASSERT_EQ(start(first), STATUS_SUCCESS);
    ASSERT_EQ(start(second), STATUS_SUCCESS);
    EXPECT_EQ(children(first).size(), 2u);
    EXPECT_EQ(children(second).size(), 2u);
}

TEST_F(BusDriverTest, DeviceStartCommandIsSentOnlyWhenWellFormed)
{
    // A blob is an 8-byte setup packet followed by its data. It is sent only if bit 7 of the first
    // byte is clear (host to device) and the data is exactly as long as wLength in bytes 6 and 7.
    // In the second case wLength is 2 and AA BB follow; in the third it is 0 but one byte follows.
    const struct {
        Bytes blob;
        bool sent;
    } cases[] = {
        {{0x40, 0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00}, true},             // setup only
        {{0x41, 0x43, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0xAA, 0xBB}, true}, // with two data bytes
        {{0x40, 0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}, false},      // a byte more than wLength says
        {{0xC0, 0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00}, false},            // device to host
        {{0x40, 0x42, 0x01, 0x00, 0x02, 0x00, 0x00}, false},                  // shorter than a setup packet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(usbsim::hex(c.blob));
        PDEVICE_OBJECT pdo = plug(kTwoFunctions);
        // The value 3 selects the subkey Scenario_3, where the command is then stored.
        seed(pdo, "Scenarios", "Scenario", 3);
        seedBinary(pdo, "Scenarios\\Scenario_3", "DeviceStartCommand", c.blob);
        ASSERT_EQ(start(pdo), STATUS_SUCCESS) << "the start command never stops the start";
        std::size_t sent = 0;
        // Each case plugs a phone of its own, so back() is the one just started. The type test
        // leaves out standard requests that happen to have the same request number.
        for (const auto& e : phones_.back().controlLog())
            if (e.setup.request == c.blob[1] && (e.setup.requestType & 0x60) != 0) {
                ++sent;
                EXPECT_EQ(e.setup.bytes(), Bytes(c.blob.begin(), c.blob.begin() + 8));
                EXPECT_EQ(e.data, Bytes(c.blob.begin() + 8, c.blob.end()));
            }
        EXPECT_EQ(sent, c.sent ? 1u : 0u);
    }
}

TEST_F(BusDriverTest, ConfigurationFallsBackToTheFirstThatCanBeSelected)
{
    // Configuration 2 has no interfaces. The registry asks for it, yet the start ends up with
    // configuration 1, the first in the phone's list, and its two children.
    usbsim::ConfigurationInfo empty = configuration({}, {}, 2);
    usbsim::ConfigurationInfo usable = kTwoFunctions;
    usable.value = 1;
    PDEVICE_OBJECT pdo = plug({usbsim::configurationDescriptor(usable), usbsim::configurationDescriptor(empty)});
    seed(pdo, "", "Configuration", 2);
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    EXPECT_EQ(phones_.back().currentConfiguration(), 1);
    EXPECT_EQ(children(pdo).size(), 2u);
}

TEST_F(BusDriverTest, TestModeStartsWithoutChildren)
{
    // A configuration without a usable function: its only interface is a terminal adapter whose
    // union names a missing interface.
    const usbsim::ConfigurationInfo unusable = configuration({interface(0, 2, 0x88, 0, unionOf(0, {7}) + taList(0x11, {0x11}))});
    // Without the value, a configuration with no usable function fails the start; with test mode
    // on, it succeeds. The third row shows that test mode holds back children even where the
    // configuration would give two, and the last that 0 counts as off.
    const struct {
        usbsim::ConfigurationInfo configuration;
        int testMode; // -1: no value
        NTSTATUS status;
        std::size_t children;
    } cases[] = {
        {unusable, -1, STATUS_UNSUCCESSFUL, 0},
        {unusable, 1, STATUS_SUCCESS, 0},
        {kTwoFunctions, 1, STATUS_SUCCESS, 0},
        {kTwoFunctions, 0, STATUS_SUCCESS, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.testMode);
        PDEVICE_OBJECT pdo = plug(c.configuration);
        // A negative value is never written, so the first case runs with the registry value
        // absent, not zero.
        if (c.testMode >= 0)
            seed(pdo, "", "TestMode", ULONG(c.testMode));
        EXPECT_EQ(start(pdo), c.status);
        EXPECT_EQ(children(pdo).size(), c.children);
    }
}

TEST_F(BusDriverTest, ARestartAfterStopKeepsTheTreeAndItsIds)
{
    PDEVICE_OBJECT pdo = plug(kTwoFunctions);
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    // The tree and the ID buffer are compared by address below. A tree rebuilt with equal contents
    // would fail, which is what this test is after.
    FunctionNode* tree = bus(pdo)->FunctionTree;
    const PWCHAR id = functions(pdo)[0]->DeviceId.Buffer;
    usbsim::PnpHarness harness(driver_, pdo);
    ASSERT_EQ(harness.queryStop(), STATUS_SUCCESS);
    ASSERT_EQ(harness.stop(), STATUS_SUCCESS);
    ASSERT_EQ(harness.start(), STATUS_SUCCESS);
    EXPECT_EQ(bus(pdo)->FunctionTree, tree);
    EXPECT_EQ(functions(pdo)[0]->DeviceId.Buffer, id);
    // The harness sent the stop and start past the PnP manager substitute, so that has to be asked
    // to enumerate again.
    ASSERT_EQ(pnp_->enumerate(pdo), STATUS_SUCCESS);
    EXPECT_EQ(children(pdo).size(), 2u);
}

TEST_F(BusDriverTest, ChildrenAppearOnlyAfterTheChildDelay)
{
    PDEVICE_OBJECT pdo = plug(kTwoFunctions);
    seed(pdo, "", "HackChildDelayTimeoutMsec", 200);
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    EXPECT_EQ(children(pdo).size(), 0u);
    // One millisecond short of the 200 there is still nothing. The next millisecond completes the
    // delay, and settle() lets the work it sets off finish.
    hkernel::advanceMs(199);
    EXPECT_EQ(children(pdo).size(), 0u);
    hkernel::advanceMs(1);
    hkernel::settle();
    EXPECT_EQ(children(pdo).size(), 2u);
}

TEST_F(BusDriverTest, ASurpriseRemovedChildOutlivesItsParentUntilItsOwnRemove)
{
    PDEVICE_OBJECT pdo = plug(kTwoFunctions);
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    const auto kids = children(pdo);
    ASSERT_EQ(kids.size(), 2u);
    PDEVICE_OBJECT orphan = kids[0].pdo;
    ObReferenceObject(orphan); // the test's own look at it after the PnP manager let go
    // The child is surprise-removed before its parent goes. It gets no remove request yet, so its
    // PDO has to survive the parent's removal.
    ASSERT_EQ(usbsim::PnpHarness(nullptr, orphan).surpriseRemoval(), STATUS_SUCCESS);

    ASSERT_EQ(pnp_->removeDevice(pdo), STATUS_SUCCESS);
    forgetStarted(pdo);
    ChildPdoExtension* c = VexaCDCBUS_Child(orphan);
    EXPECT_EQ(c->Orphan, 1);
    // The link to the parent must be cut, since the parent's FDO is gone by now.
    EXPECT_EQ(c->ParentFdo, nullptr);
    ULONG_PTR info = 0;
    // An orphan still answers requests, but fails them with STATUS_DELETE_PENDING and hands out no
    // ID string.
    EXPECT_EQ(usbsim::PnpHarness(nullptr, orphan).pnp(IRP_MN_QUERY_ID, reinterpret_cast<PVOID>(BusQueryDeviceID), &info),
              STATUS_DELETE_PENDING);
    EXPECT_EQ(info, 0u);
    EXPECT_EQ(usbsim::PnpHarness(nullptr, orphan).remove(), STATUS_SUCCESS);
    // Gives back the reference taken above, after the last use of the orphan.
    ObDereferenceObject(orphan);
}

TEST_F(BusDriverTest, BusRelationsKeepTheEntriesADriverAboveSupplied)
{
    PDEVICE_OBJECT pdo = plug(kTwoFunctions);
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    ASSERT_EQ(children(pdo).size(), 2u);

    // A filter above the bus reports a device of its own before the bus adds its children.
    hkernel::testing::TestDriver filterDriver("busfilter");
    PDEVICE_OBJECT filter = filterDriver.createDevice();
    PDEVICE_OBJECT own = filterDriver.createDevice();
    filterDriver.attach(filter, pdo);
    filterDriver.onRequest(filter, IRP_MJ_PNP, [&](PDEVICE_OBJECT, PIRP irp) {
        // Skipping moves the stack pointer back by one, so the "next" location read below is the
        // filter's own, and the lower driver gets the same one.
        IoSkipCurrentIrpStackLocation(irp);
        if (IoGetNextIrpStackLocation(irp)->MinorFunction != IRP_MN_QUERY_DEVICE_RELATIONS)
            return IoCallDriver(filterDriver.lower(filter), irp);
        auto* list = static_cast<PDEVICE_RELATIONS>(
            ExAllocatePoolWithTag(PagedPool, sizeof(DEVICE_RELATIONS), HX_TAG('F', 'i', 'l', 't')));
        // DEVICE_RELATIONS already has room for one object, so its plain size is enough for this
        // list.
        list->Count = 1;
        // Each device in a relations list carries a reference for whoever receives the list. The
        // loop at the end of the test drops them.
        ObReferenceObject(own);
        list->Objects[0] = own;
        // The list travels down in the IRP with a success status. The bus has to take it over and
        // add its children after the entry, giving 1 + 2 = 3.
        irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(list);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return IoCallDriver(filterDriver.lower(filter), irp);
    });
    ULONG_PTR info = 0;
    ASSERT_EQ(usbsim::PnpHarness(nullptr, pdo).pnp(IRP_MN_QUERY_DEVICE_RELATIONS, reinterpret_cast<PVOID>(BusRelations), &info),
              STATUS_SUCCESS);
    auto* relations = reinterpret_cast<PDEVICE_RELATIONS>(info);
    ASSERT_NE(relations, nullptr);
    ASSERT_EQ(relations->Count, 3u);
    EXPECT_EQ(relations->Objects[0], own);
    const auto kids = children(pdo);
    EXPECT_EQ(relations->Objects[1], kids[0].pdo);
    EXPECT_EQ(relations->Objects[2], kids[1].pdo);
    // The test acts as the receiver here, so it owns both the references and the list's pool
    // memory.
    for (ULONG i = 0; i < relations->Count; ++i)
        ObDereferenceObject(relations->Objects[i]);
    ExFreePool(relations);
    // Removed here and not in TearDown, because the filter sits on this stack and its driver
    // object ends with the test body.
    ASSERT_EQ(pnp_->removeDevice(pdo), STATUS_SUCCESS);
    forgetStarted(pdo);
    filterDriver.deleteDevice(filter);
    filterDriver.deleteDevice(own);
}

} // namespace
} // namespace bustest
