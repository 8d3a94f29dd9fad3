// URB submission with its time-out, the synchronous calls and stall recovery.
#include "usblib/UsbRequests.h"

#include "usblib/DeviceExtension.h"
#include "usblib/Memory.h"

namespace {

// One submitted URB. The IRP's completion and, while a time-out is armed, the time-out DPC each
// hold a reference; the last one to let go frees the IRP and the tracker, then hands the end to
// the caller's routine.
struct UrbSubmitTracker {
    volatile LONG References;
    PDEVICE_OBJECT DeviceObject;
    PURB Urb;
    PVEXA_URB_COMPLETION Routine;
    PVOID Context;
    PIRP Irp;
    IO_STATUS_BLOCK IoStatus; // the request's end, set by its completion
    UCHAR TimerArmed;
    KTIMER Timer;
    KDPC Dpc;
};

enum : ULONG {
    STALL_MODE_OWN_RECORD = 0,    // the library waits on a record of its own
    STALL_MODE_CALLER_RECORD = 1, // the caller waits on its record
    STALL_MODE_ROUTINE = 2,       // the caller's routine is called when the request is finished
};

// One VexaUSB_CallUSBD_UnStall_Async request, from submission until it is finished.
struct StallRecoveryContext {
    ULONG Mode;
    PDEVICE_OBJECT DeviceObject;
    PURB Urb;
    PVEXA_URB_COMPLETION Routine;
    PVOID RecordOrContext;
    UCHAR Flag; // always 0, passed on to the caller's routine
    IO_STATUS_BLOCK IoStatus;
    PIO_WORKITEM WorkItem;
};

// Whoever lets go last (the completion, or a time-out DPC that still runs) frees the IRP and the
// tracker and then hands the end to the caller's routine: a caller it releases, which may remove
// the device at once, finds nothing of the request left.
VOID releaseTracker(UrbSubmitTracker* tracker)
{
    if (InterlockedDecrement(&tracker->References) != 0)
        return;
    const PVEXA_URB_COMPLETION routine = tracker->Routine;
    const PDEVICE_OBJECT device = tracker->DeviceObject;
    const PURB urb = tracker->Urb;
    const PVOID context = tracker->Context;
    IO_STATUS_BLOCK ioStatus = tracker->IoStatus;
    IoFreeIrp(tracker->Irp);
    ExFreePool(tracker);
    routine(device, urb, context, &ioStatus, 1);
}

NTSTATUS NTAPI submitCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* tracker = static_cast<UrbSubmitTracker*>(context);
    BOOLEAN timedOut = FALSE;
    if (tracker->TimerArmed) {
        if (KeCancelTimer(&tracker->Timer))
            releaseTracker(tracker); // the DPC will not run; ours is still held
        else
            timedOut = TRUE;
    }
    tracker->IoStatus = irp->IoStatus;
    if (tracker->IoStatus.Status == STATUS_CANCELLED && timedOut)
        tracker->IoStatus.Status = STATUS_IO_TIMEOUT;
    releaseTracker(tracker);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

VOID NTAPI timeoutDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* tracker = static_cast<UrbSubmitTracker*>(context);
    IoCancelIrp(tracker->Irp);
    releaseTracker(tracker);
}

NTSTATUS recordCompletion(PDEVICE_OBJECT, PURB, PVOID context, PIO_STATUS_BLOCK ioStatus, UCHAR)
{
    auto* record = static_cast<UrbCompletionRecord*>(context);
    record->IoStatus = *ioStatus;
    KeSetEvent(&record->Event, IO_NO_INCREMENT, FALSE);
    return STATUS_SUCCESS;
}

// A request on a stalled or halted endpoint, unless the device is gone.
BOOLEAN needsStallRecovery(NTSTATUS status, USBD_STATUS usbd)
{
    const ULONG s = static_cast<ULONG>(status), u = static_cast<ULONG>(usbd);
    if ((s & 0xC0000000u) != 0xC0000000u)
        return FALSE;
    if (u == static_cast<ULONG>(USBD_STATUS_DEVICE_GONE) || (u & 0x0FFFFFFFu) == 0x7000u)
        return FALSE;
    return (u & 0xC0000000u) == 0xC0000000u || u == static_cast<ULONG>(USBD_STATUS_STALL_PID) ||
           (u & 0x0FFFFFFFu) == 4u;
}

// Frees the context (and the recovery's work item, from inside its routine), then hands the
// finished request to the caller: a caller that removes the device as soon as it is released
// finds nothing of the request left.
VOID finishStalled(StallRecoveryContext* context)
{
    StallRecoveryContext done = *context;
    if (context->WorkItem)
        IoFreeWorkItem(context->WorkItem);
    ExFreePool(context);
    if (done.Mode == STALL_MODE_CALLER_RECORD) {
        auto* record = static_cast<UrbCompletionRecord*>(done.RecordOrContext);
        KeSetEvent(&record->Event, IO_NO_INCREMENT, FALSE);
    } else if (done.Mode == STALL_MODE_ROUTINE) {
        done.Routine(done.DeviceObject, done.Urb, done.RecordOrContext, &done.IoStatus, done.Flag);
    }
}

VOID NTAPI stallRecoveryWork(PDEVICE_OBJECT, PVOID parameter)
{
    auto* context = static_cast<StallRecoveryContext*>(parameter);
    VexaUSB_ResetPipe(context->DeviceObject, NULL);
    finishStalled(context);
}

NTSTATUS stallCompletion(PDEVICE_OBJECT, PURB urb, PVOID parameter, PIO_STATUS_BLOCK ioStatus, UCHAR)
{
    auto* context = static_cast<StallRecoveryContext*>(parameter);
    if (context->Mode == STALL_MODE_OWN_RECORD)
        return recordCompletion(NULL, urb, context->RecordOrContext, ioStatus, 0);
    if (context->Mode == STALL_MODE_CALLER_RECORD)
        static_cast<UrbCompletionRecord*>(context->RecordOrContext)->IoStatus = *ioStatus;
    context->IoStatus = *ioStatus;
    if (needsStallRecovery(ioStatus->Status, urb->UrbHeader.Status)) {
        // The reset waits for the device, so it runs in a worker; the request is finished there.
        context->WorkItem = IoAllocateWorkItem(context->DeviceObject);
        if (context->WorkItem) {
            IoQueueWorkItem(context->WorkItem, &stallRecoveryWork, CriticalWorkQueue, context);
            return STATUS_PENDING;
        }
    }
    finishStalled(context);
    return STATUS_SUCCESS;
}

// The three forms of VexaUSB_CallUSBD_UnStall_Async. The caller has checked the extension, the
// URB and, for the own-record mode, the IRQL.
NTSTATUS submitWithStallRecovery(PDEVICE_OBJECT device, PURB urb, ULONG mode,
                                 PVEXA_URB_COMPLETION routine, PVOID recordOrContext,
                                 LONGLONG timeout, PCSTR label)
{
    NTSTATUS status;
    auto* context = static_cast<StallRecoveryContext*>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(StallRecoveryContext), VEXA_USB_TAG_ZEROED));
    UrbCompletionRecord* own = NULL;
    if (context && mode == STALL_MODE_OWN_RECORD) {
        own = VexaUSB_AllocateCompletionRecord(device, &status);
        if (!own) {
            ExFreePool(context);
            context = NULL;
        }
    }
    if (!context) {
        // Reported the way a refused submission is: through what the caller waits on.
        urb->UrbHeader.Status = 0;
        IO_STATUS_BLOCK ioStatus;
        ioStatus.Status = status;
        ioStatus.Information = 0;
        if (mode == STALL_MODE_ROUTINE) {
            routine(device, urb, recordOrContext, &ioStatus, 0);
        } else if (mode == STALL_MODE_CALLER_RECORD) {
            auto* record = static_cast<UrbCompletionRecord*>(recordOrContext);
            record->IoStatus = ioStatus;
            KeSetEvent(&record->Event, IO_NO_INCREMENT, FALSE);
        }
        return status;
    }
    context->Mode = mode;
    context->DeviceObject = device;
    context->Urb = urb;
    context->Routine = routine;
    context->RecordOrContext = own ? own : recordOrContext;
    status = VexaUSB_SubmitUrbAsync(device, urb, &stallCompletion, context, timeout);
    if (mode != STALL_MODE_OWN_RECORD)
        return status;
    status = VexaUSB_WaitForCompletion(own, NULL, label);
    VexaUSB_FreeCompletionRecord(own);
    ExFreePool(context);
    return status;
}

} // namespace

UrbCompletionRecord* VexaUSB_AllocateCompletionRecord(PDEVICE_OBJECT device, PNTSTATUS status)
{
    auto* record = static_cast<UrbCompletionRecord*>(
        VexaUSB_AllocateZeroedPool(status, sizeof(UrbCompletionRecord), VEXA_USB_TAG_ZEROED));
    if (record) {
        record->IoStatus.Status = STATUS_PENDING;
        KeInitializeEvent(&record->Event, NotificationEvent, FALSE);
        record->DeviceObject = device;
    }
    return record;
}

VOID VexaUSB_FreeCompletionRecord(UrbCompletionRecord* record)
{
    if (record)
        ExFreePool(record);
}

namespace {

// The one submission path: an internal IOCTL with its argument (the URB for SUBMIT_URB) to the
// target on a library IRP and tracker, with the time-out when above 0.
NTSTATUS submitInternal(PDEVICE_OBJECT device, UsbDeviceExtension* x, PDEVICE_OBJECT target, ULONG code,
                        PVOID argument, PURB urb, PVEXA_URB_COMPLETION routine, PVOID context, LONGLONG timeout)
{
    NTSTATUS status = STATUS_SUCCESS;
    PIRP irp = NULL;
    UrbSubmitTracker* tracker = NULL;
    if (x->RejectUrbs) {
        status = STATUS_DEVICE_BUSY;
    } else {
        irp = IoAllocateIrp(static_cast<CCHAR>(target->StackSize + 1), FALSE);
        if (!irp)
            status = STATUS_INSUFFICIENT_RESOURCES;
        else
            tracker = static_cast<UrbSubmitTracker*>(
                VexaUSB_AllocateZeroedPool(&status, sizeof(UrbSubmitTracker), VEXA_USB_TAG_ZEROED));
    }
    if (!tracker) {
        if (urb)
            urb->UrbHeader.Status = 0;
        IO_STATUS_BLOCK ioStatus;
        ioStatus.Status = status;
        ioStatus.Information = 0;
        routine(device, urb, context, &ioStatus, 0);
        if (irp)
            IoFreeIrp(irp);
        return status;
    }

    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.Others.Argument1 = argument;
    IoSetCompletionRoutine(irp, &submitCompletion, tracker, TRUE, TRUE, TRUE);

    tracker->DeviceObject = device;
    tracker->Urb = urb;
    tracker->Routine = routine;
    tracker->Context = context;
    tracker->Irp = irp;
    KeInitializeTimer(&tracker->Timer);
    tracker->References = 1;
    if (timeout > 0) {
        KeInitializeDpc(&tracker->Dpc, &timeoutDpc, tracker);
        tracker->References = 2;
        tracker->TimerArmed = 1;
        LARGE_INTEGER due;
        due.QuadPart = -(timeout < VEXA_MINIMUM_URB_TIMEOUT ? VEXA_MINIMUM_URB_TIMEOUT : timeout);
        KeSetTimer(&tracker->Timer, due, &tracker->Dpc);
    }
    return IoCallDriver(target, irp);
}

} // namespace

NTSTATUS VexaUSB_SubmitUrbAsync(PDEVICE_OBJECT device, PURB urb, PVEXA_URB_COMPLETION routine,
                                PVOID context, LONGLONG timeout)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !routine || !urb)
        return STATUS_INVALID_PARAMETER;
    return submitInternal(device, x, x->LowerDeviceObject, IOCTL_INTERNAL_USB_SUBMIT_URB, urb, urb, routine,
                          context, timeout);
}

NTSTATUS VexaUSB_SubmitInternalIoctlAsync(PDEVICE_OBJECT device, ULONG code, PVOID argument,
                                          PVEXA_URB_COMPLETION routine, PVOID context)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !routine)
        return STATUS_INVALID_PARAMETER;
    return submitInternal(device, x, x->LowerDeviceObject, code, argument, NULL, routine, context, 0);
}

NTSTATUS VexaUSB_SubmitInternalIoctlToDevice(PDEVICE_OBJECT target, PDEVICE_OBJECT device, ULONG code,
                                             PVOID argument, PVEXA_URB_COMPLETION routine, PVOID context)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !routine || !target)
        return STATUS_INVALID_PARAMETER;
    return submitInternal(device, x, target, code, argument, NULL, routine, context, 0);
}

NTSTATUS VexaUSB_SyncIoctlComplete(PDEVICE_OBJECT device, PURB urb, PVOID record, PIO_STATUS_BLOCK ioStatus,
                                   UCHAR fromIrp)
{
    return recordCompletion(device, urb, record, ioStatus, fromIrp);
}

NTSTATUS VexaUSB_CallUSBD(PDEVICE_OBJECT device, PURB urb)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !urb)
        return STATUS_INVALID_PARAMETER;
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_NONCONTINUABLE_EXCEPTION;
    NTSTATUS status;
    UrbCompletionRecord* record = VexaUSB_AllocateCompletionRecord(device, &status);
    if (!record) {
        urb->UrbHeader.Status = 0;
        return status;
    }
    VexaUSB_SubmitUrbAsync(device, urb, &recordCompletion, record, x->UrbTimeout);
    status = VexaUSB_WaitForCompletion(record, NULL, "VexaUSB_CallUSBD");
    VexaUSB_FreeCompletionRecord(record);
    return status;
}

NTSTATUS VexaUSB_CallUSBD_UnStall_Async(PDEVICE_OBJECT device, PURB urb, PVOID,
                                        UrbCompletionRecord* record)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !urb)
        return STATUS_INVALID_PARAMETER;
    if (!record && KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_NONCONTINUABLE_EXCEPTION;
    return submitWithStallRecovery(device, urb, record ? STALL_MODE_CALLER_RECORD : STALL_MODE_OWN_RECORD,
                                   NULL, record, x->UrbTimeout, "VexaUSB_CallUSBD_UnStall_Async");
}

NTSTATUS VexaUSB_CallUSBD_UnStall(PDEVICE_OBJECT device, PURB urb)
{
    if (!VexaUSB_Extension(device) || !urb)
        return STATUS_INVALID_PARAMETER;
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_NONCONTINUABLE_EXCEPTION;
    NTSTATUS status;
    UrbCompletionRecord* record = VexaUSB_AllocateCompletionRecord(device, &status);
    if (!record) {
        urb->UrbHeader.Status = 0;
        return status;
    }
    VexaUSB_CallUSBD_UnStall_Async(device, urb, NULL, record);
    status = VexaUSB_WaitForCompletion(record, NULL, "VexaUSB_CallUSBD_UnStall");
    VexaUSB_FreeCompletionRecord(record);
    return status;
}

NTSTATUS VexaUSB_CallUSBD_UnStall_Async_Timed(PDEVICE_OBJECT device, PURB urb,
                                              PVEXA_URB_COMPLETION routine, PVOID context)
{
    if (!VexaUSB_Extension(device) || !urb)
        return STATUS_INVALID_PARAMETER;
    const ULONG mode = routine ? STALL_MODE_ROUTINE
                               : context ? STALL_MODE_CALLER_RECORD : STALL_MODE_OWN_RECORD;
    if (mode == STALL_MODE_OWN_RECORD && KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_NONCONTINUABLE_EXCEPTION;
    return submitWithStallRecovery(device, urb, mode, routine, context, VEXA_TIMED_URB_TIMEOUT,
                                   "VexaUSB_CallUSBD_UnStall_Async_Timed");
}

NTSTATUS VexaUSB_WaitForObject(PVOID object, PLARGE_INTEGER timeout, PVOID, PCSTR label)
{
    const BOOLEAN poll = timeout && timeout->QuadPart == 0;
    if (!poll && KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_NONCONTINUABLE_EXCEPTION;
    (void)label;
    HX_WAIT_LABEL(label);
    return KeWaitForSingleObject(object, Executive, KernelMode, FALSE, timeout);
}

NTSTATUS VexaUSB_WaitForCompletion(UrbCompletionRecord* record, PVOID, PCSTR label)
{
    (void)label;
    while (KeGetCurrentIrql() == PASSIVE_LEVEL) {
        HX_WAIT_LABEL(label);
        const NTSTATUS waited = KeWaitForSingleObject(&record->Event, Executive, KernelMode, FALSE, NULL);
        if (!NT_SUCCESS(waited))
            return waited;
        if (record->IoStatus.Status != STATUS_PENDING)
            return record->IoStatus.Status;
        KeClearEvent(&record->Event);
    }
    return STATUS_NONCONTINUABLE_EXCEPTION;
}
