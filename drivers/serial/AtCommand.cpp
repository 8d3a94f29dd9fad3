// The driver-issued AT command: the command and a CR go out on the bulk-OUT pipe, and the caller
// waits for the reply that the receive filter collects, up to the command's time-out. Nothing in
// the framework calls it; a protocol offers it to whoever needs it.
#include "serial/AtCommand.h"

#include "serial/Protocol.h"
#include "usblib/Memory.h"
#include "usblib/UsbRequests.h"

namespace {

const ULONG kWriteUrbLength = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER); // 128
const UCHAR kCarriageReturn = 0x0D;

// An error is either both top bits set, as in 0xC0000011, or low 28 bits equal to 4 whatever the
// top bits say, so 0x80000004 counts too.
BOOLEAN isUsbError(USBD_STATUS status)
{
    return (static_cast<ULONG>(status) & 0xC0000000u) == 0xC0000000u ||
           (static_cast<ULONG>(status) & 0x0FFFFFFFu) == 4;
}

// VexaMODEM_SendAtCmd and VexaMODEM_WakeAtCommand read the flag under the same lock.
VOID setActive(SerialExtension* s, UCHAR active)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    s->AtCommand.Active = active;
    KeReleaseSpinLock(&s->Lock, irql);
}

// The write's end: a failed transfer resets the pipe for the writes after it. The IRP and URB
// stay until the sender has seen the end.
NTSTATUS NTAPI writeComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    SerialExtension* s = static_cast<SerialExtension*>(context);
    const USBD_STATUS usbd = s->AtCommand.Urb->UrbHeader.Status;
    // The reset request is raised before the call and stays raised only if the call returns
    // STATUS_UNSUCCESSFUL.
    if (!NT_SUCCESS(irp->IoStatus.Status) && isUsbError(usbd) && s->OutPipe) {
        s->TxResetRequest = 1;
        if (VexaMODEM_ResetTxPipe(s, TRUE) != STATUS_UNSUCCESSFUL)
            s->TxResetRequest = 0;
    }
    // Once the event is set, the waiter may free the IRP and URB, so neither may be touched after
    // this. The status returned below stops the I/O manager from processing the IRP further, which
    // leaves freeWrite as its one release.
    KeSetEvent(&s->AtCommand.TransmitDone, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

VOID NTAPI sendWorker(PDEVICE_OBJECT, PVOID context)
{
    SerialExtension* s = static_cast<SerialExtension*>(context);
    // A work item may be freed inside its own routine. The field is cleared before the IRP goes
    // down, and nothing here uses the extension after that call.
    IoFreeWorkItem(s->AtCommand.WorkItem);
    s->AtCommand.WorkItem = NULL;
    IoCallDriver(s->UsbExtension->LowerDeviceObject, s->AtCommand.Irp);
}

// Copes with a half-built write. Clearing Irp matters beyond the release: a set Irp makes
// VexaMODEM_SendAtCmd report busy.
VOID freeWrite(SerialAtCommand* at)
{
    if (at->Irp)
        IoFreeIrp(at->Irp);
    if (at->Urb)
        ExFreePool(at->Urb);
    at->Irp = NULL;
    at->Urb = NULL;
}

} // namespace

// STATUS_PENDING means that the write is under way or queued; with any other result nothing is
// left allocated here. Without a builder the URB points straight at the caller's buffer, which
// must then live until the write has ended.
NTSTATUS VexaMODEM_SendAtCmdWrite(SerialExtension* s, PUCHAR buffer, ULONG length)
{
    SerialAtCommand* at = &s->AtCommand;
    const BOOLEAN builder = s->Protocol && s->Protocol->BuildWriteUrb;
    const PUSBD_PIPE_INFORMATION pipe = s->OutPipe;
    if (!pipe && !builder)
        return STATUS_NO_SUCH_DEVICE;
    NTSTATUS status = STATUS_SUCCESS;
    at->Irp = IoAllocateIrp(static_cast<CCHAR>(s->UsbExtension->LowerDeviceObject->StackSize + 1), FALSE);
    if (!at->Irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    // A protocol's builder may fill a longer request block (a class request) than a bulk one.
    const ULONG urbLength = builder ? VEXA_SERIAL_URB_BUFFER_SIZE : kWriteUrbLength;
    at->Urb = static_cast<PURB>(VexaUSB_AllocateZeroedPool(&status, urbLength, VEXA_USB_TAG_ZEROED));
    if (!at->Urb) {
        freeWrite(at);
        return status;
    }
    PURB urb = at->Urb;
    // The block comes zeroed, so TransferFlags stays 0, the OUT direction. A builder finds the
    // bulk header and pipe handle filled in when there is a pipe.
    if (pipe) {
        urb->UrbHeader.Length = static_cast<USHORT>(kWriteUrbLength);
        urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        urb->UrbBulkOrInterruptTransfer.PipeHandle = pipe->PipeHandle;
    }
    if (builder) {
        status = s->Protocol->BuildWriteUrb(s, at->Irp, urb, buffer, length);
        // This code has error severity, so it must be tested before NT_SUCCESS; the failure branch
        // would free an IRP that the protocol has already sent.
        if (status == STATUS_MORE_PROCESSING_REQUIRED) {
            setActive(s, 1); // the protocol sent it and ends it
            return STATUS_PENDING;
        }
        if (!NT_SUCCESS(status)) {
            freeWrite(at);
            return status;
        }
    } else {
        const ULONG most = pipe->MaximumTransferSize;
        urb->UrbBulkOrInterruptTransfer.TransferBuffer = buffer;
        urb->UrbBulkOrInterruptTransfer.TransferBufferLength = length < most ? length : most;
    }
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(at->Irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    // The routine runs on success, error and cancel alike. The sender's wait after IoCancelIrp has
    // no time limit and depends on that.
    IoSetCompletionRoutine(at->Irp, &writeComplete, s, TRUE, TRUE, TRUE);
    // Raised before the send, because the reply may arrive before IoCallDriver returns.
    setActive(s, 1);
    // VexaMODEM_SendAtCmd insists on PASSIVE_LEVEL and so takes the direct call; a caller at
    // DISPATCH_LEVEL has the IRP sent from a worker thread.
    if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
        IoCallDriver(s->UsbExtension->LowerDeviceObject, at->Irp);
        return STATUS_PENDING;
    }
    at->WorkItem = IoAllocateWorkItem(s->DeviceObject);
    if (!at->WorkItem) {
        setActive(s, 0);
        freeWrite(at);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    IoQueueWorkItem(at->WorkItem, &sendWorker, DelayedWorkQueue, s);
    return STATUS_PENDING;
}

// Runs in two phases, first the write's end and then the reply, each with the full time-out: 5000
// ms can take about 10 seconds. The receive filter reports through ReplyOk and the Reply event. An
// ERROR reply and a missing one both end as STATUS_UNSUCCESSFUL.
NTSTATUS VexaMODEM_SendAtCmd(PDEVICE_OBJECT device, ULONG length, const CHAR* command, ULONG timeoutMs)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (!s || !command || length == 0 || length >= VEXA_SERIAL_AT_BUFFER)
        return STATUS_INVALID_PARAMETER; // the echo field holds at most 1023 bytes
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        return STATUS_INVALID_DEVICE_STATE;
    SerialAtCommand* at = &s->AtCommand;
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const BOOLEAN busy = at->Active || at->Irp;
    // The echo must be in place before the write, as the filter compares incoming data with it. A
    // CollectedLength of 0 makes the filter look for the echo first.
    if (!busy) {
        at->ReplyOk = 0;
        at->EchoSeen = 0;
        at->CollectedLength = 0;
        RtlCopyMemory(at->Echo, command, length);
        at->Echo[length] = 0;
        at->EchoLength = length;
    }
    KeReleaseSpinLock(&s->Lock, irql);
    if (busy)
        return STATUS_DEVICE_BUSY; // one command at a time
    // Initialised only after the busy test, so that a running command's events are not reset under
    // its waiter. Notification events stay set, so a reply that comes during the transmit phase is
    // not lost.
    KeInitializeEvent(&at->TransmitDone, NotificationEvent, FALSE);
    KeInitializeEvent(&at->Reply, NotificationEvent, FALSE);

    NTSTATUS status = STATUS_SUCCESS;
    PUCHAR buffer = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, length + 1, VEXA_USB_TAG_ZEROED));
    if (buffer) {
        RtlCopyMemory(buffer, command, length);
        // "ATI" goes out as four bytes, while Echo keeps three; the filter skips the CR as a line
        // end.
        buffer[length] = kCarriageReturn;
        status = VexaMODEM_SendAtCmdWrite(s, buffer, length + 1);
    }
    if (status == STATUS_PENDING) {
        const ULONG ms = timeoutMs ? timeoutMs : at->TimeoutMs;
        LARGE_INTEGER timeout;
        // A negative value is relative time in 100 ns units: 500 ms gives -5000000.
        timeout.QuadPart = -static_cast<LONGLONG>(ms) * 10000;
        if (at->Irp) {
            // A write the phone never takes is given up with the command.
            if (VexaUSB_WaitForObject(&at->TransmitDone, &timeout, NULL, "VexaMODEM_SendAtCmd: Transmit phase.") ==
                STATUS_TIMEOUT) {
                // Cancelling only asks for the end. The second wait holds until the completion
                // routine has run, as the USB stack may use the IRP and URB until then.
                IoCancelIrp(at->Irp);
                VexaUSB_WaitForObject(&at->TransmitDone, NULL, NULL, "VexaMODEM_SendAtCmd: Transmit phase.");
            }
            // Read before freeWrite, since the status lives in the IRP.
            status = at->Irp->IoStatus.Status;
            freeWrite(at);
        } else {
            status = STATUS_SUCCESS; // sent by the protocol
        }
        if (NT_SUCCESS(status))
            VexaUSB_WaitForObject(&at->Reply, &timeout, NULL, "VexaMODEM_SendAtCmd: Transmit phase.");
    }
    // The result is taken before the state is cleared. With EchoLength at 0 the filter matches no
    // echo, so later data is not taken for one.
    KeAcquireSpinLock(&s->Lock, &irql);
    at->Active = 0;
    const BOOLEAN ok = at->ReplyOk != 0;
    at->CollectedLength = 0;
    at->Echo[0] = 0;
    at->EchoLength = 0;
    KeReleaseSpinLock(&s->Lock, irql);
    if (buffer)
        ExFreePool(buffer);
    if (status != STATUS_PENDING && !NT_SUCCESS(status))
        return status;
    return ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// Ends the reply wait early without touching ReplyOk, so the command fails unless an OK had
// already been collected.
VOID VexaMODEM_WakeAtCommand(SerialExtension* s)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const BOOLEAN waiting = s->AtCommand.Active;
    KeReleaseSpinLock(&s->Lock, irql);
    if (waiting)
        KeSetEvent(&s->AtCommand.Reply, IO_NO_INCREMENT, FALSE);
}
