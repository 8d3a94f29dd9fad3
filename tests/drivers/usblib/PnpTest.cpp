// Plug and Play through the harness on a library device over the simulated phone: requests held
// before the start, refused after a surprise removal, the queries and their cancellation, the
// CREATE gate, the capabilities override, a relations hook owning its IRP, stop and restart.
#include "UsbDeviceFixture.h"
#include "usblib/ConfigurationTree.h"
#include "usblib/PnpDispatch.h"
#include "hkernel/Kernel.h"
#include "hkernel/Pnp.h"
#include "usbsim/PnpHarness.h"

#include <atomic>
#include <thread>

namespace {

using namespace testclass;
using usbsim::LogEntry;

// Completes the IRP itself and clears the byte to tell the library so. The status is returned as a
// constant because the IRP must not be touched after IoCompleteRequest.
NTSTATUS relationsHookCompletes(UsbDeviceExtension*, PIRP irp, PIO_STACK_LOCATION, PUCHAR complete)
{
    *complete = 0;
    irp->IoStatus.Status = STATUS_NOT_IMPLEMENTED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_NOT_IMPLEMENTED;
}

// This hook has no complete byte: setting it hands the IRP over for good, so it has to complete
// the request itself.
NTSTATUS queryIdHookCompletes(PDEVICE_OBJECT, PIRP irp, PIO_STACK_LOCATION)
{
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_NOT_SUPPORTED;
}

class PnpTest : public UsbDeviceTest {
protected:
    // Attaches a library device without starting it. The match list and Pnp entry are set here
    // over whatever the caller passed, while its other hooks, such as QueryId, are kept.
    void add(ClassDriverDescriptor d = descriptor())
    {
        d.FunctionMatchList = kGenericFunctions;
        d.Pnp = &VexaUSB_DispatchPnp;
        usbsim::ConfigurationInfo c;
        // One interface of class 0 with a bulk IN endpoint (0x81) and a bulk OUT endpoint (0x02)
        // of 64 bytes each.
        c.interfaces = {usbsim::InterfaceInfo{0, 0, 0, 0, 0, 0, {}, {{0x81, 0x02, 64, 0, {}}, {0x02, 0x02, 64, 0, {}}}}};
        attach(d, {usbsim::configurationDescriptor(c)});
        harness_.emplace(driver_, pdo_);
    }
    // Optional because the harness needs driver_ and pdo_, which are set only once add() has
    // attached the device.
    std::optional<usbsim::PnpHarness> harness_;
};

TEST_F(PnpTest, RequestsBeforeTheStartWaitAndRunWhenItSucceeds)
{
    add();
    clearCalls();
    Request read(device_, IRP_MJ_READ), write(device_, IRP_MJ_WRITE);
    EXPECT_EQ(read.returned, STATUS_PENDING);
    EXPECT_EQ(write.returned, STATUS_PENDING);
    // A held request must stay cancellable. This one completes at once with STATUS_CANCELLED and
    // has to leave the queue, or the start would run a finished IRP.
    EXPECT_TRUE(IoCancelIrp(write.irp)); // its sender gives up while it waits
    EXPECT_EQ(write.status, STATUS_CANCELLED);
    Request ioctl(device_, IRP_MJ_DEVICE_CONTROL, 0x1B0024);
    EXPECT_EQ(ioctl.status, STATUS_SUCCESS); // device controls are never held
    EXPECT_EQ(calls(), Calls{"DeviceControl"});

    clearCalls();
    ASSERT_EQ(harness_->start(), STATUS_SUCCESS);
    EXPECT_EQ(x_->PnpState, ULONG(VEXA_PNP_STARTED));
    EXPECT_EQ(x_->HoldState, VEXA_HOLD_PASS_ALL);
    // No wait is needed: the held read has completed by the time the start returns, after
    // StartDevice has run.
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(calls(), (Calls{"StartDevice", "Read"})); // the cancelled WRITE never runs
    EXPECT_EQ(phone().currentConfiguration(), 1);
    // At rest the count is 1, the device's own reference; a higher value would mean a request did
    // not give its reference back.
    EXPECT_EQ(x_->IoCount, 1);
}

TEST_F(PnpTest, AfterSurpriseRemovalReadsAreRefusedAndRemovalDeletesTheDevice)
{
    add();
    ASSERT_EQ(harness_->start(), STATUS_SUCCESS);
    ASSERT_EQ(harness_->surpriseRemoval(), STATUS_SUCCESS);
    EXPECT_EQ(x_->PnpState, ULONG(VEXA_PNP_SURPRISE_REMOVED));
    EXPECT_EQ(x_->RejectUrbs, 1);
    clearCalls();
    // Cleared after the surprise removal, so the empty log at the end covers the refused read and
    // the removal itself.
    phone().clearLog();
    Request read(device_, IRP_MJ_READ);
    EXPECT_EQ(read.status, STATUS_DELETE_PENDING);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(harness_->remove(), STATUS_SUCCESS);
    EXPECT_EQ(pdo_->AttachedDevice, nullptr);
    EXPECT_EQ(deviceCount(driver_), 0u);
    EXPECT_TRUE(phone().log().empty()); // nothing sent to a device that is gone
}

TEST_F(PnpTest, QueriesAreRefusedWhileOpenAndCancelledBackToTheStartedState)
{
    add();
    ASSERT_EQ(harness_->start(), STATUS_SUCCESS);
    // Stands in for an open handle, which makes both queries fail and leaves the PnP and hold
    // states as they were.
    x_->InUseCount = 1;
    EXPECT_EQ(harness_->queryRemove(), STATUS_DEVICE_BUSY);
    EXPECT_EQ(harness_->queryStop(), STATUS_DEVICE_BUSY);
    EXPECT_EQ(x_->PnpState, ULONG(VEXA_PNP_STARTED));
    EXPECT_EQ(x_->HoldState, VEXA_HOLD_PASS_ALL);
    x_->InUseCount = 0;

    clearCalls();
    EXPECT_EQ(harness_->cancelRemove(), STATUS_SUCCESS); // no query before it: nothing happens
    EXPECT_TRUE(calls().empty());

    ASSERT_EQ(harness_->queryStop(), STATUS_SUCCESS);
    // The class is stopped by the query already, not by the stop that may follow, so cancelling
    // the query has to call StartDevice again.
    EXPECT_EQ(calls(), Calls{"StopDevice"});
    EXPECT_EQ(x_->PnpState, ULONG(VEXA_PNP_STOP_PENDING));
    ASSERT_EQ(harness_->cancelStop(), STATUS_SUCCESS);
    EXPECT_EQ(calls(), (Calls{"StopDevice", "StartDevice"}));
    EXPECT_EQ(x_->PnpState, ULONG(VEXA_PNP_STARTED));

    ASSERT_EQ(harness_->queryRemove(), STATUS_SUCCESS);
    EXPECT_EQ(x_->PnpState, ULONG(VEXA_PNP_REMOVE_PENDING));
    // Cleared after the remove query, so the final list shows that cancelling it runs the held
    // read without calling StartDevice, unlike the cancelled stop.
    clearCalls();
    Request read(device_, IRP_MJ_READ);
    EXPECT_EQ(read.returned, STATUS_PENDING); // held while the removal may come
    ASSERT_EQ(harness_->cancelRemove(), STATUS_SUCCESS);
    EXPECT_EQ(x_->PnpState, ULONG(VEXA_PNP_STARTED));
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(calls(), Calls{"Read"});
}

TEST_F(PnpTest, ASecondCreateIsDeniedWhileTheGateIsTaken)
{
    add();
    ASSERT_EQ(harness_->start(), STATUS_SUCCESS);
    clearCalls();
    x_->OpenGate = 1; // a CREATE is inside the class handler
    Request second(device_, IRP_MJ_CREATE);
    EXPECT_EQ(second.status, STATUS_ACCESS_DENIED);
    // The refused CREATE must not reset a gate it did not take, or a third one could enter beside
    // the first.
    EXPECT_EQ(x_->OpenGate, 1);
    x_->OpenGate = 0;
    Request first(device_, IRP_MJ_CREATE);
    EXPECT_EQ(first.status, STATUS_SUCCESS);
    EXPECT_EQ(calls(), Calls{"Create"});
    // The gate covers only the time inside the handler; it is open again once the CREATE has
    // completed.
    EXPECT_EQ(x_->OpenGate, 0);
}

TEST_F(PnpTest, CapabilitiesAreNeverRemovableAndAlwaysSurpriseRemovalOk)
{
    add();
    DEVICE_CAPABILITIES c{};
    ASSERT_EQ(harness_->queryCapabilities(c), STATUS_SUCCESS);
    // The override has to come after the hub's answer, which would otherwise put the removable bit
    // back.
    EXPECT_EQ(c.Removable, 0u); // the hub says removable
    EXPECT_EQ(c.SurpriseRemovalOK, 1u);
    EXPECT_EQ(c.Size, sizeof(DEVICE_CAPABILITIES));
    EXPECT_EQ(x_->IoCount, 1);
}

TEST_F(PnpTest, ARelationsHookThatClearsTheCompleteByteOwnsTheIrp)
{
    ClassDriverDescriptor d = descriptor();
    d.QueryDeviceRelations = &relationsHookCompletes;
    add(d);
    EXPECT_EQ(harness_->pnp(IRP_MN_QUERY_DEVICE_RELATIONS), STATUS_NOT_IMPLEMENTED);
    // The library still drops its own reference although the hook has completed the IRP; a leaked
    // one would leave the count at 2.
    EXPECT_EQ(x_->IoCount, 1);
}

TEST_F(PnpTest, AQueryIdHookOwnsTheIrp)
{
    ClassDriverDescriptor d = descriptor();
    d.QueryId = &queryIdHookCompletes;
    add(d);
    EXPECT_EQ(harness_->pnp(IRP_MN_QUERY_ID), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(x_->IoCount, 1);
}

TEST_F(PnpTest, StopDeconfiguresAndTheNextStartReusesTheTree)
{
    add();
    ASSERT_EQ(harness_->start(), STATUS_SUCCESS);
    ASSERT_EQ(harness_->queryStop(), STATUS_SUCCESS);
    phone().clearLog();
    ASSERT_EQ(harness_->stop(), STATUS_SUCCESS);
    EXPECT_EQ(x_->PnpState, ULONG(VEXA_PNP_STOPPED));
    // Configuration 0 is the unconfigured state in USB.
    EXPECT_EQ(phone().currentConfiguration(), 0);
    EXPECT_EQ(x_->Stopped, 1);
    // Cleared again so that the loop sees only the restart's control requests. A GET_DESCRIPTOR
    // among them would mean the configuration was read anew instead of reused.
    phone().clearLog();
    ASSERT_EQ(harness_->start(), STATUS_SUCCESS);
    for (const LogEntry& e : phone().controlLog())
        EXPECT_NE(e.setup.request, USB_REQUEST_GET_DESCRIPTOR);
    EXPECT_EQ(phone().currentConfiguration(), 1);
    EXPECT_EQ(x_->PnpState, ULONG(VEXA_PNP_STARTED));
}

TEST_F(PnpTest, AFailedStartLeavesTheStateAndHoldsRequests)
{
    add();
    // The class's own start hook fails, and the phone must end up unconfigured, the device still
    // in its created state and later requests held for another attempt.
    script("StartDevice", STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(harness_->start(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(x_->PnpState, ULONG(VEXA_PNP_CREATED));
    EXPECT_EQ(x_->HoldState, VEXA_HOLD_REQUESTS);
    EXPECT_EQ(phone().currentConfiguration(), 0);
}

// Reads, writes and device controls from three threads while the harness sends the surprise
// removal: every request completes exactly once, either run by the class or refused, and the
// removal afterwards leaves nothing behind.
TEST_F(PnpTest, RequestsRacingASurpriseRemovalCompleteExactlyOnce)
{
    add();
    ASSERT_EQ(harness_->start(), STATUS_SUCCESS);
    constexpr int kPerThread = 150;
    std::atomic<int> sent{0}, ran{0}, refused{0}, wrong{0};
    std::vector<std::thread> senders;
    const UCHAR majors[] = {IRP_MJ_READ, IRP_MJ_WRITE, IRP_MJ_DEVICE_CONTROL};
    for (UCHAR major : majors)
        senders.emplace_back([&, major] {
            for (int i = 0; i < kPerThread; ++i) {
                Request r(device_, major, 0x1B0024);
                ++sent;
                // A request still pending, or one whose returned and final statuses differ, counts
                // as wrong. So does STATUS_DELETE_PENDING for a device control, which must keep
                // reaching the class after the removal.
                if (r.returned != r.status)
                    ++wrong; // completed synchronously or not at all
                else if (r.status == STATUS_SUCCESS)
                    ++ran;
                else if (r.status == STATUS_DELETE_PENDING && major != IRP_MJ_DEVICE_CONTROL)
                    ++refused;
                else
                    ++wrong;
            }
        });
    // Lets at least 60 of the 450 requests finish first, so the removal arrives with traffic
    // already under way.
    while (sent < 60)
        std::this_thread::yield();
    EXPECT_EQ(harness_->surpriseRemoval(), STATUS_SUCCESS);
    for (std::thread& t : senders)
        t.join();
    EXPECT_EQ(wrong, 0);
    // Three threads of 150 requests give 450 outcomes, each counted once as run or refused.
    EXPECT_EQ(ran + refused, 3 * kPerThread);
    EXPECT_EQ(x_->IoCount, 1);
    EXPECT_EQ(harness_->remove(), STATUS_SUCCESS);
    EXPECT_EQ(deviceCount(driver_), 0u);
}

// HackChildDelayTimeoutMsec: the bus relations are invalidated once, two seconds after the first
// successful start, and the references the delay held are given back.
TEST_F(PnpTest, TheChildDelayInvalidatesTheBusRelationsOnceAfterTheFirstStart)
{
    // Set up by hand instead of through add(), because the delay value must be written after the
    // phone is plugged in and before AddDevice.
    driver_ = loadClass([] {
        ClassDriverDescriptor d = descriptor();
        d.FunctionMatchList = kGenericFunctions;
        d.Pnp = &VexaUSB_DispatchPnp;
        return d;
    }());
    usbsim::ConfigurationInfo c;
    c.interfaces = {usbsim::InterfaceInfo{0, 0, 0, 0, 0, 0, {}, {{0x81, 0x02, 64, 0, {}}, {0x02, 0x02, 64, 0, {}}}}};
    pdo_ = plugPhone(c);
    setDword(pdo_, "HackChildDelayTimeoutMsec", 2000);
    ASSERT_EQ(addDevice(driver_, pdo_), STATUS_SUCCESS);
    device_ = IoGetAttachedDevice(pdo_);
    x_ = VexaUSB_Extension(device_);
    usbsim::PnpHarness harness(driver_, pdo_);
    const std::int64_t start = hkernel::nowMs();
    ASSERT_EQ(harness.start(), STATUS_SUCCESS);
    EXPECT_EQ(x_->IoCount, 3); // the delay's two references
    // Stops one millisecond short of the delay, so the next step of 1 ms shows that the
    // invalidation comes at exactly 2000 ms.
    hkernel::advanceMs(1999);
    EXPECT_TRUE(hkernel::relationsInvalidations().empty());
    hkernel::advanceMs(1);
    const auto invalidations = hkernel::relationsInvalidations();
    ASSERT_EQ(invalidations.size(), 1u);
    EXPECT_EQ(invalidations[0].pdo, pdo_);
    EXPECT_EQ(invalidations[0].type, BusRelations);
    EXPECT_EQ(invalidations[0].timeMs - start, 2000);
    EXPECT_EQ(x_->IoCount, 1);
    EXPECT_EQ(x_->ChildDelayWorkItem, nullptr);

    ASSERT_EQ(harness.queryStop(), STATUS_SUCCESS);
    ASSERT_EQ(harness.stop(), STATUS_SUCCESS);
    ASSERT_EQ(harness.start(), STATUS_SUCCESS);
    // Well past another 2000 ms delay; the count staying at 1 shows that the restart did not arm
    // it again.
    hkernel::advanceMs(5000);
    EXPECT_EQ(hkernel::relationsInvalidations().size(), 1u);
}

} // namespace
