// The spin-lock wrapper, and cancelling a pending request with the cancel spin lock held.
#include "KernelTest.h"
#include "usblib/Locking.h"

#include "hkernel/UserClient.h"

namespace {

using namespace hkernel;
using namespace hkernel::testing;

class UsbLockingTest : public KernelTest {};

struct LockedCall {
    // 0xFF is no real IRQL, so a routine that never ran would be noticed.
    KIRQL irql = 0xFF;
    NTSTATUS answer = STATUS_SUCCESS;
};

NTSTATUS lockedRoutine(PVOID context)
{
    auto* call = static_cast<LockedCall*>(context);
    call->irql = KeGetCurrentIrql();
    return call->answer;
}

TEST_F(UsbLockingTest, CallWithSpinLockRunsTheRoutineAtDispatchLevel)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // Failure codes are included because the wrapper must hand back the routine's answer unchanged
    // and still release the lock, which the return to PASSIVE_LEVEL shows.
    for (NTSTATUS answer : {STATUS_SUCCESS, STATUS_DEVICE_BUSY, STATUS_CANCELLED}) {
        LockedCall call;
        call.answer = answer;
        EXPECT_EQ(VexaUSB_CallWithSpinLock(&lock, &lockedRoutine, &call), answer);
        EXPECT_EQ(call.irql, DISPATCH_LEVEL);
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    }
}

// A device that keeps reads pending with a cancel routine (unless told not to set one).
struct PendingReads {
    PIRP irp = nullptr;
    bool withCancelRoutine = true;
    PDEVICE_OBJECT cancelledOn = nullptr;
    KIRQL irqlInRoutine = 0xFF;

    // A cancel routine receives only the device and the IRP, so the test's record is reached
    // through this pointer, which must be set before a read can be cancelled.
    static PendingReads* self;
    static void cancel(PDEVICE_OBJECT device, PIRP irp)
    {
        self->cancelledOn = device;
        self->irqlInRoutine = KeGetCurrentIrql();
        // A cancel routine is entered with the cancel spin lock held. It must release the lock to
        // the level saved in the IRP before completing the request.
        IoReleaseCancelSpinLock(irp->CancelIrql);
        completeIrp(irp, STATUS_CANCELLED);
    }
};
PendingReads* PendingReads::self = nullptr;

TEST_F(UsbLockingTest, CancelIrpLockedCallsTheCancelRoutineAndTakesTheLockAgain)
{
    TestDriver driver;
    PDEVICE_OBJECT device = driver.createDevice({"\\Device\\UsbLibCancel", DO_BUFFERED_IO});
    PendingReads reads;
    PendingReads::self = &reads;
    driver.onRequest(device, IRP_MJ_READ, [&](PDEVICE_OBJECT, PIRP irp) {
        reads.irp = irp;
        // Needed before the handler returns STATUS_PENDING, and done before the cancel routine is
        // set, since the request may be completed from then on.
        IoMarkIrpPending(irp);
        if (reads.withCancelRoutine)
            IoSetCancelRoutine(irp, &PendingReads::cancel);
        return STATUS_PENDING;
    });
    UserFile file;
    ASSERT_EQ(UserFile::open("\\Device\\UsbLibCancel", file), STATUS_SUCCESS);

    auto read = file.startRead(4);
    ASSERT_NE(reads.irp, nullptr);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // The address of irql is passed because the cancel routine drops the lock and the call takes
    // it again; the release below uses the value irql holds afterwards.
    EXPECT_TRUE(VexaUSB_CancelIrpLocked(reads.irp, &irql));
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL) << "the cancel lock is held again";
    IoReleaseCancelSpinLock(irql);
    EXPECT_EQ(reads.cancelledOn, device);
    EXPECT_EQ(reads.irqlInRoutine, DISPATCH_LEVEL);
    EXPECT_EQ(read->wait().status, STATUS_CANCELLED);

    // Without a cancel routine: FALSE, the IRP marked cancelled, the lock still held.
    reads.withCancelRoutine = false;
    // Cleared so that the assertion after the next read proves the handler saw a new IRP and not
    // the first, already completed one.
    reads.irp = nullptr;
    auto second = file.startRead(4);
    ASSERT_NE(reads.irp, nullptr);
    IoAcquireCancelSpinLock(&irql);
    EXPECT_FALSE(VexaUSB_CancelIrpLocked(reads.irp, &irql));
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    EXPECT_TRUE(reads.irp->Cancel);
    EXPECT_EQ(reads.irp->CancelIrql, irql);
    IoReleaseCancelSpinLock(irql);
    // With no cancel routine nobody else finishes this read, so the test completes it, after
    // letting go of the cancel lock. The read still ends as a success although its Cancel flag is
    // set.
    completeIrp(reads.irp, STATUS_SUCCESS);
    EXPECT_EQ(second->wait().status, STATUS_SUCCESS);
    file.close();
}

} // namespace
