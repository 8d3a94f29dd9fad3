// Synchronous IRP sending and request completion.
#include "usblib/CallDriver.h"

namespace {

// Stopping completion here with STATUS_MORE_PROCESSING_REQUIRED keeps the IRP allocated, so the
// sender can still read its status after waking and then free it.
NTSTATUS NTAPI signalDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

} // namespace

NTSTATUS VexaUSB_IoCallDriverSynch(PDEVICE_OBJECT target, PIRP irp)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_NONCONTINUABLE_EXCEPTION;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, &signalDone, &done, TRUE, TRUE, TRUE);
    // The event lives on this stack frame, so a pending IRP must be waited for without a timeout;
    // otherwise the completion would signal a dead frame.
    if (IoCallDriver(target, irp) == STATUS_PENDING) {
        HX_WAIT_LABEL("VexaUSB_IoCallDriverSynch");
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
    }
    return irp->IoStatus.Status;
}

NTSTATUS VexaUSB_CompleteIrp(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}
