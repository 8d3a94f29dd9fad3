// The I/O counter, the drain before power-down and the held-request queue.
#include "usblib/RequestGate.h"

#include "usblib/CallDriver.h"
#include "usblib/Locking.h"

namespace {

PLIST_ENTRY listEntryOf(PIRP irp) { return &irp->Tail.Overlay.ListEntry; }
PIRP irpOf(PLIST_ENTRY entry) { return CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry); }

VOID NTAPI removeWork(PDEVICE_OBJECT device, PVOID)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (x->PnpState == VEXA_PNP_REMOVED && InterlockedCompareExchange(&x->IoCount, 0, 0) <= 0)
        KeSetEvent(&x->RemoveEvent, IO_NO_INCREMENT, FALSE);
}

VOID heldCancel(PDEVICE_OBJECT device, PIRP irp)
{
    IoReleaseCancelSpinLock(irp->CancelIrql);
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    KIRQL irql;
    KeAcquireSpinLock(&x->DeviceLock, &irql);
    RemoveEntryList(listEntryOf(irp)); // harmless when the replay left it self-linked
    KeReleaseSpinLock(&x->DeviceLock, irql);
    VexaUSB_CompleteIrp(irp, STATUS_CANCELLED);
}

} // namespace

LONG VexaUSB_IoAcquire(UsbDeviceExtension* x)
{
    for (;;) {
        const LONG count = InterlockedCompareExchange(&x->IoCount, 0, 0);
        if (count < 0)
            return count;
        if (InterlockedCompareExchange(&x->IoCount, count + 1, count) == count) {
            if (count == 1)
                KeClearEvent(&x->IoIdleEvent);
            return count + 1;
        }
    }
}

LONG VexaUSB_IoRelease(UsbDeviceExtension* x)
{
    LONG count;
    for (;;) {
        count = InterlockedCompareExchange(&x->IoCount, 0, 0);
        if (count <= 0)
            break;
        if (InterlockedCompareExchange(&x->IoCount, count - 1, count) == count)
            break;
    }
    const LONG now = count > 0 ? count - 1 : count;
    if (count == 2)
        KeSetEvent(&x->IoIdleEvent, IO_NO_INCREMENT, FALSE);
    if ((count == 1 || now < 0) && x->PnpState == VEXA_PNP_REMOVED && x->RemoveWorkItem &&
        InterlockedExchange(&x->RemoveWorkQueued, 1) == 0)
        IoQueueWorkItem(x->RemoveWorkItem, &removeWork, DelayedWorkQueue, NULL);
    return now;
}

VOID VexaUSB_IoReleaseAndWait(UsbDeviceExtension* x)
{
    KeClearEvent(&x->RemoveEvent);
    LONG count = InterlockedCompareExchange(&x->IoCount, 0, 0);
    if (count > 0)
        count = VexaUSB_IoRelease(x);
    // Whatever is left is requests still inside entry points: removal waits for every one of
    // them (the last release queues the removal work, which signals RemoveEvent).
    if (count > 0) {
        HX_WAIT_LABEL("VexaUSB_IoReleaseAndWait");
        KeWaitForSingleObject(&x->RemoveEvent, Executive, KernelMode, FALSE, NULL);
    } else if (x->PnpState == VEXA_PNP_REMOVE_PENDING || x->PnpState == VEXA_PNP_SURPRISE_REMOVED ||
               x->PnpState == VEXA_PNP_REMOVED) {
        LARGE_INTEGER tick;
        tick.QuadPart = -static_cast<LONGLONG>(KeQueryTimeIncrement());
        KeDelayExecutionThread(KernelMode, FALSE, &tick);
    }
    // The work item is freed only once it has run or was never queued.
    if (InterlockedCompareExchange(&x->RemoveWorkQueued, 0, 0))
        KeWaitForSingleObject(&x->RemoveEvent, Executive, KernelMode, FALSE, NULL);
    const PIO_WORKITEM item = static_cast<PIO_WORKITEM>(
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&x->RemoveWorkItem), NULL));
    if (item)
        IoFreeWorkItem(item);
}

VOID VexaUSB_AcquirePowerIrp(UsbDeviceExtension* x)
{
    KIRQL irql;
    KeAcquireSpinLock(&x->DeviceLock, &irql);
    if (x->Draining)
        ++x->DrainedPowerIrps;
    else
        VexaUSB_IoAcquire(x);
    InterlockedIncrement(&x->PowerIrpCount);
    KeReleaseSpinLock(&x->DeviceLock, irql);
}

VOID VexaUSB_ReleasePowerIrp(UsbDeviceExtension* x)
{
    KIRQL irql;
    KeAcquireSpinLock(&x->DeviceLock, &irql);
    if (x->DrainedPowerIrps > 0)
        --x->DrainedPowerIrps;
    else
        VexaUSB_IoRelease(x);
    InterlockedDecrement(&x->PowerIrpCount);
    KeReleaseSpinLock(&x->DeviceLock, irql);
}

// The power IRPs in progress give their references to the drain for the wait, so that only
// ordinary requests keep the device busy. One that ends meanwhile takes its reference from the
// drain's share and one that starts adds to it: IoCount then moves only with ordinary requests,
// and the share given back at the end is exactly what the power IRPs still in progress hold.
NTSTATUS VexaUSB_DrainIo(PDEVICE_OBJECT device, LONG powerIrps, PKIRQL irql, BOOLEAN)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    InterlockedExchange(&x->HoldState, VEXA_HOLD_REQUESTS);
    x->Draining = 1;
    for (LONG i = 0; i < powerIrps; ++i)
        VexaUSB_IoRelease(x);
    x->DrainedPowerIrps += powerIrps;
    KeReleaseSpinLock(&x->DeviceLock, *irql);
    HX_WAIT_LABEL("VexaUSB_DrainIo");
    KeWaitForSingleObject(&x->IoIdleEvent, Executive, KernelMode, FALSE, NULL);
    KeAcquireSpinLock(&x->DeviceLock, irql);
    for (LONG i = 0; i < x->DrainedPowerIrps; ++i)
        VexaUSB_IoAcquire(x);
    x->DrainedPowerIrps = 0;
    x->Draining = 0;
    return STATUS_SUCCESS;
}

NTSTATUS VexaUSB_HoldRequest(PDEVICE_OBJECT device, PIRP irp, PVEXA_HELD_ROUTINE routine)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    irp->Tail.Overlay.DriverContext[0] = reinterpret_cast<PVOID>(routine);
    KIRQL irql;
    KeAcquireSpinLock(&x->DeviceLock, &irql);
    InsertTailList(&x->HeldRequests, listEntryOf(irp));
    IoSetCancelRoutine(irp, &heldCancel);
    if (VexaUSB_IrpCancelled(irp) && IoSetCancelRoutine(irp, NULL)) {
        RemoveEntryList(listEntryOf(irp));
        KeReleaseSpinLock(&x->DeviceLock, irql);
        VexaUSB_CompleteIrp(irp, STATUS_CANCELLED);
        return STATUS_CANCELLED;
    }
    // Marked only once it is kept; a cancel routine that already runs completes it only after
    // taking the device lock, so the mark comes first.
    IoMarkIrpPending(irp);
    KeReleaseSpinLock(&x->DeviceLock, irql);
    return STATUS_PENDING;
}

VOID VexaUSB_ReplayHeldRequests(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    LIST_ENTRY cancelled;
    InitializeListHead(&cancelled);
    // The held requests are taken as they are now and each runs once: a request held again
    // while the replay runs (the gate closed meanwhile) waits for the next replay.
    LIST_ENTRY taken;
    InitializeListHead(&taken);
    KIRQL irql;
    KeAcquireSpinLock(&x->DeviceLock, &irql);
    while (!IsListEmpty(&x->HeldRequests))
        InsertTailList(&taken, RemoveHeadList(&x->HeldRequests));
    while (!IsListEmpty(&taken)) {
        PLIST_ENTRY entry = RemoveHeadList(&taken);
        PIRP irp = irpOf(entry);
        const BOOLEAN taken = IoSetCancelRoutine(irp, NULL) != NULL;
        if (VexaUSB_IrpCancelled(irp)) {
            if (taken)
                InsertTailList(&cancelled, entry);
            else
                InitializeListHead(entry); // the cancel routine is running and unlinks it
            continue;
        }
        KeReleaseSpinLock(&x->DeviceLock, irql);
        if (InterlockedCompareExchange(&x->HoldState, 0, 0) == VEXA_HOLD_REMOVING) {
            VexaUSB_CompleteIrp(irp, STATUS_DELETE_PENDING);
        } else {
            auto routine = reinterpret_cast<PVEXA_HELD_ROUTINE>(irp->Tail.Overlay.DriverContext[0]);
            routine(device, irp);
        }
        KeAcquireSpinLock(&x->DeviceLock, &irql);
    }
    KeReleaseSpinLock(&x->DeviceLock, irql);
    while (!IsListEmpty(&cancelled))
        VexaUSB_CompleteIrp(irpOf(RemoveHeadList(&cancelled)), STATUS_CANCELLED);
}
