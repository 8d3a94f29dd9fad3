// The write engine: IRP_MJ_WRITE requests go to the phone over the bulk-OUT pipe one at a time,
// the application's own request carrying each URB piece by piece until the buffer is sent, the
// total time-out runs out or the request is cancelled. A stalled pipe is reset; flushes travel in
// the same queue.
#include "serial/Protocol.h"
#include "serial/RequestQueues.h"
#include "usblib/Locking.h"
#include "usblib/Memory.h"

namespace {

// Carries writes to the device by reusing each application request as its own USB transfer.
// VexaMODEM_StartWrite takes the current request, buildWriteUrb fills the one write URB with a
// piece, and writeDone moves WriteNext and WriteLeft on, then sends another piece or queues
// CompleteWriteDpc, which finishes the request and brings up the next. The URB, the escape buffer
// and the progress fields exist once per extension, so they belong to CurrentWriteIrp alone.
// Reference bits on the request record whether the transfer and the total timer still hold it.
// VexaMODEM_InitializeWriteEngine has to run before the first write, because it sets up the timer
// and both DPCs.
const ULONG kWriteUrbLength = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER); // 128

PURB writeUrb(SerialExtension* s)
{
    return reinterpret_cast<PURB>(s->UrbBuffers[VEXA_SERIAL_TX_URB]);
}

NTSTATUS NTAPI writeUrbComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);

// Two tests: the top two bits both set, or the low 28 bits equal to 4 whatever the top ones are.
// 0x80000004 passes only by the second.
BOOLEAN isUsbError(USBD_STATUS status)
{
    return (static_cast<ULONG>(status) & 0xC0000000u) == 0xC0000000u ||
           (static_cast<ULONG>(status) & 0x0FFFFFFFu) == 4;
}

// Groups of escape, escape, data, data (a last single byte makes three) while four more bytes
// fit into the transfer and the buffer.
ULONG encodeEscaped(SerialExtension* s, const UCHAR* data, ULONG length, ULONG limit)
{
    // Five data bytes with a limit of 512 become 4 + 4 + 3 = 11 encoded bytes. With a limit of 10
    // the loop stops after two groups, 8 bytes encoded and 4 taken, because a third group might
    // not fit.
    ULONG encoded = 0;
    ULONG taken = 0;
    while (taken < length && encoded + 4 <= limit) {
        s->EscapeBuffer[encoded++] = VEXA_SERIAL_ESCAPE_BYTE;
        s->EscapeBuffer[encoded++] = VEXA_SERIAL_ESCAPE_BYTE;
        s->EscapeBuffer[encoded++] = data[taken++];
        if (taken < length)
            s->EscapeBuffer[encoded++] = data[taken++];
    }
    // Both totals are kept for escapedSent, which needs them to turn a count of encoded bytes back
    // into data bytes. They describe the latest piece only.
    s->EscapeTaken = taken;
    s->EscapeEncoded = encoded;
    return encoded;
}

// Data bytes among the encoded bytes that went out.
ULONG escapedSent(const SerialExtension* s, ULONG transferred)
{
    if (transferred >= s->EscapeEncoded)
        return s->EscapeTaken;
    ULONG unsentData = 0;
    ULONG run = 0;
    // Walks back over the unsent tail. Two escape values in a row are taken as a group's marker, a
    // third as data. For three data bytes encoded as E E a b E E c with 4 bytes transferred, the
    // tail holds c and one marker, so one byte is unsent and 2 of 3 count as sent.
    for (ULONG i = s->EscapeEncoded; i-- > transferred;) {
        if (s->EscapeBuffer[i] != VEXA_SERIAL_ESCAPE_BYTE) {
            ++unsentData;
            run = 0;
        } else if (++run >= 3) {
            ++unsentData; // an escape value as data
        }
    }
    return s->EscapeTaken > unsentData ? s->EscapeTaken - unsentData : 0;
}

// Fills the write URB for the next piece and points the request's next stack location at it.
NTSTATUS buildWriteUrb(SerialExtension* s, PIRP irp, PUCHAR data, ULONG left)
{
    PURB urb = writeUrb(s);
    // The URB is reused for each piece, so the status and length of the previous one must not
    // survive into this one.
    RtlZeroMemory(urb, kWriteUrbLength);
    const PUSBD_PIPE_INFORMATION pipe = s->OutPipe;
    const BOOLEAN builder = s->Protocol && s->Protocol->BuildWriteUrb;
    // Without a pipe only a protocol's builder can go on; it then receives a zeroed URB with no
    // header or pipe handle filled in.
    if (!pipe && !builder)
        return STATUS_UNSUCCESSFUL;
    if (pipe) {
        urb->UrbHeader.Length = static_cast<USHORT>(kWriteUrbLength);
        urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        urb->UrbBulkOrInterruptTransfer.PipeHandle = pipe->PipeHandle;
    }
    // A stop may turn the escape-coded stream off while a write runs: each URB is counted back
    // as it was built.
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    s->WriteEscaped = !builder && s->TxEscapeMode && s->EscapeBuffer;
    KeReleaseSpinLock(&s->Lock, irql);
    if (builder) {
        // Both early returns leave the stack location below untouched. The callers tell them
        // apart: STATUS_MORE_PROCESSING_REQUIRED means the request is already on its way, anything
        // else that the write has failed.
        const NTSTATUS status = s->Protocol->BuildWriteUrb(s, irp, urb, data, left);
        if (!NT_SUCCESS(status) || status == STATUS_MORE_PROCESSING_REQUIRED)
            return status;
    } else if (s->WriteEscaped) {
        ULONG limit = pipe->MaximumTransferSize < VEXA_SERIAL_ESCAPE_BUFFER ? pipe->MaximumTransferSize
                                                                           : VEXA_SERIAL_ESCAPE_BUFFER;
        urb->UrbBulkOrInterruptTransfer.TransferBuffer = s->EscapeBuffer;
        urb->UrbBulkOrInterruptTransfer.TransferBufferLength = encodeEscaped(s, data, left, limit);
    } else {
        // With 64-byte packets, 128 bytes left and the heuristic on, this piece is 127 bytes and
        // the last byte follows alone. The test for more than one byte keeps a piece from
        // shrinking to nothing.
        ULONG length = left < pipe->MaximumTransferSize ? left : pipe->MaximumTransferSize;
        // The transfer then ends with a short packet; the last byte goes in the next URB.
        if ((s->Parameters.EnableWriteHeuristics & 0x1) && length == left && length > 1 &&
            pipe->MaximumPacketSize != 0 && length % pipe->MaximumPacketSize == 0)
            --length;
        urb->UrbBulkOrInterruptTransfer.TransferBuffer = data;
        urb->UrbBulkOrInterruptTransfer.TransferBufferLength = length;
    }
    // The I/O manager clears a lower stack location as the request completes through it, so it has
    // to be filled again for each piece.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    // The three TRUE values bring success, error and cancellation alike to writeUrbComplete, so
    // the driver regains the request however the transfer ends.
    IoSetCompletionRoutine(irp, &writeUrbComplete, s, TRUE, TRUE, TRUE);
    return STATUS_SUCCESS;
}

// Entered with the cancel spin lock held; releases it.
NTSTATUS submitWrite(SerialExtension* s, PIRP irp, KIRQL cancelIrql)
{
    s->WriteLeft = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
    s->WriteNext = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    // The receiver bit says the transfer owns the request. It is set while the cancel lock is
    // held, so writeTimeoutDpc, which takes that lock first, cannot mistake a write being
    // submitted for an idle one. The total bit set earlier is preserved.
    VexaMODEM_SetReferences(irp, VexaMODEM_References(irp) | VEXA_SERIAL_REF_RECEIVER);
    KeReleaseSpinLock(&s->Lock, irql);
    s->TransmitActive = 1;
    IoReleaseCancelSpinLock(cancelIrql);
    const NTSTATUS status = buildWriteUrb(s, irp, s->WriteNext, s->WriteLeft);
    if (status == STATUS_MORE_PROCESSING_REQUIRED) {
        // The protocol sent it itself.
    } else if (NT_SUCCESS(status)) {
        // The returned status can be ignored: the completion routine sees the outcome, possibly
        // before this call returns.
        IoCallDriver(s->UsbExtension->LowerDeviceObject, irp);
    } else {
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = 0;
        // A piece that could not be built ends through the same DPC as a finished transfer, so
        // references and timer are dealt with in one place.
        KeInsertQueueDpc(&s->CompleteWriteDpc, NULL, NULL);
    }
    return STATUS_PENDING;
}

// Accounts a finished piece, then continues or ends the write. Each path returns
// STATUS_MORE_PROCESSING_REQUIRED, because the request is either in flight again or left to
// CompleteWriteDpc. resetTxComplete calls it too, when a pipe reset came in between.
NTSTATUS writeDone(SerialExtension* s, PIRP irp)
{
    PURB urb = writeUrb(s);
    NTSTATUS status = irp->IoStatus.Status;
    ULONG transferred = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    // WriteTimedOut separates the timer's cancellation from the application's. STATUS_TIMEOUT
    // passes NT_SUCCESS, so bytes of the cut-off piece still count, and the later tests must
    // exclude it by name.
    if ((VexaUSB_IrpCancelled(irp) || status == STATUS_CANCELLED) && s->WriteTimedOut) {
        status = STATUS_TIMEOUT;
        // A URB status with 01 in its top two bits, such as 0x40000000, means pending; its length
        // field is then no measure of what was sent.
        if ((static_cast<ULONG>(urb->UrbHeader.Status) >> 30) == 1)
            transferred = 0;
    }
    ULONG sent = transferred;
    if (s->Protocol && s->Protocol->WriteDone) {
        s->Protocol->WriteDone(s, irp, urb);
        sent = static_cast<ULONG>(irp->IoStatus.Information);
    } else if (s->WriteEscaped) {
        sent = escapedSent(s, transferred);
    }
    // A failed piece counts as nothing sent, while the pieces before it stay counted.
    if (!NT_SUCCESS(status))
        sent = 0;
    // Without this limit a larger count would wrap the unsigned WriteLeft and push WriteNext past
    // the buffer.
    if (sent > s->WriteLeft)
        sent = s->WriteLeft;
    s->WriteNext += sent;
    s->Perf.TransmittedCount += sent;
    s->WriteLeft -= sent;
    // A 10000-byte write on a pipe limited to 4096 bytes runs as 4096, 4096 and 1808; WriteLeft
    // goes 5904, 1808, 0 and the last pass falls through to completion.
    if (NT_SUCCESS(status) && status != STATUS_TIMEOUT && s->WriteLeft != 0 && !VexaUSB_IrpCancelled(irp)) {
        const NTSTATUS built = buildWriteUrb(s, irp, s->WriteNext, s->WriteLeft);
        if (built == STATUS_MORE_PROCESSING_REQUIRED)
            return STATUS_MORE_PROCESSING_REQUIRED;
        if (NT_SUCCESS(built)) {
            // The next piece may complete inside this call and change the progress fields, so
            // nothing of the request is touched afterwards.
            IoCallDriver(s->UsbExtension->LowerDeviceObject, irp);
            return STATUS_MORE_PROCESSING_REQUIRED;
        }
        status = built;
    } else if (NT_SUCCESS(status) && status != STATUS_TIMEOUT) {
        status = VexaUSB_IrpCancelled(irp) ? STATUS_CANCELLED : STATUS_SUCCESS;
    }
    irp->IoStatus.Status = status;
    // Taken from the pointer's advance, so it covers all accounted pieces, also when the write
    // ends with an error or a time-out.
    irp->IoStatus.Information = static_cast<ULONG_PTR>(s->WriteNext - static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer));
    KeInsertQueueDpc(&s->CompleteWriteDpc, NULL, NULL);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS NTAPI writeUrbComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    SerialExtension* s = static_cast<SerialExtension*>(context);
    const USBD_STATUS usbd = writeUrb(s)->UrbHeader.Status;
    s->LastWriteUsbStatus = usbd;
    const NTSTATUS status = irp->IoStatus.Status;
    // TxResetRequest forces a reset even after a good transfer. The reset comes before writeDone
    // because that may put the next piece on the same pipe.
    if (s->TxResetRequest || (!NT_SUCCESS(status) && status != STATUS_CANCELLED && isUsbError(usbd))) {
        s->TxResetRequest = 0;
        // STATUS_UNSUCCESSFUL means no reset was begun, so the write is accounted below. After any
        // other result resetTxComplete does it, even when no work item could be allocated;
        // accounting it here as well would count the piece twice.
        if (status != STATUS_DEVICE_DATA_ERROR && status != STATUS_DEVICE_NOT_CONNECTED &&
            VexaMODEM_ResetTxPipe(s, FALSE) != STATUS_UNSUCCESSFUL)
            return STATUS_MORE_PROCESSING_REQUIRED; // the reset's completion accounts the write
    }
    return writeDone(s, irp);
}

VOID NTAPI completeWriteDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    SerialExtension* s = static_cast<SerialExtension*>(context);
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    PIRP irp = s->CurrentWriteIrp;
    if (!irp) {
        IoReleaseCancelSpinLock(cancelIrql);
        return;
    }
    // After a time-out the timer has already fired and writeTimeoutDpc left its reference in
    // place, so it is dropped here to let the request finish.
    if (s->WriteTimedOut) {
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        VexaMODEM_DropReferences(irp, VEXA_SERIAL_REF_TOTAL);
        KeReleaseSpinLock(&s->Lock, irql);
    }
    VexaMODEM_TryToCompleteCurrent(s, NULL, cancelIrql, irp->IoStatus.Status, &s->CurrentWriteIrp, &s->WriteQueue,
                                   NULL, &s->WriteTotalTimer, &VexaMODEM_StartWrite, &VexaMODEM_GetNextWrite,
                                   VEXA_SERIAL_REF_RECEIVER);
}

// Three cases: a transfer with bytes left is cancelled, a request no transfer holds is completed
// from here, and one whose bytes are all accounted just loses the timer's reference, since its
// completion DPC finishes it.
VOID NTAPI writeTimeoutDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    SerialExtension* s = static_cast<SerialExtension*>(context);
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    PIRP irp = s->CurrentWriteIrp;
    if (!irp) {
        IoReleaseCancelSpinLock(cancelIrql);
        return;
    }
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const BOOLEAN sending = (VexaMODEM_References(irp) & VEXA_SERIAL_REF_RECEIVER) != 0;
    KeReleaseSpinLock(&s->Lock, irql);
    if (sending && s->WriteLeft != 0) {
        // The USB stack ends the URB; the write then ends with STATUS_TIMEOUT. The total
        // reference keeps the request until then.
        s->WriteTimedOut = 1;
        IoReleaseCancelSpinLock(cancelIrql);
        IoCancelIrp(irp);
        return;
    }
    if (!sending) {
        VexaMODEM_TryToCompleteCurrent(s, NULL, cancelIrql, irp->IoStatus.Status, &s->CurrentWriteIrp,
                                       &s->WriteQueue, NULL, NULL, &VexaMODEM_StartWrite,
                                       &VexaMODEM_GetNextWrite, VEXA_SERIAL_REF_TOTAL);
        return;
    }
    KeAcquireSpinLock(&s->Lock, &irql);
    VexaMODEM_DropReferences(irp, VEXA_SERIAL_REF_TOTAL);
    KeReleaseSpinLock(&s->Lock, irql);
    IoReleaseCancelSpinLock(cancelIrql);
}

// Ends a pipe reset. One made by a start has no write to account; otherwise the write that met the
// error resumes through writeDone. The request is the driver's own and is reused, so its
// completion stops here.
NTSTATUS NTAPI resetTxComplete(PDEVICE_OBJECT, PIRP, PVOID context)
{
    SerialExtension* s = static_cast<SerialExtension*>(context);
    if (s->TxResetByStart)
        s->TxResetByStart = 0;
    else if (s->CurrentWriteIrp)
        writeDone(s, s->CurrentWriteIrp);
    InterlockedDecrement(&s->TxResetsInProgress);
    // A reset handed to the worker took a device reference, and this count tells it from one sent
    // directly, which took none.
    if (s->TxResetHandOffs > 0) {
        InterlockedDecrement(&s->TxResetHandOffs);
        ObDereferenceObject(s->DeviceObject);
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

VOID NTAPI resetTxWorker(PDEVICE_OBJECT, PVOID context)
{
    SerialExtension* s = static_cast<SerialExtension*>(context);
    PIO_WORKITEM item = s->TxResetWorkItem;
    // The field is cleared before the request is sent, since its completion may allow another
    // reset that stores a new item there. The local pointer still frees the right one.
    s->TxResetWorkItem = NULL;
    IoCallDriver(s->UsbExtension->LowerDeviceObject, s->PrivateIrps[VEXA_SERIAL_TX_RESET_IRP]);
    IoFreeWorkItem(item);
}

NTSTATUS queueWrite(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    irp->IoStatus.Information = 0;
    // An empty write succeeds at once and never enters the queue, so no zero-length piece is built
    // for it.
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length == 0) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
    return VexaMODEM_StartOrQueue(s, irp, &s->WriteQueue, &s->CurrentWriteIrp, &VexaMODEM_StartWrite);
}

NTSTATUS queueFlush(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    irp->IoStatus.Information = 0;
    return VexaMODEM_StartOrQueue(s, irp, &s->WriteQueue, &s->CurrentWriteIrp, &VexaMODEM_FlushStart);
}

} // namespace

NTSTATUS NTAPI VexaMODEM_Write(PDEVICE_OBJECT device, PIRP irp)
{
    return VexaMODEM_CompleteIfError(&queueWrite, device, irp);
}

NTSTATUS NTAPI VexaMODEM_Flush(PDEVICE_OBJECT device, PIRP irp)
{
    return VexaMODEM_CompleteIfError(&queueFlush, device, irp);
}

// Works through the queue until a write is submitted or nothing is left. The result concerns the
// write that was current on entry; a later one that is refused carries its status only in its own
// request.
NTSTATUS VexaMODEM_StartWrite(SerialExtension* s)
{
    NTSTATUS first = STATUS_PENDING;
    BOOLEAN isFirst = TRUE;
    PIRP irp = s->CurrentWriteIrp;
    while (irp) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        if (stack->MajorFunction == IRP_MJ_FLUSH_BUFFERS) {
            // A flush that becomes current is done: what was before it has gone out.
            irp->IoStatus.Status = STATUS_SUCCESS;
        } else {
            const ULONG length = stack->MajorFunction == IRP_MJ_WRITE ? stack->Parameters.Write.Length : 1;
            KIRQL irql;
            KeAcquireSpinLock(&s->Lock, &irql);
            // Copied under the lock so that the multiplier and the constant come from the same
            // setting.
            const SERIAL_TIMEOUTS t = s->Timeouts;
            const BOOLEAN escape = s->TxEscapeMode;
            KeReleaseSpinLock(&s->Lock, irql);
            LONGLONG total = 0;
            // A multiplier of 2 and a constant of 500 give 100 bytes 700 ms, or 7000000 units of
            // 100 ns. The 64-bit cast keeps the product from overflowing; with both at zero no
            // timer is started.
            if (t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0)
                total = (static_cast<LONGLONG>(t.WriteTotalTimeoutMultiplier) * length + t.WriteTotalTimeoutConstant) * 10000;
            VexaMODEM_SetReferences(irp, 0);
            // Allocated at first need and kept until the engine stops. A failed allocation shows
            // up as a missing buffer in the checks below, which end the write as cancelled.
            if (escape && !s->EscapeBuffer) {
                NTSTATUS ignored = STATUS_SUCCESS;
                s->EscapeBuffer = static_cast<PUCHAR>(
                    VexaUSB_AllocateZeroedPool(&ignored, VEXA_SERIAL_ESCAPE_BUFFER, VEXA_USB_TAG_ZEROED));
            }
            KIRQL cancelIrql;
            IoAcquireCancelSpinLock(&cancelIrql);
            NTSTATUS status = STATUS_PENDING;
            if (VexaUSB_IrpCancelled(irp))
                status = STATUS_CANCELLED;
            else if (s->UsbExtension->RejectUrbs)
                status = STATUS_DELETE_PENDING;
            else if (s->UsbExtension->Stopped || (!s->OutPipe && !(s->Protocol && s->Protocol->BuildWriteUrb)) ||
                     (escape && !s->EscapeBuffer))
                status = STATUS_CANCELLED;
            if (status != STATUS_PENDING) {
                IoReleaseCancelSpinLock(cancelIrql);
                irp->IoStatus.Status = status;
                irp->IoStatus.Information = 0;
            } else {
                // Must precede the submission, after which the request may already be complete.
                IoMarkIrpPending(irp);
                if (total != 0) {
                    KeAcquireSpinLock(&s->Lock, &irql);
                    VexaMODEM_SetReferences(irp, VEXA_SERIAL_REF_TOTAL);
                    KeReleaseSpinLock(&s->Lock, irql);
                    LARGE_INTEGER due;
                    // A negative due time is relative to now.
                    due.QuadPart = -total;
                    KeSetTimer(&s->WriteTotalTimer, due, &s->WriteTimeoutDpc);
                }
                // Cleared safely after the timer is set: its DPC needs the cancel lock, which is
                // still held here.
                s->WriteTimedOut = 0;
                submitWrite(s, irp, cancelIrql);
            }
            if (isFirst)
                first = status;
            if (status == STATUS_PENDING)
                break;
        }
        PIRP next = NULL;
        // Completes the flush or refused write with the status stored in it and fetches its
        // successor.
        VexaMODEM_GetNextWrite(s, &s->CurrentWriteIrp, &s->WriteQueue, &next, TRUE);
        irp = next;
        isFirst = FALSE;
    }
    return first;
}

VOID VexaMODEM_GetNextWrite(SerialExtension* s, PIRP* current, PLIST_ENTRY queue, PIRP* next, BOOLEAN completeCurrent)
{
    PIRP old = *current;
    if (old) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(old);
        if (stack->MajorFunction == IRP_MJ_WRITE) {
            KIRQL irql;
            IoAcquireCancelSpinLock(&irql);
            // Taken off before VexaMODEM_GetNextRequest, which may complete the old request and
            // make its stack location unreadable.
            s->WriteLength -= stack->Parameters.Write.Length;
            IoReleaseCancelSpinLock(irql);
        }
    }
    VexaMODEM_GetNextRequest(s, current, queue, next, completeCurrent);
    // Flushes that come up next are completed on the spot, so the caller gets either a request to
    // send or NULL.
    while (*next && IoGetCurrentIrpStackLocation(*next)->MajorFunction == IRP_MJ_FLUSH_BUFFERS) {
        (*next)->IoStatus.Status = STATUS_SUCCESS;
        VexaMODEM_GetNextRequest(s, current, queue, next, TRUE);
    }
    if (*next)
        return;
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    // Checked again under both locks, because a write may have arrived since the queue ran dry.
    // TransmitActive limits the event to a run in which something was submitted, and clearing it
    // prevents a repeat.
    const BOOLEAN empty = (s->WaitMask & SERIAL_EV_TXEMPTY) && s->TransmitActive && !s->CurrentWriteIrp &&
                          IsListEmpty(&s->WriteQueue);
    s->TransmitActive = 0;
    if (empty)
        ++s->TxEmptyReports;
    KeReleaseSpinLock(&s->Lock, irql);
    IoReleaseCancelSpinLock(cancelIrql);
    // Signalled only after both spin locks are released.
    if (empty)
        VexaMODEM_SignalEvents(s, SERIAL_EV_TXEMPTY);
}

NTSTATUS VexaMODEM_FlushStart(SerialExtension* s)
{
    s->CurrentWriteIrp->IoStatus.Status = STATUS_SUCCESS;
    PIRP next = NULL;
    VexaMODEM_GetNextWrite(s, &s->CurrentWriteIrp, &s->WriteQueue, &next, TRUE);
    if (next)
        VexaMODEM_StartWrite(s);
    return STATUS_SUCCESS;
}

NTSTATUS VexaMODEM_ResetTxPipe(SerialExtension* s, BOOLEAN byStart)
{
    const PUSBD_PIPE_INFORMATION pipe = s->OutPipe;
    if (!pipe)
        return STATUS_UNSUCCESSFUL; // a stop took it
    // There is one reset request and one reset URB, so a second caller is turned away and has to
    // account its write itself.
    if (InterlockedIncrement(&s->TxResetsInProgress) > 1) {
        InterlockedDecrement(&s->TxResetsInProgress);
        return STATUS_UNSUCCESSFUL;
    }
    PURB urb = reinterpret_cast<PURB>(s->UrbBuffers[VEXA_SERIAL_TX_RESET_URB]);
    RtlZeroMemory(urb, sizeof(struct _URB_PIPE_REQUEST));
    urb->UrbHeader.Length = static_cast<USHORT>(s->SystemVersionIndex == 1 ? 32 : sizeof(struct _URB_PIPE_REQUEST));
    urb->UrbHeader.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
    urb->UrbPipeRequest.PipeHandle = pipe->PipeHandle;
    PIRP irp = s->PrivateIrps[VEXA_SERIAL_TX_RESET_IRP];
    IoReuseIrp(irp, STATUS_SUCCESS);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, &resetTxComplete, s, TRUE, TRUE, TRUE);
    s->TxResetByStart = byStart;
    // Below DISPATCH_LEVEL the reset is sent directly; a transfer's completion may run at
    // DISPATCH_LEVEL, and then a work item sends it.
    if (KeGetCurrentIrql() < DISPATCH_LEVEL)
        return IoCallDriver(s->UsbExtension->LowerDeviceObject, irp);
    PIO_WORKITEM item = IoAllocateWorkItem(s->DeviceObject);
    if (!item) {
        irp->IoStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
        // Running the completion by hand accounts the waiting write and reopens the way for later
        // resets.
        resetTxComplete(NULL, irp, s);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Reference, count and item pointer must be in place before the item is queued, because the
    // worker and the reset's completion may run immediately and use all three.
    ObReferenceObject(s->DeviceObject);
    InterlockedIncrement(&s->TxResetHandOffs);
    s->TxResetWorkItem = item;
    IoQueueWorkItem(item, &resetTxWorker, CriticalWorkQueue, s);
    return STATUS_PENDING;
}

VOID VexaMODEM_InitializeWriteEngine(SerialExtension* s)
{
    KeInitializeTimer(&s->WriteTotalTimer);
    KeInitializeDpc(&s->CompleteWriteDpc, &completeWriteDpc, s);
    KeInitializeDpc(&s->WriteTimeoutDpc, &writeTimeoutDpc, s);
}

VOID VexaMODEM_StopWriteEngine(SerialExtension* s)
{
    // The timer goes first, so that it cannot queue its DPC again after the removal below.
    KeCancelTimer(&s->WriteTotalTimer);
    KeRemoveQueueDpc(&s->CompleteWriteDpc);
    KeRemoveQueueDpc(&s->WriteTimeoutDpc);
    if (s->EscapeBuffer) {
        RtlZeroMemory(s->EscapeBuffer, VEXA_SERIAL_ESCAPE_BUFFER);
        ExFreePool(s->EscapeBuffer);
        // A cleared pointer prevents a second free and lets VexaMODEM_StartWrite allocate a new
        // buffer.
        s->EscapeBuffer = NULL;
    }
}
