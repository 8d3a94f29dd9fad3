// The request gate on a library device: the I/O counter and its idle event, held requests
// replayed, cancelled or refused, removal waiting for the last request inside an entry point, and
// the drain before power-down that waits for ordinary requests only.
#include "UsbDeviceFixture.h"
#include "usblib/RequestGate.h"
#include "hkernel/Faults.h"

#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace testclass;

// A READ or WRITE as a dispatch routine sees it, with the sender's status block and event.
struct SentRequest {
    IO_STATUS_BLOCK ioStatus{};
    KEVENT done;
    UCHAR buffer[8] = {};
    PIRP irp = nullptr;

    SentRequest(PDEVICE_OBJECT device, UCHAR major)
    {
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        ioStatus.Status = STATUS_PENDING;
        irp = IoBuildSynchronousFsdRequest(major, device, buffer, sizeof buffer, nullptr, &done, &ioStatus);
        IoSetNextIrpStackLocation(irp); // now the device's location is current, as IoCallDriver leaves it
        IoGetCurrentIrpStackLocation(irp)->DeviceObject = device;
    }
    bool completed() const { return ioStatus.Status != STATUS_PENDING; }
};

std::atomic<int> replayed{0};
NTSTATUS runHeld(PDEVICE_OBJECT, PIRP irp)
{
    ++replayed;
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// Runs each step after its delay of virtual time, in order, from a thread of its own.
struct Step {
    std::int64_t afterMs;
    std::function<void()> run;
};
std::thread later(std::vector<Step> steps, std::atomic<bool>& registered)
{
    return std::thread([steps = std::move(steps), &registered] {
        KeGetCurrentIrql();
        registered = true;
        for (const Step& step : steps) {
            LARGE_INTEGER delay = hkernel::testing::relativeMs(step.afterMs);
            KeDelayExecutionThread(KernelMode, FALSE, &delay);
            step.run();
        }
    });
}

// Releases one I/O reference after `ms` of virtual time.
std::thread releaseLater(UsbDeviceExtension* x, std::int64_t ms, std::atomic<bool>& registered)
{
    return later({{ms, [x] { VexaUSB_IoRelease(x); }}}, registered);
}

class RequestGateTest : public UsbDeviceTest {
protected:
    void SetUp() override
    {
        UsbDeviceTest::SetUp();
        replayed = 0;
        attach();
    }
};

TEST_F(RequestGateTest, TheCounterSignalsIdleAtOneAndRefusesNewWorkWhenNegative)
{
    EXPECT_EQ(x_->IoCount, 1);
    EXPECT_EQ(KeReadStateEvent(&x_->IoIdleEvent), 1);
    EXPECT_EQ(VexaUSB_IoAcquire(x_), 2);
    EXPECT_EQ(KeReadStateEvent(&x_->IoIdleEvent), 0);
    EXPECT_EQ(VexaUSB_IoAcquire(x_), 3);
    EXPECT_EQ(VexaUSB_IoRelease(x_), 2);
    EXPECT_EQ(KeReadStateEvent(&x_->IoIdleEvent), 0);
    EXPECT_EQ(VexaUSB_IoRelease(x_), 1);
    EXPECT_EQ(KeReadStateEvent(&x_->IoIdleEvent), 1);
    x_->IoCount = -1;
    EXPECT_EQ(VexaUSB_IoAcquire(x_), -1);
    EXPECT_EQ(VexaUSB_IoRelease(x_), -1);
    x_->IoCount = 1;
}

TEST_F(RequestGateTest, HeldRequestsAreReplayedCancelledOrRefused)
{
    SentRequest read(device_, IRP_MJ_READ), write(device_, IRP_MJ_WRITE);
    EXPECT_EQ(VexaUSB_HoldRequest(device_, read.irp, &runHeld), STATUS_PENDING);
    EXPECT_EQ(VexaUSB_HoldRequest(device_, write.irp, &runHeld), STATUS_PENDING);
    EXPECT_FALSE(read.completed());
    EXPECT_TRUE(IoCancelIrp(write.irp)); // its sender gives up
    EXPECT_EQ(write.ioStatus.Status, STATUS_CANCELLED);
    x_->HoldState = VEXA_HOLD_PASS_ALL;
    VexaUSB_ReplayHeldRequests(device_);
    EXPECT_EQ(read.ioStatus.Status, STATUS_SUCCESS);
    EXPECT_EQ(replayed, 1); // the cancelled WRITE never runs

    SentRequest late(device_, IRP_MJ_READ);
    EXPECT_EQ(VexaUSB_HoldRequest(device_, late.irp, &runHeld), STATUS_PENDING);
    x_->HoldState = VEXA_HOLD_REMOVING;
    VexaUSB_ReplayHeldRequests(device_);
    EXPECT_EQ(late.ioStatus.Status, STATUS_DELETE_PENDING);
    EXPECT_EQ(replayed, 1);

    SentRequest cancelled(device_, IRP_MJ_WRITE);
    cancelled.irp->Cancel = TRUE; // cancelled before it reached the gate
    EXPECT_EQ(VexaUSB_HoldRequest(device_, cancelled.irp, &runHeld), STATUS_CANCELLED);
    EXPECT_EQ(cancelled.ioStatus.Status, STATUS_CANCELLED);
    EXPECT_TRUE(IsListEmpty(&x_->HeldRequests));
}

// Through the entry point: a request its sender cancelled before it reached the closed gate is
// completed there and returned with its own status, not marked pending.
TEST_F(RequestGateTest, ARequestCancelledBeforeTheClosedGateIsCompletedWithoutAPendingMark)
{
    hkernel::FaultCapture faults;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    UCHAR buffer[8] = {};
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_READ, device_, buffer, sizeof buffer, nullptr, &done, &ioStatus);
    irp->Cancel = TRUE;
    ASSERT_EQ(x_->HoldState, 0); // not started: READ is held
    EXPECT_EQ(IoCallDriver(device_, irp), STATUS_CANCELLED);
    EXPECT_EQ(ioStatus.Status, STATUS_CANCELLED);
    EXPECT_TRUE(faults.faults().empty()) << faults.faults().front().message;
    EXPECT_TRUE(IsListEmpty(&x_->HeldRequests));
}

// A request held again while a replay runs (the gate closed meanwhile) waits for the next
// replay instead of being taken again by the same one.
std::atomic<int> reheld{0};
NTSTATUS holdAgain(PDEVICE_OBJECT device, PIRP irp)
{
    if (++reheld > 3) // bounds the replay that would never end
        return runHeld(device, irp);
    VexaUSB_Extension(device)->HoldState = 0;
    return VexaUSB_HoldRequest(device, irp, &holdAgain);
}

TEST_F(RequestGateTest, AReplayRunsEachHeldRequestOnceEvenWhenTheGateClosesMeanwhile)
{
    reheld = 0;
    SentRequest first(device_, IRP_MJ_READ), second(device_, IRP_MJ_WRITE);
    ASSERT_EQ(VexaUSB_HoldRequest(device_, first.irp, &holdAgain), STATUS_PENDING);
    ASSERT_EQ(VexaUSB_HoldRequest(device_, second.irp, &holdAgain), STATUS_PENDING);
    x_->HoldState = VEXA_HOLD_PASS_ALL;
    VexaUSB_ReplayHeldRequests(device_);
    EXPECT_EQ(reheld, 2) << "each held request ran once";
    EXPECT_FALSE(first.completed());
    EXPECT_FALSE(second.completed());
    x_->HoldState = VEXA_HOLD_PASS_ALL;
    VexaUSB_ReplayHeldRequests(device_); // the next replay runs them again
    EXPECT_EQ(reheld, 4);
    x_->HoldState = VEXA_HOLD_PASS_ALL;
    VexaUSB_ReplayHeldRequests(device_);
    EXPECT_EQ(first.ioStatus.Status, STATUS_SUCCESS);
    EXPECT_EQ(second.ioStatus.Status, STATUS_SUCCESS);
}

// With one request still inside an entry point, removal waits for it (not one clock tick).
TEST_F(RequestGateTest, RemovalWaitsForTheLastRequestInside)
{
    VexaUSB_IoAcquire(x_); // the PnP handler's reference for the removal request
    VexaUSB_IoAcquire(x_); // a READ inside an entry point
    x_->PnpState = VEXA_PNP_REMOVED;
    std::atomic<bool> registered{false};
    std::thread reader = releaseLater(x_, 100, registered);
    while (!registered)
        std::this_thread::yield();
    VexaUSB_IoRelease(x_); // removal drops its own reference
    const std::int64_t start = hkernel::nowMs();
    VexaUSB_IoReleaseAndWait(x_);
    EXPECT_GE(hkernel::nowMs() - start, 100);
    EXPECT_LE(x_->IoCount, 0);
    EXPECT_EQ(x_->RemoveWorkItem, nullptr);
    reader.join();
    x_->PnpState = VEXA_PNP_CREATED;
}

TEST_F(RequestGateTest, TheDrainWaitsForOrdinaryRequestsOnly)
{
    VexaUSB_IoAcquire(x_); // a power IRP in progress
    InterlockedIncrement(&x_->PowerIrpCount);
    VexaUSB_IoAcquire(x_); // an ordinary request
    x_->HoldState = VEXA_HOLD_PASS_ALL;
    std::atomic<bool> registered{false};
    std::thread request = releaseLater(x_, 50, registered);
    while (!registered)
        std::this_thread::yield();
    const std::int64_t start = hkernel::nowMs();
    KIRQL irql;
    KeAcquireSpinLock(&x_->DeviceLock, &irql);
    EXPECT_EQ(VexaUSB_DrainIo(device_, 1, &irql, FALSE), STATUS_SUCCESS);
    KeReleaseSpinLock(&x_->DeviceLock, irql);
    EXPECT_EQ(hkernel::nowMs() - start, 50);
    EXPECT_EQ(x_->HoldState, VEXA_HOLD_REQUESTS);
    EXPECT_EQ(x_->IoCount, 2); // the power IRP's reference is back
    EXPECT_EQ(x_->PowerIrpCount, 1);
    request.join();
    VexaUSB_IoRelease(x_);
    InterlockedDecrement(&x_->PowerIrpCount);
}

// Power IRPs ending and starting while the drain waits neither end the wait early nor change
// what the drain gives back: afterwards every power IRP still in progress holds its reference.
TEST_F(RequestGateTest, PowerIrpsEndingOrStartingDuringTheDrainKeepTheCountsWhole)
{
    VexaUSB_AcquirePowerIrp(x_); // the request that drains
    VexaUSB_AcquirePowerIrp(x_); // one whose last work is still running
    VexaUSB_IoAcquire(x_);       // an ordinary request
    std::atomic<bool> registered{false};
    std::thread others = later({{30, [this] { VexaUSB_ReleasePowerIrp(x_); }},
                                {10, [this] { VexaUSB_AcquirePowerIrp(x_); }},
                                {60, [this] { VexaUSB_IoRelease(x_); }}},
                               registered);
    while (!registered)
        std::this_thread::yield();
    const std::int64_t start = hkernel::nowMs();
    KIRQL irql;
    KeAcquireSpinLock(&x_->DeviceLock, &irql);
    EXPECT_EQ(VexaUSB_DrainIo(device_, x_->PowerIrpCount, &irql, FALSE), STATUS_SUCCESS);
    KeReleaseSpinLock(&x_->DeviceLock, irql);
    EXPECT_EQ(hkernel::nowMs() - start, 100); // the ordinary request ended the wait
    hkernel::advanceMs(100);                   // the other thread's steps all run
    others.join();
    EXPECT_EQ(x_->IoCount, 3); // the device's own, the draining IRP's and the new one's
    EXPECT_EQ(x_->PowerIrpCount, 2);
    VexaUSB_ReleasePowerIrp(x_);
    VexaUSB_ReleasePowerIrp(x_);
    EXPECT_EQ(x_->IoCount, 1);
    EXPECT_EQ(x_->PowerIrpCount, 0);
}

} // namespace
