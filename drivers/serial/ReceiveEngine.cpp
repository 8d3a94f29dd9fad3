// The bulk receive engine: keeps the data pipe's IN side read while the port is open and the
// receive ring has room, and hands each transfer to the AT reply filter and the ring writer.
// One request is re-used for ever, reading straight into the ring, or a bulk stream keeps
// several reads in flight.
#include "serial/Protocol.h"
#include "serial/RequestQueues.h"
#include "usblib/ConfigurationTree.h"
#include "usblib/BulkStream.h"
#include "usblib/Memory.h"
#include "usblib/UsbRequests.h"

namespace {

const ULONG kRxUrbLength = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER); // 128
const ULONG kStreamReads = VEXA_BULK_STREAM_READ_SIZE;

BOOLEAN lowIs(USBD_STATUS status, ULONG low)
{
    return (static_cast<ULONG>(status) & 0x0FFFFFFFu) == low;
}
BOOLEAN isStall(USBD_STATUS status)
{
    return status == USBD_STATUS_STALL_PID || lowIs(status, 4);
}
BOOLEAN isDeviceGone(USBD_STATUS status)
{
    return status == USBD_STATUS_DEV_NOT_RESPONDING || status == USBD_STATUS_DEVICE_GONE || lowIs(status, 5) ||
           lowIs(status, 0x7000);
}

PURB rxUrb(SerialExtension* s)
{
    return reinterpret_cast<PURB>(s->UrbBuffers[VEXA_SERIAL_RX_URB]);
}
PIRP rxIrp(SerialExtension* s)
{
    return s->PrivateIrps[VEXA_SERIAL_RX_IRP];
}

VOID setFlag(UCHAR* flag, UCHAR value)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    *flag = value;
    IoReleaseCancelSpinLock(irql);
}

// A read is claimed, and ends, under the cancel spin lock together with the read-done event: a
// stop that finds the receiver reading waits for the read the claimer is about to send, and the
// end of one read never signals a read claimed after it.
VOID claimLocked(SerialExtension* s)
{
    s->RxReading = 1;
    KeClearEvent(&s->RxReadDone);
}
VOID endLocked(SerialExtension* s)
{
    s->RxReading = 0;
    KeSetEvent(&s->RxReadDone, IO_NO_INCREMENT, FALSE);
}

VOID readEnded(SerialExtension* s)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    endLocked(s);
    IoReleaseCancelSpinLock(irql);
}

NTSTATUS NTAPI readComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);
NTSTATUS NTAPI resetComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);

VOID prepareIrp(SerialExtension* s, PURB urb, PIO_COMPLETION_ROUTINE routine)
{
    PIRP irp = rxIrp(s);
    IoReuseIrp(irp, STATUS_SUCCESS);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, routine, s, TRUE, TRUE, TRUE);
}

// Sends the prepared read, unless reads must end.
VOID sendRead(SerialExtension* s)
{
    prepareIrp(s, rxUrb(s), &readComplete);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    if (s->RxCancel) {
        endLocked(s);
        IoReleaseCancelSpinLock(irql);
        return;
    }
    s->RxInFlight = 1;
    IoReleaseCancelSpinLock(irql);
    IoCallDriver(s->UsbExtension->LowerDeviceObject, rxIrp(s));
}

// The stop waits for the read loop before it takes the pipe: the loop finds it there.
VOID sendReset(SerialExtension* s)
{
    const PUSBD_PIPE_INFORMATION pipe = s->InPipe;
    PURB urb = reinterpret_cast<PURB>(s->UrbBuffers[VEXA_SERIAL_RX_RESET_URB]);
    RtlZeroMemory(urb, sizeof(struct _URB_PIPE_REQUEST));
    urb->UrbHeader.Length = static_cast<USHORT>(s->SystemVersionIndex == 1 ? 32 : sizeof(struct _URB_PIPE_REQUEST));
    urb->UrbHeader.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
    urb->UrbPipeRequest.PipeHandle = pipe->PipeHandle;
    prepareIrp(s, urb, &resetComplete);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    s->RxInFlight = 1;
    IoReleaseCancelSpinLock(irql);
    IoCallDriver(s->UsbExtension->LowerDeviceObject, rxIrp(s));
}

VOID NTAPI resetWorker(PDEVICE_OBJECT, PVOID context)
{
    sendReset(static_cast<SerialExtension*>(context));
}

// A pipe reset goes ahead of the next read; at DISPATCH_LEVEL it is sent from a work item.
NTSTATUS resetBeforeRead(SerialExtension* s)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    if (s->RxResetting) {
        IoReleaseCancelSpinLock(irql);
        return STATUS_CANCELLED;
    }
    s->RxResetting = 1;
    IoReleaseCancelSpinLock(irql);
    if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
        sendReset(s);
        return STATUS_SUCCESS;
    }
    IoQueueWorkItem(s->RxResetWorkItem, &resetWorker, DelayedWorkQueue, s);
    return STATUS_PENDING;
}

// Builds and sends one read on the IN pipe of a claimed receiver: straight into the ring for
// whole packets, or one packet into the packet buffer when less than a packet of contiguous room
// is left.
NTSTATUS submitRead(SerialExtension* s, PUSBD_PIPE_INFORMATION pipe)
{
    const ULONG packet = pipe->MaximumPacketSize;
    PURB urb = rxUrb(s);
    RtlZeroMemory(urb, kRxUrbLength);
    urb->UrbHeader.Length = static_cast<USHORT>(kRxUrbLength);
    urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    urb->UrbBulkOrInterruptTransfer.PipeHandle = pipe->PipeHandle;
    urb->UrbBulkOrInterruptTransfer.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    PUCHAR buffer = s->PacketBuffer;
    ULONG packets = 1;
    const BOOLEAN byProtocol =
        s->Protocol && s->Protocol->PrepareReceiveTransfer && s->Protocol->PrepareReceiveTransfer(s, urb);
    if (byProtocol) {
        buffer = static_cast<PUCHAR>(urb->UrbBulkOrInterruptTransfer.TransferBuffer);
        packets = packet ? (urb->UrbBulkOrInterruptTransfer.TransferBufferLength + packet - 1) / packet : 1;
    } else if (pipe->PipeType != UsbdPipeTypeInterrupt && s->EscapeChar == 0) {
        // With an escape character the ring writer inserts bytes and cannot work in place.
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        const SerialRing* r = s->Ring;
        ULONG room = r->Put < r->Get ? static_cast<ULONG>(r->Get - r->Put - 1) : static_cast<ULONG>(r->End - r->Put);
        if (r->Put >= r->Get && r->Get == r->Start)
            --room; // the ring never fills its last byte
        if (room > pipe->MaximumTransferSize)
            room = pipe->MaximumTransferSize;
        if (room >= packet) {
            buffer = r->Put;
            packets = room / packet;
            if (s->SystemVersionIndex == 1)
                packets = 1;
        }
        KeReleaseSpinLock(&s->Lock, irql);
    }
    s->RxPacketsRequested = packets;
    s->RxParity = static_cast<UCHAR>((s->RxParity + packets) & 1);
    if (!byProtocol) {
        urb->UrbBulkOrInterruptTransfer.TransferBuffer = buffer;
        urb->UrbBulkOrInterruptTransfer.TransferBufferLength = packets * packet;
    }

    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    const BOOLEAN reset = s->RxResetRequest;
    s->RxResetRequest = 0;
    IoReleaseCancelSpinLock(irql);
    if (reset)
        return resetBeforeRead(s) == STATUS_CANCELLED ? STATUS_CANCELLED : STATUS_SUCCESS;
    sendRead(s);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI resetComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    SerialExtension* s = static_cast<SerialExtension*>(context);
    const NTSTATUS status = irp->IoStatus.Status;
    const USBD_STATUS usbd = reinterpret_cast<PURB>(s->UrbBuffers[VEXA_SERIAL_RX_RESET_URB])->UrbHeader.Status;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    s->RxInFlight = 0;
    s->RxResetting = 0;
    IoReleaseCancelSpinLock(irql);
    if (NT_SUCCESS(status) || status == STATUS_CANCELLED) {
        sendRead(s); // ends at once when reads must end
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    if (!isDeviceGone(usbd))
        setFlag(&s->RxResetRequest, 1);
    readEnded(s);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

ULONG freeRingSpace(SerialExtension* s)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const ULONG room = static_cast<ULONG>(s->Ring->End - s->Ring->Start) - VexaMODEM_RingCount(s);
    KeReleaseSpinLock(&s->Lock, irql);
    return room;
}

NTSTATUS NTAPI readComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    SerialExtension* s = static_cast<SerialExtension*>(context);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    s->RxInFlight = 0;
    IoReleaseCancelSpinLock(irql);
    s->RxDataSeen = 1;
    PURB urb = rxUrb(s);
    const USBD_STATUS usbd = urb->UrbHeader.Status;
    NTSTATUS status = irp->IoStatus.Status;
    if (!NT_SUCCESS(status) && status != STATUS_CANCELLED &&
        (usbd == USBD_STATUS_DATA_UNDERRUN || lowIs(usbd, 9)))
        status = STATUS_SUCCESS;
    const PUSBD_PIPE_INFORMATION pipe = s->InPipe;
    if (!pipe) {
        readEnded(s);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }

    NTSTATUS result = status;
    ULONG room = 0;
    if (NT_SUCCESS(status)) {
        PUCHAR data = static_cast<PUCHAR>(urb->UrbBulkOrInterruptTransfer.TransferBuffer);
        ULONG length = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
        const ULONG packet = pipe->MaximumPacketSize;
        if (s->Protocol && s->Protocol->ExtractReceivedData) {
            PUCHAR extracted = data;
            ULONG extractedLength = length;
            ULONG consumedBytes = 0;
            result = s->Protocol->ExtractReceivedData(s, data, length, &extracted, &extractedLength, &consumedBytes);
            data = extracted;
            length = extractedLength;
        } else if (pipe->PipeType == UsbdPipeTypeInterrupt) {
            if (length != 0) {
                s->InterruptStatusByte = data[0];
                ++data;
                --length;
            }
        } else if (packet != 0) {
            ULONG received = (length + packet - 1) / packet;
            if (received < s->RxPacketsRequested && length % packet == 0)
                ++received;
            if (received < s->RxPacketsRequested && ((s->RxPacketsRequested - received) & 1) &&
                s->SystemVersionIndex == 1)
                setFlag(&s->RxResetRequest, 1); // the data toggles no longer agree
        }
        UCHAR consumed = 0;
        if (NT_SUCCESS(result) && length != 0) {
            // The sender changes the command's fields under the same lock.
            KIRQL lockIrql;
            KeAcquireSpinLock(&s->Lock, &lockIrql);
            if (s->AtCommand.Active)
                result = VexaMODEM_ReceiveFilter(s, data, length, &consumed);
            KeReleaseSpinLock(&s->Lock, lockIrql);
        }
        if (consumed || !NT_SUCCESS(result))
            room = freeRingSpace(s);
        else
            room = VexaMODEM_ReceiveData(s, data, length);
    } else {
        room = freeRingSpace(s);
    }

    const BOOLEAN stall = isStall(usbd);
    const BOOLEAN goOn = (NT_SUCCESS(result) || stall) && room > 2 * static_cast<ULONG>(pipe->MaximumPacketSize);
    s->LastBulkInStatus = usbd;
    if (stall)
        setFlag(&s->RxResetRequest, 1);
    if (status == STATUS_CANCELLED) {
        readEnded(s);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    const BOOLEAN rejecting = s->UsbExtension->RejectUrbs != 0;
    if ((NT_SUCCESS(status) || stall) && goOn && !rejecting) {
        submitRead(s, pipe);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    if (!rejecting && isDeviceGone(usbd) && s->Parameters.EnableCR3027 != 0) {
        KeAcquireSpinLock(&s->Lock, &irql);
        s->Parameters.EnableSurpriseRemovalHeuristics |= 0x8;
        KeReleaseSpinLock(&s->Lock, irql);
    }
    readEnded(s); // idle until the read engine kicks it
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Stream reads are handed over one at a time, in the order the stream processes them; none is
// dropped because another is being delivered.
VOID streamData(PDEVICE_OBJECT device, PUCHAR data, ULONG length)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    s->RxDataSeen = 1;
    if (!s->RxStarted || length == 0)
        return;
    KIRQL irql;
    KeAcquireSpinLock(&s->RxDeliveryLock, &irql);
    VexaMODEM_ReceiveData(s, data, length);
    KeReleaseSpinLock(&s->RxDeliveryLock, irql);
}

// Starts the claimed receiver reading: one read, or a bulk stream.
NTSTATUS startReading(SerialExtension* s)
{
    const PUSBD_PIPE_INFORMATION pipe = s->InPipe;
    if (!pipe)
        return STATUS_NO_SUCH_DEVICE;
    if (!s->RxResetWorkItem) {
        s->RxResetWorkItem = IoAllocateWorkItem(s->DeviceObject);
        if (!s->RxResetWorkItem)
            return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (s->Parameters.EnableRxBulkStream != 0) {
        BulkStream* stream = NULL;
        const NTSTATUS status = VexaUSB_CreateBulkStream(s->DeviceObject, &streamData, pipe, kStreamReads,
                                                         static_cast<USHORT>(s->Parameters.nRxBulkStreamObjects), &stream);
        if (!NT_SUCCESS(status))
            return status;
        // The stop destroys the stream once this start has let go of the receiver.
        s->RxStream = stream;
        KeSetEvent(&s->RxReadDone, IO_NO_INCREMENT, FALSE);
        return STATUS_SUCCESS;
    }
    return submitRead(s, pipe);
}

} // namespace

NTSTATUS VexaMODEM_PrepareDataInterface(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (!s->InPipe || !s->OutPipe) {
        const NTSTATUS found =
            s->Protocol && s->Protocol->FindPipes ? s->Protocol->FindPipes(device) : VexaMODEM_FindDataPipes(device);
        if (!NT_SUCCESS(found) || !s->InPipe || !s->OutPipe) {
            s->PacketBuffer = NULL;
            return NT_SUCCESS(found) ? STATUS_NO_SUCH_DEVICE : found;
        }
    }
    const PUSBD_PIPE_INFORMATION in = s->InPipe;
    if (!in)
        return STATUS_NO_SUCH_DEVICE;
    if (!s->PacketBuffer) {
        NTSTATUS status = STATUS_SUCCESS;
        const PUCHAR buffer =
            static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, in->MaximumPacketSize, VEXA_USB_TAG_ZEROED));
        if (!buffer)
            return status;
        s->PacketBuffer = buffer;
    }
    if (s->UsbExtension->InWakeHook)
        setFlag(&s->RxResetRequest, 0);
    return STATUS_SUCCESS;
}

NTSTATUS VexaMODEM_StartReceive(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Started and claimed in one step with the test of the pipe and the buffer: a stop under way
    // (an open racing a surprise removal) or over refuses the start, a later one waits for it.
    const BOOLEAN present = s->InPipe && s->PacketBuffer;
    const BOOLEAN started = s->RxStarted;
    const BOOLEAN claimed = present && !started && !s->RxStopping && !s->RxReading;
    if (claimed) {
        s->RxStarted = 1;
        claimLocked(s);
    }
    IoReleaseCancelSpinLock(irql);
    if (!claimed)
        return present && started ? STATUS_SUCCESS : STATUS_NO_SUCH_DEVICE;
    const NTSTATUS status = startReading(s);
    if (!NT_SUCCESS(status)) {
        IoAcquireCancelSpinLock(&irql);
        s->RxStarted = 0;
        endLocked(s);
        IoReleaseCancelSpinLock(irql);
    }
    return status;
}

NTSTATUS VexaMODEM_ReceiveSpaceAvailable(PDEVICE_OBJECT device, ULONG ringCount)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    const PUSBD_PIPE_INFORMATION in = s ? s->InPipe.get() : NULL;
    if (!in || s->UsbExtension->RejectUrbs)
        return STATUS_UNSUCCESSFUL;
    const ULONG reserve = 2u * in->MaximumPacketSize;
    const ULONG size = s->Parameters.ReceiveQueueSize;
    return size > reserve && ringCount < size - reserve ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// The kicker has claimed the started receiver (VexaMODEM_KickIfIdle).
NTSTATUS VexaMODEM_KickReceive(PDEVICE_OBJECT device)
{
    return startReading(VexaMODEM_Extension(device));
}

VOID VexaMODEM_KickIfIdle(SerialExtension* s)
{
    // The bulk engine needs its pipe and buffer; a protocol with a receiver of its own needs
    // neither, nor the read-done event, which only the bulk engine's reads set again.
    const BOOLEAN ownReceiver = s->Protocol && s->Protocol->KickReceive && s->Protocol->KickReceive != &VexaMODEM_KickReceive;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    const BOOLEAN idle = s->RxStarted && !s->RxReading && !s->RxStopping && !s->RxCancel &&
                         (ownReceiver || (s->InPipe && s->PacketBuffer));
    if (idle && ownReceiver)
        s->RxReading = 1; // claimed here, so that one kick wins
    else if (idle)
        claimLocked(s);
    IoReleaseCancelSpinLock(irql);
    if (!idle)
        return;
    KeAcquireSpinLock(&s->Lock, &irql);
    const ULONG count = VexaMODEM_RingCount(s);
    KeReleaseSpinLock(&s->Lock, irql);
    if (!NT_SUCCESS(VexaMODEM_ProtocolSpaceCheck(s, count)) || !NT_SUCCESS(VexaMODEM_ProtocolKick(s)))
        readEnded(s);
}

NTSTATUS VexaMODEM_ProtocolSpaceCheck(SerialExtension* s, ULONG ringCount)
{
    if (!s->Protocol)
        return VexaMODEM_ReceiveSpaceAvailable(s->DeviceObject, ringCount);
    return s->Protocol->ReceiveSpaceCheck ? s->Protocol->ReceiveSpaceCheck(s->DeviceObject, ringCount)
                                          : STATUS_NOT_SUPPORTED;
}

NTSTATUS VexaMODEM_ProtocolPrepare(SerialExtension* s)
{
    return s->Protocol && s->Protocol->PrepareDataInterface ? s->Protocol->PrepareDataInterface(s->DeviceObject)
                                                            : VexaMODEM_PrepareDataInterface(s->DeviceObject);
}

NTSTATUS VexaMODEM_ProtocolStartReceive(SerialExtension* s)
{
    return s->Protocol && s->Protocol->StartReceive ? s->Protocol->StartReceive(s->DeviceObject)
                                                    : VexaMODEM_StartReceive(s->DeviceObject);
}

NTSTATUS VexaMODEM_ProtocolStopReceive(SerialExtension* s)
{
    VexaMODEM_EnterRxStop(s);
    const NTSTATUS status = s->Protocol && s->Protocol->StopReceive ? s->Protocol->StopReceive(s->DeviceObject)
                                                                    : VexaMODEM_KillRxIrp(s->DeviceObject);
    VexaMODEM_LeaveRxStop(s);
    return status;
}

VOID VexaMODEM_EnterRxStop(SerialExtension* s)
{
    VexaUSB_WaitForObject(&s->RxStopGate, NULL, NULL, "VexaMODEM_EnterRxStop");
}

VOID VexaMODEM_LeaveRxStop(SerialExtension* s)
{
    KeSetEvent(&s->RxStopGate, IO_NO_INCREMENT, FALSE);
}

NTSTATUS VexaMODEM_ProtocolKick(SerialExtension* s)
{
    if (!s->Protocol || !s->Protocol->KickReceive)
        return VexaMODEM_KickReceive(s->DeviceObject);
    return s->Protocol->KickReceive(s->DeviceObject);
}

NTSTATUS VexaMODEM_FindDataPipes(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!s || !x->MatchedOps || !x->MatchedOps->GetInterfaceInfo)
        return STATUS_NO_SUCH_DEVICE;
    GenericPipes pipes;
    RtlZeroMemory(&pipes, sizeof(pipes));
    const NTSTATUS status = x->MatchedOps->GetInterfaceInfo(device, &pipes);
    if (!NT_SUCCESS(status) || !pipes.Information || !pipes.InPipe || !pipes.OutPipe)
        return STATUS_NO_SUCH_DEVICE;
    s->DataInterface = pipes.Information->InterfaceNumber;
    s->InPipe = pipes.InPipe;
    s->OutPipe = pipes.OutPipe;
    return STATUS_SUCCESS;
}

// Called inside the receive stop gate: a second stop finds nothing left to stop or free. While
// it runs no read is claimed (the stopping flag), and it takes the pipes, the packet buffer and
// the reset work item in the step that clears that flag: a start or kick after it finds no pipe.
NTSTATUS VexaMODEM_KillRxIrp(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    const BOOLEAN active = s->RxStarted && s->RxReading;
    s->RxStarted = active;
    s->RxStopping = 1;
    IoReleaseCancelSpinLock(irql);
    if (active) {
        // A read in flight is cancelled; a start or kick that claimed the receiver is waited for
        // too, a stream's start until it has given the stream.
        IoAcquireCancelSpinLock(&irql);
        s->RxCancel = 1;
        const BOOLEAN inFlight = s->RxInFlight;
        IoReleaseCancelSpinLock(irql);
        if (inFlight)
            IoCancelIrp(rxIrp(s));
        VexaUSB_WaitForObject(&s->RxReadDone, NULL, NULL, "VexaMODEM_KillRxIrp");
        if (BulkStream* stream = s->RxStream) {
            VexaUSB_DestroyBulkStream(s->DeviceObject, stream);
            s->RxStream = NULL;
            setFlag(&s->RxReading, 0);
        }
    }
    IoAcquireCancelSpinLock(&irql);
    s->RxCancel = 0;
    s->RxStarted = 0;
    s->RxStopping = 0;
    const PUSBD_PIPE_INFORMATION in = s->InPipe.take();
    const PUCHAR buffer = s->PacketBuffer.take();
    auto* item = static_cast<PIO_WORKITEM>(InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&s->RxResetWorkItem), NULL));
    s->OutPipe.take();
    IoReleaseCancelSpinLock(irql);
    if (buffer) {
        RtlZeroMemory(buffer, in ? in->MaximumPacketSize : 0);
        ExFreePool(buffer);
    }
    if (item)
        IoFreeWorkItem(item);
    return STATUS_SUCCESS;
}
