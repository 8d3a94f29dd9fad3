// The USB side: URB submission, the configuration and its pipes, the CDC ACM class requests with
// the line control register they carry, and the SERIAL_STATE notification transfer.
#include "AcmPort.h"

namespace {

// Size of the first descriptor read only. AcmReadConfiguration reads again into a larger buffer
// when the descriptor's wTotalLength exceeds it.
constexpr ULONG kConfigurationBuffer = 521;
constexpr NTSTATUS kLowerSubmit = IOCTL_INTERNAL_USB_SUBMIT_URB;

// Wakes the AcmSubmitUrb call that waits on this event. Returning STATUS_MORE_PROCESSING_REQUIRED
// stops the I/O manager from completing the request any further, so that AcmSubmitUrb can still
// read its status and free it.
NTSTATUS syncDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Completion for requests sent at DISPATCH_LEVEL, where no caller waits: the clean-up happens
// here. AsyncUrbs drops only after the request is freed, and the one that brings it to zero wakes
// AcmFreeUsb.
NTSTATUS asyncDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* port = static_cast<AcmPortExtension*>(context);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    ExFreePoolWithTag(stack->Parameters.Others.Argument1, ACM_POOL_TAG);
    IoFreeIrp(irp);
    if (InterlockedDecrement(&port->AsyncUrbs) == 0)
        KeSetEvent(&port->AsyncUsbDrained, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Prepares the stack location the lower driver will see, but sets no completion routine and sends
// nothing; AcmSubmitUrb does both. On NULL the URB still belongs to the caller.
PIRP urbIrp(AcmPortExtension* port, PURB urb)
{
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(port->Lower->StackSize + 1), FALSE);
    if (!irp)
        return NULL;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = kLowerSubmit;
    next->Parameters.Others.Argument1 = urb;
    return irp;
}

// The block has the size of the whole URB union, whatever the request, while length is what the
// header states for this one request type. The pool is nonpaged because AcmAbortPipe and the class
// requests may come here at DISPATCH_LEVEL.
PURB allocateUrb(USHORT function, USHORT length)
{
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(URB), ACM_POOL_TAG));
    if (urb) {
        RtlZeroMemory(urb, sizeof(URB));
        urb->UrbHeader.Function = function;
        urb->UrbHeader.Length = length;
    }
    return urb;
}

// Sorts the pipes of one interface by type and direction, copying each with its handle, so info
// may be freed afterwards. A later pipe of the same kind replaces an earlier one, and a kind that
// is absent leaves the stored pipe as it was. The interface with the interrupt pipe becomes the
// one that class requests address.
void takePipes(AcmUartState* uart, const USBD_INTERFACE_INFORMATION* info)
{
    for (ULONG p = 0; p < info->NumberOfPipes; ++p) {
        const USBD_PIPE_INFORMATION& pipe = info->Pipes[p];
        if (pipe.PipeType == UsbdPipeTypeInterrupt) {
            uart->InterruptPipe = pipe;
            uart->ControlInterface = info->InterfaceNumber;
        } else if (pipe.PipeType == UsbdPipeTypeBulk) {
            // The top bit of an endpoint address gives the direction: 0x81 is an IN pipe, 0x02 an
            // OUT pipe.
            if (pipe.EndpointAddress & 0x80)
                uart->BulkInPipe = pipe;
            else
                uart->BulkOutPipe = pipe;
        }
    }
}

// Reads up to length bytes of the configuration descriptor. It must run below DISPATCH_LEVEL,
// since it uses and frees the URB right after the submission. The value in transferred means
// something only when the status is a success: if the request was never sent, it is just the
// length asked for.
NTSTATUS getConfiguration(AcmPortExtension* port, PUSB_CONFIGURATION_DESCRIPTOR buffer, ULONG length, ULONG* transferred)
{
    PURB urb = allocateUrb(URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    auto& d = urb->UrbControlDescriptorRequest;
    d.DescriptorType = USB_CONFIGURATION_DESCRIPTOR_TYPE;
    d.Index = 0;
    d.LanguageId = 0;
    d.TransferBuffer = buffer;
    d.TransferBufferLength = length;
    const NTSTATUS status = AcmSubmitUrb(port, urb);
    *transferred = d.TransferBufferLength;
    ExFreePoolWithTag(urb, ACM_POOL_TAG);
    return status;
}

// Sends one class request to the control interface. Below DISPATCH_LEVEL it waits and returns the
// final status; at DISPATCH_LEVEL it returns STATUS_PENDING, and data must then stay valid until
// the transfer completes.
NTSTATUS classRequest(AcmPortExtension* port, UCHAR request, ULONG flags, USHORT value, PVOID data, ULONG length)
{
    AcmUartState* uart = port->Uart;
    if (!uart->InterruptPipe.PipeHandle)
        return STATUS_SUCCESS; // a function without notifications takes no class requests
    PURB urb = allocateUrb(URB_FUNCTION_CLASS_INTERFACE, sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    auto& r = urb->UrbControlVendorClassRequest;
    r.TransferFlags = flags;
    r.Request = request;
    r.Value = value;
    r.Index = uart->ControlInterface;
    r.TransferBuffer = data;
    r.TransferBufferLength = length;
    NTSTATUS status = AcmSubmitUrb(port, urb);
    // A pending URB belongs to asyncDone and may already be freed, so neither its status nor its
    // memory may be touched here.
    if (status == STATUS_PENDING)
        return status;
    // A request the phone did not answer (the bus timed out, or the wait for it did) fails with
    // STATUS_IO_TIMEOUT, one the phone left unanswered by leaving the bus with
    // STATUS_DEVICE_NOT_CONNECTED; any other failure is the phone's refusal.
    const USBD_STATUS usbd = urb->UrbHeader.Status;
    // The phone's departure is tested first, so it wins over a timeout. The mask below drops the
    // top four bits of the USB status, so 0xC0000005 compares as 5.
    if (AcmPhoneLeft(status, usbd))
        status = STATUS_DEVICE_NOT_CONNECTED;
    else if (!NT_SUCCESS(status) && (static_cast<ULONG>(usbd) & 0x0FFFFFFFu) == 5)
        status = STATUS_IO_TIMEOUT;
    ExFreePoolWithTag(urb, ACM_POOL_TAG);
    return status;
}

// Rebuilds the whole URB before each send, because the last completion left its own status in it
// and put the received byte count in TransferBufferLength. Without the reset, a short notification
// would shrink the next transfer.
void buildNotificationUrb(AcmUartState* uart)
{
    PURB urb = uart->NotificationUrb;
    RtlZeroMemory(urb, sizeof(URB));
    urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    urb->UrbHeader.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
    auto& t = urb->UrbBulkOrInterruptTransfer;
    t.PipeHandle = uart->InterruptPipe.PipeHandle;
    t.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    t.TransferBuffer = uart->Notification;
    t.TransferBufferLength = sizeof(uart->Notification);
}

// The transfer's owner gives it up: its request and URB are freed and the active mark is
// cleared last, after which a power-up or a start may begin a new transfer.
void stopNotifications(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    // Both pointers are taken out of the shared state before the memory goes, so nothing freed
    // stays reachable through them.
    PIRP irp = uart->NotificationIrp;
    PURB urb = uart->NotificationUrb;
    uart->NotificationIrp = NULL;
    uart->NotificationUrb = NULL;
    IoFreeIrp(irp);
    ExFreePoolWithTag(urb, ACM_POOL_TAG);
    AcmSetMark(&uart->NotificationActive, 0);
    // Gives back the count that AcmStartNotifications took. It comes last because the lines above
    // still use the port.
    AcmReleaseRequest(port);
}

// Declared ahead because it and notificationDone refer to each other: the send installs the
// completion, and the completion sends again.
NTSTATUS sendNotification(AcmPortExtension* port);

// A completion re-sends the transfer unless a removal, a stop or a power-down has barred it. A
// bar set while the request was on its way down may have come with an abort that found nothing
// pending: the request just sent is then aborted here, without waiting.
NTSTATUS notificationDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* port = static_cast<AcmPortExtension*>(context);
    AcmUartState* uart = port->Uart;
    const USBD_STATUS usbd = uart->NotificationUrb->UrbHeader.Status;
    // A request that failed, a transfer that ended in a USB error (an aborted one included) and a
    // barred port all end the cycle in stopNotifications.
    if (irp->IoStatus.Status != STATUS_DEVICE_NOT_CONNECTED && USBD_SUCCESS(usbd) && !AcmTransfersBarred(uart)) {
        // TransferBufferLength now holds the number of bytes received. A shorter notification is
        // ignored, but the transfer is still sent again.
        if (uart->NotificationUrb->UrbBulkOrInterruptTransfer.TransferBufferLength >= sizeof(uart->Notification)) {
            // The state word follows the eight-byte notification header, low byte first: bytes
            // 0x03 0x00 give 0x0003.
            const USHORT state = static_cast<USHORT>(uart->Notification[8] | uart->Notification[9] << 8);
            uart->LastSerialState = state;
            AcmApplySerialState(uart, state);
        }
        sendNotification(port);
        if (AcmTransfersBarred(uart)) {
            KIRQL irql;
            // At DISPATCH_LEVEL AcmSubmitUrb takes its path without a wait. This completion may
            // itself run at a lower level, where the abort would otherwise block.
            KeRaiseIrql(DISPATCH_LEVEL, &irql);
            AcmAbortPipe(port, uart->InterruptPipe);
            KeLowerIrql(irql);
        }
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    stopNotifications(port);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the one notification request, for the first time or again. NotificationIrp and
// NotificationUrb must be set and must not be in flight.
NTSTATUS sendNotification(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    buildNotificationUrb(uart);
    // Reuse resets the request along with its stack locations, so it has to come before the
    // location and the completion routine are filled in, and both must be set on every send.
    IoReuseIrp(uart->NotificationIrp, STATUS_SUCCESS);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(uart->NotificationIrp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = kLowerSubmit;
    next->Parameters.Others.Argument1 = uart->NotificationUrb;
    IoSetCompletionRoutine(uart->NotificationIrp, &notificationDone, port, TRUE, TRUE, TRUE);
    // From here the completion may run at any moment and free both the request and the URB, so
    // neither may be touched after this call.
    return IoCallDriver(port->Lower, uart->NotificationIrp);
}

// Adds interrupt sources and wakes whoever waits on UartEvent. Callers hold DeviceLock, as the
// update of PendingSources is a plain read and write. A source stays pending until AcmReadIir
// reports it.
void raise(AcmUartState* uart, UCHAR sources)
{
    uart->PendingSources = static_cast<UCHAR>(uart->PendingSources | sources);
    KeSetEvent(&uart->UartEvent, IO_NO_INCREMENT, FALSE);
}

} // namespace

// Sends an URB in one of two ways, chosen by IRQL. Below DISPATCH_LEVEL it waits at most about a
// second before it cancels, and the URB stays the caller's. At DISPATCH_LEVEL it returns
// STATUS_PENDING and the URB passes to asyncDone. If no request could be allocated, the URB stays
// the caller's at either level.
NTSTATUS AcmSubmitUrb(AcmPortExtension* port, PURB urb)
{
    PIRP irp = urbIrp(port, urb);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    if (KeGetCurrentIrql() >= DISPATCH_LEVEL) {
        // Counted before the send, because the completion may run, and count down, before
        // IoCallDriver returns.
        InterlockedIncrement(&port->AsyncUrbs);
        IoSetCompletionRoutine(irp, &asyncDone, port, TRUE, TRUE, TRUE);
        IoCallDriver(port->Lower, irp);
        return STATUS_PENDING;
    }
    // The event lives on this stack and syncDone writes to it, so no path below may return before
    // the completion has run.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, &syncDone, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(port->Lower, irp);
    if (status == STATUS_PENDING) {
        LARGE_INTEGER timeout;
        timeout.QuadPart = -10000000LL; // 1 s
        HX_WAIT_LABEL("AcmSubmitUrb");
        if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
            // Cancelling only asks the lower driver to finish early. The second wait has no limit
            // because the request and the event must outlive the completion. The result is
            // STATUS_IO_TIMEOUT even if the transfer finished just before the cancel.
            IoCancelIrp(irp);
            HX_WAIT_LABEL("AcmSubmitUrbCancel");
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
            IoFreeIrp(irp);
            return STATUS_IO_TIMEOUT;
        }
    }
    status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return status;
}

// Reads the descriptor, keeps it in uart->Configuration, selects the configuration with setting 0
// of its interfaces and stores the resulting pipes. It must run below DISPATCH_LEVEL, since it
// reads the results out of the URB after the submission.
NTSTATUS AcmReadConfiguration(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    ULONG size = kConfigurationBuffer;
    auto* config = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(ExAllocatePoolWithTag(NonPagedPool, size, ACM_POOL_TAG));
    if (!config)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG transferred = 0;
    NTSTATUS status = getConfiguration(port, config, size, &transferred);
    // wTotalLength is used only once a full descriptor header has arrived. A total of 600, for
    // example, exceeds the 521 bytes of the first buffer, so a buffer of 600 is allocated and the
    // read is repeated.
    if (NT_SUCCESS(status) && transferred >= sizeof(USB_CONFIGURATION_DESCRIPTOR) && config->wTotalLength > size) {
        size = config->wTotalLength;
        ExFreePoolWithTag(config, ACM_POOL_TAG);
        config = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(ExAllocatePoolWithTag(NonPagedPool, size, ACM_POOL_TAG));
        if (!config)
            return STATUS_INSUFFICIENT_RESOURCES;
        status = getConfiguration(port, config, size, &transferred);
    }
    if (!NT_SUCCESS(status) || transferred < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
        ExFreePoolWithTag(config, ACM_POOL_TAG);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The walks below go no further than what the phone actually sent.
    if (config->wTotalLength > transferred)
        config->wTotalLength = static_cast<USHORT>(transferred);
    // The new descriptor replaces the one from an earlier call only after it was read
    // successfully. From here uart owns it, and the failure paths below leave it in place.
    if (uart->Configuration)
        ExFreePoolWithTag(uart->Configuration, ACM_POOL_TAG);
    uart->Configuration = config;
    port->RemoteWakeup = (config->bmAttributes & USB_CONFIG_REMOTE_WAKEUP) ? 1 : 0;

    const ULONG count = config->bNumInterfaces;
    // One entry more than there are interfaces: the zeroed entry after the last one found ends the
    // list for USBD_CreateConfigurationRequestEx.
    auto* list = static_cast<PUSBD_INTERFACE_LIST_ENTRY>(
        ExAllocatePoolWithTag(NonPagedPool, (count + 1) * sizeof(USBD_INTERFACE_LIST_ENTRY), ACM_POOL_TAG));
    if (!list)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(list, (count + 1) * sizeof(USBD_INTERFACE_LIST_ENTRY));
    ULONG found = 0;
    // -1 matches any interface, so the search begins with the first one whatever its number. After
    // that it asks for exactly the next number, and a gap ends the walk: with interfaces 0, 1 and
    // 3 only 0 and 1 are found.
    LONG number = -1;
    for (ULONG i = 0; i < count; ++i) {
        PUSB_INTERFACE_DESCRIPTOR d = USBD_ParseConfigurationDescriptorEx(config, config, number, 0, -1, -1, -1);
        if (!d)
            break;
        list[found++].InterfaceDescriptor = d;
        number = d->bInterfaceNumber + 1;
    }
    PURB urb = found ? USBD_CreateConfigurationRequestEx(config, list) : NULL;
    if (!urb) {
        ExFreePoolWithTag(list, ACM_POOL_TAG);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    status = AcmSubmitUrb(port, urb);
    if (NT_SUCCESS(status)) {
        uart->ConfigurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
        for (ULONG i = 0; i < found; ++i) {
            // The library pointed each list entry at its interface's place inside the URB, where
            // the bus driver has now written the pipe handles. They must be copied out before the
            // URB is freed.
            const USBD_INTERFACE_INFORMATION* info = list[i].Interface;
            if (info->SubClass == 0x0B) {
                uart->AlternateMark = 1;
                // Names the control interface even if it has no interrupt pipe. An interrupt pipe
                // found by takePipes, here or in a later interface, overrides it.
                uart->ControlInterface = info->InterfaceNumber;
            }
            takePipes(uart, info);
        }
    }
    // The USBD library allocated this URB, not allocateUrb, so it is freed without the driver's
    // tag.
    ExFreePool(urb);
    ExFreePoolWithTag(list, ACM_POOL_TAG);
    return status;
}

// Sends the seven bytes of LineCoding as they stand: the rate in bytes 0 to 3, low byte first,
// then stop bits, parity and data bits. Callers change LineCoding first and put it back if this
// fails.
NTSTATUS AcmSetLineCoding(AcmPortExtension* port)
{
    return classRequest(port, 0x20, USBD_TRANSFER_DIRECTION_OUT, 0, port->Uart->LineCoding, sizeof(port->Uart->LineCoding));
}

NTSTATUS AcmGetLineCoding(AcmPortExtension* port)
{
    // classRequest would also report success here, but without an answer; returning early keeps
    // Lcr from being rebuilt out of bytes the phone never sent.
    if (!port->Uart->InterruptPipe.PipeHandle)
        return STATUS_SUCCESS;
    const NTSTATUS status = classRequest(port, 0x21, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, 0,
                                         port->Uart->LineCoding, sizeof(port->Uart->LineCoding));
    if (NT_SUCCESS(status))
        AcmLineControlFromCoding(port->Uart);
    return status;
}

namespace {

NTSTATUS sendControlLineState(AcmPortExtension* port, USHORT lines)
{
    return classRequest(port, 0x22, USBD_TRANSFER_DIRECTION_OUT, lines, NULL, 0);
}

// Takes a copy under the lock so that the request can be sent after its release: holding the spin
// lock means DISPATCH_LEVEL, where a request cannot be waited for.
USHORT controlLineState(AcmUartState* uart)
{
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    const USHORT lines = uart->ControlLineState;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    return lines;
}

} // namespace

NTSTATUS AcmSetControlLineState(AcmPortExtension* port)
{
    return sendControlLineState(port, controlLineState(port->Uart));
}

// Rebuilds the low six bits of Lcr from LineCoding and keeps the top two. Eight data bits with
// parity type 2 and stop format 0 give 0x18 | 0x03 = 0x1B. An unknown parity type counts as none,
// and a data size outside 6 to 8 leaves the size bits at 0, which means five bits.
void AcmLineControlFromCoding(AcmUartState* uart)
{
    static const UCHAR parity[] = {0x00, 0x08, 0x18, 0x28, 0x38};
    const UCHAR format = uart->LineCoding[4], type = uart->LineCoding[5], bits = uart->LineCoding[6];
    UCHAR lcr = static_cast<UCHAR>(uart->Lcr & 0xC0);
    lcr = static_cast<UCHAR>(lcr | (type < 5 ? parity[type] : 0));
    if (format == 1 || format == 2)
        lcr |= 0x04;
    if (bits >= 6 && bits <= 8)
        lcr = static_cast<UCHAR>(lcr | (bits - 5));
    uart->Lcr = lcr;
}

NTSTATUS AcmWriteLineControl(AcmPortExtension* port, UCHAR value)
{
    AcmUartState* uart = port->Uart;
    // Only the low six bits describe the format. A value that differs just in 0x40 or 0x80 sends
    // nothing, and Lcr stays as it was.
    if ((value & 0x3F) == (uart->Lcr & 0x3F))
        return STATUS_SUCCESS;
    UCHAR coding[7];
    RtlCopyMemory(coding, uart->LineCoding, sizeof(coding));
    switch (value & 0x38) {
    case 0x00: uart->LineCoding[5] = 0; break;
    case 0x08: uart->LineCoding[5] = 1; break;
    case 0x18: uart->LineCoding[5] = 2; break;
    case 0x28: uart->LineCoding[5] = 3; break;
    case 0x38: uart->LineCoding[5] = 4; break;
    default: break; // 0x10, 0x20, 0x30 leave the parity as it is
    }
    uart->LineCoding[6] = static_cast<UCHAR>((value & 3) + 5);
    // The UART has one bit for longer stop bits, and its meaning depends on the word size: 1.5
    // stop bits (code 1) with five data bits, 2 (code 2) with more. So 0x04 gives code 1 and 0x07
    // gives code 2.
    uart->LineCoding[4] = (value & 0x04) ? ((value & 3) == 0 ? 1 : 2) : 0;
    // Lcr takes the value only once the request succeeds. Otherwise the saved bytes return, so
    // that LineCoding and Lcr keep describing the same format.
    const NTSTATUS status = AcmSetLineCoding(port);
    if (NT_SUCCESS(status))
        uart->Lcr = value;
    else
        RtlCopyMemory(uart->LineCoding, coding, sizeof(coding));
    return status;
}

// Brings the phone to the format wanted in port->LineControl. The lock is dropped around the
// request, which may wait.
NTSTATUS AcmApplyLineControl(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    const UCHAR value = port->LineControl;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    const NTSTATUS status = AcmWriteLineControl(port, value);
    if (!NT_SUCCESS(status)) {
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        // After a failure the wanted value falls back to the format in force but keeps its own
        // 0x40 bit: 0x5B with an Lcr of 0x03 becomes 0x43. The data mask is recomputed to match
        // that format.
        port->LineControl = static_cast<UCHAR>((port->LineControl & 0x40) | (uart->Lcr & 0x3F));
        port->ValidDataMask = AcmWordMask(uart->Lcr);
        KeReleaseSpinLock(&uart->DeviceLock, irql);
    }
    return status;
}

// Tries the new rate and leaves in port->BaudRate what LineCoding holds afterwards. If the set
// fails, the old rate is restored and the phone is asked for its coding, so BaudRate then shows
// the phone's answer rather than the requested rate.
NTSTATUS AcmSetBaudRate(AcmPortExtension* port, ULONG rate)
{
    AcmUartState* uart = port->Uart;
    UCHAR old[4];
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    RtlCopyMemory(old, uart->LineCoding, sizeof(old));
    // The rate is stored low byte first: 115200 is 0x0001C200 and becomes 00 C2 01 00.
    uart->LineCoding[0] = static_cast<UCHAR>(rate);
    uart->LineCoding[1] = static_cast<UCHAR>(rate >> 8);
    uart->LineCoding[2] = static_cast<UCHAR>(rate >> 16);
    uart->LineCoding[3] = static_cast<UCHAR>(rate >> 24);
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    const NTSTATUS sent = AcmSetLineCoding(port);
    NTSTATUS status = sent;
    if (!NT_SUCCESS(sent)) {
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        RtlCopyMemory(uart->LineCoding, old, sizeof(old));
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        status = AcmGetLineCoding(port);
    }
    if (NT_SUCCESS(status)) { // else the phone did not say what it has: the last known rate stays
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        const UCHAR* c = uart->LineCoding;
        port->BaudRate = static_cast<ULONG>(c[0]) | static_cast<ULONG>(c[1]) << 8 | static_cast<ULONG>(c[2]) << 16 |
                         static_cast<ULONG>(c[3]) << 24;
        KeReleaseSpinLock(&uart->DeviceLock, irql);
    }
    // Only a timeout or a departed phone is reported. Any other failure of the set returns
    // success, and the caller learns the real rate from BaudRate.
    return sent == STATUS_IO_TIMEOUT || sent == STATUS_DEVICE_NOT_CONNECTED ? sent : STATUS_SUCCESS;
}

// Translates a serial state word into the modem and line status registers and raises an interrupt
// source for each register that changed. All of it happens under DeviceLock, which raise relies
// on.
void AcmApplySerialState(AcmUartState* uart, USHORT state)
{
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    const UCHAR oldMsr = uart->Msr, oldLsr = uart->Lsr;
    UCHAR msr = static_cast<UCHAR>(oldMsr & 0x11); // CTS and its delta are this UART's own
    // Each row pairs a state bit with its modem status line and that line's change bit. With an
    // old Msr of 0x10, a state of 0x0001 gives 0x10 | 0x80 | 0x08 = 0x98.
    const struct {
        USHORT stateBit;
        UCHAR line, delta;
    } lines[] = {{0x0001, 0x80, 0x08}, {0x0008, 0x40, 0x04}, {0x0002, 0x20, 0x02}};
    for (const auto& l : lines) {
        const bool on = (state & l.stateBit) != 0;
        if (on)
            msr |= l.line;
        if (on != ((oldMsr & l.line) != 0))
            msr |= l.delta;
    }
    // The four error and break bits are rebuilt from each state word, while the others, such as
    // data ready in 0x01, are kept. A state of 0x44 sets 0x02 and 0x10.
    UCHAR lsr = static_cast<UCHAR>(oldLsr & ~0x1E);
    if (state & 0x40)
        lsr |= 0x02;
    if (state & 0x20)
        lsr |= 0x04;
    if (state & 0x10)
        lsr |= 0x08;
    if (state & 0x04)
        lsr |= 0x10;
    uart->Msr = msr;
    uart->Lsr = lsr;
    UCHAR sources = 0;
    if (msr != oldMsr)
        sources |= ACM_SOURCE_MODEM_STATUS;
    if (lsr != oldLsr)
        sources |= ACM_SOURCE_LINE_STATUS;
    if (sources)
        raise(uart, sources);
    KeReleaseSpinLock(&uart->DeviceLock, irql);
}

// Reports the most urgent pending source and clears only that one, so several sources need several
// reads: with line status and received data pending, the low three bits read 6, then 4, then 1 for
// nothing pending. It takes no lock, and raise changes PendingSources under DeviceLock, so the
// caller has to hold that lock.
UCHAR AcmReadIir(AcmUartState* uart)
{
    static const struct {
        UCHAR source, code;
    } order[] = {{ACM_SOURCE_LINE_STATUS, 6}, {ACM_SOURCE_RECEIVE_DATA, 4}, {ACM_SOURCE_TRANSMIT_EMPTY, 2},
                 {ACM_SOURCE_MODEM_STATUS, 0}};
    uart->Iir = static_cast<UCHAR>(uart->Iir & ~0x07);
    for (const auto& o : order)
        if (uart->PendingSources & o.source) {
            uart->PendingSources = static_cast<UCHAR>(uart->PendingSources & ~o.source);
            uart->Iir = static_cast<UCHAR>(uart->Iir | o.code);
            return uart->Iir;
        }
    uart->Iir |= 0x01;
    return uart->Iir;
}

NTSTATUS AcmStartNotifications(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    if (!uart->InterruptPipe.PipeHandle || !AcmClaimMark(&uart->NotificationActive))
        return STATUS_SUCCESS; // none, or one runs and has its owner
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(port->Lower->StackSize + 1), FALSE);
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(URB), ACM_POOL_TAG));
    // Either allocation may have failed alone, so each is released on its own. The mark must be
    // cleared as well, or no later start could claim it.
    if (!irp || !urb) {
        if (irp)
            IoFreeIrp(irp);
        if (urb)
            ExFreePoolWithTag(urb, ACM_POOL_TAG);
        AcmSetMark(&uart->NotificationActive, 0);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    uart->NotificationIrp = irp;
    uart->NotificationUrb = urb;
    InterlockedIncrement(&port->PendingRequests); // the transfer holds a count while it runs
    // notificationDone is called on success, error and cancel alike, so a failed send has already
    // been cleaned up by stopNotifications. Freeing anything here would free it twice.
    const NTSTATUS status = sendNotification(port);
    return status == STATUS_PENDING ? STATUS_SUCCESS : status;
}

// Aborts the transfer without waiting for it to end; stopNotifications does the freeing when it
// completes. The caller bars transfers first, or a completion already under way could send the
// request again.
void AcmAbortNotifications(AcmPortExtension* port)
{
    if (port->Uart->InterruptPipe.PipeHandle && AcmMark(&port->Uart->NotificationActive))
        AcmAbortPipe(port, port->Uart->InterruptPipe);
}

// The endpoints of a setting are the endpoint descriptors after its interface descriptor, up to
// bNumEndpoints of them: descriptors of other types between them are skipped, and the walk ends
// at the next interface descriptor or at the end of what the phone sent.
NTSTATUS AcmSelectAlternateSetting(AcmPortExtension* port, UCHAR interfaceNumber, UCHAR alternateSetting)
{
    AcmUartState* uart = port->Uart;
    PUSB_CONFIGURATION_DESCRIPTOR config = uart->Configuration;
    if (!config)
        return STATUS_INVALID_PARAMETER;
    PUSB_INTERFACE_DESCRIPTOR d =
        USBD_ParseConfigurationDescriptorEx(config, config, interfaceNumber, alternateSetting, -1, -1, -1);
    if (!d)
        return STATUS_INVALID_PARAMETER;
    constexpr ULONG kMaxEndpoints = 16;
    PUSB_ENDPOINT_DESCRIPTOR endpoints[kMaxEndpoints];
    ULONG count = 0;
    const UCHAR* end = reinterpret_cast<const UCHAR*>(config) + config->wTotalLength;
    const UCHAR* at = reinterpret_cast<const UCHAR*>(d) + d->bLength;
    // Two bytes must be left before the length and type are read, and the whole descriptor must
    // fit before it is used. A length below 2 ends the walk, since a zero length would never
    // advance it.
    while (count < d->bNumEndpoints && count < kMaxEndpoints && at + 2 <= end && at[0] >= 2 && at + at[0] <= end) {
        if (at[1] == USB_INTERFACE_DESCRIPTOR_TYPE)
            break;
        if (at[1] == USB_ENDPOINT_DESCRIPTOR_TYPE && at[0] >= sizeof(USB_ENDPOINT_DESCRIPTOR))
            endpoints[count++] = reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(const_cast<UCHAR*>(at));
        at += at[0];
    }
    // 24 bytes of header plus 24 for each pipe, as the structures are laid out in 64-bit code:
    // three endpoints give 96. The minimum is 48 because the structure always contains one pipe
    // entry.
    const USHORT infoLength = static_cast<USHORT>(count <= 1 ? 48 : 24 + 24 * count);
    const USHORT urbLength = static_cast<USHORT>(offsetof(struct _URB_SELECT_INTERFACE, Interface) + infoLength);
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, urbLength, ACM_POOL_TAG));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(urb, urbLength);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
    urb->UrbHeader.Length = urbLength;
    auto& s = urb->UrbSelectInterface;
    s.ConfigurationHandle = uart->ConfigurationHandle;
    s.Interface.Length = infoLength;
    s.Interface.InterfaceNumber = interfaceNumber;
    s.Interface.AlternateSetting = alternateSetting;
    s.Interface.NumberOfPipes = count;
    for (ULONG i = 0; i < count; ++i) {
        USBD_PIPE_INFORMATION& pipe = s.Interface.Pipes[i];
        pipe.MaximumPacketSize = endpoints[i]->wMaxPacketSize;
        pipe.EndpointAddress = endpoints[i]->bEndpointAddress;
        pipe.Interval = endpoints[i]->bInterval;
        pipe.PipeType = static_cast<USBD_PIPE_TYPE>(endpoints[i]->bmAttributes & USB_ENDPOINT_TYPE_MASK);
        pipe.MaximumTransferSize = 4096;
    }
    const NTSTATUS status = AcmSubmitUrb(port, urb);
    // The bus driver has written the new pipe handles into the URB, so they are copied before it
    // is freed. This relies on a submission that waited, hence on a call below DISPATCH_LEVEL.
    if (NT_SUCCESS(status))
        takePipes(uart, &s.Interface);
    ExFreePoolWithTag(urb, ACM_POOL_TAG);
    return status;
}

// WantedMcr records what was asked for, apart from the Mcr in force. AcmApplyModemControl can
// therefore apply another value without losing it.
void AcmWriteModemControl(AcmPortExtension* port, UCHAR value)
{
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    port->WantedMcr = value;
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    AcmApplyModemControl(port, value);
}

void AcmApplyModemControl(AcmPortExtension* port, UCHAR value)
{
    AcmUartState* uart = port->Uart;
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    // Only the low two bits reach the phone. Going from 0x0B to 0x08 changes both and sends 0,
    // while going from 0x03 to 0x0B only stores the new Mcr.
    const UCHAR changed = static_cast<UCHAR>((uart->Mcr ^ value) & 0x03);
    uart->Mcr = value;
    if (changed)
        uart->ControlLineState = static_cast<USHORT>((uart->ControlLineState & ~0x03) | (value & 0x03));
    const USHORT lines = uart->ControlLineState;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    if (!changed)
        return;
    sendControlLineState(port, lines);
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    // The lock was released for the request, so the line state is read afresh. If bit 0x02 is on
    // and bytes wait in the ring, received data is signalled now, without waiting for another
    // transfer to arrive.
    if ((uart->ControlLineState & 0x02) && uart->ReceiveRing.Count) {
        uart->Lsr |= 0x01;
        raise(uart, ACM_SOURCE_RECEIVE_DATA);
    }
    KeReleaseSpinLock(&uart->DeviceLock, irql);
}

namespace {

// Carries the work item and the port to powerUp, which frees both the item and this block.
struct PowerUpWork {
    PIO_WORKITEM item;
    AcmPortExtension* port;
};

// The phone gets its lines cleared, then the lines the program has. A line change the program
// makes meanwhile sends its own request, which may reach the phone before this one: the lines
// are sent again until what was sent is what the port holds.
void resendLines(AcmPortExtension* port)
{
    sendControlLineState(port, 0);
    USHORT lines = controlLineState(port->Uart);
    for (;;) {
        sendControlLineState(port, lines);
        // If the lines were 3 when sent and have become 1 by now, the loop sends 1 and checks
        // again.
        const USHORT now = controlLineState(port->Uart);
        if (now == lines)
            return;
        lines = now;
    }
}

// Under the USB I/O mutex, so that two power-ups never start the same transfer, an open or a
// close never meets a half-started reader, and a power-down, a stop or a removal, which bar the
// transfers before they take the mutex to abort them, either find what this started or keep it
// from starting.
void powerUp(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<PowerUpWork*>(context);
    AcmPortExtension* port = work->port;
    AcmUartState* uart = port->Uart;
    AcmLockUsbIo(uart);
    if (!AcmTransfersBarred(uart)) {
        AcmStartNotifications(port);
        // UsbIoStopped holds back the reader alone; notifications and the control lines are still
        // restored.
        if (!AcmMark(&uart->UsbIoStopped) && uart->BulkInPipe.PipeHandle)
            AcmStartReceive(port);
        resendLines(port);
    }
    AcmUnlockUsbIo(uart);
    IoFreeWorkItem(work->item);
    ExFreePoolWithTag(work, ACM_POOL_TAG);
    // The count keeps removal waiting, so it is released after the last use of the port, and also
    // when transfers were barred and nothing was started.
    AcmReleaseRequest(port);
}

} // namespace

NTSTATUS AcmQueuePowerUpWork(AcmPortExtension* port)
{
    auto* work = static_cast<PowerUpWork*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PowerUpWork), ACM_POOL_TAG));
    if (!work)
        return STATUS_INSUFFICIENT_RESOURCES;
    work->item = IoAllocateWorkItem(port->Self);
    if (!work->item) {
        ExFreePoolWithTag(work, ACM_POOL_TAG);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    work->port = port;
    // Counted before queueing, because powerUp may run and release the count before
    // IoQueueWorkItem returns.
    InterlockedIncrement(&port->PendingRequests); // removal waits for the work to have run
    IoQueueWorkItem(work->item, &powerUp, CriticalWorkQueue, work);
    return STATUS_SUCCESS;
}

// Cancels what is pending on the pipe. At DISPATCH_LEVEL it only sends the request, and the abort
// may still be under way when it returns.
NTSTATUS AcmAbortPipe(AcmPortExtension* port, const USBD_PIPE_INFORMATION& pipe)
{
    PURB urb = allocateUrb(URB_FUNCTION_ABORT_PIPE, sizeof(struct _URB_PIPE_REQUEST));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    urb->UrbPipeRequest.PipeHandle = pipe.PipeHandle;
    NTSTATUS status = AcmSubmitUrb(port, urb);
    if (status != STATUS_PENDING)
        ExFreePoolWithTag(urb, ACM_POOL_TAG);
    // Here the pipe is also reset after the abort, and the reset's status replaces that of the
    // abort. A reset still pending counts as success.
    if (AcmDriver.OsVersionCode == 51 && pipe.PipeHandle) {
        urb = allocateUrb(URB_FUNCTION_SYNC_RESET_PIPE, sizeof(struct _URB_PIPE_REQUEST));
        if (!urb)
            return STATUS_INSUFFICIENT_RESOURCES;
        urb->UrbPipeRequest.PipeHandle = pipe.PipeHandle;
        status = AcmSubmitUrb(port, urb);
        if (status != STATUS_PENDING)
            ExFreePoolWithTag(urb, ACM_POOL_TAG);
        if (status == STATUS_PENDING)
            status = STATUS_SUCCESS;
    }
    return status;
}

// Frees the stored descriptor and waits, without limit, for the URBs sent at DISPATCH_LEVEL, whose
// completions use the port. It must run below DISPATCH_LEVEL. Clearing the pointer makes a second
// call harmless and AcmSelectAlternateSetting fail cleanly.
void AcmFreeUsb(AcmPortExtension* port)
{
    if (port->Uart->Configuration)
        ExFreePoolWithTag(port->Uart->Configuration, ACM_POOL_TAG);
    port->Uart->Configuration = NULL;
    // The count decides, not the event: it is checked again after every wake-up.
    while (port->AsyncUrbs != 0) {
        HX_WAIT_LABEL("AcmAsyncUrbsDrained");
        KeWaitForSingleObject(&port->AsyncUsbDrained, Executive, KernelMode, FALSE, NULL);
    }
}
