// The bulk stream: creation, the read completions and their one-processor-at-a-time processing,
// the restart DPC, and destruction, which never frees a read the USB stack still holds.
#include "usblib/BulkStream.h"

#include "usblib/DeviceExtension.h"
#include "usblib/DriverRecord.h"
#include "usblib/Memory.h"
#include "usblib/UsbRequests.h"

namespace {

constexpr LONGLONG kAbortRetry = 1000000; // 100 ms, in 100-ns units

LONG readFlag(volatile LONG* flag) { return InterlockedCompareExchange(flag, 0, 0); }
VOID setFlag(volatile LONG* flag, LONG value) { InterlockedExchange(flag, value); }

BOOLEAN isUnderrun(USBD_STATUS status) { return (static_cast<ULONG>(status) & 0x0FFFFFFFu) == 9u; }
BOOLEAN hasErrorState(USBD_STATUS status)
{
    return (static_cast<ULONG>(status) & 0xC0000000u) == 0xC0000000u;
}
BOOLEAN isDeviceGone(NTSTATUS status)
{
    return status == STATUS_DEVICE_DATA_ERROR || status == STATUS_DEVICE_NOT_CONNECTED ||
           status == STATUS_NO_SUCH_DEVICE;
}

VOID processCompletions(BulkStream* stream);

NTSTATUS NTAPI readCompletion(PDEVICE_OBJECT, PIRP, PVOID context)
{
    auto* read = static_cast<BulkStreamRead*>(context);
    BulkStream* stream = read->Stream;
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    KeAcquireSpinLockAtDpcLevel(&stream->Lock);
    read->Completed = 1;
    stream->CompletionMask |= 1L << read->Index;
    KeReleaseSpinLockFromDpcLevel(&stream->Lock);
    processCompletions(stream);
    KeLowerIrql(irql);
    return STATUS_MORE_PROCESSING_REQUIRED; // the IRP is reused
}

// Sends read i down again on its own IRP and URB. Only the processing owner (or the creation,
// which holds that role) calls it. The completion accounts for whatever the lower driver does.
NTSTATUS submitRead(BulkStream* stream, BulkStreamRead* read)
{
    UsbDeviceExtension* x = VexaUSB_Extension(stream->DeviceObject);
    if (x->RejectUrbs)
        return STATUS_UNSUCCESSFUL;
    auto& t = read->Urb->UrbBulkOrInterruptTransfer;
    RtlZeroMemory(&t, sizeof t);
    t.Hdr.Length = sizeof t;
    t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    t.PipeHandle = stream->Pipe->PipeHandle;
    t.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    t.TransferBuffer = read->Buffer;
    t.TransferBufferLength = stream->ReadSize;
    IoReuseIrp(read->Irp, STATUS_NOT_SUPPORTED);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(read->Irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = read->Urb;
    IoSetCompletionRoutine(read->Irp, &readCompletion, read, TRUE, TRUE, TRUE);
    read->InFlight = 1;
    read->Sequence = stream->NextSequence++;
    InterlockedIncrement(&stream->OutstandingReads);
    IoCallDriver(x->LowerDeviceObject, read->Irp);
    return STATUS_SUCCESS;
}

// The restart asked for by VexaUSB_RestartBulkStream, run by the processing owner.
VOID restartReads(BulkStream* stream)
{
    setFlag(&stream->Halted, 0);
    setFlag(&stream->Paused, 0);
    if (!readFlag(&stream->Active))
        return;
    KeClearEvent(&stream->IdleEvent);
    for (ULONG i = 0; i < stream->ReadCount; ++i) {
        BulkStreamRead* read = stream->Reads[i];
        if (read && !read->InFlight)
            submitRead(stream, read);
    }
}

// One completed read: its data to the routine, then resubmitted unless the stream stops. The
// stream is idle when this was the last read outstanding and it was not resubmitted.
VOID finishRead(BulkStream* stream, BulkStreamRead* read, NTSTATUS irpStatus)
{
    const BOOLEAN last = InterlockedDecrement(&stream->OutstandingReads) == 0;
    const USBD_STATUS usbd = read->Urb->UrbHeader.Status;
    NTSTATUS result = irpStatus;
    if (!NT_SUCCESS(result) && isUnderrun(usbd))
        result = STATUS_SUCCESS; // a short bulk-IN read is data
    else if (NT_SUCCESS(result) && hasErrorState(usbd))
        result = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(result)) {
        const ULONG length = read->Urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
        stream->DataRoutine(stream->DeviceObject, read->Buffer, length);
        stream->TotalBytes += length;
    }
    BOOLEAN resubmit = FALSE;
    if (!readFlag(&stream->Paused)) {
        if (NT_SUCCESS(result)) {
            resubmit = TRUE;
        } else if (isDeviceGone(result)) {
            resubmit = FALSE;
        } else if (hasErrorState(usbd)) {
            setFlag(&stream->Halted, 1);
        } else {
            resubmit = TRUE;
        }
        resubmit = resubmit && readFlag(&stream->Active) && !readFlag(&stream->Halted);
    }
    if (resubmit && NT_SUCCESS(submitRead(stream, read)))
        return;
    if (last)
        KeSetEvent(&stream->IdleEvent, IO_NO_INCREMENT, FALSE);
}

// One processing run of the owner: every read whose bit is set, oldest submission first, until
// the mask stays empty. A read that fails a second time in the same run stops the stream.
VOID processingPass(BulkStream* stream)
{
    if (InterlockedExchange(&stream->RestartRequested, 0))
        restartReads(stream);
    LONG failed = 0;
    for (;;) {
        KeAcquireSpinLockAtDpcLevel(&stream->Lock);
        const LONG mask = stream->CompletionMask;
        KeReleaseSpinLockFromDpcLevel(&stream->Lock);
        if (mask == 0)
            return;
        // The completed reads go in the order they were submitted, which is the order of the
        // data on the pipe, whatever their indexes.
        for (LONG left = mask; left != 0;) {
            ULONG i = 0;
            for (ULONG j = 0; j < stream->ReadCount; ++j)
                if ((left & (1L << j)) &&
                    (!(left & (1L << i)) ||
                     static_cast<LONG>(stream->Reads[j]->Sequence - stream->Reads[i]->Sequence) < 0))
                    i = j;
            const LONG bit = 1L << i;
            left &= ~bit;
            BulkStreamRead* read = stream->Reads[i];
            KeAcquireSpinLockAtDpcLevel(&stream->Lock);
            read->Completed = 0;
            stream->CompletionMask &= ~bit;
            KeReleaseSpinLockFromDpcLevel(&stream->Lock);
            read->InFlight = 0;
            const NTSTATUS status = read->Irp->IoStatus.Status;
            if (!NT_SUCCESS(status)) {
                if (failed & bit)
                    setFlag(&stream->Active, 0);
                failed |= bit;
            }
            finishRead(stream, read, status);
        }
    }
}

// Runs the processing as its owner, the caller having raised EntryCount from 0; whoever enters
// meanwhile only counts itself in and the owner runs once more for it. The final decrement is
// the owner's last access to the stream. At DISPATCH_LEVEL.
VOID runAsOwner(BulkStream* stream)
{
    do {
        processingPass(stream);
    } while (InterlockedDecrement(&stream->EntryCount) != 0);
}

VOID processCompletions(BulkStream* stream)
{
    if (InterlockedIncrement(&stream->EntryCount) == 1)
        runAsOwner(stream);
}

VOID NTAPI restartDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* stream = static_cast<BulkStream*>(context);
    InterlockedExchange(&stream->RestartRequested, 1);
    processCompletions(stream);
}

NTSTATUS NTAPI abortCompletion(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(&static_cast<BulkStream*>(context)->AbortDoneEvent, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

VOID delay(LONGLONG units)
{
    LARGE_INTEGER interval;
    interval.QuadPart = -units;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// Aborts the pipe with the stream's own abort IRP, again every 100 ms while the lower driver
// answers STATUS_DEVICE_BUSY. PASSIVE_LEVEL.
VOID abortReads(BulkStream* stream)
{
    UsbDeviceExtension* x = VexaUSB_Extension(stream->DeviceObject);
    const BOOLEAN legacy = x->DriverRecord && x->DriverRecord->SystemVersionIndex == 1;
    const ULONG length = legacy ? 32 : sizeof(_URB_PIPE_REQUEST);
    for (;;) {
        RtlZeroMemory(stream->AbortUrb, length);
        stream->AbortUrb->UrbPipeRequest.Hdr.Length = static_cast<USHORT>(length);
        stream->AbortUrb->UrbPipeRequest.Hdr.Function = URB_FUNCTION_ABORT_PIPE;
        stream->AbortUrb->UrbPipeRequest.PipeHandle = stream->Pipe->PipeHandle;
        IoReuseIrp(stream->AbortIrp, STATUS_NOT_SUPPORTED);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(stream->AbortIrp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = stream->AbortUrb;
        IoSetCompletionRoutine(stream->AbortIrp, &abortCompletion, stream, TRUE, TRUE, TRUE);
        KeClearEvent(&stream->AbortDoneEvent);
        IoCallDriver(x->LowerDeviceObject, stream->AbortIrp);
        VexaUSB_WaitForObject(&stream->AbortDoneEvent, NULL, NULL, "VexaUSB_DestroyBulkStream");
        if (stream->AbortIrp->IoStatus.Status != STATUS_DEVICE_BUSY)
            return;
        delay(kAbortRetry);
    }
}

VOID freeRead(BulkStreamRead* read)
{
    if (read->Irp)
        IoFreeIrp(read->Irp);
    if (read->Urb)
        ExFreePool(read->Urb);
    if (read->Buffer)
        ExFreePool(read->Buffer);
    ExFreePool(read);
}

VOID freeStream(BulkStream* stream)
{
    for (BulkStreamRead* read : stream->Reads)
        if (read)
            freeRead(read);
    if (stream->AbortIrp)
        IoFreeIrp(stream->AbortIrp);
    if (stream->AbortUrb)
        ExFreePool(stream->AbortUrb);
    if (stream->DestroyWorkItem)
        IoFreeWorkItem(stream->DestroyWorkItem);
    if (stream->Pipe)
        stream->Pipe->PipeFlags = 0;
    ExFreePool(stream);
}

// Waits until no read is outstanding and no processor is inside the stream's processing, aborting
// what is still out (again every 100 ms should a read slip past an abort), then frees the stream.
// Active is already clear and the restart DPC no longer queued. PASSIVE_LEVEL.
VOID drainAndFree(BulkStream* stream)
{
    KeFlushQueuedDpcs();
    for (;;) {
        if (readFlag(&stream->OutstandingReads) == 0) {
            if (readFlag(&stream->EntryCount) == 0)
                break;
            delay(10000); // a processor is finishing its run
            continue;
        }
        abortReads(stream);
        LARGE_INTEGER timeout;
        timeout.QuadPart = -kAbortRetry;
        VexaUSB_WaitForObject(&stream->IdleEvent, &timeout, NULL, "VexaUSB_DestroyBulkStream");
    }
    freeStream(stream);
}

VOID NTAPI destroyWork(PDEVICE_OBJECT, PVOID context) { drainAndFree(static_cast<BulkStream*>(context)); }

} // namespace

NTSTATUS VexaUSB_CreateBulkStream(PDEVICE_OBJECT device, PVEXA_BULK_DATA_ROUTINE dataRoutine,
                                  PUSBD_PIPE_INFORMATION pipe, USHORT, USHORT readCount,
                                  BulkStream** out)
{
    if (out)
        *out = NULL;
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !dataRoutine || !pipe || !out || readCount == 0 || readCount > VEXA_BULK_STREAM_MAX_READS)
        return STATUS_INVALID_PARAMETER;
    const CCHAR stackSize = static_cast<CCHAR>(x->LowerDeviceObject->StackSize + 1);
    NTSTATUS status;
    auto* stream = static_cast<BulkStream*>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(BulkStream), VEXA_USB_TAG_ZEROED));
    if (!stream)
        return status;
    stream->AbortIrp = IoAllocateIrp(stackSize, FALSE);
    if (stream->AbortIrp)
        stream->AbortUrb = static_cast<PURB>(VexaUSB_AllocatePool(&status, sizeof(_URB_PIPE_REQUEST)));
    if (stream->AbortUrb)
        stream->DestroyWorkItem = IoAllocateWorkItem(device);
    if (!stream->DestroyWorkItem) {
        freeStream(stream);
        return NT_SUCCESS(status) ? STATUS_INSUFFICIENT_RESOURCES : status;
    }
    if (!x->InWakeHook) {
        status = VexaUSB_ResetPipe(device, pipe);
        if (!NT_SUCCESS(status)) {
            freeStream(stream);
            return status;
        }
    }

    pipe->PipeFlags = 1;
    stream->DeviceObject = device;
    stream->Pipe = pipe;
    stream->DataRoutine = dataRoutine;
    stream->ReadSize = VEXA_BULK_STREAM_READ_SIZE;
    stream->Active = 1;
    KeInitializeSpinLock(&stream->Lock);
    KeInitializeDpc(&stream->RestartDpc, &restartDpc, stream);
    KeInitializeEvent(&stream->IdleEvent, NotificationEvent, FALSE);
    KeInitializeEvent(&stream->AbortDoneEvent, NotificationEvent, FALSE);

    // The creation holds the processing while it submits: reads completing meanwhile are
    // processed when it lets go.
    stream->EntryCount = 1;
    status = STATUS_SUCCESS;
    for (USHORT i = 0; i < readCount && NT_SUCCESS(status); ++i) {
        auto* read = static_cast<BulkStreamRead*>(
            VexaUSB_AllocateZeroedPool(&status, sizeof(BulkStreamRead), VEXA_USB_TAG_ZEROED));
        if (!read)
            break;
        read->Stream = stream;
        read->Index = i;
        read->Irp = IoAllocateIrp(stackSize, FALSE);
        if (read->Irp)
            read->Buffer = static_cast<PUCHAR>(VexaUSB_AllocatePool(&status, stream->ReadSize));
        if (read->Buffer)
            read->Urb = static_cast<PURB>(
                VexaUSB_AllocatePool(&status, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER)));
        if (!read->Urb) {
            freeRead(read);
            if (NT_SUCCESS(status))
                status = STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        stream->Reads[i] = read;
        stream->ReadCount = static_cast<USHORT>(i + 1);
        status = submitRead(stream, read);
    }
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    runAsOwner(stream);
    KeLowerIrql(irql);

    if (!NT_SUCCESS(status)) {
        VexaUSB_DestroyBulkStream(device, stream);
        return status;
    }
    *out = stream;
    return STATUS_SUCCESS;
}

NTSTATUS VexaUSB_DestroyBulkStream(PDEVICE_OBJECT device, BulkStream* stream)
{
    if (!stream || !device || stream->DeviceObject != device)
        return STATUS_INVALID_PARAMETER;
    setFlag(&stream->Active, 0);
    KeRemoveQueueDpc(&stream->RestartDpc);
    if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
        IoQueueWorkItem(stream->DestroyWorkItem, &destroyWork, DelayedWorkQueue, stream);
        return STATUS_SUCCESS;
    }
    drainAndFree(stream);
    return STATUS_SUCCESS;
}

BOOLEAN VexaUSB_RestartBulkStream(BulkStream* stream)
{
    return stream ? KeInsertQueueDpc(&stream->RestartDpc, NULL, NULL) : FALSE;
}
