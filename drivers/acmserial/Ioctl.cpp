// The serial device controls and the internal serial requests of the COM port, with the special
// requests behind them: wait on mask, purge, immediate character, XOFF counter and queue sizes.
#include "AcmPort.h"

namespace {

// ---- Wait on mask ----

void waitCancel(PDEVICE_OBJECT device, PIRP irp)
{
    // The I/O manager enters a cancel routine with the cancel lock held, so the slot and the
    // holder bits stand still here. DeviceLock is taken inside it. Code that needs both locks must
    // keep this order, as the other functions here do, or two processors can deadlock.
    AcmPortExtension* port = AcmPortOf(device);
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    LONG drop = ACM_HOLD_CANCEL;
    // A result pointer that is still set means no event has ended the wait, so the cancel also
    // takes over the interrupt service's hold. If it is already NULL, the wait-done DPC is on its
    // way and drops that hold itself. The cancel then gives up its own hold and leaves the
    // completion to the DPC.
    if (port->WaitResult && port->WaitSlot.Current == irp) {
        *port->WaitResult = 0;
        port->WaitResult = NULL;
        drop |= ACM_HOLD_ISR;
    }
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    PIRP done = AcmDropHolders(port, &port->WaitSlot, drop, NULL, NULL);
    // The old IRQL is read from the request before the lock goes. Until then no other holder can
    // get through its own drop and complete the request, since the DPC needs this same lock.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    if (done)
        AcmCompleteRequest(done, STATUS_CANCELLED); // a cancelled request gets no information
}

// Starts a wait; the history is reported at once when it holds events.
NTSTATUS waitOnMask(AcmPortExtension* port, PIRP irp)
{
    // The cancel lock is held from the test of the Cancel flag until the cancel routine is set.
    // IoCancelIrp sets the flag under that lock, so a cancel is either seen by the test or finds
    // the routine in place.
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    // One wait can be pending at a time, and a mask of 0 leaves nothing to wait for. Both cases
    // are refused, and a wait that is already pending is not disturbed.
    if (!port->WaitMask || port->WaitSlot.Current) {
        KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
        IoReleaseCancelSpinLock(cancelIrql);
        return AcmCompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
    if (AcmMark(&irp->Cancel)) {
        KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
        IoReleaseCancelSpinLock(cancelIrql);
        return AcmCompleteRequest(irp, STATUS_CANCELLED);
    }
    auto* result = static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer);
    // Events gathered before this call end the wait at once. The history is taken and cleared
    // under DeviceLock, so an event is neither reported twice nor lost between the read and the
    // clear.
    if (port->History) {
        const ULONG history = port->History;
        port->History = 0;
        KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
        IoReleaseCancelSpinLock(cancelIrql);
        *result = history;
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(ULONG));
    }
    // The request must be marked pending before DeviceLock is released, because from then on its
    // event can arrive. STATUS_PENDING is returned to match.
    IoMarkIrpPending(irp);
    port->WaitSlot.Current = irp;
    // Two parties now hold the request: the interrupt service, which may report an event, and the
    // cancel routine. The bits are stored before WaitResult is published, so whoever finds the
    // pointer also finds a valid hold to drop.
    AcmHoldersOf(irp) = ACM_HOLD_ISR | ACM_HOLD_CANCEL;
    port->EmptiedTransmit = 0;
    port->WaitResult = result;
    *result = 0;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    // An event may already have ended the wait once DeviceLock was released. The request still
    // exists here because the wait-done DPC must first get the cancel lock, which is held until
    // the next line.
    IoSetCancelRoutine(irp, &waitCancel);
    IoReleaseCancelSpinLock(cancelIrql);
    return STATUS_PENDING;
}

// Changes the set of events and ends a pending wait in the same step under DeviceLock. The waiter
// gets an event word of 0 with success from the wait-done DPC. A mask of 0 also makes later waits
// fail in waitOnMask until a new mask is set.
NTSTATUS setWaitMask(AcmPortExtension* port, ULONG mask)
{
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    if (port->WaitResult) { // the pending wait ends with no event
        *port->WaitResult = 0;
        // Clearing the pointer passes the interrupt service's hold to the DPC queued next. A
        // cancel that comes in between sees NULL and does not drop that hold a second time.
        port->WaitResult = NULL;
        KeInsertQueueDpc(&port->WaitDoneDpc, NULL, NULL);
    }
    // Events gathered under the old mask survive if the new mask still asks for them. With a
    // history of 0x05 and a new mask of 0x04, 0x04 is kept and answers the next wait at once.
    port->History &= mask;
    port->WaitMask = mask;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    return STATUS_SUCCESS;
}

// ---- Immediate character ----

void endImmediate(AcmPortExtension* port, LONG holder, NTSTATUS status)
{
    // Shared end of an immediate character for its two DPCs: the interrupt service's hold when the
    // character has gone out, the total-time hold when the timer ran out. The cancel lock keeps
    // them and immediateCancel from working on the slot together.
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    PIRP irp = port->ImmediateSlot.Current;
    // The DPC may run after the request has ended or after its hold was taken by another path. It
    // then has nothing to drop and must leave the slot alone.
    if (!irp || !(AcmHoldersOf(irp) & holder)) {
        IoReleaseCancelSpinLock(cancelIrql);
        return;
    }
    LONG drop = holder;
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    // The timer ran out while the character was still waiting. It is withdrawn so that it can't go
    // out later, and the interrupt service's hold is dropped along with the timer's because no
    // done DPC will follow. If the character was already taken, the timer drops its own hold and
    // the done DPC sets the status.
    if (holder != ACM_HOLD_ISR && port->TransmitImmediate) {
        port->TransmitImmediate = 0;
        drop |= ACM_HOLD_ISR;
        irp->IoStatus.Status = status;
    } else if (holder == ACM_HOLD_ISR) {
        irp->IoStatus.Status = status;
    }
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    PIRP done = AcmDropHolders(port, &port->ImmediateSlot, drop, &port->ImmediateTimer, NULL);
    // The count goes down under the cancel lock, where immediateChar raised it and where getStatus
    // reads it. It changes once per request, since the request comes back to one caller.
    if (done)
        --port->TotalQueued;
    IoReleaseCancelSpinLock(cancelIrql);
    // Completion waits until the cancel lock is released, because IoCompleteRequest may run
    // completion routines that take locks of their own. The final status is already in the
    // request, so it is completed directly.
    if (done) {
        done->IoStatus.Information = 0;
        IoCompleteRequest(done, IO_NO_INCREMENT);
        AcmCheckTransmitEmpty(port);
    }
}

// Cancels an immediate character, entered with the cancel lock held. If the character still waits,
// it is withdrawn and the request ends as cancelled. If it was already taken, the cancel drops its
// own hold and the status set by the other path stays.
void immediateCancel(PDEVICE_OBJECT device, PIRP irp)
{
    AcmPortExtension* port = AcmPortOf(device);
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    LONG drop = ACM_HOLD_CANCEL;
    if (port->TransmitImmediate) {
        port->TransmitImmediate = 0;
        drop |= ACM_HOLD_ISR;
        irp->IoStatus.Status = STATUS_CANCELLED;
    }
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    PIRP done = AcmDropHolders(port, &port->ImmediateSlot, drop, &port->ImmediateTimer, NULL);
    if (done)
        --port->TotalQueued;
    // CancelIrql is read before the lock is released, while the request can't yet have been
    // completed by another holder.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    if (done) {
        done->IoStatus.Information = 0;
        IoCompleteRequest(done, IO_NO_INCREMENT);
    }
}

// Puts one character ahead of the queued writes by way of its own slot, not the write queue. A
// second request is refused while the slot is in use. The cancel lock is held to the end, so the
// timer, cancel and done paths can't act on a half-built request.
NTSTATUS immediateChar(AcmPortExtension* port, PIRP irp)
{
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    if (port->ImmediateSlot.Current) {
        IoReleaseCancelSpinLock(cancelIrql);
        return AcmCompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
    if (AcmMark(&irp->Cancel)) {
        IoReleaseCancelSpinLock(cancelIrql);
        return AcmCompleteRequest(irp, STATUS_CANCELLED);
    }
    IoMarkIrpPending(irp);
    port->ImmediateSlot.Current = irp;
    ++port->TotalQueued;
    // The status starts as success and is replaced by the path that ends the request, for example
    // with STATUS_TIMEOUT or STATUS_CANCELLED.
    irp->IoStatus.Status = STATUS_SUCCESS;
    LONG holders = ACM_HOLD_ISR | ACM_HOLD_CANCEL;
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    // The write time-outs apply to one character, so the multiplier counts once. With a multiplier
    // of 2 and a constant of 50 the limit is 52 ms. A sum of 0 means no timer and no total-time
    // hold.
    const ULONG ms = port->Timeouts.WriteTotalTimeoutMultiplier + port->Timeouts.WriteTotalTimeoutConstant;
    if (ms) {
        holders |= ACM_HOLD_TOTAL;
        LARGE_INTEGER due;
        // A negative due time is relative to now, in units of 100 ns. 52 ms gives -520000.
        due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;
        KeSetTimer(&port->ImmediateTimer, due, &port->ImmediateTimeoutDpc);
    }
    // The holder bits are stored before the character is offered to the transmitter. The timer may
    // fire at once, but its DPC waits for the cancel lock and so finds the finished set.
    AcmHoldersOf(irp) = holders;
    IoSetCancelRoutine(irp, &immediateCancel);
    port->ImmediateChar = *static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    port->TransmitImmediate = 1;
    // The transmitter is started by hand when it is idle: no write bytes are left and the holding
    // register is empty.
    if (!port->WriteLeft && port->HoldingEmpty)
        AcmKickTransmitter(port);
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    IoReleaseCancelSpinLock(cancelIrql);
    return STATUS_PENDING;
}

// ---- Purge ----

// One purge's steps; true when its purged write is still with the interrupt service, which
// ends it from the write-complete DPC.
bool purgeSteps(AcmPortExtension* port, ULONG mask)
{
    // The steps run in a fixed order: reads, receive buffer, writes, transmit ring. The mask was
    // checked in deviceControl and may carry any mix of the four flags. The kill calls are made
    // without DeviceLock held.
    AcmUartState* uart = port->Uart;
    if (mask & SERIAL_PURGE_RXABORT)
        AcmKillAll(port, &port->ReadQueue, false);
    KIRQL irql;
    if (mask & SERIAL_PURGE_RXCLEAR) {
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        // The receive buffer is emptied while no read is in the interrupt service's hands. The
        // count and both positions go to 0 together, since they must agree. Receive holds are then
        // lifted because the buffer has room again.
        if (!port->IsrRead) {
            port->RxHeld = 0;
            port->RxFirst = port->RxNext = 0;
            AcmReleaseReceiveHolds(port);
        }
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        // The line states are brought up to date after DeviceLock is released, as at the other
        // calls of AcmSyncLines here.
        AcmSyncLines(port);
    }
    AcmSetMark(&port->PurgeInProgress, 1);
    bool writeLeft = false;
    if (mask & SERIAL_PURGE_TXABORT) {
        writeLeft = AcmKillAll(port, &port->WriteQueue, true);
        AcmKillAll(port, &port->XoffSlot, false);
        // A bulk transfer may be carrying purged bytes to the device, so it is aborted too. This
        // needs both a transfer in progress and an open pipe.
        if (AcmMark(&uart->BulkOutInProgress) && uart->BulkOutPipe.PipeHandle)
            AcmAbortPipe(port, uart->BulkOutPipe);
    }
    if (mask & SERIAL_PURGE_TXCLEAR) {
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        AcmRingClear(&uart->TransmitRing);
        // If CTS is off, it is shown as on with its change bit, and the modem status source is
        // raised to wake the service. Bit 0x10 is CTS and 0x01 its change flag, so a status of
        // 0x20 becomes 0x31.
        if (!(uart->Msr & 0x10)) {
            uart->Msr |= 0x11;
            uart->PendingSources |= ACM_SOURCE_MODEM_STATUS;
            KeSetEvent(&uart->UartEvent, IO_NO_INCREMENT, FALSE);
        }
        KeReleaseSpinLock(&uart->DeviceLock, irql);
    }
    AcmSetMark(&port->PurgeInProgress, 0);
    if (!writeLeft)
        return false;
    // The service is made to look at the purged write now.
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    // The flag is tested again under DeviceLock because the service may have dealt with the write
    // in the meantime. If it has not, the write is taken from it here and the write-complete DPC
    // queued. Either way true is returned, and AcmStartPurges and the DPC settle between them who
    // goes on.
    if (port->PurgeCurrentWrite) {
        port->WriteLeft = 0;
        if (port->IsrWrite) {
            PIRP irp = port->IsrWrite;
            port->IsrWrite = NULL;
            irp->IoStatus.Status = STATUS_SUCCESS;
            KeInsertQueueDpc(&port->WriteDoneDpc, NULL, NULL);
        }
    }
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    return true;
}

// Completes the current purge and makes the next queued one current; false when none is left.
bool endCurrentPurge(AcmPortExtension* port)
{
    // The current request is read before AcmTakeNext replaces it, both under the cancel lock. It
    // is completed after the lock is released, and its buffer, with the purge mask, must not be
    // read after that.
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    PIRP done = port->PurgeQueue.Current;
    PIRP next = AcmTakeNext(&port->PurgeQueue);
    IoReleaseCancelSpinLock(cancelIrql);
    AcmCompleteRequest(done, STATUS_SUCCESS);
    return next != NULL;
}

// Reads the mask from the request's own buffer, so a queued purge needs no other storage. It is
// valid until endCurrentPurge completes the request.
ULONG purgeMask(PIRP irp) { return *static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer); }

} // namespace

// Purges run one at a time from the purge queue. One that aborts a write still in the interrupt
// service's hands stays pending until that write has ended, and only then is completed.
void AcmStartPurges(AcmPortExtension* port)
{
    // The loop works through the queued purges without recursion, since endCurrentPurge has
    // already made the next one current when it returns true.
    do {
        // The counter must be 0 before the steps begin, because the write-complete DPC may count
        // itself in while they still run. A later reset would wipe out that count and leave the
        // purge pending for good.
        InterlockedExchange(&port->PurgeHandOff, 0);
        // This side and the DPC each add 1, and the one that reaches 2 ends the purge. If the DPC
        // came first, this side gets 2 and goes on in the loop. If this side comes first, it gets
        // 1 and returns. A purge with no write left skips the count.
        if (purgeSteps(port, purgeMask(port->PurgeQueue.Current)) &&
            InterlockedIncrement(&port->PurgeHandOff) != 2)
            return; // the write-complete DPC goes on
    } while (endCurrentPurge(port));
}

// The other half of the hand-off in AcmStartPurges, run when the purged write has ended. If the
// purge's steps are still running, the count reaches 1 and the starter goes on by itself. If it
// reaches 2, this call completes the purge and starts the next queued one.
void AcmPurgedWriteEnded(AcmPortExtension* port)
{
    if (InterlockedIncrement(&port->PurgeHandOff) == 2 && endCurrentPurge(port))
        AcmStartPurges(port);
}

namespace {

// ---- Queue sizes ----

NTSTATUS setQueueSize(AcmPortExtension* port, PIRP irp)
{
    // The transmit ring is replaced here and now, while a larger receive buffer has to take its
    // turn in the read queue. The transmit part therefore may already be done when the request
    // becomes pending.
    AcmUartState* uart = port->Uart;
    auto* sizes = static_cast<SERIAL_QUEUE_SIZE*>(irp->AssociatedIrp.SystemBuffer);
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    // The ring is replaced while it is empty, since its bytes are not copied over. A ring that
    // holds data keeps its size and the request goes on.
    const bool replaceTx = uart->TransmitRing.Count == 0 && sizes->OutSize != uart->TransmitRing.Size;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    if (replaceTx) {
        // A ring must hold at least one transmit chunk, so a smaller wish is raised. The raised
        // value is written back into the request's buffer for the caller to see.
        if (sizes->OutSize < ACM_TRANSMIT_CHUNK)
            sizes->OutSize = ACM_TRANSMIT_CHUNK;
        // The new ring is taken only once it exists: without it the old one stays.
        auto* fresh = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, sizes->OutSize, ACM_POOL_TAG));
        if (!fresh)
            return AcmCompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES);
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        PUCHAR old = uart->TransmitRing.Base;
        // The allocation was made without the lock, so bytes may have entered the ring since the
        // first test. In that case the new block is the one to give back. Pointing old at it lets
        // one free after the lock serve both outcomes.
        if (uart->TransmitRing.Count == 0) {
            uart->TransmitRing.Base = fresh;
            uart->TransmitRing.Size = sizes->OutSize;
            AcmRingClear(&uart->TransmitRing);
        } else {
            old = fresh;
        }
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        ExFreePoolWithTag(old, ACM_POOL_TAG);
    }
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    // The receive buffer can grow but not shrink. A size equal to or below the present one
    // completes with success and leaves the buffer as it is.
    const bool growRx = sizes->InSize > port->RxSize;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    // The raised OutSize goes back to a caller whose buffer can take it.
    const ULONG_PTR reported =
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength >= sizeof(SERIAL_QUEUE_SIZE)
            ? sizeof(SERIAL_QUEUE_SIZE)
            : 0;
    if (!growRx)
        return AcmCompleteRequest(irp, STATUS_SUCCESS, reported);
    // The pool charges the caller's quota. With the fail flag, going over the quota gives NULL
    // instead of raising an exception.
    PVOID fresh = ExAllocatePoolWithQuotaTag(static_cast<POOL_TYPE>(NonPagedPool | POOL_QUOTA_FAIL_INSTEAD_OF_RAISE),
                                             sizes->InSize, ACM_POOL_TAG);
    if (!fresh)
        return AcmCompleteRequest(irp, STATUS_SUCCESS, reported);
    // The new buffer travels with the request, and the request goes through the read queue. The
    // change thus takes its turn among the reads instead of happening under one that is using the
    // old buffer.
    irp->Tail.Overlay.DriverContext[1] = fresh;
    return AcmStartOrQueue(port, irp, &port->ReadQueue, &AcmStartFirstRead);
}

// ---- Line control and settings ----

NTSTATUS setLineControl(AcmPortExtension* port, const SERIAL_LINE_CONTROL& lc)
{
    // Builds the line control byte of a 16550-type UART. The table is indexed by the parity code 0
    // to 4, which the next test guards. Eight data bits with even parity and one stop bit give 3 |
    // 0x18 = 0x1B.
    static const UCHAR parities[] = {0x00, 0x08, 0x18, 0x28, 0x38};
    if (lc.WordLength < 5 || lc.WordLength > 8 || lc.Parity > 4)
        return STATUS_INVALID_PARAMETER;
    UCHAR stop = 0;
    // One register bit, 0x04, stands for both longer stop lengths. It means 1.5 bits with 5-bit
    // words and 2 bits with longer ones, so the pairs the register can't express are refused.
    if (lc.StopBits == STOP_BITS_1_5) {
        if (lc.WordLength != 5)
            return STATUS_INVALID_PARAMETER;
        stop = 0x04;
    } else if (lc.StopBits == STOP_BITS_2) {
        if (lc.WordLength == 5)
            return STATUS_INVALID_PARAMETER;
        stop = 0x04;
    } else if (lc.StopBits != STOP_BIT_1) {
        return STATUS_INVALID_PARAMETER;
    }
    const UCHAR bits = static_cast<UCHAR>((lc.WordLength - 5) | parities[lc.Parity] | stop);
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    // Bit 0x40 is the break control and not part of the framing. It is carried over so that a
    // change of framing does not end a break.
    port->LineControl = static_cast<UCHAR>((port->LineControl & 0x40) | bits);
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    // A line control the phone refuses does not fail the request: the port keeps the phone's
    // framing, and received characters are masked only once the phone has taken the new one.
    if (NT_SUCCESS(AcmApplyLineControl(port))) {
        KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
        port->ValidDataMask = AcmWordMask(bits);
        KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    }
    return STATUS_SUCCESS;
}

// Decodes the framing from the UART's own register and copies it over the port's wish, so a
// setting that was refused does not linger. A value of 0x1B reads back as 8 data bits, even parity
// and 1 stop bit.
void getLineControl(AcmPortExtension* port, SERIAL_LINE_CONTROL* lc)
{
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    const UCHAR lcr = port->Uart->Lcr;
    port->LineControl = lcr;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    lc->WordLength = static_cast<UCHAR>(5 + (lcr & 0x03));
    switch (lcr & 0x38) {
    case 0x00: lc->Parity = NO_PARITY; break;
    case 0x08: lc->Parity = ODD_PARITY; break;
    case 0x18: lc->Parity = EVEN_PARITY; break;
    case 0x28: lc->Parity = MARK_PARITY; break;
    case 0x38: lc->Parity = SPACE_PARITY; break;
    default: break;
    }
    // The stop bit flag is read together with the word length, the reverse of setLineControl: 0x04
    // with 5-bit words is 1.5, with longer words 2.
    lc->StopBits = !(lcr & 0x04) ? STOP_BIT_1 : ((lcr & 0x03) == 0 ? STOP_BITS_1_5 : STOP_BITS_2);
}

NTSTATUS setHandFlow(AcmPortExtension* port, const SERIAL_HANDFLOW& flow)
{
    // Size and escape character are read together under DeviceLock, then the checks run without
    // it. Both limits must lie between 0 and the receive buffer size.
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    const ULONG size = port->RxSize;
    const UCHAR escape = port->EscapeChar;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    if ((flow.ControlHandShake & SERIAL_CONTROL_INVALID) || (flow.FlowReplace & SERIAL_FLOW_INVALID) ||
        (flow.ControlHandShake & SERIAL_DTR_MASK) == SERIAL_DTR_MASK || flow.XonLimit < 0 || flow.XoffLimit < 0 ||
        static_cast<ULONG>(flow.XonLimit) > size || static_cast<ULONG>(flow.XoffLimit) > size ||
        (escape && (flow.FlowReplace & SERIAL_ERROR_CHAR)))
        return STATUS_INVALID_PARAMETER;
    AcmApplyHandFlow(port, flow, false);
    // The modem status is worked through again so that the new handshake is applied to the lines
    // as they stand now, without waiting for one of them to change.
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    AcmProcessModemStatus(port, false);
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    AcmSyncLines(port);
    return STATUS_SUCCESS;
}

// The basic settings an internal request applies: time-outs, handshake, receive trigger and
// transmit FIFO amount.
void applySettings(AcmPortExtension* port, const SERIAL_BASIC_SETTINGS& s)
{
    // AcmApplyHandFlow is called without DeviceLock, so the settings go in as two locked steps
    // with that call between them. The modem status and the lines follow last because they depend
    // on the new handshake.
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    port->Timeouts = s.Timeouts;
    port->RxTrigger = static_cast<UCHAR>(s.RxFifo);
    port->TxFifoAmount = s.TxFifo;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    AcmApplyHandFlow(port, s.HandFlow, false);
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    AcmProcessModemStatus(port, false);
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    AcmSyncLines(port);
}

// Records the wanted state of one modem control bit and lets AcmSyncLines carry it out. With a
// wanted value of 0x0B, clearing 0x02 leaves 0x09, and the other bits keep their state.
void setLine(AcmPortExtension* port, UCHAR bit, bool on)
{
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    port->WantedMcr = static_cast<UCHAR>(on ? (port->WantedMcr | bit) : (port->WantedMcr & ~bit));
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    AcmSyncLines(port);
}

void getStatus(AcmPortExtension* port, SERIAL_STATUS* status)
{
    // Pairs the port's own transmit hold bits with the ones the caller knows. A new hold reason
    // needs a row here to be reported.
    static const struct {
        ULONG from, to;
    } tx[] = {{ACM_TX_CTS, SERIAL_TX_WAITING_FOR_CTS}, {ACM_TX_DSR, SERIAL_TX_WAITING_FOR_DSR},
              {ACM_TX_DCD, SERIAL_TX_WAITING_FOR_DCD}, {ACM_TX_XOFF, SERIAL_TX_WAITING_FOR_XON},
              {ACM_TX_BREAK, SERIAL_TX_WAITING_ON_BREAK}};
    // The cancel lock keeps the count and the current write steady, so the request can't be
    // completed while its stack location is read. DeviceLock is added for the fields shared with
    // the interrupt service.
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    const ULONG queued = port->TotalQueued;
    // The write queue also carries XOFF counter requests, whose parameters are not those of a
    // write. The major function is checked before a length is read.
    const bool writing = port->WriteQueue.Current && IoGetCurrentIrpStackLocation(port->WriteQueue.Current)->MajorFunction ==
                                                         IRP_MJ_WRITE;
    const ULONG length = writing ? IoGetCurrentIrpStackLocation(port->WriteQueue.Current)->Parameters.Write.Length : 0;
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    RtlZeroMemory(status, sizeof(*status));
    status->Errors = port->ErrorWord;
    // Reading the status clears the errors, so each one is reported once. Doing both under the
    // lock keeps an error that arrives now for the next call.
    port->ErrorWord = 0;
    status->AmountInInQueue = port->RxHeld;
    ULONG out = queued;
    if (writing && port->IsrWrite) {
        // TotalQueued still counts the whole of the current write, so the bytes already taken from
        // it are subtracted. With 100 queued, a length of 60 and 20 left, 40 are taken and 60
        // reported. The test keeps the unsigned result from wrapping below 0.
        const ULONG taken = length - port->WriteLeft;
        out = out > taken ? out - taken : 0;
    }
    status->AmountInOutQueue = out;
    status->WaitForImmediate = port->TransmitImmediate;
    for (const auto& t : tx)
        if (port->TransmitHoldReasons & t.from)
            status->HoldReasons |= t.to;
    if (port->ReceiveHoldReasons & ACM_RX_DSR)
        status->HoldReasons |= SERIAL_RX_WAITING_FOR_DSR;
    if (port->ReceiveHoldReasons & ACM_RX_XOFF)
        status->HoldReasons |= SERIAL_TX_WAITING_XOFF_SENT;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    IoReleaseCancelSpinLock(cancelIrql);
}

// The buffer a request needs: input (in) or output (out) bytes.
struct BufferRule {
    ULONG code;
    ULONG in, out;
};
// The handlers cast the system buffer without looking at its length, so this table is what keeps
// them within it. A new control that uses the buffer needs a row with the size of its structure.
// Codes without a row, such as the break controls, have no minimum.
const BufferRule kRules[] = {
    {IOCTL_SERIAL_SET_BAUD_RATE, 4, 0},     {IOCTL_SERIAL_SET_QUEUE_SIZE, 8, 0},
    {IOCTL_SERIAL_SET_LINE_CONTROL, 3, 0},  {IOCTL_SERIAL_IMMEDIATE_CHAR, 1, 0},
    {IOCTL_SERIAL_SET_TIMEOUTS, 20, 0},     {IOCTL_SERIAL_GET_TIMEOUTS, 0, 20},
    {IOCTL_SERIAL_GET_WAIT_MASK, 0, 4},     {IOCTL_SERIAL_SET_WAIT_MASK, 4, 0},
    {IOCTL_SERIAL_WAIT_ON_MASK, 0, 4},      {IOCTL_SERIAL_PURGE, 4, 0},
    {IOCTL_SERIAL_GET_BAUD_RATE, 0, 4},     {IOCTL_SERIAL_GET_LINE_CONTROL, 0, 3},
    {IOCTL_SERIAL_GET_CHARS, 0, 6},         {IOCTL_SERIAL_SET_CHARS, 6, 0},
    {IOCTL_SERIAL_SET_HANDFLOW, 16, 0},     {IOCTL_SERIAL_GET_HANDFLOW, 0, 16},
    {IOCTL_SERIAL_GET_MODEMSTATUS, 0, 4},   {IOCTL_SERIAL_GET_COMMSTATUS, 0, 20},
    {IOCTL_SERIAL_XOFF_COUNTER, 12, 0},     {IOCTL_SERIAL_GET_PROPERTIES, 0, 64},
    {IOCTL_SERIAL_GET_DTRRTS, 0, 4},        {IOCTL_SERIAL_LSRMST_INSERT, 1, 0},
    {IOCTL_SERIAL_CONFIG_SIZE, 0, 4},       {IOCTL_SERIAL_GET_STATS, 0, 24},
    {IOCTL_SERIAL_GET_MODEM_CONTROL, 0, 4}, {IOCTL_SERIAL_SET_MODEM_CONTROL, 4, 0},
    {IOCTL_SERIAL_SET_FIFO_CONTROL, 4, 0},
};

// Runs one accepted control request. Each path either completes the request or hands it to a slot
// or queue, so the request and its buffer must not be touched after the call that does so. Results
// are therefore written to the buffer first.
NTSTATUS deviceControl(AcmPortExtension* port, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
    void* buffer = irp->AssociatedIrp.SystemBuffer;
    for (const BufferRule& r : kRules)
        if (r.code == code && (in < r.in || out < r.out))
            return AcmCompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    AcmUartState* uart = port->Uart;
    KIRQL irql;
    switch (code) {
    case IOCTL_SERIAL_SET_BAUD_RATE: {
        const ULONG rate = static_cast<SERIAL_BAUD_RATE*>(buffer)->BaudRate;
        if (rate == 0) // a rate of 0 would divide by zero in the character time
            return AcmCompleteRequest(irp, STATUS_INVALID_PARAMETER);
        // A rate the phone refuses does not fail the request, one it did not answer does; either
        // way the port keeps the phone's rate.
        return AcmCompleteRequest(irp, AcmSetBaudRate(port, rate));
    }
    case IOCTL_SERIAL_SET_QUEUE_SIZE:
        return setQueueSize(port, irp);
    case IOCTL_SERIAL_SET_LINE_CONTROL:
        return AcmCompleteRequest(irp, setLineControl(port, *static_cast<SERIAL_LINE_CONTROL*>(buffer)));
    case IOCTL_SERIAL_SET_BREAK_ON:
        AcmBreakOn(port);
        return AcmCompleteRequest(irp, STATUS_SUCCESS);
    case IOCTL_SERIAL_SET_BREAK_OFF:
        AcmBreakOff(port);
        return AcmCompleteRequest(irp, STATUS_SUCCESS);
    case IOCTL_SERIAL_IMMEDIATE_CHAR:
        return immediateChar(port, irp);
    case IOCTL_SERIAL_SET_TIMEOUTS: {
        const auto* t = static_cast<SERIAL_TIMEOUTS*>(buffer);
        // This one combination of read time-outs is refused. The values are stored under the lock
        // as a block, so a reader that holds it can't see a mix of old and new.
        if (t->ReadIntervalTimeout == ACM_FOREVER && t->ReadTotalTimeoutMultiplier == ACM_FOREVER &&
            t->ReadTotalTimeoutConstant == ACM_FOREVER)
            return AcmCompleteRequest(irp, STATUS_INVALID_PARAMETER);
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        port->Timeouts = *t;
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return AcmCompleteRequest(irp, STATUS_SUCCESS);
    }
    case IOCTL_SERIAL_GET_TIMEOUTS:
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        *static_cast<SERIAL_TIMEOUTS*>(buffer) = port->Timeouts;
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(SERIAL_TIMEOUTS));
    case IOCTL_SERIAL_SET_DTR:
    case IOCTL_SERIAL_CLR_DTR:
        // While DTR serves the handshake, the port drives the line itself, so setting it by hand
        // is refused. RTS below has the same rule for its handshake and toggle modes.
        if ((port->HandFlow.ControlHandShake & SERIAL_DTR_MASK) == SERIAL_DTR_HANDSHAKE)
            return AcmCompleteRequest(irp, STATUS_INVALID_PARAMETER);
        setLine(port, 0x01, code == IOCTL_SERIAL_SET_DTR);
        return AcmCompleteRequest(irp, STATUS_SUCCESS);
    case IOCTL_SERIAL_RESET_DEVICE:
        return AcmCompleteRequest(irp, STATUS_SUCCESS);
    case IOCTL_SERIAL_SET_RTS:
    case IOCTL_SERIAL_CLR_RTS: {
        const ULONG rts = port->HandFlow.FlowReplace & SERIAL_RTS_MASK;
        if (rts == SERIAL_RTS_HANDSHAKE || rts == SERIAL_TRANSMIT_TOGGLE)
            return AcmCompleteRequest(irp, STATUS_INVALID_PARAMETER);
        setLine(port, 0x02, code == IOCTL_SERIAL_SET_RTS);
        return AcmCompleteRequest(irp, STATUS_SUCCESS);
    }
    case IOCTL_SERIAL_SET_XOFF:
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        // Acts as if the other side had sent XOFF: transmission is held until XON arrives or is
        // set by the control below.
        port->TransmitHoldReasons |= ACM_TX_XOFF;
        AcmQueueLowerRts(port);
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return AcmCompleteRequest(irp, STATUS_SUCCESS);
    case IOCTL_SERIAL_SET_XON:
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        // Transmission starts again here if XOFF is the sole hold, there is something to send and
        // the transmitter is idle. The hold is cleared before the kick, so the transmitter is
        // started with no hold in force.
        if (port->TransmitHoldReasons == ACM_TX_XOFF && (port->WriteLeft || port->TransmitImmediate) &&
            port->HoldingEmpty) {
            port->TransmitHoldReasons = 0;
            AcmKickTransmitter(port);
        }
        // In the remaining cases just the XOFF bit goes. A port held by both CTS and XOFF stays
        // held by CTS.
        port->TransmitHoldReasons &= ~ACM_TX_XOFF;
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return AcmCompleteRequest(irp, STATUS_SUCCESS);
    case IOCTL_SERIAL_GET_WAIT_MASK:
        *static_cast<PULONG>(buffer) = port->WaitMask;
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(ULONG));
    case IOCTL_SERIAL_SET_WAIT_MASK: {
        const ULONG mask = *static_cast<PULONG>(buffer);
        // The serial event flags take up the 13 bits from 0x0001 to 0x1000, so 0x1FFF is the
        // largest valid mask.
        if (mask >= 0x2000)
            return AcmCompleteRequest(irp, STATUS_INVALID_PARAMETER);
        return AcmCompleteRequest(irp, setWaitMask(port, mask));
    }
    case IOCTL_SERIAL_WAIT_ON_MASK:
        return waitOnMask(port, irp);
    case IOCTL_SERIAL_PURGE: {
        const ULONG mask = *static_cast<PULONG>(buffer);
        // The four purge flags fill the values 1 to 15. An empty mask is refused, as is one with
        // unknown bits.
        if (mask == 0 || mask >= 16)
            return AcmCompleteRequest(irp, STATUS_INVALID_PARAMETER);
        return AcmStartOrQueue(port, irp, &port->PurgeQueue, &AcmStartPurges);
    }
    case IOCTL_SERIAL_GET_BAUD_RATE:
        static_cast<SERIAL_BAUD_RATE*>(buffer)->BaudRate = port->BaudRate;
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(SERIAL_BAUD_RATE));
    case IOCTL_SERIAL_GET_LINE_CONTROL:
        getLineControl(port, static_cast<SERIAL_LINE_CONTROL*>(buffer));
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(SERIAL_LINE_CONTROL));
    case IOCTL_SERIAL_GET_CHARS:
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        *static_cast<SERIAL_CHARS*>(buffer) = port->Chars;
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(SERIAL_CHARS));
    case IOCTL_SERIAL_SET_CHARS: {
        const auto* chars = static_cast<SERIAL_CHARS*>(buffer);
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        // An escape character of 0 means that none is set. One in use must differ from XON and
        // XOFF, or a received byte would have two meanings. IOCTL_SERIAL_LSRMST_INSERT makes the
        // same check when the escape character changes.
        const bool clash = port->EscapeChar && (port->EscapeChar == chars->XonChar || port->EscapeChar == chars->XoffChar);
        if (!clash)
            port->Chars = *chars;
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return AcmCompleteRequest(irp, clash ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS);
    }
    case IOCTL_SERIAL_SET_HANDFLOW:
        return AcmCompleteRequest(irp, setHandFlow(port, *static_cast<SERIAL_HANDFLOW*>(buffer)));
    case IOCTL_SERIAL_GET_HANDFLOW:
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        *static_cast<SERIAL_HANDFLOW*>(buffer) = port->HandFlow;
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(SERIAL_HANDFLOW));
    case IOCTL_SERIAL_GET_MODEMSTATUS:
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        *static_cast<PULONG>(buffer) = AcmProcessModemStatus(port, false);
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(ULONG));
    case IOCTL_SERIAL_GET_COMMSTATUS:
        getStatus(port, static_cast<SERIAL_STATUS*>(buffer));
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(SERIAL_STATUS));
    case IOCTL_SERIAL_XOFF_COUNTER:
        if (static_cast<SERIAL_XOFF_COUNTER*>(buffer)->Counter < 1)
            return AcmCompleteRequest(irp, STATUS_INVALID_PARAMETER);
        // The XOFF counter waits its turn behind the writes in the same queue. Code that looks at
        // the current entry of that queue must be ready to find a request that is not a write.
        return AcmStartOrQueue(port, irp, &port->WriteQueue, &AcmStartFirstWrite);
    case IOCTL_SERIAL_GET_PROPERTIES: {
        auto* p = static_cast<SERIAL_COMMPROP*>(buffer);
        // Fields that are not set below read as 0, so nothing left over in the buffer reaches the
        // caller.
        RtlZeroMemory(p, sizeof(*p));
        p->PacketLength = sizeof(SERIAL_COMMPROP);
        p->PacketVersion = 2;
        p->ServiceMask = SERIAL_SP_SERIALCOMM;
        p->MaxBaud = SERIAL_BAUD_USER;
        p->ProvSubType = SERIAL_SP_RS232;
        p->ProvCapabilities = 0xFF;
        p->SettableParams = 0x7F;
        p->SettableBaud = port->SupportedBauds;
        // Data sizes of 5 to 8 bits, and next the three stop lengths in the low byte and the five
        // parities in the high one. These match what setLineControl accepts, though it refuses
        // some pairs of word and stop length.
        p->SettableData = 0x000F;
        p->SettableStopParity = 0x1F07;
        p->CurrentRxQueue = port->RxSize;
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(SERIAL_COMMPROP));
    }
    case IOCTL_SERIAL_GET_DTRRTS:
        *static_cast<PULONG>(buffer) = uart->Mcr & 0x03;
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(ULONG));
    case IOCTL_SERIAL_LSRMST_INSERT: {
        const UCHAR ch = *static_cast<PUCHAR>(buffer);
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        // A character of 0 switches the insertion off and skips the checks. Any other must differ
        // from XON and XOFF and can't be combined with an error replacement character.
        const bool bad = ch && (ch == port->Chars.XoffChar || ch == port->Chars.XonChar ||
                                (port->HandFlow.FlowReplace & SERIAL_ERROR_CHAR));
        if (!bad)
            port->EscapeChar = ch;
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return AcmCompleteRequest(irp, bad ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS);
    }
    case IOCTL_SERIAL_CONFIG_SIZE:
        *static_cast<PULONG>(buffer) = 0;
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(ULONG));
    case IOCTL_SERIAL_GET_STATS:
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        *static_cast<SERIALPERF_STATS*>(buffer) = port->Stats;
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(SERIALPERF_STATS));
    case IOCTL_SERIAL_CLEAR_STATS:
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        RtlZeroMemory(&port->Stats, sizeof(port->Stats));
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return AcmCompleteRequest(irp, STATUS_SUCCESS);
    case IOCTL_SERIAL_GET_MODEM_CONTROL:
        *static_cast<PULONG>(buffer) = uart->Mcr;
        return AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(ULONG));
    case IOCTL_SERIAL_SET_MODEM_CONTROL:
        // The low byte of the caller's value is passed on, and the upper 24 bits are dropped.
        AcmWriteModemControl(port, static_cast<UCHAR>(*static_cast<PULONG>(buffer)));
        return AcmCompleteRequest(irp, STATUS_SUCCESS);
    case IOCTL_SERIAL_SET_FIFO_CONTROL:
        return AcmCompleteRequest(irp, STATUS_SUCCESS);
    default:
        return AcmCompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
}

} // namespace

// Completes a wait whose event word has already been stored, either with events or with the 0 from
// setWaitMask. It drops the interrupt service's hold under the cancel lock. If a cancel is still
// at work, the last one to drop its hold gets the request.
void AcmWaitDoneDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* port = static_cast<AcmPortExtension*>(context);
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    PIRP done = NULL;
    // The hold is checked first because the slot may be empty or the hold already gone by the time
    // the DPC runs.
    if (port->WaitSlot.Current && (AcmHoldersOf(port->WaitSlot.Current) & ACM_HOLD_ISR))
        done = AcmDropHolders(port, &port->WaitSlot, ACM_HOLD_ISR, NULL, NULL);
    IoReleaseCancelSpinLock(cancelIrql);
    if (done)
        AcmCompleteRequest(done, STATUS_SUCCESS, sizeof(ULONG));
}

// Runs after the character has been taken for sending and ends the request with success through
// endImmediate.
void AcmImmediateDoneDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    endImmediate(static_cast<AcmPortExtension*>(context), ACM_HOLD_ISR, STATUS_SUCCESS);
}

// Runs when the write time-out passes. The request ends with STATUS_TIMEOUT if the character was
// still waiting; otherwise the done DPC decides the result.
void AcmImmediateTimeoutDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    endImmediate(static_cast<AcmPortExtension*>(context), ACM_HOLD_TOTAL, STATUS_TIMEOUT);
}

NTSTATUS AcmDispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp)
{
    AcmPortExtension* port = AcmPortOf(device);
    // Device controls need an open port. This test comes before AcmAcceptRequest, so there is
    // nothing to release on this path.
    if (!AcmMark(&port->PortOpen))
        return AcmCompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    const NTSTATUS gate = AcmAcceptRequest(irp, port);
    // A pending result means the request has been kept for later, so it must not be touched or
    // released here. Any other result is paired with one AcmReleaseRequest on the way out.
    if (gate == STATUS_PENDING)
        return STATUS_PENDING;
    if (gate != STATUS_SUCCESS) {
        AcmReleaseRequest(port);
        return AcmCompleteRequest(irp, gate);
    }
    NTSTATUS status = AcmCompleteIfError(port, irp);
    // A status other than 0 means AcmCompleteIfError has already completed the request, so it is
    // just passed on.
    if (!status) {
        irp->IoStatus.Information = 0;
        status = deviceControl(port, irp);
    }
    AcmReleaseRequest(port);
    return status;
}

NTSTATUS AcmDispatchInternalControl(PDEVICE_OBJECT device, PIRP irp)
{
    // Serves requests from other drivers with the same accept and release pairing as the device
    // controls, but without asking for an open port.
    AcmPortExtension* port = AcmPortOf(device);
    const NTSTATUS gate = AcmAcceptRequest(irp, port);
    if (gate == STATUS_PENDING)
        return STATUS_PENDING;
    if (gate != STATUS_SUCCESS) {
        AcmReleaseRequest(port);
        return AcmCompleteRequest(irp, gate);
    }
    NTSTATUS status = AcmCompleteIfError(port, irp);
    if (status) {
        AcmReleaseRequest(port);
        return status;
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    void* buffer = irp->AssociatedIrp.SystemBuffer;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_SERIAL_INTERNAL_DO_WAIT_WAKE: {
        bool wakeable = false;
        // Looks for a system sleep state in which the device stays in a power state it can still
        // wake from. Deeper states have higher numbers: if the device can wake from D2, a state
        // mapped to D2 counts and one mapped to D3 does not. Unspecified entries are passed over.
        for (int s = PowerSystemSleeping1; s <= PowerSystemShutdown; ++s) {
            const DEVICE_POWER_STATE d = port->PowerMap[s];
            if (d > PowerDeviceUnspecified && d <= port->DeviceWake)
                wakeable = true;
        }
        if (wakeable)
            port->WaitWakeEnabled = 1;
        status = AcmCompleteRequest(irp, wakeable ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED);
        break;
    }
    case IOCTL_SERIAL_INTERNAL_CANCEL_WAIT_WAKE:
        port->WaitWakeEnabled = 0;
        status = AcmCompleteRequest(irp, STATUS_SUCCESS);
        break;
    case IOCTL_SERIAL_INTERNAL_BASIC_SETTINGS: {
        if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(SERIAL_BASIC_SETTINGS)) {
            status = AcmCompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
            break;
        }
        // The present settings go to the caller before the basic ones replace them, so that they
        // can be handed back later with IOCTL_SERIAL_INTERNAL_RESTORE_SETTINGS.
        auto* s = static_cast<SERIAL_BASIC_SETTINGS*>(buffer);
        KIRQL irql;
        KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
        s->Timeouts = port->Timeouts;
        s->HandFlow = port->HandFlow;
        s->RxFifo = port->RxTrigger;
        s->TxFifo = port->TxFifoAmount;
        KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
        SERIAL_BASIC_SETTINGS basic;
        // Zeros mean no time-outs and no handshake; the transmit FIFO amount alone is set, to 1.
        RtlZeroMemory(&basic, sizeof(basic));
        basic.TxFifo = 1;
        applySettings(port, basic);
        status = AcmCompleteRequest(irp, STATUS_SUCCESS, sizeof(SERIAL_BASIC_SETTINGS));
        break;
    }
    case IOCTL_SERIAL_INTERNAL_RESTORE_SETTINGS: {
        if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(SERIAL_BASIC_SETTINGS)) {
            status = AcmCompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
            break;
        }
        SERIAL_BASIC_SETTINGS s = *static_cast<SERIAL_BASIC_SETTINGS*>(buffer);
        // The port keeps the receive trigger in one byte, so 0x10E would be taken as 0x0E.
        s.RxFifo &= 0xFF;
        applySettings(port, s);
        status = AcmCompleteRequest(irp, STATUS_SUCCESS);
        break;
    }
    default:
        // Unknown internal requests go down with this driver's stack location skipped. The lower
        // driver owns the request from then on, so just its returned status is used.
        IoSkipCurrentIrpStackLocation(irp);
        status = IoCallDriver(port->Lower, irp);
        break;
    }
    AcmReleaseRequest(port);
    return status;
}
