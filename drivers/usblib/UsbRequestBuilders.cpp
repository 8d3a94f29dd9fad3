// The request builders on top of the synchronous calls: pipe reset and pipe requests,
// descriptor reads, raw setup packets and the control transfers of the private IOCTLs.
#include "usblib/UsbRequests.h"

#include "usblib/DeviceExtension.h"
#include "usblib/DriverRecord.h"
#include "usblib/Memory.h"

namespace {

// No URB form for this request.
constexpr USHORT kRefused = 0xFFFF;

// URB functions of the class (0x20) and vendor (0x40) requests by recipient.
constexpr USHORT kClassFunctions[4] = {URB_FUNCTION_CLASS_DEVICE, URB_FUNCTION_CLASS_INTERFACE,
                                       URB_FUNCTION_CLASS_ENDPOINT, URB_FUNCTION_CLASS_OTHER};
// Indexed by the recipient, 0 to 3. The tables have no bounds check of their own, so
// VexaUSB_SetupPacketToUrb rejects larger recipients before it looks anything up.
constexpr USHORT kVendorFunctions[4] = {URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_VENDOR_INTERFACE,
                                        URB_FUNCTION_VENDOR_ENDPOINT, URB_FUNCTION_VENDOR_OTHER};

// The standard requests that have a URB form, by recipient (device, interface, endpoint, other).
struct StandardRequest {
    UCHAR Request;
    USHORT Functions[4];
};
// A standard request without a row here, such as SET_CONFIGURATION or SET_INTERFACE, ends as
// kRefused and never becomes a URB.
constexpr StandardRequest kStandardRequests[] = {
    {USB_REQUEST_GET_STATUS,
     {URB_FUNCTION_GET_STATUS_FROM_DEVICE, URB_FUNCTION_GET_STATUS_FROM_INTERFACE,
      URB_FUNCTION_GET_STATUS_FROM_ENDPOINT, URB_FUNCTION_GET_STATUS_FROM_OTHER}},
    {USB_REQUEST_CLEAR_FEATURE,
     {URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE, URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE,
      URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT, URB_FUNCTION_CLEAR_FEATURE_TO_OTHER}},
    {USB_REQUEST_SET_FEATURE,
     {URB_FUNCTION_SET_FEATURE_TO_DEVICE, URB_FUNCTION_SET_FEATURE_TO_INTERFACE,
      URB_FUNCTION_SET_FEATURE_TO_ENDPOINT, URB_FUNCTION_SET_FEATURE_TO_OTHER}},
    {USB_REQUEST_GET_DESCRIPTOR, {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, kRefused, kRefused, kRefused}},
    {USB_REQUEST_SET_DESCRIPTOR, {URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE, kRefused, kRefused, kRefused}},
    {USB_REQUEST_GET_CONFIGURATION, {URB_FUNCTION_GET_CONFIGURATION, kRefused, kRefused, kRefused}},
    {USB_REQUEST_GET_INTERFACE, {kRefused, URB_FUNCTION_GET_INTERFACE, kRefused, kRefused}},
};

// Gives kRefused both for a request that has no row and for a row that does not support this
// recipient. The recipient must already be at most 3.
USHORT standardFunction(UCHAR request, ULONG recipient)
{
    for (const StandardRequest& r : kStandardRequests)
        if (r.Request == request)
            return r.Functions[recipient];
    return kRefused;
}

// The result serves as both the number of bytes cleared and the length in the URB header, so the
// two stay equal. Without an extension or driver record the full structure size is used.
ULONG pipeRequestLength(PDEVICE_OBJECT device)
{
    const UsbDeviceExtension* x = VexaUSB_Extension(device);
    const BOOLEAN legacy = x && x->DriverRecord && x->DriverRecord->SystemVersionIndex == 1;
    return legacy ? 32 : sizeof(_URB_PIPE_REQUEST);
}

// Setup packets are little-endian: the bytes 0x34 0x12 give 0x1234. Reading bytewise also needs no
// alignment.
USHORT readLe16(const UCHAR* p) { return static_cast<USHORT>(p[0] | p[1] << 8); }

} // namespace

// Wipes and refills the caller's URB, so one that has finished can be reused. It must hold at
// least pipeRequestLength bytes. Without a pipe the handle is NULL. The call waits for the end and
// therefore needs PASSIVE_LEVEL.
NTSTATUS VexaUSB_PipeRequest(PDEVICE_OBJECT device, PURB urb, USHORT function,
                             PUSBD_PIPE_INFORMATION pipe)
{
    if (!urb)
        return STATUS_INVALID_PARAMETER;
    const ULONG length = pipeRequestLength(device);
    RtlZeroMemory(urb, length);
    urb->UrbPipeRequest.Hdr.Length = static_cast<USHORT>(length);
    urb->UrbPipeRequest.Hdr.Function = function;
    urb->UrbPipeRequest.PipeHandle = pipe ? pipe->PipeHandle : NULL;
    return VexaUSB_CallUSBD(device, urb);
}

// Clears the halt on the device's endpoint first and then, if a pipe is given, resets the pipe
// through a second request. It uses VexaUSB_CallUSBD on purpose: the UnStall variant recovers by
// calling this method, so a stalled reset would set off another reset. Stall recovery passes no
// pipe.
NTSTATUS VexaUSB_ResetPipe(PDEVICE_OBJECT device, PUSBD_PIPE_INFORMATION pipe)
{
    if (!VexaUSB_Extension(device))
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status;
    auto* urb = static_cast<PURB>(VexaUSB_AllocatePool(&status, VEXA_CONTROL_URB_LENGTH));
    if (!urb)
        return status;
    RtlZeroMemory(urb, VEXA_CONTROL_URB_LENGTH);
    auto& feature = urb->UrbControlFeatureRequest;
    feature.Hdr.Length = VEXA_CONTROL_URB_LENGTH;
    feature.Hdr.Function = URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT;
    feature.FeatureSelector = USB_FEATURE_ENDPOINT_STALL;
    // Without a pipe the request goes to endpoint zero, written with the IN direction bit set.
    feature.Index = pipe ? pipe->EndpointAddress : 0x80;
    status = VexaUSB_CallUSBD(device, urb);
    // The first request has finished by now, so its URB can be overwritten. If clearing the
    // feature failed, the pipe is not reset and that first status is returned.
    if (NT_SUCCESS(status) && pipe)
        status = VexaUSB_PipeRequest(device, urb, URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, pipe);
    ExFreePool(urb);
    return status;
}

// Reads only device and configuration descriptors; strings go through VexaUSB_GetStringDescriptor.
// The transferred count is zeroed first, so it reads 0 after any failure. Index stays 0, which
// selects the first configuration.
NTSTATUS VexaUSB_GetDescriptor(PDEVICE_OBJECT device, UCHAR type, PVOID buffer, ULONG length,
                               PULONG transferred)
{
    if (transferred)
        *transferred = 0;
    if (!buffer || (type != USB_DEVICE_DESCRIPTOR_TYPE && type != USB_CONFIGURATION_DESCRIPTOR_TYPE))
        return STATUS_INVALID_PARAMETER;
    // The configuration descriptor alone: its interfaces are read by whoever knows wTotalLength.
    const ULONG most = type == USB_DEVICE_DESCRIPTOR_TYPE ? sizeof(USB_DEVICE_DESCRIPTOR)
                                                          : sizeof(USB_CONFIGURATION_DESCRIPTOR);
    URB urb;
    RtlZeroMemory(&urb, sizeof urb);
    auto& d = urb.UrbControlDescriptorRequest;
    d.Hdr.Length = VEXA_CONTROL_URB_LENGTH;
    d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    d.DescriptorType = type;
    d.TransferBuffer = buffer;
    // Caps the request at the fixed descriptor size: asking for 255 bytes of a configuration
    // descriptor requests 9, while asking for 8 bytes of a device descriptor requests 8.
    d.TransferBufferLength = length < most ? length : most;
    const NTSTATUS status = VexaUSB_CallUSBD_UnStall(device, &urb);
    // The USB stack replaces the requested length in the URB with the number of bytes actually
    // moved.
    if (NT_SUCCESS(status) && transferred)
        *transferred = d.TransferBufferLength;
    return status;
}

// Unlike VexaUSB_GetDescriptor, this does not cap the length, so the buffer must really hold that
// many bytes. The URB can live on the stack because the call waits until the request has finished.
NTSTATUS VexaUSB_GetStringDescriptor(PDEVICE_OBJECT device, UCHAR index, USHORT languageId,
                                     ULONG length, PULONG transferred, PVOID buffer)
{
    if (transferred)
        *transferred = 0;
    if (length == 0 || !buffer)
        return STATUS_INVALID_PARAMETER;
    URB urb;
    RtlZeroMemory(&urb, sizeof urb);
    auto& d = urb.UrbControlDescriptorRequest;
    d.Hdr.Length = VEXA_CONTROL_URB_LENGTH;
    d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    d.DescriptorType = USB_STRING_DESCRIPTOR_TYPE;
    d.Index = index;
    d.LanguageId = languageId;
    d.TransferBuffer = buffer;
    d.TransferBufferLength = length;
    const NTSTATUS status = VexaUSB_CallUSBD_UnStall(device, &urb);
    if (NT_SUCCESS(status) && transferred)
        *transferred = d.TransferBufferLength;
    return status;
}

// Only translates the eight-byte packet and sends nothing. The packet's own wLength is not read
// here; the length argument counts, so callers must make the two agree. The URB needs room for
// VEXA_CONTROL_URB_LENGTH bytes and stays untouched when the packet is refused.
NTSTATUS VexaUSB_SetupPacketToUrb(PURB urb, const UCHAR* setupPacket, PVOID data, ULONG length,
                                  const HandlePipeBinding* binding)
{
    if (!urb || !setupPacket)
        return STATUS_INVALID_PARAMETER;
    const UCHAR requestType = setupPacket[0], request = setupPacket[1];
    const USHORT value = readLe16(setupPacket + 2), index = readLe16(setupPacket + 4);
    // Example: 0xA1 splits into direction IN, type 0x20 (class) and recipient 1, which selects
    // URB_FUNCTION_CLASS_INTERFACE.
    const ULONG recipient = requestType & 0x1F, type = requestType & 0x60;
    const BOOLEAN in = (requestType & 0x80) != 0;
    if (type == 0x60 || recipient > 3)
        return STATUS_INVALID_PARAMETER;

    // Interface and endpoint requests address the handle's own interface or pipe.
    USHORT target = index;
    // The packet's wIndex is replaced for these recipients. It is kept for device and other
    // recipients, without a binding, and for an endpoint request when the binding has no pipe.
    if (binding && recipient == 1)
        target = binding->InterfaceNumber;
    else if (binding && recipient == 2 && binding->Pipe)
        target = binding->Pipe->EndpointAddress;

    const USHORT function = type == 0x20   ? kClassFunctions[recipient]
                            : type == 0x40 ? kVendorFunctions[recipient]
                                           : standardFunction(request, recipient);
    if (function == kRefused)
        return STATUS_INVALID_PARAMETER;
    // Both functions return data to the host, so a packet whose direction bit says OUT contradicts
    // itself.
    if ((function == URB_FUNCTION_GET_CONFIGURATION || function == URB_FUNCTION_GET_INTERFACE) && !in)
        return STATUS_INVALID_PARAMETER;

    RtlZeroMemory(urb, VEXA_CONTROL_URB_LENGTH);
    urb->UrbHeader.Length = VEXA_CONTROL_URB_LENGTH;
    urb->UrbHeader.Function = function;
    switch (function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
    case URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE: {
        auto& d = urb->UrbControlDescriptorRequest;
        d.TransferBuffer = data;
        d.TransferBufferLength = length;
        // For descriptor requests wValue holds the type in its high byte and the index in its low
        // byte: 0x0302 means type 3, index 2. The unmodified wIndex becomes the language.
        d.Index = static_cast<UCHAR>(value);
        d.DescriptorType = static_cast<UCHAR>(value >> 8);
        d.LanguageId = index;
        break;
    }
    case URB_FUNCTION_GET_CONFIGURATION:
        urb->UrbControlGetConfigurationRequest.TransferBuffer = data;
        urb->UrbControlGetConfigurationRequest.TransferBufferLength = length;
        break;
    case URB_FUNCTION_GET_INTERFACE:
        urb->UrbControlGetInterfaceRequest.TransferBuffer = data;
        urb->UrbControlGetInterfaceRequest.TransferBufferLength = length;
        // The table allows this function only for the interface recipient, so the binding's
        // interface wins here just as it does for target.
        urb->UrbControlGetInterfaceRequest.Interface = binding ? binding->InterfaceNumber : index;
        break;
    default:
        // Class and vendor requests share one layout. The standard requests left over are
        // GET_STATUS and the two feature requests; the latter have no data stage, so data and
        // length are ignored for them.
        if (type != 0) {
            auto& v = urb->UrbControlVendorClassRequest;
            v.TransferBuffer = data;
            v.TransferBufferLength = length;
            v.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT;
            v.RequestTypeReservedBits = requestType;
            v.Request = request;
            v.Value = value;
            v.Index = target;
        } else if (request == USB_REQUEST_GET_STATUS) {
            auto& s = urb->UrbControlGetStatusRequest;
            s.TransferBuffer = data;
            s.TransferBufferLength = length;
            s.Index = target;
        } else {
            urb->UrbControlFeatureRequest.FeatureSelector = value;
            urb->UrbControlFeatureRequest.Index = target;
        }
        break;
    }
    return STATUS_SUCCESS;
}

// The system buffer holds the setup packet followed by the data to send. With wLength 4, the
// output length must be exactly 12 and the input at least 12. Information stays 0, as nothing is
// returned to the caller.
NTSTATUS VexaUSB_ControlTransferOut(PDEVICE_OBJECT device, PIRP irp, const HandlePipeBinding* binding)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    auto* buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    const ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    irp->IoStatus.Information = 0;
    if (!buffer || outLength < 8)
        return STATUS_INVALID_PARAMETER;
    const ULONG wLength = readLe16(buffer + 6);
    // The data sent must be the caller's own: the input holds the setup packet and all of it.
    if (outLength != wLength + 8 || inLength < wLength + 8 || (buffer[0] & 0x80))
        return STATUS_INVALID_PARAMETER;
    URB urb;
    NTSTATUS status = VexaUSB_SetupPacketToUrb(&urb, buffer, wLength ? buffer + 8 : NULL, wLength, binding);
    if (NT_SUCCESS(status))
        status = VexaUSB_CallUSBD_UnStall(device, &urb);
    return status;
}

// The same system buffer carries the setup packet in and the packet plus received data out, which
// is why both lengths must match.
NTSTATUS VexaUSB_ControlTransferIn(PDEVICE_OBJECT device, PIRP irp, const HandlePipeBinding* binding)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    auto* buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    const ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    irp->IoStatus.Information = 0;
    if (!buffer || inLength != outLength || inLength < 8)
        return STATUS_INVALID_PARAMETER;
    const ULONG wLength = readLe16(buffer + 6);
    // The subtraction cannot wrap, because lengths below 8 were rejected above. A 64-byte buffer
    // leaves room for a wLength of up to 56.
    if (wLength > inLength - 8 || !(buffer[0] & 0x80))
        return STATUS_INVALID_PARAMETER;
    URB urb;
    NTSTATUS status = VexaUSB_SetupPacketToUrb(&urb, buffer, buffer + 8, wLength, binding);
    if (!NT_SUCCESS(status))
        return status;
    status = VexaUSB_CallUSBD_UnStall(device, &urb);
    // The requested length, not the received one, is the request's information; the packet's
    // wLength tells the caller what arrived.
    irp->IoStatus.Information = wLength + 8;
    // The control layouts that carry data keep this field at the same offset, so it can be read
    // here whichever of them was filled in.
    const ULONG actual = urb.UrbControlTransfer.TransferBufferLength;
    // Written back low byte first, matching readLe16: 18 received bytes become 0x12 0x00. This
    // must follow the transfer, since it overwrites the requested wLength.
    buffer[6] = static_cast<UCHAR>(actual);
    buffer[7] = static_cast<UCHAR>(actual >> 8);
    return status;
}
