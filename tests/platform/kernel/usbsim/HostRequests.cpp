/*
 * Sends requests straight to a hub PDO in the place of a driver and hands their outcome to the
 * tests. send() builds an IRP whose completion routine records the status and signals an event,
 * and the Sent keeps the IRP until its destructor frees it. Host::control() and descriptor() read
 * the result as soon as send() returns, while start() keeps URB, buffer and Sent together in a
 * Transfer that may stay pending. read() and write() build on start() and cancel what has not
 * ended.
 */
#include "HostRequests.h"

#include "hkernel/Kernel.h"

namespace usbsim::host {

// The status is stored before the event is set, so whoever waits on the event sees it.
// STATUS_MORE_PROCESSING_REQUIRED stops the I/O manager from finishing the IRP, which leaves it
// for ~Sent to free.
NTSTATUS Sent::completed(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* self = static_cast<Sent*>(context);
    self->status = irp->IoStatus.Status;
    KeSetEvent(&self->done, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// The request must have ended by now, because the hub still holds the IRP of a pending one.
Sent::~Sent()
{
    if (irp)
        IoFreeIrp(irp);
}

// May return with the request pending, so the argument and all it points to must outlive it.
std::unique_ptr<Sent> send(PDEVICE_OBJECT pdo, ULONG code, PVOID argument, UCHAR major, UCHAR minor)
{
    auto sent = std::make_unique<Sent>();
    KeInitializeEvent(&sent->done, NotificationEvent, FALSE);
    sent->irp = IoAllocateIrp(pdo->StackSize, FALSE);
    // An IRP completed without a status of its own then reads as not supported, not as success.
    sent->irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(sent->irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    if (major == IRP_MJ_INTERNAL_DEVICE_CONTROL) {
        next->Parameters.DeviceIoControl.IoControlCode = code;
        // The idle notification carries its callback record as a METHOD_NEITHER input.
        if (code == IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION)
            next->Parameters.DeviceIoControl.Type3InputBuffer = argument;
        else
            next->Parameters.Others.Argument1 = argument;
    }
    IoSetCompletionRoutine(sent->irp, &Sent::completed, sent.get(), TRUE, TRUE, TRUE);
    if (major == IRP_MJ_POWER)
        PoCallDriver(pdo, sent->irp);
    else
        IoCallDriver(pdo, sent->irp);
    return sent;
}

URB vendorIn(UCHAR request, USHORT value, USHORT index, void* buffer, ULONG length)
{
    URB urb{};
    auto& v = urb.UrbControlVendorClassRequest;
    v.Hdr.Length = sizeof(v);
    v.Hdr.Function = URB_FUNCTION_VENDOR_DEVICE;
    v.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
    v.Request = request;
    v.Value = value;
    v.Index = index;
    v.TransferBuffer = buffer;
    v.TransferBufferLength = length;
    return urb;
}

// Only for requests that end inside send(), since the URB and buffer are locals. A nonzero
// inLength makes the request IN and `out` is ignored.
Result Host::control(USHORT function, UCHAR request, USHORT value, USHORT index, const Bytes& out, ULONG inLength)
{
    Bytes buffer = inLength ? Bytes(inLength, 0) : out;
    URB urb{};
    auto& v = urb.UrbControlVendorClassRequest;
    v.Hdr.Length = sizeof(v);
    v.Hdr.Function = function;
    v.TransferFlags = inLength ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : 0;
    v.Request = request;
    v.Value = value;
    v.Index = index;
    v.TransferBuffer = buffer.empty() ? nullptr : buffer.data();
    v.TransferBufferLength = static_cast<ULONG>(buffer.size());
    auto sent = send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, &urb);
    Result r{sent->status, urb.UrbHeader.Status, {}};
    if (inLength)
        r.data.assign(buffer.begin(), buffer.begin() + v.TransferBufferLength);
    return r;
}

Result Host::descriptor(UCHAR type, UCHAR index, ULONG length, USHORT languageId)
{
    Bytes buffer(length, 0);
    URB urb{};
    auto& d = urb.UrbControlDescriptorRequest;
    d.Hdr.Length = sizeof(d);
    d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    d.DescriptorType = type;
    d.Index = index;
    d.LanguageId = languageId;
    d.TransferBuffer = buffer.data();
    d.TransferBufferLength = length;
    auto sent = send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, &urb);
    // The length now holds the count received, so asking for 512 bytes of a 67-byte descriptor
    // returns 67.
    buffer.resize(d.TransferBufferLength);
    return {sent->status, urb.UrbHeader.Status, buffer};
}

Result Host::Transfer::result() const
{
    const auto& t = urb.UrbBulkOrInterruptTransfer;
    Result r{sent->status, urb.UrbHeader.Status, {}};
    if (t.TransferFlags & USBD_TRANSFER_DIRECTION_IN)
        r.data.assign(buffer.begin(), buffer.begin() + std::min<std::size_t>(t.TransferBufferLength, buffer.size()));
    return r;
}

std::unique_ptr<Host::Transfer> Host::start(std::uint8_t endpoint, ULONG length, const Bytes& out)
{
    // On the heap, because the pending request keeps the addresses of the URB and buffer.
    auto t = std::make_unique<Transfer>();
    // Bit 7 of an endpoint address means IN: 0x82 reads, 0x03 writes.
    const bool in = (endpoint & 0x80) != 0;
    t->buffer = in ? Bytes(length, 0) : out;
    auto& b = t->urb.UrbBulkOrInterruptTransfer;
    b.Hdr.Length = sizeof(b);
    b.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    b.PipeHandle = device_.endpoint(endpoint);
    b.TransferFlags = in ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : 0;
    b.TransferBuffer = t->buffer.empty() ? nullptr : t->buffer.data();
    b.TransferBufferLength = static_cast<ULONG>(t->buffer.size());
    t->sent = send(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, &t->urb);
    return t;
}

Result Host::write(std::uint8_t endpoint, const Bytes& data)
{
    std::unique_ptr<Transfer> t = start(endpoint, 0, data);
    return t->done() ? t->result() : cancel(*t);
}

Result Host::read(std::uint8_t endpoint, ULONG length)
{
    std::unique_ptr<Transfer> t = start(endpoint, length);
    return t->done() ? t->result() : cancel(*t); // nothing came: the read ends cancelled
}

Result Host::cancel(Transfer& transfer)
{
    IoCancelIrp(transfer.sent->irp);
    // The event stays signalled once set, so this returns at once if the transfer has already
    // ended.
    KeWaitForSingleObject(&transfer.sent->done, Executive, KernelMode, FALSE, nullptr);
    return transfer.result();
}

} // namespace usbsim::host
