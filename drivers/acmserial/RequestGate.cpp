// The request gate: counts every request in flight, refuses them once the device is going away,
// and holds them between QUERY_STOP and STOP. A held request is not counted while it waits.
#include "AcmPort.h"

namespace {

// A held request ends as cancelled, with no information.
void endHeld(PIRP irp)
{
    if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_POWER)
        PoStartNextPowerIrp(irp);
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void cancelHeld(PDEVICE_OBJECT, PIRP irp)
{
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    endHeld(irp);
}

} // namespace

NTSTATUS AcmAcceptRequest(PIRP irp, AcmPortExtension* port)
{
    InterlockedIncrement(&port->PendingRequests);
    if (port->FlushQueuing)
        return STATUS_CANCELLED;
    const bool pnp = IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_PNP;
    KIRQL irql;
    KeAcquireSpinLock(&port->FlagLock, &irql);
    const ULONG flags = port->AcceptFlags;
    if (flags & (ACM_ACCEPT_REMOVING | ACM_ACCEPT_SURPRISE_REMOVED)) {
        KeReleaseSpinLock(&port->FlagLock, irql);
        return pnp ? STATUS_SUCCESS : STATUS_DELETE_PENDING;
    }
    if (!(flags & ACM_ACCEPT_STOPPING) || pnp) {
        KeReleaseSpinLock(&port->FlagLock, irql);
        return STATUS_SUCCESS;
    }
    // Held until the restart (or a cancelled stop). The flag lock is dropped first; the held
    // queue is guarded by the cancel lock alone. A held request gives its count back at once:
    // it is not in flight, so that STOP's drain cannot wait for it, and its replay goes through
    // the gate again.
    KeReleaseSpinLock(&port->FlagLock, irql);
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    if (AcmMark(&irp->Cancel)) {
        IoReleaseCancelSpinLock(cancelIrql);
        return STATUS_CANCELLED;
    }
    IoMarkIrpPending(irp);
    InsertTailList(&port->HeldRequests, &irp->Tail.Overlay.ListEntry);
    IoSetCancelRoutine(irp, &cancelHeld);
    IoReleaseCancelSpinLock(cancelIrql);
    AcmReleaseRequest(port);
    return STATUS_PENDING;
}

void AcmReleaseRequest(AcmPortExtension* port)
{
    if (InterlockedDecrement(&port->PendingRequests) == 0)
        KeSetEvent(&port->PendingDrained, IO_NO_INCREMENT, FALSE);
}

bool AcmRemovalBegun(AcmPortExtension* port)
{
    KIRQL irql;
    KeAcquireSpinLock(&port->FlagLock, &irql);
    const bool begun = (port->AcceptFlags & (ACM_ACCEPT_REMOVING | ACM_ACCEPT_SURPRISE_REMOVED)) != 0;
    KeReleaseSpinLock(&port->FlagLock, irql);
    return begun;
}

bool AcmPortStarted(AcmPortExtension* port)
{
    KIRQL irql;
    KeAcquireSpinLock(&port->FlagLock, &irql);
    const bool started = (port->DeviceFlags & (ACM_DEVICE_STARTED | ACM_DEVICE_STOPPED)) == ACM_DEVICE_STARTED &&
                         !(port->AcceptFlags & (ACM_ACCEPT_STOPPING | ACM_ACCEPT_STOPPED));
    KeReleaseSpinLock(&port->FlagLock, irql);
    return started;
}

PIRP AcmTakeHeldRequest(AcmPortExtension* port)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    PIRP irp = NULL;
    while (!irp && !IsListEmpty(&port->HeldRequests)) {
        PLIST_ENTRY entry = RemoveHeadList(&port->HeldRequests);
        PIRP candidate = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
        if (IoSetCancelRoutine(candidate, NULL))
            irp = candidate;
        else
            InitializeListHead(entry); // its cancel routine runs and unlinks nothing
    }
    IoReleaseCancelSpinLock(irql);
    return irp;
}

void AcmFailHeldRequests(AcmPortExtension* port)
{
    while (PIRP irp = AcmTakeHeldRequest(port))
        endHeld(irp);
}
