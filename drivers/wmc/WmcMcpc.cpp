// The synchronous MCPC requests of a subclass 0x88 interface: a vendor request to the master,
// acknowledged by the device with vendor notification 0x31 within one second, and the link
// set-up from the device's registry values.
#include "wmc/WmcInterface.h"

#include "usblib/Memory.h"
#include "usblib/Registry.h"
#include "usblib/UsbRequests.h"

namespace {

// Turns an asynchronous vendor request into a blocking call. The three public calls go through
// send, which registers a notification waiter before it sends the request, so that an early
// acknowledgement still finds it. Request completion, waiter completion and timer each drop a
// reference on a shared McpcRequest, and the last drop runs finish, which updates the object,
// stores the result and wakes the caller. The interrupt read loop must be running, or the wait
// ends by time-out.
const UCHAR kVendorToInterface = 0x41;
const UCHAR kAcknowledgeType = 0xC1;
const UCHAR kAcknowledgeCode = 0x31;
enum : UCHAR { kActivateMode = 0x60, kSetLink = 0x62, kClearLink = 0x63 };

// One request, freed by its last reference: the caller's, the waiter's, the request's while it
// is with the USB stack and the waiter's timer while it runs.
struct McpcRequest {
    volatile LONG References;
    // Not referenced by the request, so the object must outlive the call.
    WmcInterfaceObject* Object;
    NTSTATUS RequestStatus;
    NTSTATUS WaiterStatus;
    ULONG ResultLength;
    USHORT Value;
    UCHAR Request;
    NotificationWaiter Waiter;
    // Event and Result point into the stack frame of send, which stays in place until finish has
    // set the event.
    PKEVENT Event;
    PNTSTATUS Result;
};

// Valid only for a waiter embedded in a McpcRequest, since it steps back from the member to the
// start of its structure.
McpcRequest* requestOf(NotificationWaiter* waiter)
{
    return reinterpret_cast<McpcRequest*>(reinterpret_cast<PUCHAR>(waiter) - offsetof(McpcRequest, Waiter));
}

// The last reference: the request's failure wins, then the waiter's; the kind's state follows the
// acknowledgement.
VOID finish(McpcRequest* r)
{
    WmcInterfaceObject* object = r->Object;
    NTSTATUS result = STATUS_SUCCESS;
    if (!NT_SUCCESS(r->RequestStatus))
        result = r->RequestStatus;
    else if (!NT_SUCCESS(r->WaiterStatus))
        result = r->WaiterStatus;
    const BOOLEAN acknowledged = r->WaiterStatus == STATUS_SUCCESS;
    switch (r->Request) {
    case kSetLink:
        if (acknowledged) {
            object->LinkSet = 1;
            object->LinkValue = r->Value;
        }
        break;
    case kActivateMode:
        if (acknowledged) {
            object->ModeActive = 1;
            object->ActiveMode = static_cast<UCHAR>(r->Value);
        }
        break;
    // Clearing forgets link and mode even when the device refused or did not answer, unlike the
    // two cases above.
    case kClearLink:
        object->LinkSet = 0;
        object->ModeActive = 0;
        object->ActiveMode = 0;
        break;
    default: break;
    }
    *r->Result = result;
    // The event pointer is read out before the request is freed. Setting the event comes last,
    // because the caller may then return and its stack frame with event and result is gone.
    PKEVENT event = r->Event;
    ExFreePool(r);
    KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

VOID release(McpcRequest* r)
{
    if (InterlockedDecrement(&r->References) == 0)
        finish(r);
}

VOID waiterReference(NotificationWaiter* waiter)
{
    InterlockedIncrement(&requestOf(waiter)->References);
}
VOID waiterRelease(NotificationWaiter* waiter)
{
    release(requestOf(waiter));
}
// Ends the waiter's part, whether by acknowledgement, cancel, time-out or failed registration, and
// drops the reference counted for it in send.
VOID waiterDone(NotificationWaiter* waiter, NTSTATUS status)
{
    McpcRequest* r = requestOf(waiter);
    r->WaiterStatus = status;
    r->ResultLength = waiter->Received;
    release(r);
}

NTSTATUS requestDone(PDEVICE_OBJECT, PURB urb, PVOID context, PIO_STATUS_BLOCK ioStatus, UCHAR)
{
    auto* r = static_cast<McpcRequest*>(context);
    // The first failure is kept. After a time-out RequestStatus already holds STATUS_IO_TIMEOUT,
    // so a later transfer error does not replace it.
    if (!NT_SUCCESS(ioStatus->Status) && NT_SUCCESS(r->RequestStatus))
        r->RequestStatus = ioStatus->Status;
    // No acknowledgement is expected for a failed request, so the waiter is cancelled at once and
    // the caller need not sit out the second.
    if (!NT_SUCCESS(ioStatus->Status))
        VexaCDC_CancelNotificationWaiter(&r->Waiter);
    ExFreePool(urb);
    release(r);
    return STATUS_SUCCESS;
}

NTSTATUS send(WmcInterfaceObject* object, UCHAR request, USHORT value, PVOID data, ULONG length)
{
    if (!object || !object->Device)
        return STATUS_INVALID_PARAMETER;
    // The call blocks on an event, which is not possible at raised IRQL.
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_INVALID_DEVICE_STATE;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    NTSTATUS status = STATUS_SUCCESS;
    auto* r = static_cast<McpcRequest*>(VexaUSB_AllocateZeroedPool(&status, sizeof(McpcRequest), VEXA_USB_TAG_ZEROED));
    if (!r)
        return status;
    PURB urb = VexaCDC_BuildInterfaceRequest(object, &status, kVendorToInterface, request, value, data, data ? length : 0);
    if (!urb) {
        ExFreePool(r);
        return status;
    }
    NTSTATUS result = STATUS_PENDING;
    r->References = 2; // the caller's and the waiter's
    r->Object = object;
    r->RequestStatus = STATUS_SUCCESS;
    r->WaiterStatus = STATUS_PENDING;
    r->Value = value;
    r->Request = request;
    r->Event = &event;
    r->Result = &result;
    r->Waiter.RequestType = kAcknowledgeType;
    r->Waiter.Code = kAcknowledgeCode;
    r->Waiter.Completion = &waiterDone;
    r->Waiter.Reference = &waiterReference;
    r->Waiter.Release = &waiterRelease;
    r->Waiter.RequestStatus = &r->RequestStatus;
    if (!NT_SUCCESS(VexaCDC_RegisterNotificationWaiter(object, &r->Waiter))) {
        // Another request waits for the acknowledgement, or the object stops: nothing is sent.
        ExFreePool(urb);
        // The failed registration has already run waiterDone, so only the caller's reference is
        // left. The caller sees this status, not the reason registration gave.
        r->RequestStatus = STATUS_UNSUCCESSFUL;
    } else {
        // Taken before the URB goes down, because requestDone may run before the call returns.
        InterlockedIncrement(&r->References);
        VexaUSB_CallUSBD_UnStall_Async_Timed(object->Device, urb, &requestDone, r);
    }
    release(r);
    // Returns after the last reference is gone, so a time-out still waits for the URB to complete.
    // The caller's data buffer therefore stays in use until then.
    VexaUSB_WaitForObject(&event, NULL, NULL, "VexaCDC_MCPC");
    return result;
}

} // namespace

NTSTATUS VexaCDC_MCPCSetLink_Sync(WmcInterfaceObject* object, USHORT link, ULONG length, PVOID data)
{
    return send(object, kSetLink, link, data, length);
}

NTSTATUS VexaCDC_MCPCClearLink_Sync(WmcInterfaceObject* object, USHORT link)
{
    return send(object, kClearLink, link, NULL, 0);
}

NTSTATUS VexaCDC_MCPCActivateMode_Sync(WmcInterfaceObject* object, UCHAR mode)
{
    return send(object, kActivateMode, mode, NULL, 0);
}

// Needs McpcBuffer, which VexaCDC_StartNotificationProcessing allocates, and so does nothing
// before that has succeeded.
VOID VexaCDC_SetupMcpc(WmcInterfaceObject* object)
{
    if (!object || !object->McpcEnabled || !object->McpcBuffer)
        return;
    UsbDeviceExtension* x = VexaUSB_Extension(object->Device);
    ULONG link = 0;
    ULONG mode = 0;
    if (!NT_SUCCESS(VexaUSB_ReadRegistryDword(x->PhysicalDeviceObject, 0, HX_WTEXT("MCPCOperationalLink"), &link)))
        link = 0;
    if (!NT_SUCCESS(VexaUSB_ReadRegistryDword(x->PhysicalDeviceObject, 0, HX_WTEXT("MCPCOperationalMode"), &mode)))
        mode = 0;
    // Wider registry values are cut to the field's size: a link of 0x10002 becomes 2, a mode of
    // 0x101 becomes 1.
    object->ConfiguredLink = static_cast<USHORT>(link);
    object->ConfiguredMode = static_cast<UCHAR>(mode);
    object->McpcBuffer[0] = 0x02;
    object->McpcBuffer[1] = object->ConfiguredMode;
    VexaCDC_MCPCSetLink_Sync(object, object->ConfiguredLink, 2, object->McpcBuffer); // not reported further
}
