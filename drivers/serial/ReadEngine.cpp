// The read engine: IRP_MJ_READ served from the receive ring, with interval and total time-outs,
// cancellation, and the hand-over of a waiting read to the receive side.
#include "serial/RequestQueues.h"
#include "usblib/Locking.h"

namespace {

// Serves reads from the receive ring and lets the unsatisfied ones wait. A new read becomes
// current or is queued; VexaMODEM_StartRead copies what the ring holds, then either finishes the
// read or hands it to the receive side. A waiting read carries one reference bit for each path
// that may still touch it: receiver, cancel routine, total timer and interval timer. The path that
// ends it records the outcome in CountOnLastRead and drops its own bit through finishRead. The
// cancel spin lock is the outer lock and s->Lock the inner one.
const ULONG kMaxUlong = 0xFFFFFFFFu;

// Takes a read back from the receive side (under the hand-over lock).
VOID grabReadFromReceiver(SerialExtension* s)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    // The flag makes sure the receiver's bit is dropped once, even if several ending paths come
    // through here.
    if (s->ReadGiven) {
        s->ReadGiven = 0;
        VexaMODEM_DropReferences(s->CurrentReadIrp, VEXA_SERIAL_REF_RECEIVER);
    }
    KeReleaseSpinLock(&s->Lock, irql);
}

// Entered with the cancel spin lock held; completes the current read once its bits are gone
// and starts the next one.
VOID finishRead(SerialExtension* s, KIRQL cancelIrql, NTSTATUS status, VEXA_SERIAL_SYNC_ROUTINE* sync, ULONG bit)
{
    VexaMODEM_TryToCompleteCurrent(s, sync, cancelIrql, status, &s->CurrentReadIrp, &s->ReadQueue,
                                   &s->ReadIntervalTimer, &s->ReadTotalTimer, &VexaMODEM_StartRead,
                                   &VexaMODEM_GetNextRequest, bit);
}

VOID setState(SerialExtension* s, LONG state)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    // The field has two uses: a byte count while the read is waiting, or a READ_ code once a path
    // has ended it. The interval DPC tests for the codes first.
    s->CountOnLastRead = state;
    KeReleaseSpinLock(&s->Lock, irql);
}

VOID cancelCurrentRead(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    setState(s, VEXA_SERIAL_READ_CANCELLED);
    // The system calls a cancel routine with the cancel spin lock held and the old level in
    // CancelIrql, which is just the state finishRead expects.
    finishRead(s, irp->CancelIrql, STATUS_CANCELLED, &grabReadFromReceiver, VEXA_SERIAL_REF_CANCEL);
}

VOID NTAPI completeReadDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    SerialExtension* s = static_cast<SerialExtension*>(context);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    setState(s, VEXA_SERIAL_READ_COMPLETED);
    // No sync routine is passed, because the bit dropped here is the receiver's own and there is
    // nothing to take back.
    finishRead(s, irql, STATUS_SUCCESS, NULL, VEXA_SERIAL_REF_RECEIVER);
}

VOID NTAPI totalReadTimeoutDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    SerialExtension* s = static_cast<SerialExtension*>(context);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    setState(s, VEXA_SERIAL_READ_TOTAL_TIMEOUT);
    finishRead(s, irql, STATUS_TIMEOUT, &grabReadFromReceiver, VEXA_SERIAL_REF_TOTAL);
}

// The interval timer is re-armed by the chosen step; the system's timers run at clock-tick
// resolution, so the short step waits one tick.
VOID armInterval(SerialExtension* s)
{
    LARGE_INTEGER due;
    due.QuadPart = *s->IntervalStep;
    const LONGLONG tick = -static_cast<LONGLONG>(KeQueryTimeIncrement());
    // Relative times are negative, so a greater value is a shorter wait. With a tick of 156250
    // units, a step of -10000 becomes -156250.
    if (due.QuadPart > tick)
        due.QuadPart = tick;
    KeSetTimer(&s->ReadIntervalTimer, due, &s->IntervalReadTimeoutDpc);
}

VOID NTAPI intervalReadTimeoutDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    SerialExtension* s = static_cast<SerialExtension*>(context);
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    NTSTATUS status = STATUS_PENDING;
    VEXA_SERIAL_SYNC_ROUTINE* sync = &grabReadFromReceiver;
    const LONG state = s->CountOnLastRead;
    // If another path has already ended the read, this DPC repeats that outcome and only gives up
    // its own bit.
    if (state == VEXA_SERIAL_READ_TOTAL_TIMEOUT) {
        status = STATUS_TIMEOUT;
    } else if (state == VEXA_SERIAL_READ_COMPLETED) {
        status = STATUS_SUCCESS;
        sync = NULL;
    } else if (state == VEXA_SERIAL_READ_CANCELLED) {
        status = STATUS_CANCELLED;
    } else if (s->UsbExtension->RejectUrbs) {
        s->CountOnLastRead = VEXA_SERIAL_READ_CANCELLED;
        status = STATUS_CANCELLED;
    } else if (s->Parameters.EnableSurpriseRemovalHeuristics & 0x8) {
        s->CountOnLastRead = VEXA_SERIAL_READ_CANCELLED;
        status = STATUS_DELETE_PENDING;
    } else if (state != 0 || s->ReadByReceiver != 0) {
        const ULONGLONG now = KeQueryInterruptTime();
        // Bytes came in since the last tick, so the interval starts again. It is timed from this
        // DPC, not from the arrival, so a time-out can come up to about one step late.
        if (s->ReadByReceiver != 0) {
            s->CountOnLastRead = static_cast<LONG>(s->ReadByReceiver);
            s->ReadByReceiver = 0;
            s->LastReadTime = now;
        } else if (static_cast<LONGLONG>(now - s->LastReadTime) >= s->IntervalTime) {
            s->CountOnLastRead = VEXA_SERIAL_READ_TOTAL_TIMEOUT;
            status = STATUS_TIMEOUT;
        }
    }
    // The read goes on waiting and the interval bit stays set, since the re-armed timer will come
    // back to this DPC.
    if (status == STATUS_PENDING) {
        // Nothing received yet, or the interval has not passed: the clock starts with the
        // first character.
        armInterval(s);
        KeReleaseSpinLock(&s->Lock, irql);
        IoReleaseCancelSpinLock(cancelIrql);
        return;
    }
    // The inner lock must go first: grabReadFromReceiver takes it again, and a spin lock taken
    // twice by one processor deadlocks.
    KeReleaseSpinLock(&s->Lock, irql);
    finishRead(s, cancelIrql, status, sync, VEXA_SERIAL_REF_INTERVAL);
}

// How the current read's time-outs play out.
struct ReadPlan {
    // Completes the read with whatever the ring held, even if that is nothing.
    BOOLEAN returnAtOnce;
    BOOLEAN anyByte; // returns once at least one byte was copied
    // With neither timer in use, the read waits without a time limit.
    BOOLEAN useTotal;
    BOOLEAN useInterval;
    // Positive, in units of 100 ns; VexaMODEM_StartRead negates it to get a relative due time.
    LONGLONG totalTime;
};

// Must run under s->Lock, because it also sets the interval fields that the interval DPC reads.
ReadPlan planRead(SerialExtension* s, const SERIAL_TIMEOUTS& t, ULONG length)
{
    ReadPlan plan = {};
    ULONG multiplier = t.ReadTotalTimeoutMultiplier;
    if (t.ReadIntervalTimeout == kMaxUlong) {
        if (t.ReadTotalTimeoutConstant == 0 && multiplier == 0) {
            plan.returnAtOnce = TRUE;
            return plan;
        }
        if (t.ReadTotalTimeoutConstant == kMaxUlong)
            return plan;
        plan.useTotal = TRUE;
        // Here the constant alone limits the wait for a first byte: with a constant of 500, the
        // read returns on the first data or after 500 ms.
        if (multiplier == kMaxUlong) {
            multiplier = 0;
            plan.anyByte = TRUE;
        }
    } else {
        if (t.ReadIntervalTimeout != 0) {
            plan.useInterval = TRUE;
            s->IntervalTime = static_cast<LONGLONG>(t.ReadIntervalTimeout) * 10000;
            s->IntervalStep = s->IntervalTime >= s->CutOverAmount ? &s->LongInterval : &s->ShortInterval;
        }
        plan.useTotal = multiplier != 0 || t.ReadTotalTimeoutConstant != 0;
    }
    // The 64-bit cast keeps the product from overflowing. Length 100, multiplier 2 and constant 50
    // give 250 ms, or 2500000 units.
    if (plan.useTotal)
        plan.totalTime = (static_cast<LONGLONG>(length) * multiplier + t.ReadTotalTimeoutConstant) * 10000;
    return plan;
}

} // namespace

ULONG VexaMODEM_RingCount(const SerialExtension* s)
{
    const SerialRing* r = s->Ring;
    if (r->Put >= r->Get)
        return static_cast<ULONG>(r->Put - r->Get);
    // The data wraps past the end: in a ring of 100 with Get at 90 and Put at 10, the count is 100
    // - 80 = 20. Equal pointers count as empty, so Put must not catch up with Get.
    return static_cast<ULONG>((r->End - r->Start) - (r->Get - r->Put));
}

ULONG VexaMODEM_CopyFromRing(SerialExtension* s)
{
    PIRP irp = s->CurrentReadIrp;
    ULONG total = 0;
    for (;;) {
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        SerialRing* r = s->Ring;
        if (s->NumberNeededForRead == 0 || r->Get == r->Put) {
            KeReleaseSpinLock(&s->Lock, irql);
            break;
        }
        PUCHAR get = r->Get;
        // One pass takes a contiguous piece. With Get at 90, Put at 10, End at 100 and 15 bytes
        // wanted, the first pass copies 10 and the second 5 from Start.
        PUCHAR limit = r->Put > get ? r->Put : r->End;
        ULONG piece = static_cast<ULONG>(limit - get);
        if (piece > s->NumberNeededForRead)
            piece = s->NumberNeededForRead;
        KeReleaseSpinLock(&s->Lock, irql);

        RtlCopyMemory(static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer) + irp->IoStatus.Information, get, piece);

        KeAcquireSpinLock(&s->Lock, &irql);
        // The copy ran without the lock, so a purge may have moved Get meanwhile. The piece is
        // then not counted, and the next pass writes over it.
        if (r->Get == get) {
            r->Get = get + piece == r->End ? r->Start : get + piece;
            s->NumberNeededForRead -= piece;
            irp->IoStatus.Information += piece;
            total += piece;
        }
        KeReleaseSpinLock(&s->Lock, irql);
    }
    return total;
}

// Keeps starting reads until one has to wait or the queue is empty. The status returned is that of
// the first read, the one the caller passed in as current.
NTSTATUS VexaMODEM_StartRead(SerialExtension* s)
{
    NTSTATUS first = STATUS_PENDING;
    BOOLEAN isFirst = TRUE;
    PIRP irp = s->CurrentReadIrp;
    while (irp) {
        const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        s->NumberNeededForRead = length;
        const SERIAL_TIMEOUTS timeouts = s->Timeouts;
        const ReadPlan plan = planRead(s, timeouts, length);
        s->DataArrived = 0;
        KeReleaseSpinLock(&s->Lock, irql);
        VexaMODEM_CopyFromRing(s);

        NTSTATUS status = STATUS_PENDING;
        if (plan.returnAtOnce || s->NumberNeededForRead == 0 || (plan.anyByte && irp->IoStatus.Information != 0)) {
            status = STATUS_SUCCESS;
            irp->IoStatus.Status = STATUS_SUCCESS;
        } else {
            KIRQL cancelIrql;
            IoAcquireCancelSpinLock(&cancelIrql);
            KeAcquireSpinLock(&s->Lock, &irql);
            // Checked with the cancel lock held and before the routine is set: a cancel that came
            // earlier found no routine to call and would otherwise be lost.
            const BOOLEAN cancelled = VexaUSB_IrpCancelled(irp);
            if (cancelled || s->UsbExtension->RejectUrbs) {
                status = cancelled ? STATUS_CANCELLED : STATUS_DELETE_PENDING;
                irp->IoStatus.Status = status;
                if (status == STATUS_CANCELLED)
                    irp->IoStatus.Information = 0;
            } else {
                // Nothing has been copied at this point, so a need of 1 lets the first byte
                // satisfy the read.
                if (plan.anyByte)
                    s->NumberNeededForRead = 1;
                s->ReadByReceiver = 0;
                s->ReadGiven = 1;
                // Bytes already copied from the ring make this nonzero, which starts the interval
                // clock at once.
                s->CountOnLastRead = static_cast<LONG>(irp->IoStatus.Information);
                ULONG_PTR references = VEXA_SERIAL_REF_RECEIVER | VEXA_SERIAL_REF_CANCEL;
                IoSetCancelRoutine(irp, &cancelCurrentRead);
                if (plan.useTotal) {
                    references |= VEXA_SERIAL_REF_TOTAL;
                    LARGE_INTEGER due;
                    due.QuadPart = -plan.totalTime;
                    KeSetTimer(&s->ReadTotalTimer, due, &s->TotalReadTimeoutDpc);
                }
                if (plan.useInterval) {
                    references |= VEXA_SERIAL_REF_INTERVAL;
                    s->LastReadTime = KeQueryInterruptTime();
                    armInterval(s);
                }
                // The timers are already running, but their DPCs need the cancel lock held here,
                // so none can drop a bit before the bits are set.
                VexaMODEM_SetReferences(irp, references);
                // Marked before the locks are released, since after that another path may complete
                // the read.
                IoMarkIrpPending(irp);
            }
            KeReleaseSpinLock(&s->Lock, irql);
            IoReleaseCancelSpinLock(cancelIrql);
        }
        // The copy made room: an idle receiver reads on, and with the read now handed to the
        // receive side what arrives goes straight into it.
        VexaMODEM_KickIfIdle(s);
        if (isFirst)
            first = status;
        // The path that later ends this read starts the next one through finishRead.
        if (status == STATUS_PENDING)
            break;
        PIRP next = NULL;
        VexaMODEM_GetNextRequest(s, &s->CurrentReadIrp, &s->ReadQueue, &next, TRUE);
        irp = next;
        isFirst = FALSE;
    }
    return first;
}

namespace {

NTSTATUS queueRead(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    irp->IoStatus.Information = 0;
    // A read of no bytes succeeds at once, without waiting behind queued reads.
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length == 0) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
    return VexaMODEM_StartOrQueue(s, irp, &s->ReadQueue, &s->CurrentReadIrp, &VexaMODEM_StartRead);
}

} // namespace

NTSTATUS NTAPI VexaMODEM_Read(PDEVICE_OBJECT device, PIRP irp)
{
    return VexaMODEM_CompleteIfError(&queueRead, device, irp);
}

VOID VexaMODEM_InitializeReadEngine(SerialExtension* s)
{
    KeInitializeTimer(&s->ReadTotalTimer);
    KeInitializeTimer(&s->ReadIntervalTimer);
    KeInitializeDpc(&s->CompleteReadDpc, &completeReadDpc, s);
    KeInitializeDpc(&s->TotalReadTimeoutDpc, &totalReadTimeoutDpc, s);
    KeInitializeDpc(&s->IntervalReadTimeoutDpc, &intervalReadTimeoutDpc, s);
    KeInitializeDpc(&s->ErrorAbortDpc, &VexaMODEM_ErrorAbortDpc, s);
    VexaMODEM_InitializeWriteEngine(s);
    VexaMODEM_InitializeWaitMask(s);
    // Gives armInterval a valid step to follow before a read has chosen one.
    s->IntervalStep = &s->ShortInterval;
}

VOID VexaMODEM_StopReadEngine(SerialExtension* s)
{
    // Timers are cancelled before their DPCs are removed, as an expiring timer could otherwise
    // queue its DPC again.
    KeCancelTimer(&s->ReadTotalTimer);
    KeCancelTimer(&s->ReadIntervalTimer);
    KeRemoveQueueDpc(&s->CompleteReadDpc);
    KeRemoveQueueDpc(&s->TotalReadTimeoutDpc);
    KeRemoveQueueDpc(&s->IntervalReadTimeoutDpc);
    KeRemoveQueueDpc(&s->CompleteWaitDpc);
    KeRemoveQueueDpc(&s->ErrorAbortDpc);
    VexaMODEM_StopWriteEngine(s);
}
