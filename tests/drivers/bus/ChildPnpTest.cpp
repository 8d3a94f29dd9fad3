// A child's Plug and Play: its states and the parent's child counters, its capabilities and the
// requests it answers itself.
#include "BusFixture.h"

#include "usbsim/PnpHarness.h"

namespace bustest {
namespace {

// The gap in the numbering keeps a child's index and its interface number apart: the second child
// has index 1 but number 3.
const usbsim::ConfigurationInfo kFunctionsZeroAndThree = configuration({interface(0, 0xFF), interface(3, 0xFF)});

class ChildPnpTest : public BusTest {};

TEST_F(ChildPnpTest, StatesAndCountersFollowStartStopAndRemove)
{
    PDEVICE_OBJECT pdo = plug(kFunctionsZeroAndThree);
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    const auto kids = children(pdo);
    ASSERT_EQ(kids.size(), 2u);
    BusExtension* b = bus(pdo);
    ChildPdoExtension* c = VexaCDCBUS_Child(kids[0].pdo);
    // The harness sends its requests straight to the child's PDO, with no function driver above
    // it.
    usbsim::PnpHarness child(nullptr, kids[0].pdo);
    // Children count as not started, and block idling, from the moment they are created.
    EXPECT_EQ(b->ChildNotStartedCount, 2);
    EXPECT_EQ(b->ChildIdleBlockCount, 2);

    // The steps build on each other and end with a started child. Started and not started add up
    // to two in every row, since the sibling is never started. Query and cancel requests change
    // the state but no counter.
    const struct {
        UCHAR minor;
        ULONG state;
        LONG started, notStarted, idleBlock;
    } steps[] = {
        {IRP_MN_START_DEVICE, VEXA_CHILD_STARTED, 1, 1, 1},
        {IRP_MN_START_DEVICE, VEXA_CHILD_STARTED, 1, 1, 1}, // counted once
        {IRP_MN_QUERY_STOP_DEVICE, VEXA_CHILD_STOP_PENDING, 1, 1, 1},
        {IRP_MN_CANCEL_STOP_DEVICE, VEXA_CHILD_STARTED, 1, 1, 1},
        {IRP_MN_QUERY_STOP_DEVICE, VEXA_CHILD_STOP_PENDING, 1, 1, 1},
        {IRP_MN_STOP_DEVICE, VEXA_CHILD_STOPPED, 0, 2, 1}, // a stopped child still blocks idle
        {IRP_MN_START_DEVICE, VEXA_CHILD_STARTED, 1, 1, 0},
        {IRP_MN_QUERY_REMOVE_DEVICE, VEXA_CHILD_REMOVE_PENDING, 1, 1, 0},
        {IRP_MN_CANCEL_REMOVE_DEVICE, VEXA_CHILD_STARTED, 1, 1, 0},
        {IRP_MN_REMOVE_DEVICE, VEXA_CHILD_NEW, 0, 2, 1},
        {IRP_MN_START_DEVICE, VEXA_CHILD_STARTED, 1, 1, 0}, // the PDO stayed and starts again
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(int(s.minor));
        // A failed request ends the test, because the following rows assume the state it should
        // have reached.
        ASSERT_EQ(child.pnp(s.minor), STATUS_SUCCESS);
        EXPECT_EQ(c->Usb.PnpState, s.state);
        EXPECT_EQ(b->ChildStartedCount, s.started);
        EXPECT_EQ(b->ChildNotStartedCount, s.notStarted);
        EXPECT_EQ(b->ChildIdleBlockCount, s.idleBlock);
    }
    EXPECT_EQ(KeReadStateEvent(&b->NoChildStartedEvent), 0);
    ASSERT_EQ(child.stop(), STATUS_SUCCESS);
    // The sibling was never started, so this one stop brings the started count to zero and signals
    // the event.
    EXPECT_NE(KeReadStateEvent(&b->NoChildStartedEvent), 0) << "no child is started any more";

    // The surprise removal is to meet a running child, so the stopped one is started again first.
    ASSERT_EQ(child.pnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);
    ASSERT_EQ(child.surpriseRemoval(), STATUS_SUCCESS);
    EXPECT_EQ(c->Usb.PnpState, VEXA_CHILD_SURPRISE_REMOVED);
    // The removal of one child is also recorded in the state the bus keeps for the parent.
    EXPECT_EQ(b->ParentState, LONG(VEXA_BUS_PARENT_SURPRISE_REMOVED));
    EXPECT_EQ(c->Node->Running, 0);
}

TEST_F(ChildPnpTest, CapabilitiesDescribeAFunctionOfTheParent)
{
    PDEVICE_OBJECT pdo = plug(kFunctionsZeroAndThree);
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    const auto kids = children(pdo);
    ASSERT_EQ(kids.size(), 2u);
    DEVICE_CAPABILITIES caps{};
    ASSERT_EQ(usbsim::PnpHarness(nullptr, kids[1].pdo).queryCapabilities(caps), STATUS_SUCCESS);
    EXPECT_EQ(caps.Address, 3u) << "the interface number";
    // All bits set is the value for a UI number that is not known.
    EXPECT_EQ(caps.UINumber, 0xFFFFFFFFu);
    EXPECT_EQ(caps.EjectSupported, 0u);
    EXPECT_EQ(caps.SurpriseRemovalOK, 0u);
    EXPECT_EQ(caps.SilentInstall, 0u);
    EXPECT_EQ(caps.Removable, 1u) << "RemovableChildren defaults to 1";
    EXPECT_EQ(caps.D1Latency + caps.D2Latency + caps.D3Latency, 0u);
    EXPECT_EQ(kids[1].capabilities.Address, 3u) << "the PnP manager saw the same";
    const DEVICE_POWER_STATE suspend = VexaCDCBUS_Child(kids[1].pdo)->Usb.SuspendDevicePowerState;
    EXPECT_GE(suspend, PowerDeviceD1);
    EXPECT_LE(suspend, PowerDeviceD2);
}

TEST_F(ChildPnpTest, AChildAnswersItsTargetRelationAndRefusesUsageNotifications)
{
    PDEVICE_OBJECT pdo = plug(kFunctionsZeroAndThree);
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    PDEVICE_OBJECT kid = children(pdo)[0].pdo;
    usbsim::PnpHarness child(nullptr, kid);
    ULONG_PTR info = 0;
    ASSERT_EQ(child.pnp(IRP_MN_QUERY_DEVICE_RELATIONS, reinterpret_cast<PVOID>(TargetDeviceRelation), &info),
              STATUS_SUCCESS);
    auto* relations = reinterpret_cast<PDEVICE_RELATIONS>(info);
    ASSERT_NE(relations, nullptr);
    ASSERT_EQ(relations->Count, 1u);
    EXPECT_EQ(relations->Objects[0], kid);
    // The answer carries a reference on the device object and a pool block. Both belong to whoever
    // asked, and the reference has to be dropped before the block that names the object is freed.
    ObDereferenceObject(relations->Objects[0]);
    ExFreePool(relations);
    // This request is refused with a failure of the child's own.
    EXPECT_EQ(child.pnp(IRP_MN_DEVICE_USAGE_NOTIFICATION), STATUS_UNSUCCESSFUL);
}

} // namespace
} // namespace bustest
