// The wait mask: SET_WAIT_MASK and WAIT_ON_MASK through the mask queue, the event history and
// the pending wait, and the modem-status update that turns line changes into events.
#include "serial/RequestQueues.h"
#include "usblib/Locking.h"

namespace {

// Both mask requests carry one ULONG, so this is the smallest buffer accepted for either and the
// byte count reported for a wait.
const ULONG kResultBytes = sizeof(ULONG);

// Takes s->Lock itself, so the caller must not hold it; holding the hand-over lock is fine, as
// grabWaitFromReceiver does.
VOID dropReference(SerialExtension* s, PIRP irp, ULONG bit)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    VexaMODEM_DropReferences(irp, bit);
    KeReleaseSpinLock(&s->Lock, irql);
}

// With the cancel lock held: hands the result word to the pending wait and queues its completion.
VOID deliverToWait(SerialExtension* s, ULONG events)
{
    *s->WaitResult = events;
    // NULL marks the result as handed over, so no second delivery can reach this wait.
    s->WaitResult = NULL;
    s->CurrentWaitIrp->IoStatus.Information = kResultBytes;
    // The caller holds the cancel lock, which completion needs to take and release, so the work is
    // put off to completeWaitDpc.
    KeInsertQueueDpc(&s->CompleteWaitDpc, NULL, NULL);
}

// Under the hand-over lock: a pending wait ends with no events.
VOID finishOldWait(SerialExtension* s)
{
    if (s->WaitResult)
        deliverToWait(s, 0);
}

// Under the hand-over lock: the cancelled wait is taken back from the receive side.
VOID grabWaitFromReceiver(SerialExtension* s)
{
    // NULL means the result was already delivered and the DPC is queued. The receiver bit then
    // stays, and the DPC completes the wait with its events instead of a cancellation.
    if (!s->WaitResult)
        return;
    *s->WaitResult = 0;
    s->WaitResult = NULL;
    s->CurrentWaitIrp->IoStatus.Information = kResultBytes;
    dropReference(s, s->CurrentWaitIrp, VEXA_SERIAL_REF_RECEIVER);
}

// Runs with the cancel lock held and passes on CancelIrql, at which VexaMODEM_TryToCompleteCurrent
// releases it. There is no queue and no next request, because the wait has a slot of its own.
VOID cancelWait(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    VexaMODEM_TryToCompleteCurrent(s, &grabWaitFromReceiver, irp->CancelIrql, STATUS_CANCELLED, &s->CurrentWaitIrp,
                                   NULL, NULL, NULL, NULL, NULL, VEXA_SERIAL_REF_CANCEL);
}

VOID NTAPI completeWaitDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    SerialExtension* s = static_cast<SerialExtension*>(context);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // No sync routine is needed, since deliverToWait has already taken WaitResult back.
    VexaMODEM_TryToCompleteCurrent(s, NULL, irql, STATUS_SUCCESS, &s->CurrentWaitIrp, NULL, NULL, NULL, NULL, NULL,
                                   VEXA_SERIAL_REF_RECEIVER);
}

NTSTATUS setWaitMask(SerialExtension* s, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    irp->IoStatus.Information = 0;
    if (stack->Parameters.DeviceIoControl.InputBufferLength < kResultBytes)
        return STATUS_BUFFER_TOO_SMALL;
    const ULONG mask = *static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer);
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    KIRQL irql;
    KeAcquireSpinLock(&s->ReceiveHandOverLock, &irql);
    // Setting a mask, even the same one, ends a pending wait with a result of 0. It is done before
    // the new mask takes effect.
    finishOldWait(s);
    // Forgets remembered events that the new mask leaves out: with CTS and RING in the history, a
    // mask of RING keeps RING alone, and a mask of 0 empties it.
    s->EventHistory &= mask;
    s->WaitMask = mask;
    KeReleaseSpinLock(&s->ReceiveHandOverLock, irql);
    IoReleaseCancelSpinLock(cancelIrql);
    return STATUS_SUCCESS;
}

NTSTATUS waitOnMask(SerialExtension* s, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    irp->IoStatus.Information = 0;
    if (stack->Parameters.DeviceIoControl.OutputBufferLength < kResultBytes)
        return STATUS_BUFFER_TOO_SMALL;
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    // One wait at a time, and none without a mask. A delivered wait still counts until its DPC has
    // cleared the slot.
    if (s->WaitMask == 0 || s->CurrentWaitIrp) {
        IoReleaseCancelSpinLock(cancelIrql);
        return STATUS_INVALID_PARAMETER;
    }
    if (VexaUSB_IrpCancelled(irp)) {
        IoReleaseCancelSpinLock(cancelIrql);
        return STATUS_CANCELLED;
    }
    s->CurrentWaitIrp = irp;
    IoMarkIrpPending(irp);
    // The bits are in place before the cancel routine and the result pointer are published, since
    // either side may drop its own as soon as the locks allow.
    VexaMODEM_SetReferences(irp, VEXA_SERIAL_REF_CANCEL | VEXA_SERIAL_REF_RECEIVER);
    IoSetCancelRoutine(irp, &cancelWait);
    KIRQL irql;
    KeAcquireSpinLock(&s->ReceiveHandOverLock, &irql);
    s->WaitResult = static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer);
    // Events that came before the wait satisfy it at once. It still returns STATUS_PENDING,
    // because the DPC completes it and cannot get the cancel lock until this function releases it.
    if (s->EventHistory != 0) {
        deliverToWait(s, s->EventHistory);
        s->EventHistory = 0;
    }
    KeReleaseSpinLock(&s->ReceiveHandOverLock, irql);
    IoReleaseCancelSpinLock(cancelIrql);
    return STATUS_PENDING;
}

} // namespace

// Works through the mask queue in a loop. It returns the first request's status, which belongs to
// the caller that started it; the later ones came off the queue and were already answered with
// STATUS_PENDING.
NTSTATUS VexaMODEM_StartMask(SerialExtension* s)
{
    NTSTATUS first = STATUS_PENDING;
    BOOLEAN isFirst = TRUE;
    PIRP irp = s->CurrentMaskIrp;
    while (irp) {
        const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
        NTSTATUS status = STATUS_INVALID_PARAMETER;
        if (code == IOCTL_SERIAL_SET_WAIT_MASK)
            status = setWaitMask(s, irp);
        else if (code == IOCTL_SERIAL_WAIT_ON_MASK)
            status = waitOnMask(s, irp);
        if (isFirst)
            first = status;
        // A pending wait may already have been completed by its DPC, so its IoStatus is not
        // touched.
        if (status != STATUS_PENDING)
            irp->IoStatus.Status = status;
        // A pending wait has left the mask queue for the current-wait slot.
        PIRP next = NULL;
        VexaMODEM_GetNextRequest(s, &s->CurrentMaskIrp, &s->MaskQueue, &next, status != STATUS_PENDING);
        irp = next;
        isFirst = FALSE;
    }
    return first;
}

// Takes the cancel lock, so the caller must hold neither it nor s->Lock. Events outside the mask
// are dropped; the others are remembered and go to a pending wait together with older ones, or
// stay for the next waitOnMask.
ULONG VexaMODEM_SignalEvents(SerialExtension* s, ULONG events)
{
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    const ULONG kept = events & s->WaitMask;
    if (kept != 0) {
        s->EventHistory |= kept;
        if (s->WaitResult) {
            deliverToWait(s, s->EventHistory);
            s->EventHistory = 0;
        }
    }
    IoReleaseCancelSpinLock(cancelIrql);
    return kept;
}

// The high four bits are line states and the low four say which changed. From 0x10 to 0x30 the
// difference is 0x20, so 0x32 is stored and a DSR event raised. A repeated 0x30 then differs in
// the delta bit alone, stores 0x30 and raises nothing.
UCHAR VexaMODEM_UpdateModemStatus(PDEVICE_OBJECT device, PIRP, UCHAR status)
{
    struct Delta {
        UCHAR line, delta;
        ULONG event;
    };
    static const Delta kDeltas[] = {
        {0x10, 0x01, SERIAL_EV_CTS},
        {0x20, 0x02, SERIAL_EV_DSR},
        {0x40, 0x04, SERIAL_EV_RING},
        {0x80, 0x08, SERIAL_EV_RLSD},
    };
    SerialExtension* s = VexaMODEM_Extension(device);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    UCHAR stored = status;
    ULONG events = 0;
    if (status != s->PreviousLineState) {
        const UCHAR changed = static_cast<UCHAR>(status ^ s->PreviousLineState);
        stored = static_cast<UCHAR>(status & 0xF0);
        for (const Delta& d : kDeltas) {
            if (changed & d.line) {
                stored |= d.delta;
                events |= d.event;
            }
        }
        s->PreviousLineState = stored;
        s->LineState = stored;
    }
    // Copied under the lock and used after its release, because VexaMODEM_SignalEvents takes the
    // cancel lock, which comes before s->Lock. That function applies the mask again, so a change
    // in between is respected.
    const ULONG mask = s->WaitMask;
    KeReleaseSpinLock(&s->Lock, irql);
    if (mask != 0 && (events & mask) != 0)
        VexaMODEM_SignalEvents(s, events);
    return stored;
}

// Must run before a wait can be delivered, since deliverToWait queues this DPC; s is the context
// that completeWaitDpc receives.
VOID VexaMODEM_InitializeWaitMask(SerialExtension* s)
{
    KeInitializeDpc(&s->CompleteWaitDpc, &completeWaitDpc, s);
}
