// The serial engine: open, close and cleanup of the COM port, the read, write, wait-mask and
// purge queues with their current requests, reads served from the receive buffer or filled by
// the interrupt service, writes handed to the interrupt service, and the read and write
// time-outs on kernel timers.
#include "AcmPort.h"

namespace {

// Expects the caller to have set the status already. A cancelled read or write keeps its byte
// count, so a program learns how much was moved before the cancel; other cancelled requests report
// 0. Call it with no spin lock held, as completion routines may send the driver new requests.
void finish(PIRP irp)
{
    if (irp->IoStatus.Status == STATUS_CANCELLED && IoGetCurrentIrpStackLocation(irp)->MajorFunction != IRP_MJ_READ &&
        IoGetCurrentIrpStackLocation(irp)->MajorFunction != IRP_MJ_WRITE)
        irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Kernel timers take a negative due time as relative, in units of 100 ns: 5 ms becomes -50000.
LARGE_INTEGER relativeMs(LONGLONG ms)
{
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10000;
    return t;
}

LARGE_INTEGER relative100ns(LONGLONG units)
{
    LARGE_INTEGER t;
    t.QuadPart = -units;
    return t;
}

// System time in 100 ns units, the same unit as ReadInterval, so the two can be compared directly.
LONGLONG now()
{
    LARGE_INTEGER t;
    KeQuerySystemTime(&t);
    return t.QuadPart;
}

// The size a request adds to the characters queued.
ULONG queuedSize(PIRP irp)
{
    // TotalQueued is raised and lowered by this value at different times, so it must give the same
    // answer for a request from queueing to completion. Reads, flushes and resizes count 0; an
    // immediate character or XOFF counter counts 1.
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction == IRP_MJ_WRITE)
        return stack->Parameters.Write.Length;
    if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
        const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
        if (code == IOCTL_SERIAL_IMMEDIATE_CHAR || code == IOCTL_SERIAL_XOFF_COUNTER)
            return 1;
    }
    return 0;
}

bool isXoffCounter(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    return stack->MajorFunction == IRP_MJ_DEVICE_CONTROL &&
           stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_SERIAL_XOFF_COUNTER;
}

// The new receive buffer a queued SET_QUEUE_SIZE carries, freed when it does not get there.
void freeResizeBuffer(PIRP irp)
{
    // DriverContext[1] owns the buffer until startRead installs it in the port and clears the
    // field. Clearing it here as well keeps a second call from freeing it twice.
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL &&
        stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_SERIAL_SET_QUEUE_SIZE && irp->Tail.Overlay.DriverContext[1]) {
        ExFreePoolWithTag(irp->Tail.Overlay.DriverContext[1], ACM_POOL_TAG);
        irp->Tail.Overlay.DriverContext[1] = NULL;
    }
}

// A queued request cancelled: unlinked and completed.
void cancelQueued(PDEVICE_OBJECT device, PIRP irp)
{
    // Entered with the cancel lock held, either from the I/O manager or from AcmKillAll, and
    // releases it through CancelIrql. The entry is unlinked and the count lowered under that lock;
    // freeing and completing wait until it is released.
    AcmPortExtension* port = AcmPortOf(device);
    // AcmTakeNext and AcmKillAll may have unlinked this entry before the routine got the lock.
    // They leave it pointing at itself, so unlinking it once more changes no list.
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    InitializeListHead(&irp->Tail.Overlay.ListEntry);
    port->TotalQueued -= queuedSize(irp);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    freeResizeBuffer(irp);
    AcmCompleteRequest(irp, STATUS_CANCELLED);
}

// ---- Reads ----

void startReads(AcmPortExtension* port);

// Takes a read back from the interrupt service (device lock held): its information is what the
// service stored. Returns whether the service still had it.
bool takeReadBack(AcmPortExtension* port, PIRP irp, NTSTATUS status)
{
    // IsrRead is the mark of ownership: once it is NULL, AcmReceiveChar puts characters into the
    // receive buffer again. The count is the length less what was still to come: a read of 100
    // with 30 copied at the start and 20 stored by the service has DirectLeft 50 and reports 50.
    if (port->IsrRead != irp)
        return false;
    const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    irp->IoStatus.Information = length - port->DirectLeft;
    irp->IoStatus.Status = status;
    port->IsrRead = NULL;
    port->DirectLeft = 0;
    return true;
}

void readCancel(PDEVICE_OBJECT device, PIRP irp)
{
    // Runs with the cancel lock held and takes the device lock inside it, the order used
    // throughout the engine; the reverse order could deadlock. The interrupt service's hold is
    // dropped here only if the read was still with it, otherwise readDoneDpc is on its way and
    // drops that hold itself.
    AcmPortExtension* port = AcmPortOf(device);
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    LONG drop = ACM_HOLD_CANCEL;
    if (takeReadBack(port, irp, STATUS_CANCELLED))
        drop |= ACM_HOLD_ISR;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    PIRP done = AcmDropHolders(port, &port->ReadQueue, drop, &port->ReadTotalTimer, &port->ReadIntervalTimer);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    if (done) {
        finish(done);
        startReads(port);
    }
}

// Ends the current read for a timer or the interrupt service.
void endRead(AcmPortExtension* port, LONG holder, NTSTATUS status)
{
    // A timer or completion routine may arrive after the read has gone, so both the current
    // request and the caller's hold bit are tested under the cancel lock. The request is finished
    // and the next one started only by the caller that drops the last hold.
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    PIRP irp = port->ReadQueue.Current;
    if (!irp || !(AcmHoldersOf(irp) & holder)) {
        IoReleaseCancelSpinLock(cancelIrql);
        return;
    }
    LONG drop = holder;
    // A timer must first stop the interrupt service from writing into the request. If that
    // succeeds, the service will not queue readDoneDpc for this read, so its hold has to be
    // dropped here too.
    if (holder != ACM_HOLD_ISR) {
        KIRQL irql;
        KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
        if (takeReadBack(port, irp, status))
            drop |= ACM_HOLD_ISR;
        KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
        // When the service had filled it already, its completion DPC finishes the request.
    }
    PIRP done = AcmDropHolders(port, &port->ReadQueue, drop, &port->ReadTotalTimer, &port->ReadIntervalTimer);
    IoReleaseCancelSpinLock(cancelIrql);
    if (done) {
        finish(done);
        startReads(port);
    }
}

void readDoneDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    endRead(static_cast<AcmPortExtension*>(context), ACM_HOLD_ISR, STATUS_SUCCESS);
}

void readTotalDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    endRead(static_cast<AcmPortExtension*>(context), ACM_HOLD_TOTAL, STATUS_TIMEOUT);
}

void readIntervalDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    // Polls for a gap between characters instead of restarting a timer for each one. The service
    // counts arrivals in ReadByIsr; a check that finds some moves them to ReadTotalSeen and notes
    // the time, and one that finds none compares the time since then with ReadInterval.
    auto* port = static_cast<AcmPortExtension*>(context);
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    bool expired = false;
    if (port->IsrRead) {
        const LONGLONG t = now();
        if (port->ReadByIsr) {
            port->ReadTotalSeen += port->ReadByIsr;
            port->ReadByIsr = 0;
            port->ReadLastCheck = t;
        } else if (port->ReadTotalSeen && t - port->ReadLastCheck >= port->ReadInterval) {
            expired = true;
        }
    }
    const bool filling = port->IsrRead != NULL;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    if (expired) {
        endRead(port, ACM_HOLD_INTERVAL, STATUS_TIMEOUT);
        return;
    }
    // The read is no longer with the service, but this timer still counts as a holder. Its hold
    // must be dropped here, or the request would never complete; the status passed is not used,
    // since there is nothing left to take back.
    if (!filling) {
        endRead(port, ACM_HOLD_INTERVAL, STATUS_SUCCESS);
        return;
    }
    // The timer fires once per setting, so it is set again while the read is still filling. If the
    // read ends just before this line, the timer fires one more time and the branch above drops
    // the hold.
    LARGE_INTEGER due = relative100ns(port->ReadCheckPeriod);
    KeSetTimer(&port->ReadIntervalTimer, due, &port->ReadIntervalDpc);
}

// Copies what the receive buffer holds into the read (device lock held).
void copyHeld(AcmPortExtension* port, PIRP irp, ULONG* needed)
{
    // Appends at IoStatus.Information, which the caller must have zeroed before the first call; a
    // second call then carries on where the first stopped. `needed` goes down by what was copied.
    auto* out = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer) + irp->IoStatus.Information;
    ULONG n = port->RxHeld < *needed ? port->RxHeld : *needed;
    for (ULONG i = 0; i < n; ++i) {
        out[i] = port->RxBase[port->RxFirst];
        port->RxFirst = (port->RxFirst + 1) % port->RxSize;
    }
    port->RxHeld -= n;
    *needed -= n;
    irp->IoStatus.Information += n;
    if (port->RxHeld == 0)
        port->RxFirst = port->RxNext;
    // Room was made, so flow-control holds set when the buffer filled up can be reconsidered.
    // Nothing copied means nothing changed.
    if (n)
        AcmReleaseReceiveHolds(port);
}

// Starts the current read; returns whether it is finished already.
bool startRead(AcmPortExtension* port, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Resizes wait in the read queue, so no read is being filled while the buffer is exchanged.
    // The held characters are moved in order to the start of the new buffer, all under the device
    // lock so that the interrupt service sees either the old buffer or the new one.
    if (stack->MajorFunction != IRP_MJ_READ) { // a receive-buffer resize
        KIRQL irql;
        KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
        auto* fresh = static_cast<PUCHAR>(irp->Tail.Overlay.DriverContext[1]);
        const ULONG size = static_cast<SERIAL_QUEUE_SIZE*>(irp->AssociatedIrp.SystemBuffer)->InSize;
        ULONG i = 0;
        while (port->RxHeld) {
            fresh[i++] = port->RxBase[port->RxFirst];
            port->RxFirst = (port->RxFirst + 1) % port->RxSize;
            --port->RxHeld;
        }
        PUCHAR old = port->RxBase;
        port->RxBase = fresh;
        port->RxSize = size;
        port->RxHeld = i;
        port->RxFirst = 0;
        // The modulo covers a new buffer that is exactly full: with 4096 held in 4096 bytes the
        // next position is 0, not one past the end.
        port->RxNext = i % size;
        // The limits follow the new size: 4096 gives XoffLimit 512, XonLimit 2048 and Rx80 256 +
        // 3072 = 3328.
        port->HandFlow.XoffLimit = static_cast<LONG>(size / 8);
        port->HandFlow.XonLimit = static_cast<LONG>(size / 2);
        port->Rx80 = size / 16 + (size / 4) * 3;
        AcmReleaseReceiveHolds(port);
        KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
        ExFreePoolWithTag(old, ACM_POOL_TAG);
        // The port owns the buffer now; clearing the field ends the request's claim to it.
        irp->Tail.Overlay.DriverContext[1] = NULL;
        irp->IoStatus.Status = STATUS_SUCCESS;
        irp->IoStatus.Information =
            stack->Parameters.DeviceIoControl.OutputBufferLength >= sizeof(SERIAL_QUEUE_SIZE) ? sizeof(SERIAL_QUEUE_SIZE) : 0;
        return true;
    }
    // The timers are shared by successive reads, so both are stopped before this one decides which
    // it needs.
    KeCancelTimer(&port->ReadTotalTimer);
    KeCancelTimer(&port->ReadIntervalTimer);
    ULONG length = stack->Parameters.Read.Length;
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    // A copy taken under the lock, so that one read works with one consistent set of time-outs
    // even if they are changed meanwhile.
    const SERIAL_TIMEOUTS t = port->Timeouts;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    constexpr ULONG kMax = ACM_FOREVER;
    bool atOnce = false, anyChar = false, oneEnough = false, useTotal = false;
    const bool useInterval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != kMax;
    LONGLONG totalMs = 0;
    // An interval of kMax selects special modes. Constant and multiplier both 0: return what is
    // held, even nothing. A constant of 0 with a multiplier, or a constant other than kMax: return
    // as soon as there is any character, or when the total time runs out. A constant of kMax sets
    // no flag, so the read waits for its full length.
    if (t.ReadIntervalTimeout == kMax) {
        const ULONG c = t.ReadTotalTimeoutConstant, m = t.ReadTotalTimeoutMultiplier;
        if (c == 0 && m == 0) {
            atOnce = true;
        } else if ((c == 0 && m != 0) || (c != 0 && c != kMax)) {
            useTotal = anyChar = true;
            // With the multiplier at kMax too, the constant alone is the time limit and the read
            // is cut to one character, even if more are held.
            if (m == kMax) {
                totalMs = c;
                oneEnough = true;
                length = 1;
            } else {
                totalMs = static_cast<LONGLONG>(c) + static_cast<LONGLONG>(m) * length;
            }
        }
    } else if (t.ReadTotalTimeoutMultiplier || t.ReadTotalTimeoutConstant) {
        useTotal = true;
        // Widened to 64 bits before multiplying, as both factors can be large. Multiplier 2,
        // length 100 and constant 500 give 700 ms.
        totalMs = static_cast<LONGLONG>(t.ReadTotalTimeoutMultiplier) * length + t.ReadTotalTimeoutConstant;
    }
    irp->IoStatus.Information = 0;
    ULONG needed = length;
    // A first try without the cancel lock: a read the buffer can satisfy never needs a cancel
    // routine, a timer or the interrupt service.
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    copyHeld(port, irp, &needed);
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    if (atOnce || needed == 0 || (anyChar && irp->IoStatus.Information)) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        return true;
    }
    // The cancel flag is tested and the cancel routine set under one hold of the cancel lock. A
    // cancel therefore either is seen here or finds readCancel in place; it cannot fall between
    // the two.
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    if (AcmMark(&irp->Cancel)) {
        IoReleaseCancelSpinLock(cancelIrql);
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        return true;
    }
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    (void)oneEnough;
    // Characters may have arrived since the first copy. The device lock is now kept from this copy
    // until IsrRead is set, so none can slip into the buffer in between and be delivered after
    // later ones.
    copyHeld(port, irp, &needed);
    if (needed == 0 || (anyChar && irp->IoStatus.Information)) {
        KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
        IoReleaseCancelSpinLock(cancelIrql);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return true;
    }
    // The interrupt service fills the rest straight into the request (one character when any
    // character ends it).
    port->IsrRead = irp;
    port->DirectNext = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer) + irp->IoStatus.Information;
    port->DirectLeft = anyChar ? 1 : needed;
    // AcmReceiveChar reports Read.Length as the count when DirectLeft reaches 0, and takeReadBack
    // subtracts from it, so it must match what will really be stored. Here nothing has been copied
    // yet, so the length becomes 1 whatever the program asked for.
    if (anyChar)
        stack->Parameters.Read.Length = static_cast<ULONG>(irp->IoStatus.Information) + 1;
    port->ReadByIsr = 0;
    // Characters already copied count as seen, so the interval runs from now if the buffer
    // supplied some, and from the first arrival if it was empty.
    port->ReadTotalSeen = static_cast<ULONG>(irp->IoStatus.Information);
    port->ReadLastCheck = now();
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    LONG holders = ACM_HOLD_ISR | ACM_HOLD_CANCEL;
    IoSetCancelRoutine(irp, &readCancel);
    if (useTotal) {
        holders |= ACM_HOLD_TOTAL;
        LARGE_INTEGER due = relativeMs(totalMs);
        KeSetTimer(&port->ReadTotalTimer, due, &port->ReadTotalDpc);
    }
    if (useInterval) {
        holders |= ACM_HOLD_INTERVAL;
        // Milliseconds to 100 ns units: 50 ms is 500000, checked every 10000 (1 ms); 20 s is
        // 200000000, checked every 10000000 (1 s).
        port->ReadInterval = static_cast<LONGLONG>(t.ReadIntervalTimeout) * 10000;
        // Checked every second for intervals of 20 s or more, else every millisecond.
        port->ReadCheckPeriod = port->ReadInterval >= 200000000LL ? 10000000LL : 10000LL;
        LARGE_INTEGER due = relative100ns(port->ReadCheckPeriod);
        KeSetTimer(&port->ReadIntervalTimer, due, &port->ReadIntervalDpc);
    }
    // The service and the timers may already have run out by now, but their routines need the
    // cancel lock, which is still held, and so find the complete set of holds.
    AcmHoldersOf(irp) = holders;
    IoReleaseCancelSpinLock(cancelIrql);
    return false;
}

// Starts reads from the head of the queue until one stays current.
void startReads(AcmPortExtension* port)
{
    // A loop, not recursion, because several reads in a row may be satisfied from the buffer at
    // once. Taking the next request and making it current happen under one hold of the cancel
    // lock, so two callers cannot both start one.
    for (;;) {
        KIRQL cancelIrql;
        IoAcquireCancelSpinLock(&cancelIrql);
        PIRP irp = port->ReadQueue.Current ? NULL : AcmTakeNext(&port->ReadQueue);
        IoReleaseCancelSpinLock(cancelIrql);
        if (!irp)
            return;
        if (!startRead(port, irp))
            return;
        // Current stays set while startRead works, which keeps others from starting a read
        // alongside it. It is cleared before completion, since the request must not be referred to
        // afterwards.
        IoAcquireCancelSpinLock(&cancelIrql);
        port->ReadQueue.Current = NULL;
        IoReleaseCancelSpinLock(cancelIrql);
        finish(irp);
    }
}

} // namespace

PIRP AcmTakeNext(AcmQueue* queue)
{
    // Call with the cancel lock held. Returns the new current request with no holds, or NULL with
    // Current cleared when the queue has nothing to start.
    while (!IsListEmpty(&queue->List)) {
        PLIST_ENTRY entry = RemoveHeadList(&queue->List);
        PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        InitializeListHead(entry);
        // A NULL result means cancelling has already claimed the routine and waits for the lock.
        // That request is left to cancelQueued, which will complete it, and the search goes on.
        if (IoSetCancelRoutine(irp, NULL)) {
            AcmHoldersOf(irp) = 0;
            queue->Current = irp;
            return irp;
        }
    }
    queue->Current = NULL;
    return NULL;
}

void AcmStartFirstRead(AcmPortExtension* port)
{
    // Start routine for AcmStartOrQueue, which has made the request current and marked it pending.
    // If the read ends at once, requests that queued up behind it meanwhile must be started here,
    // as nobody else will do so.
    PIRP irp = port->ReadQueue.Current;
    if (startRead(port, irp)) {
        KIRQL cancelIrql;
        IoAcquireCancelSpinLock(&cancelIrql);
        port->ReadQueue.Current = NULL;
        IoReleaseCancelSpinLock(cancelIrql);
        finish(irp);
        startReads(port);
    }
}

namespace {

// ---- Writes ----

bool takeWriteBack(AcmPortExtension* port, PIRP irp, NTSTATUS status)
{
    // The counterpart of takeReadBack: a write of 10 with 4 left reports 6. An XOFF counter
    // reports 0, because its single character is not data the program wrote.
    if (port->IsrWrite != irp)
        return false;
    const ULONG length = isXoffCounter(irp) ? 1 : IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
    irp->IoStatus.Information = isXoffCounter(irp) ? 0 : length - port->WriteLeft;
    irp->IoStatus.Status = status;
    port->IsrWrite = NULL;
    port->WriteLeft = 0;
    return true;
}

void writeCancel(PDEVICE_OBJECT device, PIRP irp)
{
    // Works like readCancel, with the cancel lock held on entry. WriteCancelling is 1 for the
    // whole time the write is being taken back, and TotalQueued is lowered under the cancel lock
    // only if this call drops the last hold.
    AcmPortExtension* port = AcmPortOf(device);
    InterlockedExchange(&port->WriteCancelling, 1);
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    LONG drop = ACM_HOLD_CANCEL;
    if (takeWriteBack(port, irp, STATUS_CANCELLED))
        drop |= ACM_HOLD_ISR;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    PIRP done = AcmDropHolders(port, &port->WriteQueue, drop, &port->WriteTotalTimer, NULL);
    if (done)
        port->TotalQueued -= queuedSize(done);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    InterlockedExchange(&port->WriteCancelling, 0);
    if (done) {
        finish(done);
        AcmStartNextWrite(port);
    }
}

void xoffCancel(PDEVICE_OBJECT device, PIRP irp)
{
    AcmPortExtension* port = AcmPortOf(device);
    // Handles the counter's second phase, when its character has been sent and it sits in
    // XoffSlot. Status and count are set before the holds are dropped, because a successful drop
    // hands the request over for completion.
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    PIRP done = AcmDropHolders(port, &port->XoffSlot, ACM_HOLD_CANCEL | ACM_HOLD_ISR, &port->XoffTimer, NULL);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    if (done)
        finish(done);
}

void endXoffCounter(AcmPortExtension* port, LONG holder, NTSTATUS status)
{
    // Ends a waiting XOFF counter, either because enough characters came in or because its time
    // ran out. The hold test under the cancel lock makes a late routine return without touching
    // the slot.
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    PIRP irp = port->XoffSlot.Current;
    if (!irp || !(AcmHoldersOf(irp) & holder)) {
        IoReleaseCancelSpinLock(cancelIrql);
        return;
    }
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    LONG drop = holder;
    // A count above 0 means the service is still counting; zeroing it takes the request back. If
    // the count has reached 0 already, xoffDoneDpc is queued and will set success, so the timer
    // drops just its own hold and leaves the status alone.
    if (holder != ACM_HOLD_ISR && port->XoffCountLeft > 0) {
        port->XoffCountLeft = 0;
        drop |= ACM_HOLD_ISR;
        irp->IoStatus.Status = status;
    } else if (holder == ACM_HOLD_ISR) {
        irp->IoStatus.Status = status;
    }
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    irp->IoStatus.Information = 0;
    PIRP done = AcmDropHolders(port, &port->XoffSlot, drop, &port->XoffTimer, NULL);
    IoReleaseCancelSpinLock(cancelIrql);
    if (done)
        finish(done);
}

void xoffDoneDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    endXoffCounter(static_cast<AcmPortExtension*>(context), ACM_HOLD_ISR, STATUS_SUCCESS);
}

void xoffTimeoutDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    endXoffCounter(static_cast<AcmPortExtension*>(context), ACM_HOLD_TOTAL, STATUS_SERIAL_COUNTER_TIMEOUT);
}

void writeTotalDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    // The write's time has run out. Whatever the service has not sent is abandoned, and the
    // request reports the part that went out.
    auto* port = static_cast<AcmPortExtension*>(context);
    InterlockedExchange(&port->WriteCancelling, 1);
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    PIRP irp = port->WriteQueue.Current;
    PIRP done = NULL;
    if (irp && (AcmHoldersOf(irp) & ACM_HOLD_TOTAL)) {
        KIRQL irql;
        KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
        LONG drop = ACM_HOLD_TOTAL;
        if (takeWriteBack(port, irp, STATUS_TIMEOUT))
            drop |= ACM_HOLD_ISR;
        KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
        // No timer is passed, as the write timer is the one that has just fired and its hold is in
        // `drop`.
        done = AcmDropHolders(port, &port->WriteQueue, drop, NULL, NULL);
        if (done)
            port->TotalQueued -= queuedSize(done);
    }
    IoReleaseCancelSpinLock(cancelIrql);
    InterlockedExchange(&port->WriteCancelling, 0);
    if (done) {
        finish(done);
        AcmStartNextWrite(port);
    }
}

void writeDoneDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    // Runs when the interrupt service is done with the current write, be it data, an XOFF
    // counter's character or a write being purged. The hold test lets it return quietly if the
    // write was taken back first.
    auto* port = static_cast<AcmPortExtension*>(context);
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    PIRP irp = port->WriteQueue.Current;
    if (!irp || !(AcmHoldersOf(irp) & ACM_HOLD_ISR)) {
        IoReleaseCancelSpinLock(cancelIrql);
        return;
    }
    bool purged = false;
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    // Set by AcmKillAll when it leaves the current write to be ended here. The flag is cleared
    // under the device lock, so it applies to this one write.
    if (port->PurgeCurrentWrite) {
        port->PurgeCurrentWrite = 0;
        purged = true;
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
    }
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    // Evaluated before the holds are dropped. The status test keeps a counter that was cancelled
    // or timed out while sending from entering its second phase.
    const bool xoff = isXoffCounter(irp) && !purged && irp->IoStatus.Status == STATUS_SUCCESS;
    PIRP done = AcmDropHolders(port, &port->WriteQueue, ACM_HOLD_ISR, &port->WriteTotalTimer, NULL);
    if (done) {
        // The purge has emptied the queue as well, so the total is set to 0 instead of being
        // reduced by this write.
        port->TotalQueued = purged ? 0 : port->TotalQueued - queuedSize(done);
    }
    if (done && xoff) {
        // The counter's character is out: the request now waits for characters received.
        auto* counter = static_cast<SERIAL_XOFF_COUNTER*>(done->AssociatedIrp.SystemBuffer);
        // The request moves from the write queue to XoffSlot under the same hold of the cancel
        // lock, so a cancel finds it in one place or the other. It no longer counts in
        // TotalQueued, which lets later writes start while it waits.
        if (!AcmMark(&done->Cancel)) {
            port->XoffSlot.Current = done;
            IoSetCancelRoutine(done, &xoffCancel);
            AcmHoldersOf(done) = ACM_HOLD_CANCEL | ACM_HOLD_ISR;
            // The count is set after the slot and the holds, since the service may begin counting
            // it down as soon as the lock is released.
            KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
            port->XoffCountLeft = counter->Counter;
            KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
            if (counter->Timeout) {
                AcmHoldersOf(done) |= ACM_HOLD_TOTAL;
                LARGE_INTEGER due = relativeMs(counter->Timeout);
                KeSetTimer(&port->XoffTimer, due, &port->XoffTimeoutDpc);
            }
            // Keeps the code below from completing a request that is now waiting in the slot.
            done = NULL;
        } else {
            done->IoStatus.Status = STATUS_CANCELLED;
        }
    }
    IoReleaseCancelSpinLock(cancelIrql);
    if (done)
        finish(done);
    // After a purge AcmPurgedWriteEnded takes over, and the next write is not started from here.
    if (purged) {
        AcmPurgedWriteEnded(port);
        return;
    }
    // Harmless if another holder still keeps the write: Current is then set and no new one is
    // taken. The routine that drops the last hold calls this again.
    AcmStartNextWrite(port);
}

// Starts the current write; false when it has ended at once.
bool startWrite(AcmPortExtension* port, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // A flush waits in line like a write, so by the time it becomes current the writes queued
    // before it have ended, and there is nothing left to wait for.
    if (stack->MajorFunction == IRP_MJ_FLUSH_BUFFERS) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        irp->IoStatus.Information = 0;
        return false;
    }
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    // A new write ends an XOFF counter that is still waiting for characters, with
    // STATUS_SERIAL_MORE_WRITES. If its count has already run down, `drop` stays 0 and xoffDoneDpc
    // completes it with its own status.
    PIRP counter = port->XoffSlot.Current;
    PIRP ended = NULL;
    if (counter) {
        KIRQL irql;
        KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
        LONG drop = 0;
        if (port->XoffCountLeft > 0) {
            port->XoffCountLeft = 0;
            drop = ACM_HOLD_ISR;
            counter->IoStatus.Status = STATUS_SERIAL_MORE_WRITES;
            counter->IoStatus.Information = 0;
        }
        KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
        // May return NULL although the count was stopped: if the counter's timer has already
        // expired, xoffTimeoutDpc holds the request and completes it.
        if (drop)
            ended = AcmDropHolders(port, &port->XoffSlot, drop, &port->XoffTimer, NULL);
    }
    const bool xoff = isXoffCounter(irp);
    const ULONG length = xoff ? 1 : stack->Parameters.Write.Length;
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    const ULONG m = port->Timeouts.WriteTotalTimeoutMultiplier, c = port->Timeouts.WriteTotalTimeoutConstant;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    // Tested under the cancel lock, as in startRead. The ended counter must be completed on this
    // path too, since it has already left its slot.
    if (AcmMark(&irp->Cancel)) {
        IoReleaseCancelSpinLock(cancelIrql);
        if (ended)
            finish(ended);
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        return false;
    }
    IoSetCancelRoutine(irp, &writeCancel);
    LONG holders = ACM_HOLD_ISR | ACM_HOLD_CANCEL;
    if (m || c) {
        holders |= ACM_HOLD_TOTAL;
        // Multiplier 1, length 200 and constant 50 give 250 ms. With both values 0 no timer is set
        // and the write may take as long as it needs.
        LARGE_INTEGER due = relativeMs(static_cast<LONGLONG>(m) * length + c);
        KeSetTimer(&port->WriteTotalTimer, due, &port->WriteTotalDpc);
    }
    // Set before the cancel lock is released, so that a timer or completion routine that is
    // already waiting finds the full set.
    AcmHoldersOf(irp) = holders;
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    // The request goes to the interrupt service last, when its status, holds and cancel routine
    // are in place, as the service may use it from here on. A counter sends the XoffChar from its
    // own buffer, one character long.
    port->IsrWrite = irp;
    port->WriteNext = xoff ? &static_cast<SERIAL_XOFF_COUNTER*>(irp->AssociatedIrp.SystemBuffer)->XoffChar
                           : static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    port->WriteLeft = length;
    // The transmitter is started here only when it is idle, with no immediate character waiting to
    // go first.
    const bool kick = !port->TransmitImmediate && port->HoldingEmpty;
    if (kick)
        AcmKickTransmitter(port);
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    IoReleaseCancelSpinLock(cancelIrql);
    if (ended)
        finish(ended);
    return true;
}

} // namespace

void AcmStartFirstWrite(AcmPortExtension* port)
{
    // Start routine for the write queue, used for writes, flushes and XOFF counters. startWrite
    // leaves TotalQueued alone when it returns false, so the count is given back here, just as in
    // AcmStartNextWrite.
    PIRP irp = port->WriteQueue.Current;
    if (!startWrite(port, irp)) {
        KIRQL cancelIrql;
        IoAcquireCancelSpinLock(&cancelIrql);
        port->WriteQueue.Current = NULL;
        port->TotalQueued -= queuedSize(irp);
        IoReleaseCancelSpinLock(cancelIrql);
        finish(irp);
        AcmStartNextWrite(port);
    }
}

namespace {

// ---- Error abort, open defaults ----

void errorDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    // Queued by AcmReceiveChar on an overrun when the program asked for errors to abort its
    // transfers. Cancelling needs the cancel lock, which must be taken before the device lock the
    // service holds, so it cannot be done there.
    auto* port = static_cast<AcmPortExtension*>(context);
    AcmKillAll(port, &port->WriteQueue, false);
    AcmKillAll(port, &port->ReadQueue, false);
}

void initQueue(AcmQueue* queue)
{
    InitializeListHead(&queue->List);
    queue->Current = NULL;
}

} // namespace

void AcmWaitDoneDpc(PKDPC, PVOID context, PVOID, PVOID);
void AcmImmediateDoneDpc(PKDPC, PVOID context, PVOID, PVOID);
void AcmImmediateTimeoutDpc(PKDPC, PVOID context, PVOID, PVOID);

void AcmInitEngine(AcmPortExtension* port)
{
    // The three slots hold one request each and do not queue, yet their lists need initializing
    // too: AcmKillAll walks the list of whichever queue it is given, and a zeroed list head does
    // not count as empty.
    AcmQueue* queues[] = {&port->ReadQueue, &port->WriteQueue, &port->MaskQueue, &port->PurgeQueue,
                          &port->WaitSlot,  &port->ImmediateSlot, &port->XoffSlot};
    for (AcmQueue* q : queues)
        initQueue(q);
    const struct {
        PKTIMER timer;
        PKDPC dpc;
        PKDEFERRED_ROUTINE routine;
    } timed[] = {{&port->ReadTotalTimer, &port->ReadTotalDpc, &readTotalDpc},
                 {&port->ReadIntervalTimer, &port->ReadIntervalDpc, &readIntervalDpc},
                 {&port->WriteTotalTimer, &port->WriteTotalDpc, &writeTotalDpc},
                 {&port->ImmediateTimer, &port->ImmediateTimeoutDpc, &AcmImmediateTimeoutDpc},
                 {&port->XoffTimer, &port->XoffTimeoutDpc, &xoffTimeoutDpc}};
    // These routines are not queued directly; each is handed to KeSetTimer together with its
    // timer. The port is the context of every routine set up here.
    for (const auto& t : timed) {
        KeInitializeTimer(t.timer);
        KeInitializeDpc(t.dpc, t.routine, port);
    }
    const struct {
        PKDPC dpc;
        PKDEFERRED_ROUTINE routine;
    } dpcs[] = {{&port->ReadDoneDpc, &readDoneDpc},   {&port->WriteDoneDpc, &writeDoneDpc},
                {&port->ErrorDpc, &errorDpc},         {&port->WaitDoneDpc, &AcmWaitDoneDpc},
                {&port->ImmediateDoneDpc, &AcmImmediateDoneDpc}, {&port->XoffDoneDpc, &xoffDoneDpc}};
    for (const auto& d : dpcs)
        KeInitializeDpc(d.dpc, d.routine, port);
    AcmInitTransmitToggle(port);
    // Set last, because AcmReleaseEngine takes it as the sign that timers and DPCs may be touched.
    // It stays set after a release, so the port can be opened again without another
    // initialization.
    port->EngineReady = 1;
}

void AcmEngineDefaults(AcmPortExtension* port)
{
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    // 8 data bits, no parity and one stop bit in the 16550's line control register.
    port->LineControl = 0x03;
    port->ValidDataMask = 0xFF;
    port->BaudRate = 19200;
    port->HandFlow.ControlHandShake = SERIAL_DTR_CONTROL;
    port->HandFlow.FlowReplace = SERIAL_RTS_CONTROL;
    // Follows the buffer size known at this point; AcmDispatchCreate sets both limits again once
    // it has allocated a buffer.
    port->HandFlow.XonLimit = static_cast<LONG>(port->RxSize / 2);
    port->HandFlow.XoffLimit = static_cast<LONG>(port->RxSize / 8);
    port->Chars.XonChar = 0x11;
    port->Chars.XoffChar = 0x13;
    port->SupportedBauds = 0x00046B70;
    const ULONG tx = AcmDriver.Defaults.TxFIFO;
    // Values outside 1-16 fall back to 1 character per fill: 14 stays 14, while 0 or 17 gives 1.
    port->TxFifoAmount = tx >= 1 && tx <= 16 ? tx : 1;
    // The trigger level goes into the top two bits of the 16550's FIFO control register. A level
    // it does not offer, such as 5, becomes 0, the one-character trigger.
    switch (AcmDriver.Defaults.RxFIFO) {
    case 4: port->RxTrigger = 0x40; break;
    case 8: port->RxTrigger = 0x80; break;
    case 14: port->RxTrigger = 0xC0; break;
    default: port->RxTrigger = 0; break;
    }
    port->WaitWakeEnabled = 0;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
}

void AcmReleaseEngine(AcmPortExtension* port)
{
    // The order matters: timers are cancelled first so that they queue no more DPCs, then queued
    // DPCs are removed, and finally KeFlushQueuedDpcs waits for those already running. That wait
    // needs PASSIVE_LEVEL. AcmDispatchClose frees the receive buffer only after this.
    if (!port->EngineReady)
        return;
    PKTIMER timers[] = {&port->ReadTotalTimer, &port->ReadIntervalTimer, &port->WriteTotalTimer,
                        &port->ImmediateTimer, &port->XoffTimer};
    for (PKTIMER t : timers)
        KeCancelTimer(t);
    PKDPC dpcs[] = {&port->ReadDoneDpc, &port->WriteDoneDpc, &port->ErrorDpc, &port->WaitDoneDpc,
                    &port->ImmediateDoneDpc, &port->XoffDoneDpc};
    for (PKDPC d : dpcs)
        KeRemoveQueueDpc(d);
    AcmStopTransmitToggle(port);
    KeFlushQueuedDpcs();
}

NTSTATUS AcmCompleteIfError(AcmPortExtension* port, PIRP irp)
{
    // A non-zero result means the request has been completed and the caller must not touch it
    // again. It applies when error abort is switched on and an error is recorded.
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    const bool abort = (port->HandFlow.ControlHandShake & SERIAL_ERROR_ABORT) && port->ErrorWord;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    if (!abort)
        return 0;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // The status query is let through, otherwise a program could not find out which error stopped
    // its transfers.
    if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL &&
        stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_SERIAL_GET_COMMSTATUS)
        return 0;
    AcmCompleteRequest(irp, STATUS_CANCELLED);
    return STATUS_CANCELLED;
}

PIRP AcmDropHolders(AcmPortExtension*, AcmQueue* slot, LONG holders, PKTIMER total, PKTIMER interval)
{
    // A started request may be known to the interrupt service, the cancel routine and two timers,
    // and is completed by the last of them to let go. Call with the cancel lock held; a non-NULL
    // result has left the slot and belongs to the caller, who finishes it after releasing the
    // lock.
    PIRP irp = slot->Current;
    if (!irp)
        return NULL;
    AcmHolders h = AcmHoldersOf(irp);
    h &= ~holders;
    // Holds that can be withdrawn are dropped too. If IoSetCancelRoutine returns NULL or
    // KeCancelTimer returns FALSE, that routine is already on its way and will use the request, so
    // its hold stays. Example: a write ends with its timer pending and everything is dropped; if
    // the timer has just expired, ACM_HOLD_TOTAL remains and writeTotalDpc finishes the request.
    if ((h & ACM_HOLD_CANCEL) && IoSetCancelRoutine(irp, NULL))
        h &= ~ACM_HOLD_CANCEL;
    if ((h & ACM_HOLD_TOTAL) && total && KeCancelTimer(total))
        h &= ~ACM_HOLD_TOTAL;
    if ((h & ACM_HOLD_INTERVAL) && interval && KeCancelTimer(interval))
        h &= ~ACM_HOLD_INTERVAL;
    if (h)
        return NULL;
    slot->Current = NULL;
    return irp;
}

NTSTATUS AcmStartOrQueue(AcmPortExtension* port, PIRP irp, AcmQueue* queue, AcmStartRoutine start)
{
    // Whether the request starts or waits is decided under the cancel lock. Making it current
    // there reserves the queue, so a second request arriving before `start` has run lines up
    // behind it.
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    port->TotalQueued += queuedSize(irp);
    if (IsListEmpty(&queue->List) && !queue->Current) {
        queue->Current = irp;
        AcmHoldersOf(irp) = 0;
        // Marked pending before `start`, which may complete the request before it returns. From
        // then on it must not be touched, and STATUS_PENDING is the only valid result.
        IoMarkIrpPending(irp);
        IoReleaseCancelSpinLock(cancelIrql);
        start(port);
        return STATUS_PENDING;
    }
    // Already cancelled before a cancel routine could be set: the count is taken back and, as a
    // resize will now never start, its buffer is freed.
    if (AcmMark(&irp->Cancel)) {
        port->TotalQueued -= queuedSize(irp);
        IoReleaseCancelSpinLock(cancelIrql);
        freeResizeBuffer(irp);
        return AcmCompleteRequest(irp, STATUS_CANCELLED);
    }
    IoMarkIrpPending(irp);
    InsertTailList(&queue->List, &irp->Tail.Overlay.ListEntry);
    IoSetCancelRoutine(irp, &cancelQueued);
    IoReleaseCancelSpinLock(cancelIrql);
    return STATUS_PENDING;
}

void AcmStartNextWrite(AcmPortExtension* port)
{
    // Flushes and cancelled writes end at once, so the loop goes on until a write stays current or
    // none can be taken. Only in the latter case is the transmitter checked for having run empty.
    for (;;) {
        KIRQL cancelIrql;
        IoAcquireCancelSpinLock(&cancelIrql);
        PIRP irp = port->WriteQueue.Current ? NULL : AcmTakeNext(&port->WriteQueue);
        IoReleaseCancelSpinLock(cancelIrql);
        if (!irp) {
            AcmCheckTransmitEmpty(port);
            return;
        }
        if (startWrite(port, irp))
            return;
        IoAcquireCancelSpinLock(&cancelIrql);
        port->WriteQueue.Current = NULL;
        port->TotalQueued -= queuedSize(irp);
        IoReleaseCancelSpinLock(cancelIrql);
        finish(irp);
    }
}

bool AcmKillAll(AcmPortExtension* port, AcmQueue* queue, bool purgeCurrent)
{
    // Cancels the waiting requests and then the current one. Returns true only when a purge leaves
    // the current write to writeDoneDpc, which then calls AcmPurgedWriteEnded.
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    while (!IsListEmpty(&queue->List)) {
        PIRP irp = CONTAINING_RECORD(queue->List.Flink, IRP, Tail.Overlay.ListEntry);
        // Clearing the routine decides who cancels the request. If it was still set, it is called
        // here the way the I/O manager would, with the cancel lock held and CancelIrql filled in,
        // because it releases the lock with that value.
        PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, NULL);
        AcmSetMark(&irp->Cancel, TRUE);
        if (routine) {
            irp->CancelIrql = cancelIrql;
            routine(port->Self, irp); // releases the cancel lock
            IoAcquireCancelSpinLock(&cancelIrql);
        } else {
            // Another cancel has claimed this request and will complete it. It is unlinked so the
            // loop can end, and pointed at itself so that cancelQueued can unlink it again without
            // harm.
            RemoveEntryList(&irp->Tail.Overlay.ListEntry);
            InitializeListHead(&irp->Tail.Overlay.ListEntry);
        }
    }
    PIRP current = queue->Current;
    if (current) {
        // A purged write still with the interrupt service is marked, not taken back. If the
        // service has let go of it already, it is cancelled like any other current request.
        if (purgeCurrent && queue == &port->WriteQueue) {
            KIRQL irql;
            KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
            if (port->IsrWrite == current) {
                port->PurgeCurrentWrite = 1;
                KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
                IoReleaseCancelSpinLock(cancelIrql);
                return true;
            }
            KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
        }
        PDRIVER_CANCEL routine = IoSetCancelRoutine(current, NULL);
        if (routine) {
            AcmSetMark(&current->Cancel, TRUE);
            current->CancelIrql = cancelIrql;
            // The cancel routine releases the cancel lock, hence the return without releasing it
            // here. Without a routine the current request is already being ended elsewhere and is
            // left alone.
            routine(port->Self, current);
            return false;
        }
    }
    IoReleaseCancelSpinLock(cancelIrql);
    return false;
}

void AcmFailAllRequests(AcmPortExtension* port)
{
    AcmQueue* queues[] = {&port->ReadQueue, &port->WriteQueue, &port->PurgeQueue, &port->MaskQueue,
                          &port->WaitSlot,  &port->ImmediateSlot, &port->XoffSlot};
    for (AcmQueue* q : queues)
        AcmKillAll(port, q, false);
    AcmFailHeldRequests(port);
}

// ---- Dispatch ----

namespace {

// Gives an open's count back, under the open mutex that guards it.
void giveBackOpen(AcmPortExtension* port)
{
    // Stops at 0, so a close that comes without a counted open cannot make the count negative.
    ExAcquireFastMutex(&port->OpenMutex);
    if (port->OpenCount > 0)
        --port->OpenCount;
    ExReleaseFastMutex(&port->OpenMutex);
}

} // namespace

// The state tests are made under the open mutex, which QUERY_STOP and QUERY_REMOVE hold while
// they test for an open port and change the state: an open after QUERY_STOP fails at once, as
// on a device not started, instead of waiting in the gate for a restart.
NTSTATUS AcmDispatchCreate(PDEVICE_OBJECT device, PIRP irp)
{
    AcmPortExtension* port = AcmPortOf(device);
    AcmUartState* uart = port->Uart;
    ExAcquireFastMutex(&port->OpenMutex);
    NTSTATUS refused = STATUS_SUCCESS;
    // These refusals come before the request gate, so they are not paired with AcmReleaseRequest,
    // unlike the exits after it.
    if (!uart || !AcmPortStarted(port))
        refused = STATUS_INSUFFICIENT_RESOURCES;
    else if (uart->InterruptPipe.PipeHandle && !AcmMark(&uart->NotificationActive))
        refused = STATUS_PORT_DISCONNECTED;
    if (refused != STATUS_SUCCESS) {
        ExReleaseFastMutex(&port->OpenMutex);
        return AcmCompleteRequest(irp, refused);
    }
    const NTSTATUS gate = AcmAcceptRequest(irp, port);
    if (gate != STATUS_SUCCESS) {
        ExReleaseFastMutex(&port->OpenMutex);
        if (gate == STATUS_PENDING)
            return STATUS_PENDING;
        AcmReleaseRequest(port);
        return AcmCompleteRequest(irp, gate);
    }
    NTSTATUS status = STATUS_SUCCESS;
    // The count is raised even for an open that will be refused, and lowered again on the failure
    // path: a second open sees 2, is denied and leaves 1.
    if (++port->OpenCount != 1)
        status = STATUS_ACCESS_DENIED;
    else if (IoGetCurrentIrpStackLocation(irp)->Parameters.Create.Options & FILE_DIRECTORY_FILE)
        status = STATUS_NOT_A_DIRECTORY;
    ULONG size = 65536;
    PUCHAR buffer = NULL;
    if (NT_SUCCESS(status)) {
        // 64 KB is preferred; if the pool cannot supply it, 4 KB will do, and the limits below are
        // worked out from whichever size was obtained.
        buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, size, ACM_POOL_TAG));
        if (!buffer) {
            size = 4096;
            buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, size, ACM_POOL_TAG));
        }
        if (!buffer)
            status = STATUS_INSUFFICIENT_RESOURCES;
    }
    if (!NT_SUCCESS(status)) {
        --port->OpenCount;
        ExReleaseFastMutex(&port->OpenMutex);
        AcmReleaseRequest(port);
        return AcmCompleteRequest(irp, status);
    }
    RtlZeroMemory(buffer, size);
    KIRQL irql;
    // State left from an earlier open is reset in one step under the device lock, so the interrupt
    // service never sees the new buffer together with old positions.
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    port->RxBase = buffer;
    port->RxSize = size;
    port->RxHeld = port->RxFirst = port->RxNext = 0;
    port->HandFlow.XoffLimit = static_cast<LONG>(size / 8);
    port->HandFlow.XonLimit = static_cast<LONG>(size / 2);
    port->Rx80 = size / 16 + (size / 4) * 3;
    port->WaitWakeEnabled = 0;
    port->WaitResult = NULL;
    port->History = port->WaitMask = 0;
    port->SendXon = port->SendXoff = 0;
    port->PurgeInProgress = 0;
    RtlZeroMemory(&port->Stats, sizeof(port->Stats));
    port->EscapeChar = 0;
    port->TransmitHoldReasons = 0;
    port->ReceiveHoldReasons = 0;
    port->WantedMcr = uart->Mcr;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    port->TotalQueued = 0;

    AcmResetPort(port);
    const SERIAL_HANDFLOW flow = port->HandFlow;
    AcmApplyHandFlow(port, flow, true);
    AcmSyncLines(port);
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    // Cleared after the reset and the line changes, so an error recorded during them is not
    // charged to the new open.
    port->ErrorWord = 0;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    AcmSetMark(&port->PortOpen, 1);
    ExReleaseFastMutex(&port->OpenMutex);

    if (uart->AlternateMark)
        status = AcmSelectAlternateSetting(port, static_cast<UCHAR>(uart->ControlInterface + 1), 1);
    if (NT_SUCCESS(status))
        status = AcmOpenUart(port);
    if (!NT_SUCCESS(status)) {
        // The buffer is detached under the device lock before it is freed; AcmReceiveChar drops
        // characters while RxBase is NULL. The open count is given back last, so a new open cannot
        // run into this clean-up.
        AcmSetMark(&port->PortOpen, 0);
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        port->RxBase = NULL;
        port->RxSize = 0;
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        ExFreePoolWithTag(buffer, ACM_POOL_TAG);
        giveBackOpen(port);
    }
    AcmReleaseRequest(port);
    return AcmCompleteRequest(irp, status);
}

NTSTATUS AcmDispatchClose(PDEVICE_OBJECT device, PIRP irp)
{
    AcmPortExtension* port = AcmPortOf(device);
    AcmUartState* uart = port->Uart;
    // Gives bytes still in the transmit ring a short chance to leave: one wait of 5 ms, not a wait
    // until it is empty.
    if (uart->TransmitRing.Count) {
        LARGE_INTEGER delay = relativeMs(5);
        KeDelayExecutionThread(KernelMode, FALSE, &delay);
    }
    ExAcquireFastMutex(&port->CloseMutex);
    const NTSTATUS gate = AcmAcceptRequest(irp, port);
    KIRQL irql;
    // The gate refused the request, but the handle is going away all the same, so the port is
    // still marked closed and its count given back. For a device being deleted the buffer is freed
    // too and the close reports success.
    if (gate != STATUS_SUCCESS && gate != STATUS_PENDING) {
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        // Clears CTS and sets its change bit in the 16550's modem status: 0xB0 becomes 0xA1. The
        // event is then set so that the change is noticed.
        uart->Msr = static_cast<UCHAR>((uart->Msr & ~0x10) | 0x01);
        uart->PendingSources |= ACM_SOURCE_MODEM_STATUS;
        KeSetEvent(&uart->UartEvent, IO_NO_INCREMENT, FALSE);
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        AcmSetMark(&port->PortOpen, 0);
        ExReleaseFastMutex(&port->CloseMutex);
        AcmCloseUart(port);
        NTSTATUS status = gate;
        if (gate == STATUS_DELETE_PENDING) {
            KeAcquireSpinLock(&uart->DeviceLock, &irql);
            PUCHAR buffer = port->RxBase;
            port->RxBase = NULL;
            port->RxSize = 0;
            KeReleaseSpinLock(&uart->DeviceLock, irql);
            if (buffer)
                ExFreePoolWithTag(buffer, ACM_POOL_TAG);
            status = STATUS_SUCCESS;
        }
        giveBackOpen(port);
        port->WriteLeft = 0;
        AcmReleaseRequest(port);
        return AcmCompleteRequest(irp, status);
    }
    if (gate == STATUS_PENDING) {
        ExReleaseFastMutex(&port->CloseMutex);
        return STATUS_PENDING;
    }
    // Read under the open mutex: a second program's refused open raises and lowers the count
    // under it, and a close that looked in between would leave the port open for good.
    ExAcquireFastMutex(&port->OpenMutex);
    const LONG opens = port->OpenCount;
    ExReleaseFastMutex(&port->OpenMutex);
    if (opens != 1) {
        ExReleaseFastMutex(&port->CloseMutex);
        AcmReleaseRequest(port);
        return AcmCompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
    AcmSetMark(&port->PortOpen, 0);
    AcmBreakOff(port);
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    // The other side was told to stop sending; an XON is sent so that it is not left stopped after
    // the port is closed.
    if (port->ReceiveHoldReasons & ACM_RX_XOFF)
        AcmRingPut(&uart->TransmitRing, &port->Chars.XonChar, 1);
    port->WaitWakeEnabled = 0;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    // The rest waits for threads and DPCs, which needs PASSIVE_LEVEL; the open count, still 1,
    // keeps a new open out meanwhile.
    ExReleaseFastMutex(&port->CloseMutex);
    AcmStopUsbIo(port);
    AcmStopTransmitToggle(port);
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    // Bits 0 and 1 are DTR and RTS: 0x0B becomes 0x08. AcmSyncLines is then called to act on the
    // wanted value, while AcmCloseUart has not yet run.
    port->WantedMcr = static_cast<UCHAR>(port->WantedMcr & ~0x03);
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    AcmSyncLines(port);
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    uart->Msr = static_cast<UCHAR>((uart->Msr & ~0x10) | 0x01);
    uart->PendingSources |= ACM_SOURCE_MODEM_STATUS;
    KeSetEvent(&uart->UartEvent, IO_NO_INCREMENT, FALSE);
    // Taken out under the lock and freed only after AcmReleaseEngine, when no timer or completion
    // routine of the engine is left running.
    PUCHAR buffer = port->RxBase;
    port->RxBase = NULL;
    port->RxSize = 0;
    port->RxHeld = 0;
    port->TransmitHoldReasons = 0;
    port->ReceiveHoldReasons = 0;
    port->SendXon = port->SendXoff = 0;
    port->HandFlow.XonLimit = port->HandFlow.XoffLimit = 0;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    AcmCloseUart(port);
    AcmReleaseEngine(port);
    if (buffer)
        ExFreePoolWithTag(buffer, ACM_POOL_TAG);
    // Given back only when the teardown is done, because a count of 0 is what lets the next open
    // in.
    giveBackOpen(port);
    port->WriteLeft = 0;
    NTSTATUS status = STATUS_SUCCESS;
    if (uart->AlternateMark)
        status = AcmSelectAlternateSetting(port, static_cast<UCHAR>(uart->ControlInterface + 1), 0);
    AcmReleaseRequest(port);
    return AcmCompleteRequest(irp, status);
}

NTSTATUS AcmDispatchCleanup(PDEVICE_OBJECT device, PIRP irp)
{
    AcmPortExtension* port = AcmPortOf(device);
    const NTSTATUS gate = AcmAcceptRequest(irp, port);
    if (gate == STATUS_PENDING)
        return STATUS_PENDING;
    // A device being deleted still has its requests cancelled, since a program must be able to get
    // rid of its handle.
    if (gate != STATUS_SUCCESS && gate != STATUS_DELETE_PENDING) {
        AcmReleaseRequest(port);
        return AcmCompleteRequest(irp, gate);
    }
    AcmFailAllRequests(port);
    AcmReleaseRequest(port);
    return AcmCompleteRequest(irp, STATUS_SUCCESS);
}

namespace {

// A read or a write: through the request gate, refused on a closed port or after an error
// abort, done at once when empty, otherwise started or queued behind the current one.
NTSTATUS dispatchTransfer(AcmPortExtension* port, PIRP irp, ULONG length, AcmQueue* queue, AcmStartRoutine start)
{
    const NTSTATUS gate = AcmAcceptRequest(irp, port);
    if (gate == STATUS_PENDING)
        return STATUS_PENDING;
    if (gate != STATUS_SUCCESS) {
        AcmReleaseRequest(port);
        return AcmCompleteRequest(irp, gate);
    }
    NTSTATUS status;
    // The order of tests is visible to programs: a closed port comes first, then a pending error
    // abort, and an empty transfer succeeds only if neither applies. Each branch completes the
    // request or hands it on, so it is not used afterwards.
    if (!AcmMark(&port->PortOpen))
        status = AcmCompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    else if (AcmCompleteIfError(port, irp))
        status = STATUS_CANCELLED;
    else if (length == 0)
        status = AcmCompleteRequest(irp, STATUS_SUCCESS);
    else
        status = AcmStartOrQueue(port, irp, queue, start);
    AcmReleaseRequest(port);
    return status;
}

} // namespace

NTSTATUS AcmDispatchRead(PDEVICE_OBJECT device, PIRP irp)
{
    AcmPortExtension* port = AcmPortOf(device);
    return dispatchTransfer(port, irp, IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length, &port->ReadQueue,
                            &AcmStartFirstRead);
}

NTSTATUS AcmDispatchWrite(PDEVICE_OBJECT device, PIRP irp)
{
    AcmPortExtension* port = AcmPortOf(device);
    // Writes are refused while a purge is under way, so that none joins the queue being emptied.
    // This comes before the gate and so needs no AcmReleaseRequest.
    if (AcmMark(&port->PurgeInProgress))
        return AcmCompleteRequest(irp, STATUS_CANCELLED);
    return dispatchTransfer(port, irp, IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length, &port->WriteQueue,
                            &AcmStartFirstWrite);
}

NTSTATUS AcmDispatchFlush(PDEVICE_OBJECT device, PIRP irp)
{
    AcmPortExtension* port = AcmPortOf(device);
    // Does not pass the gate but raises PendingRequests itself, so the AcmReleaseRequest below has
    // its match. FlushQueuing is 1 while the flush is being put into the write queue, where it
    // waits behind earlier writes.
    InterlockedExchange(&port->FlushQueuing, 1);
    InterlockedIncrement(&port->PendingRequests);
    NTSTATUS status;
    if (AcmCompleteIfError(port, irp))
        status = STATUS_CANCELLED;
    else
        status = AcmStartOrQueue(port, irp, &port->WriteQueue, &AcmStartFirstWrite);
    InterlockedExchange(&port->FlushQueuing, 0);
    AcmReleaseRequest(port);
    return status;
}

NTSTATUS AcmDispatchQueryInformation(PDEVICE_OBJECT device, PIRP irp)
{
    AcmPortExtension* port = AcmPortOf(device);
    const NTSTATUS gate = AcmAcceptRequest(irp, port);
    if (gate == STATUS_PENDING)
        return STATUS_PENDING;
    NTSTATUS status = gate;
    if (gate == STATUS_SUCCESS && AcmCompleteIfError(port, irp)) {
        AcmReleaseRequest(port);
        return STATUS_CANCELLED;
    }
    ULONG_PTR information = 0;
    if (gate == STATUS_SUCCESS) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        const ULONG length = stack->Parameters.QueryFile.Length;
        void* buffer = irp->AssociatedIrp.SystemBuffer;
        switch (stack->Parameters.QueryFile.FileInformationClass) {
        // 24 and 8 are the sizes of the two structures. Both are returned as zeros, so a port
        // shows length 0 and position 0; a buffer of 20 bytes for the first fails with a count of
        // 0.
        case FileStandardInformation:
            information = 24;
            break;
        case FilePositionInformation:
            information = 8;
            break;
        default:
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        if (information && (length < information || !buffer)) {
            status = STATUS_BUFFER_TOO_SMALL;
            information = 0;
        } else if (information) {
            RtlZeroMemory(buffer, information);
        }
    }
    AcmReleaseRequest(port);
    return AcmCompleteRequest(irp, status, information);
}

NTSTATUS AcmDispatchSetInformation(PDEVICE_OBJECT device, PIRP irp)
{
    AcmPortExtension* port = AcmPortOf(device);
    const NTSTATUS gate = AcmAcceptRequest(irp, port);
    if (gate == STATUS_PENDING)
        return STATUS_PENDING;
    NTSTATUS status = gate;
    if (gate == STATUS_SUCCESS && AcmCompleteIfError(port, irp)) {
        AcmReleaseRequest(port);
        return STATUS_CANCELLED;
    }
    // Setting the end of file is accepted without doing anything; other classes are rejected.
    if (gate == STATUS_SUCCESS &&
        IoGetCurrentIrpStackLocation(irp)->Parameters.SetFile.FileInformationClass != FileEndOfFileInformation)
        status = STATUS_INVALID_PARAMETER;
    AcmReleaseRequest(port);
    return AcmCompleteRequest(irp, status);
}

// ---- Receive buffer (interrupt service, device lock held) ----

bool AcmReceiveChar(AcmPortExtension* port, UCHAR ch)
{
    // The modem status is brought up to date first, so that the hold tested next reflects DSR at
    // this moment. Characters that arrive while DSR is off are dropped.
    if (port->HandFlow.ControlHandShake & SERIAL_DSR_SENSITIVITY) {
        AcmProcessModemStatus(port, false);
        if (port->ReceiveHoldReasons & ACM_RX_DSR)
            return true;
    }
    // A waiting XOFF counter counts characters whether they go to a read or into the buffer. The
    // DPC is queued once, on the step from 1 to 0.
    if (port->XoffCountLeft > 0 && --port->XoffCountLeft == 0)
        KeInsertQueueDpc(&port->XoffDoneDpc, NULL, NULL);
    // A read is handed over only after the receive buffer was drained into it, so storing directly
    // keeps the characters in order. When the last one is in, IsrRead is cleared at once and the
    // next character goes to the buffer.
    if (port->IsrRead) {
        *port->DirectNext++ = ch;
        ++port->ReadByIsr;
        if (--port->DirectLeft == 0) {
            PIRP irp = port->IsrRead;
            port->IsrRead = NULL;
            irp->IoStatus.Information = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
            irp->IoStatus.Status = STATUS_SUCCESS;
            KeInsertQueueDpc(&port->ReadDoneDpc, NULL, NULL);
        }
        return true;
    }
    if (!port->RxBase)
        return true;
    // With a size of 4096 and an XoffLimit of 512 the threshold is 3584. The character that brings
    // the count to 3584 sets the holds, and from there on the function returns false.
    const ULONG threshold = port->RxSize - static_cast<ULONG>(port->HandFlow.XoffLimit);
    const bool shortOf = port->RxHeld + 1 < threshold;
    if (!shortOf) {
        // Each form of flow control has its own hold bit and acts once until that bit is cleared,
        // so the line change or the XOFF is not requested again for every further character.
        if ((port->HandFlow.ControlHandShake & SERIAL_DTR_MASK) == SERIAL_DTR_HANDSHAKE &&
            !(port->ReceiveHoldReasons & ACM_RX_DTR)) {
            port->ReceiveHoldReasons |= ACM_RX_DTR;
            port->WantedMcr = static_cast<UCHAR>(port->WantedMcr & ~0x01);
        }
        if ((port->HandFlow.FlowReplace & SERIAL_RTS_MASK) && !(port->ReceiveHoldReasons & ACM_RX_RTS)) {
            port->ReceiveHoldReasons |= ACM_RX_RTS;
            port->WantedMcr = static_cast<UCHAR>(port->WantedMcr & ~0x02);
        }
        if ((port->HandFlow.FlowReplace & SERIAL_AUTO_RECEIVE) && !(port->ReceiveHoldReasons & ACM_RX_XOFF)) {
            port->ReceiveHoldReasons |= ACM_RX_XOFF;
            AcmRequestXonXoff(port, false);
        }
    }
    if (port->RxHeld < port->RxSize) {
        port->RxBase[port->RxNext] = ch;
        ++port->RxHeld;
        // Tested for equality, so the event is raised when the count rises to that level and not
        // for each character above it.
        if (port->RxHeld == port->Rx80 && (port->WaitMask & SERIAL_EV_RX80FULL))
            AcmSatisfyWait(port, SERIAL_EV_RX80FULL);
        port->RxNext = (port->RxNext + 1) % port->RxSize;
    } else {
        ++port->Stats.BufferOverrunErrorCount;
        port->ErrorWord |= SERIAL_ERROR_QUEUEOVERRUN;
        // The buffer is full and the new character is lost, so the newest stored one is replaced
        // by the error character. Adding RxSize before subtracting keeps the index in range:
        // RxNext 0 in 4096 bytes gives 4095.
        if (port->HandFlow.FlowReplace & SERIAL_ERROR_CHAR)
            port->RxBase[(port->RxNext + port->RxSize - 1) % port->RxSize] = port->Chars.ErrorChar;
        if (port->HandFlow.ControlHandShake & SERIAL_ERROR_ABORT)
            KeInsertQueueDpc(&port->ErrorDpc, NULL, NULL);
    }
    return shortOf;
}
