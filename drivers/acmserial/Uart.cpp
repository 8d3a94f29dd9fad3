// The emulated UART's data path: the byte rings, the bulk-in reader that fills the receive ring,
// the transmit holding register with its CTS flow control, and the interrupt and transmit
// threads that exist while the port is open.
#include "AcmPort.h"

namespace {

LARGE_INTEGER relativeMs(LONGLONG ms)
{
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10000;
    return t;
}

void raise(AcmUartState* uart, UCHAR sources)
{
    uart->PendingSources = static_cast<UCHAR>(uart->PendingSources | sources);
    KeSetEvent(&uart->UartEvent, IO_NO_INCREMENT, FALSE);
}

void freeReadRequest(AcmUartState* uart)
{
    if (uart->BulkInIrp)
        IoFreeIrp(uart->BulkInIrp);
    if (uart->BulkInUrb)
        ExFreePoolWithTag(uart->BulkInUrb, ACM_POOL_TAG);
    uart->BulkInIrp = NULL;
    uart->BulkInUrb = NULL;
    AcmSetMark(&uart->ReadPosted, 0);
}

NTSTATUS readDone(PDEVICE_OBJECT, PIRP irp, PVOID context);

NTSTATUS postRead(AcmPortExtension* port, ULONG length)
{
    AcmUartState* uart = port->Uart;
    RtlZeroMemory(uart->BulkInBuffer, ACM_BULK_IN_SIZE);
    PURB urb = uart->BulkInUrb;
    RtlZeroMemory(urb, sizeof(URB));
    urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    urb->UrbHeader.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
    auto& t = urb->UrbBulkOrInterruptTransfer;
    t.PipeHandle = uart->BulkInPipe.PipeHandle;
    t.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    t.TransferBuffer = uart->BulkInBuffer;
    t.TransferBufferLength = length;
    IoReuseIrp(uart->BulkInIrp, STATUS_SUCCESS);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(uart->BulkInIrp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(uart->BulkInIrp, &readDone, port, TRUE, TRUE, TRUE);
    AcmSetMark(&uart->ReadPosted, 1);
    AcmSetMark(&uart->ReadInFlight, 1);
    IoCallDriver(port->Lower, uart->BulkInIrp);
    return STATUS_SUCCESS;
}

// The length for the next read; 0 while the phone is below D0 (the power-up restarts the reader),
// the ring lacks a packet of room or receive flow control holds RTS off. The last two mark the
// reader throttled under the same hold of the device lock, so that whoever next frees room or
// lifts the hold sees the mark and restarts it. A reader that stops here is no longer in flight.
ULONG nextLengthOrThrottle(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    ULONG length = 0;
    if (AcmDevicePower(port) == PowerDeviceD0) {
        length = (port->ReceiveHoldReasons & ACM_RX_RTS) ? 0 : AcmReadLength(uart);
        if (length == 0)
            AcmSetMark(&uart->ReceiveThrottled, 1);
    }
    if (length == 0) {
        AcmSetMark(&uart->ReadPosted, 0);
        AcmSetMark(&uart->ReadInFlight, 0);
    }
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    return length;
}

// CTS of this UART reports room in the transmit ring.
void setCts(AcmUartState* uart, bool on)
{
    uart->Msr = static_cast<UCHAR>(on ? (uart->Msr | 0x11) : ((uart->Msr & ~0x10) | 0x01));
    raise(uart, ACM_SOURCE_MODEM_STATUS);
}

// The phone has left the bus (device lock held): the bytes in the transmit ring and the chunk
// that failed or is on its way never go out. The ring is emptied, CTS reports its room again,
// and the interrupt service is asked to look at the write in progress, which then ends.
void phoneGone(AcmPortExtension* port, ULONG chunk)
{
    AcmUartState* uart = port->Uart;
    if (AcmMark(&uart->PhoneGone))
        return;
    AcmSetMark(&uart->PhoneGone, 1);
    uart->LostAtGone = uart->TransmitRing.Count + chunk;
    AcmRingClear(&uart->TransmitRing);
    if (!(uart->Msr & 0x10))
        setCts(uart, true);
    raise(uart, ACM_SOURCE_TRANSMIT_EMPTY);
}

// The reader stays in flight until this routine has finished with its request: only then may a
// restart reuse it, or the stop free it.
NTSTATUS readDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* port = static_cast<AcmPortExtension*>(context);
    AcmUartState* uart = port->Uart;
    const USBD_STATUS usbd = uart->BulkInUrb->UrbHeader.Status;
    KIRQL irql;
    if (AcmPhoneLeft(irp->IoStatus.Status, usbd)) {
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        phoneGone(port, uart->ChunkInFlight);
        KeReleaseSpinLock(&uart->DeviceLock, irql);
    } else if (USBD_SUCCESS(usbd)) {
        AcmSetMark(&uart->PhoneGone, 0);
    }
    if (!USBD_SUCCESS(usbd) || AcmMark(&uart->UsbIoStopped)) {
        freeReadRequest(uart);
        // The restart timer is armed while the read still counts as in flight, so that a stop
        // waiting for the read cancels the timer after it.
        if ((usbd == USBD_STATUS_CANCELED || usbd == USBD_STATUS_DEVICE_GONE) && !AcmMark(&uart->UsbIoStopped) &&
            AcmDevicePower(port) == PowerDeviceD0) {
            AcmSetMark(&uart->RestartWanted, 1);
            LARGE_INTEGER due = relativeMs(3);
            KeSetTimer(&uart->RestartTimer, due, &uart->RestartDpc);
        }
        AcmSetMark(&uart->ReadInFlight, 0);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    const ULONG received = uart->BulkInUrb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    AcmRingPut(&uart->ReceiveRing, uart->BulkInBuffer, received);
    uart->Lsr |= 0x01;
    raise(uart, ACM_SOURCE_RECEIVE_DATA);
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    const ULONG length = nextLengthOrThrottle(port);
    if (length) // else the request is kept for the restart
        postRead(port, length);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void restartDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* port = static_cast<AcmPortExtension*>(context);
    AcmUartState* uart = port->Uart;
    if (AcmMark(&uart->RestartWanted))
        AcmStartReceive(port);
    else if (AcmMark(&uart->ReadPosted) && uart->BulkInPipe.PipeHandle)
        AcmAbortPipe(port, uart->BulkInPipe);
}

void transmitDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    KeSetEvent(&static_cast<AcmUartState*>(context)->TransmitWork, IO_NO_INCREMENT, FALSE);
}

// Runs the interrupt service each time the UART event is signalled.
void interruptThread(PVOID context)
{
    auto* port = static_cast<AcmPortExtension*>(context);
    AcmUartState* uart = port->Uart;
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    KeSetEvent(&uart->InterruptStarted, IO_NO_INCREMENT, FALSE);
    PVOID objects[2] = {&uart->UartEvent, &uart->InterruptExit};
    for (;;) {
        HX_WAIT_LABEL("AcmInterruptThread");
        const NTSTATUS s =
            KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, NULL, NULL);
        if (s != STATUS_WAIT_0)
            break;
        AcmServiceInterrupt(port);
    }
    KeSetEvent(&uart->InterruptExited, IO_NO_INCREMENT, FALSE);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void transmitThread(PVOID context)
{
    auto* port = static_cast<AcmPortExtension*>(context);
    AcmUartState* uart = port->Uart;
    auto* chunk = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, ACM_TRANSMIT_CHUNK, ACM_POOL_TAG));
    if (!chunk) { // open stops the interrupt thread and fails
        uart->TransmitStartStatus = STATUS_INSUFFICIENT_RESOURCES;
        KeSetEvent(&uart->TransmitExited, IO_NO_INCREMENT, FALSE);
        KeSetEvent(&uart->TransmitStarted, IO_NO_INCREMENT, FALSE);
        PsTerminateSystemThread(STATUS_INSUFFICIENT_RESOURCES);
    }
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    uart->TransmitStartStatus = STATUS_SUCCESS;
    KeSetEvent(&uart->TransmitStarted, IO_NO_INCREMENT, FALSE);
    PVOID objects[2] = {&uart->TransmitWork, &uart->TransmitExit};
    const ULONG threshold = uart->TransmitRing.Size * 20 / 100;
    for (;;) {
        HX_WAIT_LABEL("AcmTransmitThread");
        const NTSTATUS s =
            KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, NULL, NULL);
        KeCancelTimer(&uart->TransmitTimer);
        if (s != STATUS_WAIT_0)
            break;
        if (AcmMark(&uart->UsbIoStopped))
            continue;
        if (AcmMark(&port->PurgeInProgress)) {
            LARGE_INTEGER due = relativeMs(3);
            KeSetTimer(&uart->TransmitTimer, due, &uart->TransmitDpc);
            continue;
        }
        KIRQL irql;
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        const ULONG taken = AcmRingGet(&uart->TransmitRing, chunk, ACM_TRANSMIT_CHUNK);
        const ULONG remaining = uart->TransmitRing.Count;
        uart->ChunkInFlight = taken;
        if (remaining < threshold) {
            if (taken && !(uart->Msr & 0x10))
                setCts(uart, true);
            // A write the ring could not take is offered again now that there is room.
            if (!port->TransmitHoldReasons && (port->WriteLeft || port->TransmitImmediate) && port->HoldingEmpty)
                raise(uart, ACM_SOURCE_TRANSMIT_EMPTY);
        }
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        if (taken) {
            AcmSetMark(&uart->BulkOutInProgress, 1);
            // A chunk that fails is lost, as on a line; one that fails because the phone left
            // takes the ring's bytes with it.
            const NTSTATUS sent = AcmSendBulkOut(port, chunk, taken);
            AcmSetMark(&uart->BulkOutInProgress, 0);
            KeAcquireSpinLock(&uart->DeviceLock, &irql);
            uart->ChunkInFlight = 0;
            if (sent == STATUS_DEVICE_NOT_CONNECTED)
                phoneGone(port, taken);
            else if (NT_SUCCESS(sent))
                AcmSetMark(&uart->PhoneGone, 0);
            KeReleaseSpinLock(&uart->DeviceLock, irql);
        }
        if (AcmMark(&uart->UsbIoStopped))
            continue;
        if (remaining >= threshold) {
            KeSetEvent(&uart->TransmitWork, IO_NO_INCREMENT, FALSE);
        } else {
            LARGE_INTEGER due = relativeMs(3);
            KeSetTimer(&uart->TransmitTimer, due, &uart->TransmitDpc);
        }
    }
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    AcmRingGet(&uart->TransmitRing, chunk, ACM_TRANSMIT_CHUNK); // dropped
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    KeSetEvent(&uart->TransmitExited, IO_NO_INCREMENT, FALSE);
    ExFreePoolWithTag(chunk, ACM_POOL_TAG);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

// Waits for a thread's end and closes its handle.
void joinThread(HANDLE* handle)
{
    if (!*handle)
        return;
    PVOID thread = NULL;
    if (NT_SUCCESS(ObReferenceObjectByHandle(*handle, SYNCHRONIZE, *PsThreadType, KernelMode, &thread, NULL))) {
        HX_WAIT_LABEL("AcmJoinThread");
        KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, NULL);
        ObDereferenceObject(thread);
    }
    ZwClose(*handle);
    *handle = NULL;
}

// Waits until no bulk-in read is in flight: a completion that looked at the stop mark just before
// it was set posts one more read, which is aborted in its turn.
void waitForRead(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    while (AcmMark(&uart->ReadInFlight)) {
        if (AcmMark(&uart->ReadPosted) && uart->BulkInPipe.PipeHandle)
            AcmAbortPipe(port, uart->BulkInPipe);
        LARGE_INTEGER delay = relativeMs(10);
        KeDelayExecutionThread(KernelMode, FALSE, &delay);
    }
}

NTSTATUS bulkOutDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

} // namespace

ULONG AcmRingPut(AcmByteRing* ring, const UCHAR* bytes, ULONG count)
{
    ULONG put = 0;
    while (put < count && ring->Count < ring->Size) {
        ring->Base[ring->Write] = bytes[put++];
        ring->Write = (ring->Write + 1) % ring->Size;
        ++ring->Count;
    }
    return put;
}

ULONG AcmRingGet(AcmByteRing* ring, UCHAR* bytes, ULONG count)
{
    ULONG got = 0;
    while (got < count && ring->Count > 0) {
        bytes[got++] = ring->Base[ring->Read];
        ring->Read = (ring->Read + 1) % ring->Size;
        --ring->Count;
    }
    return got;
}

void AcmRingClear(AcmByteRing* ring) { ring->Read = ring->Write = ring->Count = 0; }

NTSTATUS AcmAllocateUart(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    uart->ReceiveRing.Base = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, ACM_RECEIVE_RING_SIZE, ACM_POOL_TAG));
    uart->TransmitRing.Base = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, ACM_TRANSMIT_RING_SIZE, ACM_POOL_TAG));
    uart->BulkInBuffer = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, ACM_BULK_IN_SIZE, ACM_POOL_TAG));
    uart->ReceiveRing.Size = ACM_RECEIVE_RING_SIZE;
    uart->TransmitRing.Size = ACM_TRANSMIT_RING_SIZE;
    KeInitializeTimer(&uart->RestartTimer);
    KeInitializeDpc(&uart->RestartDpc, &restartDpc, port);
    KeInitializeTimer(&uart->TransmitTimer);
    KeInitializeDpc(&uart->TransmitDpc, &transmitDpc, uart);
    PKEVENT events[] = {&uart->InterruptStarted, &uart->InterruptExit, &uart->InterruptExited, &uart->TransmitStarted,
                        &uart->TransmitWork, &uart->TransmitExit, &uart->TransmitExited};
    for (PKEVENT e : events)
        KeInitializeEvent(e, SynchronizationEvent, FALSE);
    KeInitializeMutex(&uart->UsbIoMutex, 0);
    if (!uart->ReceiveRing.Base || !uart->TransmitRing.Base || !uart->BulkInBuffer) {
        AcmFreeUart(port);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

void AcmFreeUart(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    UCHAR** blocks[] = {&uart->ReceiveRing.Base, &uart->TransmitRing.Base, &uart->BulkInBuffer};
    for (UCHAR** block : blocks)
        if (*block) {
            ExFreePoolWithTag(*block, ACM_POOL_TAG);
            *block = NULL;
        }
}

void AcmResumeThrottledReceive(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    if (!AcmMark(&uart->ReceiveThrottled) || (port->ReceiveHoldReasons & ACM_RX_RTS))
        return;
    AcmSetMark(&uart->ReceiveThrottled, 0);
    AcmSetMark(&uart->RestartWanted, 1);
    LARGE_INTEGER due = relativeMs(3);
    KeSetTimer(&uart->RestartTimer, due, &uart->RestartDpc);
}

ULONG AcmReadLength(const AcmUartState* uart)
{
    const ULONG room = uart->ReceiveRing.Size - uart->ReceiveRing.Count;
    return room > ACM_BULK_IN_SIZE ? ACM_BULK_IN_SIZE : room & ~63u;
}

NTSTATUS AcmStartReceive(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    AcmSetMark(&uart->RestartWanted, 0);
    if (!uart->BulkInPipe.PipeHandle || AcmMark(&uart->UsbIoStopped))
        return STATUS_SUCCESS;
    // A power-up and a restart timer can both ask for the reader: only one read is ever posted.
    if (__atomic_exchange_n(&uart->ReadInFlight, 1, __ATOMIC_ACQ_REL))
        return STATUS_SUCCESS;
    const ULONG length = nextLengthOrThrottle(port);
    if (length == 0)
        return STATUS_SUCCESS;
    if (!uart->BulkInIrp) {
        uart->BulkInIrp = IoAllocateIrp(static_cast<CCHAR>(port->Lower->StackSize + 1), FALSE);
        uart->BulkInUrb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(URB), ACM_POOL_TAG));
        if (!uart->BulkInIrp || !uart->BulkInUrb) {
            freeReadRequest(uart);
            AcmSetMark(&uart->ReadInFlight, 0);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    return postRead(port, length);
}

ULONG AcmTransmitBytes(AcmPortExtension* port, const UCHAR* bytes, ULONG count)
{
    if (!bytes)
        return 0;
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    const ULONG put = AcmTransmitLocked(port, bytes, count);
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    return put;
}

NTSTATUS AcmSendBulkOut(AcmPortExtension* port, UCHAR* bytes, ULONG count)
{
    if (KeGetCurrentIrql() >= DISPATCH_LEVEL)
        return STATUS_UNSUCCESSFUL;
    URB urb;
    RtlZeroMemory(&urb, sizeof(urb));
    urb.UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    urb.UrbHeader.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
    auto& t = urb.UrbBulkOrInterruptTransfer;
    t.PipeHandle = port->Uart->BulkOutPipe.PipeHandle;
    t.TransferFlags = USBD_TRANSFER_DIRECTION_OUT | USBD_SHORT_TRANSFER_OK;
    t.TransferBuffer = bytes;
    t.TransferBufferLength = count;
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(port->Lower->StackSize + 1), FALSE);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = &urb;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, &bulkOutDone, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(port->Lower, irp) == STATUS_PENDING) {
        HX_WAIT_LABEL("AcmSendBulkOut");
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
    }
    const NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return AcmPhoneLeft(status, urb.UrbHeader.Status) ? STATUS_DEVICE_NOT_CONNECTED : status;
}

void AcmLockUsbIo(AcmUartState* uart)
{
    HX_WAIT_LABEL("AcmUsbIoMutex");
    KeWaitForSingleObject(&uart->UsbIoMutex, Executive, KernelMode, FALSE, NULL);
}

void AcmUnlockUsbIo(AcmUartState* uart) { KeReleaseMutex(&uart->UsbIoMutex, FALSE); }

namespace {

NTSTATUS startUart(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    // A removal sets its flag before it stops the port: one that began before this start stopped
    // nothing of it, so nothing starts.
    if (AcmRemovalBegun(port))
        return STATUS_DELETE_PENDING;
    AcmSetMark(&uart->PhoneGone, 0);
    AcmSetMark(&uart->UsbIoStopped, 0);
    NTSTATUS status = PsCreateSystemThread(&uart->InterruptThread, THREAD_ALL_ACCESS, NULL, NULL, NULL, &interruptThread, port);
    if (!NT_SUCCESS(status)) {
        uart->InterruptThread = NULL;
        AcmSetMark(&uart->UsbIoStopped, 1);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    HX_WAIT_LABEL("AcmInterruptThreadStarted");
    KeWaitForSingleObject(&uart->InterruptStarted, Executive, KernelMode, FALSE, NULL);
    status = PsCreateSystemThread(&uart->TransmitThread, THREAD_ALL_ACCESS, NULL, NULL, NULL, &transmitThread, port);
    if (NT_SUCCESS(status)) {
        HX_WAIT_LABEL("AcmTransmitThreadStarted");
        KeWaitForSingleObject(&uart->TransmitStarted, Executive, KernelMode, FALSE, NULL);
        status = uart->TransmitStartStatus;
    } else {
        uart->TransmitThread = NULL;
    }
    if (!NT_SUCCESS(status)) {
        joinThread(&uart->TransmitThread);
        KeSetEvent(&uart->InterruptExit, IO_NO_INCREMENT, FALSE);
        KeWaitForSingleObject(&uart->InterruptExited, Executive, KernelMode, FALSE, NULL);
        joinThread(&uart->InterruptThread);
        AcmSetMark(&uart->UsbIoStopped, 1);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    setCts(uart, true);
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    LARGE_INTEGER due = relativeMs(3);
    KeSetTimer(&uart->TransmitTimer, due, &uart->TransmitDpc);
    AcmSetMark(&uart->RestartWanted, 1);
    due = relativeMs(100);
    KeSetTimer(&uart->RestartTimer, due, &uart->RestartDpc);
    return STATUS_SUCCESS;
}

void stopUsbIo(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    if (AcmMark(&uart->UsbIoStopped))
        return;
    AcmSetMark(&uart->UsbIoStopped, 1);
    KeCancelTimer(&uart->RestartTimer);
    KeCancelTimer(&uart->TransmitTimer);
    if (AcmMark(&uart->ReadPosted) && uart->BulkInPipe.PipeHandle)
        AcmAbortPipe(port, uart->BulkInPipe);
    if (AcmMark(&uart->BulkOutInProgress) && uart->BulkOutPipe.PipeHandle)
        AcmAbortPipe(port, uart->BulkOutPipe);
    KeSetEvent(&uart->TransmitExit, IO_NO_INCREMENT, FALSE);
    KeSetEvent(&uart->InterruptExit, IO_NO_INCREMENT, FALSE);
    // The transmit thread may have started a bulk-out transfer after the mark was looked at: a
    // phone that never takes it would keep the thread, and this close, waiting for ever. So the
    // wait looks again every 10 ms and aborts a transfer in progress.
    for (;;) {
        LARGE_INTEGER poll = relativeMs(10);
        HX_WAIT_LABEL("AcmTransmitThreadExited");
        if (KeWaitForSingleObject(&uart->TransmitExited, Executive, KernelMode, FALSE, &poll) != STATUS_TIMEOUT)
            break;
        if (AcmMark(&uart->BulkOutInProgress) && uart->BulkOutPipe.PipeHandle)
            AcmAbortPipe(port, uart->BulkOutPipe);
    }
    HX_WAIT_LABEL("AcmInterruptThreadExited");
    KeWaitForSingleObject(&uart->InterruptExited, Executive, KernelMode, FALSE, NULL);
    joinThread(&uart->TransmitThread);
    joinThread(&uart->InterruptThread);
    waitForRead(port);
    // Neither timer is armed again once the threads and the reader have ended; a restart or
    // transmit DPC already queued has run, and a read such a DPC posted has ended, before the
    // read request is freed.
    KeCancelTimer(&uart->RestartTimer);
    KeCancelTimer(&uart->TransmitTimer);
    KeFlushQueuedDpcs();
    waitForRead(port);
    freeReadRequest(uart);
}

} // namespace

NTSTATUS AcmOpenUart(AcmPortExtension* port)
{
    AcmLockUsbIo(port->Uart);
    const NTSTATUS status = startUart(port);
    AcmUnlockUsbIo(port->Uart);
    return status;
}

void AcmStopUsbIo(AcmPortExtension* port)
{
    AcmLockUsbIo(port->Uart);
    stopUsbIo(port);
    AcmUnlockUsbIo(port->Uart);
}

void AcmCloseUart(AcmPortExtension* port)
{
    AcmStopUsbIo(port);
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    AcmRingClear(&port->Uart->ReceiveRing);
    AcmRingClear(&port->Uart->TransmitRing);
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
}
