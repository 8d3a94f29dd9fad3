// The control requests the serial protocols send to the phone: synchronous vendor and class
// requests from their hooks, and asynchronous ones carried by the application's own serial
// request, which completes when the USB request does. A failed asynchronous request may first
// have the port's status checked from a work item (bit 1 of EnableSurpriseRemovalHeuristics):
// a failure on a port no longer connected is then not reported.
#include "serial/ControlRequests.h"
#include "usblib/BuildVariant.h"

#include "usblib/Memory.h"
#include "usblib/UsbRequests.h"

namespace {

const ULONG kRequestUrbBlock = VEXA_SERIAL_URB_BUFFER_SIZE; // 152 bytes hold the 136-byte URB
const ULONG kVendorBlockLength = 576;
const ULONG kPortCheckBit = 0x2;
const ULONG kPortCheckWaitsBit = 0x4;

struct AsyncRequest {
    VEXA_SERIAL_REQUEST_COMPLETION* Completion;
    PVOID Buffer;
    ULONG Length;
    UCHAR OwnBuffer;
    PVOID Extra;
    PURB Urb;
    SerialExtension* Extension;
};
static_assert(sizeof(PVOID) != 8 || sizeof(AsyncRequest) == 48, "the 48-byte request context");

BOOLEAN lowIs(USBD_STATUS status, ULONG low)
{
    return (static_cast<ULONG>(status) & 0x0FFFFFFFu) == low;
}
BOOLEAN isError(USBD_STATUS status)
{
    return (static_cast<ULONG>(status) & 0xC0000000u) == 0xC0000000u;
}
BOOLEAN isDeviceGone(USBD_STATUS status)
{
    return status == USBD_STATUS_DEVICE_GONE || lowIs(status, 0x7000);
}
BOOLEAN isNotResponding(USBD_STATUS status)
{
    return status == USBD_STATUS_DEV_NOT_RESPONDING || lowIs(status, 5);
}

// A zeroed control URB in a 152-byte block ("VUgz").
PURB buildRequest(PNTSTATUS status, USHORT function, BOOLEAN in, UCHAR request, USHORT value, USHORT index,
                  PVOID buffer, ULONG length)
{
    PURB urb = static_cast<PURB>(VexaUSB_AllocateZeroedPool(status, kRequestUrbBlock, VEXA_USB_TAG_ZEROED));
    if (!urb)
        return NULL;
    auto& r = urb->UrbControlVendorClassRequest;
    r.Hdr.Length = sizeof(r);
    r.Hdr.Function = function;
    r.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
    r.Request = request;
    r.Value = value;
    r.Index = index;
    r.TransferBuffer = buffer;
    r.TransferBufferLength = length;
    return urb;
}

NTSTATUS sendSync(SerialExtension* s, USHORT function, BOOLEAN in, UCHAR request, USHORT value, USHORT index,
                  PVOID buffer, ULONG length)
{
    if (s->UsbExtension->RejectUrbs)
        return STATUS_CANCELLED;
    NTSTATUS status = STATUS_SUCCESS;
    PURB urb = buildRequest(&status, function, in, request, value, index, buffer, length);
    if (!urb)
        return status;
    status = VexaUSB_CallUSBD_UnStall(s->DeviceObject, urb);
    ExFreePool(urb);
    return status;
}

VOID freeRequest(AsyncRequest* r)
{
    if (r->OwnBuffer && r->Buffer)
        ExFreePool(r->Buffer);
    if (r->Urb)
        ExFreePool(r->Urb);
    ExFreePool(r);
}

// The caller's routine gives the status. A request the phone never took fails whatever the
// routine made of it, since a success would tell the program that the phone took a setting it
// never got: with STATUS_DEVICE_NOT_CONNECTED when the phone left the bus, as the port's writes
// do then, and with STATUS_IO_TIMEOUT when the phone, still on the bus, did not answer. A data
// error is a success to the program.
NTSTATUS finishRequest(AsyncRequest* r, PIRP irp)
{
    // The statuses as the request ended, before a mapping rewrites them.
    const USBD_STATUS usb = r->Urb ? r->Urb->UrbHeader.Status : USBD_STATUS_SUCCESS;
    const BOOLEAN gone = (r->Urb && isDeviceGone(usb)) || irp->IoStatus.Status == STATUS_DEVICE_NOT_CONNECTED;
    const BOOLEAN notResponding = r->Urb && isNotResponding(usb);
    NTSTATUS status = r->Completion ? r->Completion(r->Extension, irp, r->Urb) : irp->IoStatus.Status;
    if (status == STATUS_MORE_PROCESSING_REQUIRED)
        return status;
    if (gone || status == STATUS_DEVICE_NOT_CONNECTED)
        status = STATUS_DEVICE_NOT_CONNECTED;
    else if (notResponding)
        status = STATUS_IO_TIMEOUT;
    else if (status == STATUS_DEVICE_DATA_ERROR)
        status = STATUS_SUCCESS;
    freeRequest(r);
    irp->IoStatus.Status = status;
    return status;
}

struct PortCheck {
    AsyncRequest* Request;
    PIRP Irp;
    PIO_WORKITEM WorkItem;
};

// PASSIVE_LEVEL: asks the hub whether the phone is still connected; one that is not has its
// failure reported as a success.
VOID NTAPI portCheckWorker(PDEVICE_OBJECT device, PVOID context)
{
    auto* check = static_cast<PortCheck*>(context);
    AsyncRequest* r = check->Request;
    PIRP irp = check->Irp;
    SerialExtension* s = r->Extension;
    IoFreeWorkItem(check->WorkItem);
    ExFreePool(check);

    ULONG portStatus = 0;
    NTSTATUS status = STATUS_SUCCESS;
    BOOLEAN connected = TRUE;
    UrbCompletionRecord* record = VexaUSB_AllocateCompletionRecord(device, &status);
    if (record) {
        status = VexaUSB_SubmitInternalIoctlAsync(device, IOCTL_INTERNAL_USB_GET_PORT_STATUS, &portStatus,
                                                  &VexaUSB_SyncIoctlComplete, record);
        status = VexaUSB_WaitForCompletion(record, NULL, "VexaUSB_GetPortStatus");
        VexaUSB_FreeCompletionRecord(record);
    }
    BOOLEAN rewritten = FALSE;
    const auto rewrite = [&] {
        irp->IoStatus.Status = STATUS_SUCCESS;
        if (r->Urb && isError(r->Urb->UrbHeader.Status))
            r->Urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
        rewritten = TRUE;
    };
    if (!NT_SUCCESS(status)) {
        rewrite();
    } else {
        connected = (portStatus & USBD_PORT_CONNECTED) != 0;
        if (!connected) {
            if (!NT_SUCCESS(irp->IoStatus.Status))
                rewrite();
            if (s->SystemVersionIndex >= 3 && (s->Parameters.EnableSurpriseRemovalHeuristics & kPortCheckWaitsBit))
                VexaUSB_WaitForObject(&s->DeviceGoneEvent, NULL, NULL, "VexaUSB_GetPortStatus");
        }
    }
    const NTSTATUS result = finishRequest(r, irp);
    if (result == STATUS_MORE_PROCESSING_REQUIRED)
        return;
    if (rewritten)
        irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

NTSTATUS NTAPI asyncRequestComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* r = static_cast<AsyncRequest*>(context);
    SerialExtension* s = r->Extension;
    const NTSTATUS status = irp->IoStatus.Status;
    if (!NT_SUCCESS(status) && status != STATUS_CANCELLED &&
        (s->Parameters.EnableSurpriseRemovalHeuristics & kPortCheckBit) && irp != s->PollIrp &&
        VexaUSB_BuildHas(VEXA_V4_40)) { // the port-status check came with V4.40
        NTSTATUS ignored = STATUS_SUCCESS;
        auto* check = static_cast<PortCheck*>(VexaUSB_AllocateZeroedPool(&ignored, sizeof(PortCheck), VEXA_USB_TAG_ZEROED));
        PIO_WORKITEM item = check ? IoAllocateWorkItem(s->DeviceObject) : NULL;
        if (item) {
            check->Request = r;
            check->Irp = irp;
            check->WorkItem = item;
            IoQueueWorkItem(item, &portCheckWorker, DelayedWorkQueue, check);
            return STATUS_MORE_PROCESSING_REQUIRED;
        }
        if (check)
            ExFreePool(check);
    }
    return finishRequest(r, irp) == STATUS_MORE_PROCESSING_REQUIRED ? STATUS_MORE_PROCESSING_REQUIRED
                                                                    : STATUS_SUCCESS;
}

// Sends the URB on the application's request. When nothing can be sent, the request ends here
// with the failure.
NTSTATUS sendAsync(SerialExtension* s, PIRP irp, USHORT function, BOOLEAN in, UCHAR request, USHORT value,
                   USHORT index, PVOID buffer, ULONG length, BOOLEAN ownBuffer, PVOID extra,
                   VEXA_SERIAL_REQUEST_COMPLETION* completion)
{
    NTSTATUS status = STATUS_CANCELLED;
    AsyncRequest* r = NULL;
    PURB urb = NULL;
    if (!s->UsbExtension->RejectUrbs) {
        r = static_cast<AsyncRequest*>(VexaUSB_AllocateZeroedPool(&status, sizeof(AsyncRequest), VEXA_USB_TAG_ZEROED));
        if (r)
            urb = buildRequest(&status, function, in, request, value, index, buffer, length);
    }
    if (!urb) {
        if (r)
            ExFreePool(r);
        if (ownBuffer && buffer)
            ExFreePool(buffer);
        irp->IoStatus.Information = 0;
        irp->IoStatus.Status = status;
        const NTSTATUS routine = completion ? completion(s, irp, NULL) : status;
        if (routine != STATUS_MORE_PROCESSING_REQUIRED)
            IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    r->Completion = completion;
    r->Buffer = buffer;
    r->Length = length;
    r->OwnBuffer = ownBuffer;
    r->Extra = extra;
    r->Urb = urb;
    r->Extension = s;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, &asyncRequestComplete, r, TRUE, TRUE, TRUE);
    // A request that came from above is pending from here on; the framework's own requests
    // (the modem-status poll) have no stack location of this driver.
    const BOOLEAN fromAbove = irp->CurrentLocation <= irp->StackCount;
    if (fromAbove)
        IoMarkIrpPending(irp);
    const NTSTATUS sent = IoCallDriver(s->UsbExtension->LowerDeviceObject, irp);
    return fromAbove ? STATUS_PENDING : sent;
}

} // namespace

NTSTATUS VexaMODEM_VendorRequestOut(SerialExtension* s, UCHAR request, USHORT value, PVOID buffer, ULONG length)
{
    return sendSync(s, URB_FUNCTION_VENDOR_INTERFACE, FALSE, request, value, s->DataInterface, buffer, length);
}

NTSTATUS VexaMODEM_VendorRequestOutIndexSync(SerialExtension* s, UCHAR request, USHORT value, USHORT index,
                                             PVOID buffer, ULONG length)
{
    return sendSync(s, URB_FUNCTION_VENDOR_INTERFACE, FALSE, request, value, index, buffer, length);
}

NTSTATUS VexaMODEM_ReadVendorBlock(SerialExtension* s, PVOID buffer)
{
    return sendSync(s, URB_FUNCTION_VENDOR_INTERFACE, TRUE, 0x0F, 0, s->DataInterface, buffer, kVendorBlockLength);
}

NTSTATUS VexaMODEM_InterfaceRequestSync(SerialExtension* s, UCHAR request, USHORT value, USHORT index, PVOID buffer,
                                        ULONG length, USHORT function)
{
    if (!s || !s->DeviceObject)
        return STATUS_INVALID_PARAMETER;
    return sendSync(s, function, TRUE, request, value, index, buffer, length);
}

NTSTATUS VexaMODEM_ClassRequestOutSync(SerialExtension* s, UCHAR request, USHORT index, PVOID buffer, ULONG length)
{
    return sendSync(s, URB_FUNCTION_CLASS_INTERFACE, FALSE, request, 1, index, buffer, length);
}

NTSTATUS VexaCDC_SetControlLineState(SerialExtension* s, USHORT bits)
{
    return sendSync(s, URB_FUNCTION_CLASS_INTERFACE, FALSE, VEXA_CDC_SET_CONTROL_LINE_STATE, bits, s->CommInterface,
                    NULL, 0);
}

NTSTATUS VexaMODEM_VendorRequestInAsync(SerialExtension* s, PIRP irp, UCHAR request, ULONG length,
                                        VEXA_SERIAL_REQUEST_COMPLETION* completion)
{
    NTSTATUS status = STATUS_SUCCESS;
    PVOID buffer = NULL;
    if (!s->UsbExtension->RejectUrbs && length != 0) {
        buffer = VexaUSB_AllocateZeroedPool(&status, length, VEXA_USB_TAG_ZEROED);
        if (!buffer) {
            irp->IoStatus.Information = 0;
            irp->IoStatus.Status = status;
            if (!completion || completion(s, irp, NULL) != STATUS_MORE_PROCESSING_REQUIRED)
                IoCompleteRequest(irp, IO_NO_INCREMENT);
            return status;
        }
    }
    return sendAsync(s, irp, URB_FUNCTION_VENDOR_INTERFACE, TRUE, request, 0, s->DataInterface, buffer, length, TRUE,
                     NULL, completion);
}

NTSTATUS VexaMODEM_VendorRequestOutAsync(SerialExtension* s, PIRP irp, UCHAR request, USHORT value, PVOID buffer,
                                         ULONG length, PVOID extra, VEXA_SERIAL_REQUEST_COMPLETION* completion)
{
    return sendAsync(s, irp, URB_FUNCTION_VENDOR_INTERFACE, FALSE, request, value, s->DataInterface, buffer, length,
                     FALSE, extra, completion);
}

NTSTATUS VexaMODEM_ClassRequestAsync(SerialExtension* s, PIRP irp, UCHAR request, USHORT value, PVOID buffer,
                                     ULONG length, VEXA_SERIAL_REQUEST_COMPLETION* completion)
{
    return sendAsync(s, irp, URB_FUNCTION_CLASS_INTERFACE, FALSE, request, value, s->CommInterface, buffer, length,
                     FALSE, NULL, completion);
}

NTSTATUS VexaMODEM_FreeRequestBuffer(SerialExtension*, PIRP irp, PURB urb)
{
    if (urb && urb->UrbControlVendorClassRequest.TransferBuffer) {
        ExFreePool(urb->UrbControlVendorClassRequest.TransferBuffer);
        urb->UrbControlVendorClassRequest.TransferBuffer = NULL;
    }
    (void)irp;
    return STATUS_SUCCESS;
}
