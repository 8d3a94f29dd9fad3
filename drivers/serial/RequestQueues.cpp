// The queue discipline shared by the queued serial requests: start or queue, the next request,
// completion of the current one once its reference bits are gone, cancellation and kill-all,
// and the error-abort gate.
#include "serial/RequestQueues.h"

#include "usblib/Locking.h"

namespace {

// Steps back from the list link to the IRP that holds it, so the entry must be a queued request
// and not the list head; callers check IsListEmpty first.
PIRP irpOf(PLIST_ENTRY entry)
{
    return CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
}

// Zero for anything but a write lets the queue code adjust WriteLength without knowing which queue
// it serves. It reads the current stack location, so it must run before the IRP is completed.
ULONG writeLength(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    return stack->MajorFunction == IRP_MJ_WRITE ? stack->Parameters.Write.Length : 0;
}

VOID clearReferences(SerialExtension* s, PIRP irp, ULONG_PTR bits)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    VexaMODEM_DropReferences(irp, bits);
    KeReleaseSpinLock(&s->Lock, irql);
}

} // namespace

// The test for a free slot and the claim or insertion happen under one hold of the cancel lock, so
// two callers cannot both become current. The start routine runs after the lock is released,
// because VexaMODEM_StartMask, for one, takes it again.
NTSTATUS VexaMODEM_StartOrQueue(SerialExtension* s, PIRP irp, PLIST_ENTRY queue, PIRP* current,
                                VEXA_SERIAL_START_ROUTINE* start)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    const ULONG length = writeLength(irp);
    // Counted before the choice, so WriteLength covers the current write as well as the queued
    // ones; the cancel paths take the same length off again.
    s->WriteLength += length;
    if (IsListEmpty(queue) && !*current) {
        *current = irp;
        IoReleaseCancelSpinLock(irql);
        return start(s);
    }
    // Tested under the cancel lock: a request cancelled before it had a cancel routine would
    // otherwise sit in the queue with nobody left to cancel it.
    if (VexaUSB_IrpCancelled(irp)) {
        s->WriteLength -= length;
        IoReleaseCancelSpinLock(irql);
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_CANCELLED;
    }
    irp->IoStatus.Status = STATUS_PENDING;
    IoMarkIrpPending(irp);
    InsertTailList(queue, &irp->Tail.Overlay.ListEntry);
    IoSetCancelRoutine(irp, &VexaMODEM_CancelQueued);
    IoReleaseCancelSpinLock(irql);
    return STATUS_PENDING;
}

// Entered with the cancel lock held, as the I/O manager does for a cancel routine. The request is
// still linked, since VexaMODEM_GetNextRequest clears the routine under the same lock when it
// takes one off.
VOID VexaMODEM_CancelQueued(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    if (s)
        s->WriteLength -= writeLength(irp);
    // The lock goes before completion, because completion can run other drivers' code that may
    // need it.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Moves the queue head into the current slot, or leaves the slot and *next NULL when the queue is
// empty. With completeCurrent FALSE the old request is just let go, which VexaMODEM_StartMask uses
// for a pending wait.
VOID VexaMODEM_GetNextRequest(SerialExtension*, PIRP* current, PLIST_ENTRY queue, PIRP* next,
                              BOOLEAN completeCurrent)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    PIRP old = *current;
    *current = NULL;
    if (!IsListEmpty(queue)) {
        *current = irpOf(RemoveHeadList(queue));
        IoSetCancelRoutine(*current, NULL);
    }
    *next = *current;
    IoReleaseCancelSpinLock(irql);
    // The caller must have filled in IoStatus by now; nothing is set here.
    if (completeCurrent && old)
        IoCompleteRequest(old, IO_SERIAL_INCREMENT);
}

// Called with the cancel lock held and returns with it released on every path. Each party that may
// still touch the request owns a reference bit, and whoever removes the last one completes it.
VOID VexaMODEM_TryToCompleteCurrent(SerialExtension* s, VEXA_SERIAL_SYNC_ROUTINE* sync, KIRQL cancelIrql,
                                    NTSTATUS status, PIRP* current, PLIST_ENTRY queue,
                                    PKTIMER intervalTimer, PKTIMER totalTimer,
                                    VEXA_SERIAL_START_ROUTINE* start, VEXA_SERIAL_NEXT_ROUTINE* next,
                                    ULONG referenceBit)
{
    PIRP irp = *current;
    clearReferences(s, irp, referenceBit);
    // Runs before s->Lock is taken, because a sync routine such as grabWaitFromReceiver takes that
    // lock itself.
    if (sync) {
        KIRQL irql;
        KeAcquireSpinLock(&s->ReceiveHandOverLock, &irql);
        sync(s);
        KeReleaseSpinLock(&s->ReceiveHandOverLock, irql);
    }
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    // A non-NULL result means the cancel routine can no longer run, so its bit is dropped for it.
    // The timers follow the same rule: a successful KeCancelTimer means the expiry will not come
    // to drop the bit.
    if (IoSetCancelRoutine(irp, NULL))
        VexaMODEM_DropReferences(irp, VEXA_SERIAL_REF_CANCEL);
    if (intervalTimer && KeCancelTimer(intervalTimer))
        VexaMODEM_DropReferences(irp, VEXA_SERIAL_REF_INTERVAL);
    if (totalTimer && KeCancelTimer(totalTimer))
        VexaMODEM_DropReferences(irp, VEXA_SERIAL_REF_TOTAL);
    const ULONG_PTR left = VexaMODEM_References(irp);
    KeReleaseSpinLock(&s->Lock, irql);
    // Someone else still holds a bit, so the request stays current and that holder finishes it
    // with its own status.
    if (left != 0) {
        IoReleaseCancelSpinLock(cancelIrql);
        return;
    }
    irp->IoStatus.Status = status;
    if (status == STATUS_CANCELLED)
        irp->IoStatus.Information = 0;
    if (next) {
        IoReleaseCancelSpinLock(cancelIrql);
        PIRP started = NULL;
        next(s, current, queue, &started, TRUE);
        if (started && start)
            start(s);
        return;
    }
    *current = NULL;
    IoReleaseCancelSpinLock(cancelIrql);
    IoCompleteRequest(irp, IO_SERIAL_INCREMENT);
}

VOID VexaMODEM_KillAllInQueue(PDEVICE_OBJECT, PLIST_ENTRY queue, PIRP* current)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    while (!IsListEmpty(queue)) {
        // The head is read afresh on each pass, since the cancel routine unlinks the request and
        // gives up the cancel lock.
        PIRP irp = irpOf(queue->Flink);
        // The cancel routine unlinks and completes it; a request without one (being started
        // right now) is left to its owner.
        if (!VexaUSB_CancelIrpLocked(irp, &irql))
            break;
    }
    if (*current)
        VexaUSB_CancelIrpLocked(*current, &irql);
    IoReleaseCancelSpinLock(irql);
}

VOID VexaMODEM_KillAllQueues(SerialExtension* s)
{
    PDEVICE_OBJECT device = s->DeviceObject;
    VexaMODEM_KillAllInQueue(device, &s->WriteQueue, &s->CurrentWriteIrp);
    VexaMODEM_KillAllInQueue(device, &s->ReadQueue, &s->CurrentReadIrp);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // The cancel lock keeps the read slot from changing during the test; s->Lock is taken inside
    // it, the same order as in VexaMODEM_TryToCompleteCurrent.
    if (!s->CurrentReadIrp) {
        KIRQL lock;
        KeAcquireSpinLock(&s->Lock, &lock);
        s->CountOnLastRead = VEXA_SERIAL_READ_CANCELLED;
        KeReleaseSpinLock(&s->Lock, lock);
    }
    IoReleaseCancelSpinLock(irql);
    VexaMODEM_KillAllInQueue(device, &s->PurgeQueue, &s->CurrentPurgeIrp);
    VexaMODEM_KillAllInQueue(device, &s->MaskQueue, &s->CurrentMaskIrp);
    // The pending wait sits in its own slot outside the mask queue, so the calls above do not
    // reach it.
    IoAcquireCancelSpinLock(&irql);
    if (s->CurrentWaitIrp)
        VexaUSB_CancelIrpLocked(s->CurrentWaitIrp, &irql);
    IoReleaseCancelSpinLock(irql);
}

NTSTATUS VexaMODEM_CompleteIfError(VEXA_SERIAL_HANDLER* handler, PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (s) {
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        const BOOLEAN abort = (s->HandFlow.ControlHandShake & SERIAL_ERROR_ABORT) && s->ErrorWord != 0;
        KeReleaseSpinLock(&s->Lock, irql);
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        // The status query passes even while errors abort other requests, so that a client can
        // still ask what went wrong.
        const BOOLEAN commStatus = stack->MajorFunction == IRP_MJ_DEVICE_CONTROL &&
                                   stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_SERIAL_GET_COMMSTATUS;
        if (abort && !commStatus) {
            irp->IoStatus.Status = STATUS_CANCELLED;
            irp->IoStatus.Information = 0;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return STATUS_CANCELLED;
        }
    }
    return handler ? handler(device, irp) : STATUS_SUCCESS;
}
