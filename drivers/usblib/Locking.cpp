// Spin-lock wrapper and cancellation under the cancel spin lock.
#include "usblib/Locking.h"

// The routine runs at DISPATCH_LEVEL with the lock held, so it must not wait, touch pageable
// memory or take the same lock again.
NTSTATUS VexaUSB_CallWithSpinLock(PKSPIN_LOCK lock, PVEXA_LOCKED_ROUTINE routine, PVOID context)
{
    if (!lock || !routine)
        return STATUS_INVALID_PARAMETER;
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    const NTSTATUS status = routine(context);
    KeReleaseSpinLock(lock, irql);
    return status;
}

// The caller holds the cancel spin lock. The cancel routine releases it through CancelIrql, so it
// is taken again before returning; after TRUE the IRP may be gone and lists may have changed.
BOOLEAN VexaUSB_CancelIrpLocked(PIRP irp, PKIRQL cancelIrql)
{
    const PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, NULL);
    irp->CancelIrql = *cancelIrql;
    VexaUSB_MarkIrpCancelled(irp);
    if (!routine)
        return FALSE;
    routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
    IoAcquireCancelSpinLock(cancelIrql);
    return TRUE;
}
