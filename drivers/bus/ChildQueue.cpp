// The serial queue of the children's control-type requests: they reach the composite device one
// at a time, in arrival order. A request that finds the queue busy waits, cancellable; one that
// must run below DISPATCH_LEVEL and starts at DISPATCH_LEVEL is sent from a worker; a child's
// requests can be cancelled all at once. The queue never keeps waiting requests with none at the
// device and no start loop running: a head request whose cancellation is under way is passed
// over, and a per-child cancel that ends the current request itself starts the next one.
#include "bus/BusDriver.h"

#include "usblib/Locking.h"
#include "usblib/Memory.h"

namespace {

ChildRequestQueue*& queueSlot(PIRP irp) { return reinterpret_cast<ChildRequestQueue*&>(irp->Tail.Overlay.DriverContext[0]); }
FunctionNode*& ownerSlot(PIRP irp) { return reinterpret_cast<FunctionNode*&>(irp->Tail.Overlay.DriverContext[1]); }

VOID finishIrp(ChildRequestQueue* q, PIRP irp, NTSTATUS status)
{
    if (irp->IoStatus.Status == STATUS_PENDING)
        irp->IoStatus.Status = status;
    InterlockedDecrement(&q->InQueue);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

VOID makeCurrent(ChildRequestQueue* q, PIRP irp)
{
    q->Current = irp;
    InterlockedExchange(&q->CurrentRefs, 1);
    q->CurrentOwner = ownerSlot(irp);
}

// The cancel flag as IoCancelIrp sets it, under the cancel spin lock: the queue's own lock does
// not order the read against a cancel on another processor.
BOOLEAN cancelledNow(PIRP irp)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    const BOOLEAN cancelled = VexaUSB_IrpCancelled(irp);
    IoReleaseCancelSpinLock(irql);
    return cancelled;
}

VOID cancelWaiting(PDEVICE_OBJECT, PIRP irp)
{
    IoReleaseCancelSpinLock(irp->CancelIrql);
    ChildRequestQueue* q = queueSlot(irp);
    KIRQL irql;
    KeAcquireSpinLock(&q->Lock, &irql);
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&q->Lock, irql);
    finishIrp(q, irp, STATUS_CANCELLED);
}

NTSTATUS startRequest(ChildRequestQueue* q, PIRP irp, BOOLEAN fromQueue);
NTSTATUS sendOrDefer(ChildRequestQueue* q, PIRP irp, PURB urb);

// Starts waiting requests while none is at the device. Called with Busy set, the lock not held.
VOID startLoop(ChildRequestQueue* q)
{
    KIRQL irql;
    KeAcquireSpinLock(&q->Lock, &irql);
    PLIST_ENTRY e = q->Waiting.Flink;
    while (!q->Current && e != &q->Waiting) {
        PIRP irp = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
        e = e->Flink;
        if (!IoSetCancelRoutine(irp, NULL))
            continue; // its cancel routine unlinks and completes it
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        makeCurrent(q, irp);
        KeReleaseSpinLock(&q->Lock, irql);
        startRequest(q, irp, TRUE);
        KeAcquireSpinLock(&q->Lock, &irql);
        e = q->Waiting.Flink;
    }
    q->Busy = 0;
    KeReleaseSpinLock(&q->Lock, irql);
}

NTSTATUS NTAPI requestCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    VexaCDCBUS_FinishChildRequest(static_cast<ChildRequestQueue*>(context), irp, irp->IoStatus.Status);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

struct DeferredSend {
    PIO_WORKITEM Item;
    ChildRequestQueue* Queue;
    PIRP Irp;
};

VOID NTAPI deferredSend(PDEVICE_OBJECT, PVOID context)
{
    auto* d = static_cast<DeferredSend*>(context);
    ChildRequestQueue* q = d->Queue;
    PIRP irp = d->Irp;
    IoFreeWorkItem(d->Item);
    ExFreePool(d);
    UsbDeviceExtension* x = VexaUSB_Extension(q->Fdo);
    if (x && x->Stopped) {
        irp->IoStatus.Status = STATUS_DEVICE_BUSY;
        irp->IoStatus.Information = 0;
        VexaCDCBUS_FinishChildRequest(q, irp, STATUS_DEVICE_BUSY);
        return;
    }
    IoCallDriver(q->Fdo, irp);
}

NTSTATUS startRequest(ChildRequestQueue* q, PIRP irp, BOOLEAN fromQueue)
{
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    PURB urb = NULL;
    if (stack->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL &&
        stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB)
        urb = static_cast<PURB>(stack->Parameters.Others.Argument1);
    IoSetCompletionRoutine(irp, &requestCompletion, q, TRUE, TRUE, TRUE);
    // A request that did not wait is marked pending here and returned pending, whatever the
    // device's own status: its completion is the queue's.
    if (!fromQueue)
        IoMarkIrpPending(irp);
    const NTSTATUS status = sendOrDefer(q, irp, urb);
    return fromQueue ? status : STATUS_PENDING;
}

NTSTATUS sendOrDefer(ChildRequestQueue* q, PIRP irp, PURB urb)
{
    if (KeGetCurrentIrql() < DISPATCH_LEVEL || !urb || !(VexaCDCBUS_UrbFlags(urb->UrbHeader.Function) & VEXA_BUS_URB_PASSIVE))
        return IoCallDriver(q->Fdo, irp);
    NTSTATUS status;
    auto* d = static_cast<DeferredSend*>(VexaUSB_AllocateZeroedPool(&status, sizeof(DeferredSend), VEXA_USB_TAG_ZEROED));
    PIO_WORKITEM item = d ? IoAllocateWorkItem(q->Fdo) : NULL;
    if (!item) {
        if (d)
            ExFreePool(d);
        irp->IoStatus.Information = 0;
        urb->UrbHeader.Status = USBD_STATUS_NO_MEMORY;
        irp->IoStatus.Status = STATUS_PENDING;
        return VexaCDCBUS_FinishChildRequest(q, irp, STATUS_INSUFFICIENT_RESOURCES);
    }
    d->Item = item;
    d->Queue = q;
    d->Irp = irp;
    IoQueueWorkItem(item, &deferredSend, CriticalWorkQueue, d);
    return STATUS_PENDING;
}

} // namespace

VOID VexaCDCBUS_InitializeChildQueue(ChildRequestQueue* q, PDEVICE_OBJECT fdo)
{
    RtlZeroMemory(q, sizeof *q);
    q->Fdo = fdo;
    InitializeListHead(&q->Waiting);
    KeInitializeSpinLock(&q->Lock);
}

NTSTATUS VexaCDCBUS_QueueChildRequest(ChildRequestQueue* q, PIRP irp)
{
    InterlockedIncrement(&q->InQueue);
    KIRQL irql;
    KeAcquireSpinLock(&q->Lock, &irql);
    if (q->Current || q->Busy) {
        // The request is on the list with its queue before its cancel routine is set: a cancel
        // routine called from now on waits for the lock and then finds both.
        irp->IoStatus.Status = STATUS_PENDING;
        queueSlot(irp) = q;
        InsertTailList(&q->Waiting, &irp->Tail.Overlay.ListEntry);
        IoSetCancelRoutine(irp, &cancelWaiting);
        if (cancelledNow(irp) && IoSetCancelRoutine(irp, NULL)) {
            RemoveEntryList(&irp->Tail.Overlay.ListEntry);
            KeReleaseSpinLock(&q->Lock, irql);
            finishIrp(q, irp, STATUS_CANCELLED);
            return STATUS_CANCELLED;
        }
        IoMarkIrpPending(irp);
        KeReleaseSpinLock(&q->Lock, irql);
        return STATUS_PENDING;
    }
    makeCurrent(q, irp);
    q->Busy = 1;
    KeReleaseSpinLock(&q->Lock, irql);
    const NTSTATUS status = startRequest(q, irp, FALSE);
    startLoop(q);
    return status;
}

NTSTATUS VexaCDCBUS_FinishChildRequest(ChildRequestQueue* q, PIRP irp, NTSTATUS status)
{
    KIRQL irql;
    KeAcquireSpinLock(&q->Lock, &irql);
    const BOOLEAN current = q->Current == irp;
    KeReleaseSpinLock(&q->Lock, irql);
    if (!current)
        return STATUS_INVALID_PARAMETER;
    const NTSTATUS result = status == STATUS_MORE_PROCESSING_REQUIRED ? irp->IoStatus.Status : status;
    if (InterlockedDecrement(&q->CurrentRefs) > 0)
        return result;
    KeAcquireSpinLock(&q->Lock, &irql);
    q->Current = NULL;
    q->CurrentOwner = NULL;
    const UCHAR wasBusy = q->Busy;
    q->Busy = 1;
    KeReleaseSpinLock(&q->Lock, irql);
    if (status != STATUS_MORE_PROCESSING_REQUIRED && irp->IoStatus.Status == STATUS_PENDING)
        irp->IoStatus.Status = status;
    InterlockedDecrement(&q->InQueue);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    if (!wasBusy)
        startLoop(q);
    return result;
}

VOID VexaCDCBUS_CancelChildRequests(ChildRequestQueue* q, FunctionNode* key)
{
    LIST_ENTRY mine;
    InitializeListHead(&mine);
    KIRQL irql;
    KeAcquireSpinLock(&q->Lock, &irql);
    for (PLIST_ENTRY e = q->Waiting.Flink; e != &q->Waiting;) {
        PIRP irp = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
        e = e->Flink;
        if (ownerSlot(irp) == key && IoSetCancelRoutine(irp, NULL)) {
            RemoveEntryList(&irp->Tail.Overlay.ListEntry);
            InsertTailList(&mine, &irp->Tail.Overlay.ListEntry);
        }
    }
    PIRP current = q->Current;
    if (current && q->CurrentOwner == key) {
        InterlockedIncrement(&q->CurrentRefs);
        KeReleaseSpinLock(&q->Lock, irql);
        IoCancelIrp(current);
        KeAcquireSpinLock(&q->Lock, &irql);
        if (InterlockedDecrement(&q->CurrentRefs) == 0) {
            // The cancellation ended the request at once and its finish has run: it is ours to
            // complete, and the requests behind it are started here.
            q->Current = NULL;
            q->CurrentOwner = NULL;
            const UCHAR wasBusy = q->Busy;
            q->Busy = 1;
            KeReleaseSpinLock(&q->Lock, irql);
            finishIrp(q, current, STATUS_CANCELLED);
            if (!wasBusy)
                startLoop(q);
        } else {
            KeReleaseSpinLock(&q->Lock, irql);
        }
    } else {
        KeReleaseSpinLock(&q->Lock, irql);
    }
    while (!IsListEmpty(&mine)) {
        PIRP irp = CONTAINING_RECORD(RemoveHeadList(&mine), IRP, Tail.Overlay.ListEntry);
        finishIrp(q, irp, STATUS_CANCELLED);
    }
}
