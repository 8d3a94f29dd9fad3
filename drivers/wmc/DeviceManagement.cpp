// The device-management class function on the serial framework and the WMC/CDC interface layer.
#include "wmc/DeviceManagement.h"
#include "usblib/BuildVariant.h"

#include "wmc/CdcProtocol.h"

#include "serial/AtCommand.h"
#include "serial/ControlRequests.h"
#include "serial/ModemDriver.h"
#include "serial/ProtocolHelpers.h"
#include "serial/RequestQueues.h"
#include "usblib/AddDevice.h"
#include "usblib/Memory.h"
#include "usblib/Registry.h"
#include "usblib/UsbRequests.h"

namespace {

const UCHAR kSendEncapsulatedCommand = 0x00;
const UCHAR kGetEncapsulatedResponse = 0x01;
const ULONG kSuspendKeepsState = 0x2; // bit 1 of EnableSelectiveSuspendHeuristics
const ULONG kCloseKeepsState = 0x2;   // bit 1 of EnableCloseProcessingHeuristics
const ULONG kControlPackets = 8;      // an encapsulated transfer is at most eight control packets

// The response reader: one GET_ENCAPSULATED_RESPONSE at a time on a private IRP, driven by
// RESPONSE_AVAILABLE or, without an interrupt pipe, by polling.
struct EncapsulatedResponseReader {
    SerialExtension* Serial;
    volatile LONG Outstanding; // the read chain and each kick, resume or open using the reader
    KEVENT Idle;               // signalled while Outstanding is 0
    volatile LONG InFlight;    // 0 or 1
    volatile LONG Pending;     // RESPONSE_AVAILABLE seen while a read was in flight
    KSPIN_LOCK Lock;
    UCHAR Urb[VEXA_SERIAL_URB_BUFFER_SIZE];
    PIRP Irp;
    volatile LONG Stopped; // a read is sent only while 0
    ULONG BufferSize;
    ULONG Requested;
    PUCHAR Buffer;
    UCHAR Polling;   // no interrupt-IN pipe
    UCHAR Notifying; // notifications were started
    UCHAR PollArmed; // the poll timer holds the chain's reference
    UCHAR Owed;      // reading stopped for want of ring space while the phone may have more
    KTIMER PollTimer;
    KDPC PollDpc;
    ULONG EnableSetClearFeatureIdle;
};

EncapsulatedResponseReader* readerOf(SerialExtension* s)
{
    return s ? static_cast<EncapsulatedResponseReader*>(s->ProtocolContext) : NULL;
}

WmcInterfaceObject* objectOf(SerialExtension* s)
{
    return static_cast<WmcInterfaceObject*>(s->UsbExtension->InterfaceContext);
}

ULONG encapsulatedLimit(SerialExtension* s)
{
    const PUSB_DEVICE_DESCRIPTOR d = s->UsbExtension->DeviceDescriptor;
    const ULONG packet = d && d->bMaxPacketSize0 ? d->bMaxPacketSize0 : 8;
    return kControlPackets * packet;
}

VOID fillClassRequest(SerialExtension* s, PURB urb, BOOLEAN in, UCHAR request, PVOID buffer, ULONG length)
{
    RtlZeroMemory(urb, sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
    urb->UrbHeader.Length = sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    urb->UrbHeader.Function = URB_FUNCTION_CLASS_INTERFACE;
    urb->UrbControlVendorClassRequest.TransferFlags = in ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : 0;
    urb->UrbControlVendorClassRequest.Request = request;
    urb->UrbControlVendorClassRequest.Value = 0;
    urb->UrbControlVendorClassRequest.Index = s->CommInterface;
    urb->UrbControlVendorClassRequest.TransferBuffer = buffer;
    urb->UrbControlVendorClassRequest.TransferBufferLength = length;
}

// Idle off, data multiplexing on.
NTSTATUS clearIdle(SerialExtension* s)
{
    return VexaCDC_ChangeAbstractState(s, VEXA_CDC_ABSTRACT_MULTIPLEXING, VEXA_CDC_ABSTRACT_IDLE);
}
NTSTATUS clearCommFeature(SerialExtension* s)
{
    return objectOf(s) ? VexaCDC_ClearCommFeature(s, VEXA_CDC_ABSTRACT_STATE) : STATUS_UNSUCCESSFUL;
}

// The reader is found and its reference taken in one step under the cancel spin lock, in which
// the free takes it away: a kick, resume or open that found it holds a reference the free waits
// for, and one after the free finds none. The count and the idle event change together under
// that lock, so that the event never shows idle while a reference is held.
EncapsulatedResponseReader* acquireReader(SerialExtension* s)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    EncapsulatedResponseReader* r = readerOf(s);
    if (r && InterlockedIncrement(&r->Outstanding) == 1)
        KeClearEvent(&r->Idle);
    IoReleaseCancelSpinLock(irql);
    return r;
}
VOID dropReference(EncapsulatedResponseReader* r)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    if (InterlockedDecrement(&r->Outstanding) == 0)
        KeSetEvent(&r->Idle, IO_NO_INCREMENT, FALSE);
    IoReleaseCancelSpinLock(irql);
}

VOID setReading(SerialExtension* s, UCHAR reading)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    s->RxReading = reading;
    IoReleaseCancelSpinLock(irql);
}

// The chain of reads ends: nothing in flight, its reference dropped.
VOID endChain(EncapsulatedResponseReader* r)
{
    setReading(r->Serial, 0);
    InterlockedDecrement(&r->InFlight);
    dropReference(r);
}

NTSTATUS NTAPI readComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);

// The stopped count, read interlocked: a cancel may change it while a resume, kick or read's
// end that holds a reference sends a read.
BOOLEAN stopped(EncapsulatedResponseReader* r)
{
    return InterlockedCompareExchange(&r->Stopped, 0, 0) != 0;
}

// Sends the next GET_ENCAPSULATED_RESPONSE; a stopped reader ends it at once as cancelled.
VOID submitRead(EncapsulatedResponseReader* r)
{
    SerialExtension* s = r->Serial;
    setReading(s, 1);
    PURB urb = reinterpret_cast<PURB>(r->Urb);
    fillClassRequest(s, urb, TRUE, kGetEncapsulatedResponse, r->Buffer, r->BufferSize);
    r->Requested = r->BufferSize;
    IoReuseIrp(r->Irp, STATUS_SUCCESS);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(r->Irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(r->Irp, &readComplete, r, TRUE, TRUE, TRUE);
    if (stopped(r)) {
        r->Irp->IoStatus.Status = STATUS_CANCELLED;
        r->Irp->IoStatus.Information = 0;
        urb->UrbHeader.Status = 0;
        urb->UrbControlVendorClassRequest.TransferBufferLength = 0;
        readComplete(s->DeviceObject, r->Irp, r);
        return;
    }
    IoCallDriver(s->UsbExtension->LowerDeviceObject, r->Irp);
}

VOID NTAPI pollDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    EncapsulatedResponseReader* r = static_cast<EncapsulatedResponseReader*>(context);
    KIRQL irql;
    KeAcquireSpinLock(&r->Lock, &irql);
    const BOOLEAN armed = r->PollArmed != 0;
    r->PollArmed = 0;
    KeReleaseSpinLock(&r->Lock, irql);
    if (armed)
        submitRead(r);
}

ULONG ringFree(SerialExtension* s)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const ULONG count = VexaMODEM_RingCount(s);
    KeReleaseSpinLock(&s->Lock, irql);
    return s->RingSize > count ? s->RingSize - count : 0;
}

BOOLEAN lowStatusIs(USBD_STATUS status, ULONG code)
{
    return static_cast<ULONG>(status) == (0xC0000000u | code) || (static_cast<ULONG>(status) & 0x0FFFFFFFu) == code;
}

NTSTATUS NTAPI readComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    EncapsulatedResponseReader* r = static_cast<EncapsulatedResponseReader*>(context);
    SerialExtension* s = r->Serial;
    PURB urb = reinterpret_cast<PURB>(r->Urb);
    NTSTATUS status = irp->IoStatus.Status;
    USBD_STATUS usbd = urb->UrbHeader.Status;
    ULONG got = urb->UrbControlVendorClassRequest.TransferBufferLength;
    if (got > r->BufferSize)
        got = r->BufferSize;
    if (status == STATUS_CANCELLED) {
        if (!lowStatusIs(usbd, 0x10000)) // only a cancelled transfer's bytes are real
            got = 0;
    } else if (!NT_SUCCESS(status)) {
        if (lowStatusIs(usbd, 0x9)) {
            status = STATUS_SUCCESS; // data underrun: a short answer
        } else if (got == 0 && lowStatusIs(usbd, 0x4)) {
            status = STATUS_SUCCESS; // a stall without data: the phone had nothing to say
            urb->UrbHeader.Status = 0;
            usbd = 0;
        }
    }
    if (got && s->AtCommand.Active)
        VexaMODEM_wmcdevmgmt_CollectAtReply(s, r->Buffer, got);
    const ULONG free = got ? VexaMODEM_ReceiveData(s, r->Buffer, got) : ringFree(s);
    s->LastBulkInStatus = usbd;

    KIRQL irql;
    KeAcquireSpinLock(&r->Lock, &irql);
    if (NT_SUCCESS(status) && !stopped(r) && free < r->BufferSize &&
        (got == r->Requested || r->Pending > 0 || r->Polling))
        r->Owed = 1; // the read engine's kick fetches the rest once the program has made room
    if (NT_SUCCESS(status) && !stopped(r) && free >= r->BufferSize) {
        if (got == r->Requested) {
            KeReleaseSpinLock(&r->Lock, irql);
            submitRead(r); // a full buffer: the phone may have more
            return STATUS_MORE_PROCESSING_REQUIRED;
        }
        if (r->Pending > 0) {
            InterlockedDecrement(&r->Pending);
            KeReleaseSpinLock(&r->Lock, irql);
            submitRead(r);
            return STATUS_MORE_PROCESSING_REQUIRED;
        }
        if (r->Polling) {
            if (got) {
                KeReleaseSpinLock(&r->Lock, irql);
                submitRead(r);
                return STATUS_MORE_PROCESSING_REQUIRED;
            }
            // An empty answer: ask again a little later instead of at once, so that a phone
            // with nothing to say is not flooded with requests.
            r->PollArmed = 1;
            LARGE_INTEGER due;
            due.QuadPart = -static_cast<LONGLONG>(VEXA_DM_POLL_INTERVAL_MS) * 10000;
            KeSetTimer(&r->PollTimer, due, &r->PollDpc);
            KeReleaseSpinLock(&r->Lock, irql);
            return STATUS_MORE_PROCESSING_REQUIRED;
        }
    }
    KeReleaseSpinLock(&r->Lock, irql);
    endChain(r);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

VOID freeReader(EncapsulatedResponseReader* r)
{
    if (r->Irp)
        IoFreeIrp(r->Irp);
    if (r->Buffer)
        ExFreePool(r->Buffer);
    ExFreePool(r);
}

// Stops the reader and waits until no reference is left.
NTSTATUS cancelReader(SerialExtension* s, EncapsulatedResponseReader* r)
{
    InterlockedIncrement(&r->Stopped);
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    s->RxStarted = 0;
    IoReleaseCancelSpinLock(cancelIrql);
    KIRQL irql;
    KeAcquireSpinLock(&r->Lock, &irql);
    // Whoever clears the armed flag owns the chain the poll timer holds.
    const BOOLEAN armed = r->PollArmed != 0;
    r->PollArmed = 0;
    if (armed)
        KeCancelTimer(&r->PollTimer);
    KeReleaseSpinLock(&r->Lock, irql);
    if (armed)
        endChain(r);
    IoCancelIrp(r->Irp);
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_NONCONTINUABLE_EXCEPTION;
    if (VexaUSB_BuildHas(VEXA_V4_42))
        KeWaitForSingleObject(&r->Idle, Executive, KernelMode, FALSE, NULL);
    else // the generations before V4.42 wait through the library, under a label of their own
        VexaUSB_WaitForObject(&r->Idle, NULL, NULL, "VexaMODEM_wmcdevmgmt_WaitForReadDone");
    return STATUS_SUCCESS;
}

NTSTATUS startNotifications(SerialExtension* s, EncapsulatedResponseReader* r)
{
    WmcInterfaceObject* object = objectOf(s);
    const NTSTATUS status = object ? VexaCDC_StartNotificationProcessing(object) : STATUS_UNSUCCESSFUL;
    if (status == STATUS_NO_SUCH_DEVICE) {
        r->Polling = 1;
        return STATUS_SUCCESS;
    }
    r->Notifying = 1;
    return status;
}

VOID ignoreValue(PVOID, USHORT, USHORT) {}
VOID responseAvailable(PVOID device, USHORT)
{
    VexaMODEM_wmcdevmgmt_ReaderKick(static_cast<PDEVICE_OBJECT>(device));
}

const NotificationHandlerTable kNotifications = {
    VEXA_CDC_NOTIFICATION_TABLE_TAG,
    {&ignoreValue, &responseAvailable, NULL, NULL, &ignoreValue, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL},
};

const NotificationHandlerTable* setNotificationTable(SerialExtension* s, const NotificationHandlerTable* table)
{
    WmcInterfaceObject* object = objectOf(s);
    if (!object)
        return NULL;
    KIRQL irql;
    KeAcquireSpinLock(&object->Lock, &irql);
    const NotificationHandlerTable* previous = object->NotificationHandlers;
    object->NotificationHandlers = table;
    KeReleaseSpinLock(&object->Lock, irql);
    return previous;
}

VOID buildImmediate(SerialExtension* s, PURB urb, PUCHAR character)
{
    fillClassRequest(s, urb, FALSE, kSendEncapsulatedCommand, character, 1);
}

NTSTATUS immediateChar(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    return VexaMODEM_SendImmediateChar(device, irp, complete, &buildImmediate, STATUS_NOT_SUPPORTED);
}

// Filled once: no global constructors run in a kernel image.
SerialCommProperties properties;
VEXA_SERIAL_IOCTL_HANDLER* ioctls[VEXA_SERIAL_IOCTL_COUNT];
ClassDriverDescriptor descriptor;

NTSTATUS getProperties(PDEVICE_OBJECT, PIRP irp, PUCHAR)
{
    return VexaMODEM_GiveClassProperties(irp, VexaMODEM_DeviceManagementProperties());
}

NTSTATUS openSuccess(PDEVICE_OBJECT)
{
    return STATUS_SUCCESS;
}

const GUID kGuid0 = {0x6BAFC5D1, 0xEDF0, 0x417E, {0x8E, 0x85, 0xEA, 0x89, 0xD1, 0x7F, 0x14, 0xCB}};
const GUID kGuid1 = {0xBE21E751, 0xFDA7, 0x4E18, {0xB0, 0x73, 0x0C, 0xAF, 0x27, 0xBE, 0xF0, 0x9F}};
const GUID kGuid2 = {0x876ACA18, 0x8578, 0x406F, {0xAB, 0x92, 0xE6, 0xA1, 0xFE, 0x64, 0x13, 0xA1}};
const GUID kGuid3 = {0x9D096670, 0x4226, 0x4645, {0xAE, 0xCC, 0x66, 0xC6, 0xDD, 0x09, 0x81, 0x62}};
const GUID* const kGuids[] = {&kGuid0, &kGuid1, &kGuid2, &kGuid3};
const InterfaceGuidList kGuidList = {4, kGuids};
const InterfaceGuidBlock kGuidBlock = {VEXA_INTERFACE_GUIDS_BEGIN_TAG, &kGuidList, VEXA_INTERFACE_GUIDS_END_TAG};

} // namespace

ULONG VexaMODEM_DeviceManagementResponseSize(ULONG maxPacketSize0, ULONG minGetEncapsulatedSize)
{
    const ULONG packets = kControlPackets * maxPacketSize0;
    return packets > minGetEncapsulatedSize ? packets : minGetEncapsulatedSize;
}

const SerialCommProperties* VexaMODEM_DeviceManagementProperties()
{
    if (properties.Signature != VEXA_CLASS_PROPERTIES_SIGNATURE)
        VexaMODEM_FillClassProperties(&properties, HX_WTEXT("WMC DEVICE MGMT V1.0"));
    return &properties;
}

NTSTATUS VexaMODEM_wmcdevmgmt_Start(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    WmcInterfaceObject* object = objectOf(s);
    if (object)
        s->CommInterface = static_cast<UCHAR>(object->Master->InterfaceNumber);
    s->IoctlTable = VexaMODEM_ClassIoctlTable(ioctls, &immediateChar, &getProperties);
    s->IoctlCount = VEXA_SERIAL_IOCTL_COUNT;
    VexaMODEM_FakeModemLines(s, FALSE);

    NTSTATUS status = STATUS_SUCCESS;
    auto* r = static_cast<EncapsulatedResponseReader*>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(EncapsulatedResponseReader), VEXA_USB_TAG_ZEROED));
    if (!r)
        return status;
    r->Serial = s;
    KeInitializeEvent(&r->Idle, NotificationEvent, TRUE);
    KeInitializeSpinLock(&r->Lock);
    KeInitializeTimer(&r->PollTimer);
    KeInitializeDpc(&r->PollDpc, &pollDpc, r);
    r->Stopped = 1;
    const PUSB_DEVICE_DESCRIPTOR d = s->UsbExtension->DeviceDescriptor;
    r->BufferSize = VexaMODEM_DeviceManagementResponseSize(d ? d->bMaxPacketSize0 : 8, s->Parameters.MinGetEncapsulatedSize);
    r->Irp = IoAllocateIrp(static_cast<CCHAR>(s->UsbExtension->LowerDeviceObject->StackSize + 1), FALSE);
    if (r->Irp)
        r->Buffer = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, r->BufferSize, VEXA_USB_TAG_ZEROED));
    else
        status = STATUS_INSUFFICIENT_RESOURCES;
    if (!r->Buffer) {
        freeReader(r);
        return status;
    }
    s->ProtocolContext = r;

    if (!(s->Parameters.EnableSelectiveSuspendHeuristics & kSuspendKeepsState)) {
        r->EnableSetClearFeatureIdle = VexaMODEM_ReadDeviceDword(s, HX_WTEXT("EnableSetClearFeatureIdle"), 0);
        if (r->EnableSetClearFeatureIdle) {
            clearCommFeature(s); // their answers do not matter
            VexaCDC_SetAbstractStateIdle(s);
        }
    }
    if (VexaUSB_BuildHas(VEXA_V4_42)) { // the AT command entry came with V4.42
        s->AtCommand.Enabled = VexaMODEM_ReadDeviceDword(s, HX_WTEXT("EnableAtCmdFilter"), 0);
        s->AtCommand.TimeoutMs = VexaMODEM_ReadDeviceDword(s, HX_WTEXT("AtCmdTimeOutInMs"), 5000);
    }
    setNotificationTable(s, &kNotifications);
    if (s->Parameters.EnableOpenCloseNotificationControl == 0)
        return startNotifications(s, r);
    return STATUS_SUCCESS;
}

VOID VexaMODEM_wmcdevmgmt_Free(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (!s)
        return;
    // Inside the receive stop gate: a close stopping the reader at the same time has let go of
    // it before it is freed, and one after finds none.
    VexaMODEM_EnterRxStop(s);
    // Taken away before it is stopped: whoever found it before holds a reference the cancel
    // waits for.
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    EncapsulatedResponseReader* r = readerOf(s);
    s->ProtocolContext = NULL;
    IoReleaseCancelSpinLock(irql);
    if (r) {
        if (s->Parameters.EnableOpenCloseNotificationControl == 0)
            VexaCDC_StopNotificationProcessingExGen(objectOf(s));
        // The reader has stopped by now (its receive stop ran first); a start that failed never ran it.
        cancelReader(s, r);
        freeReader(r);
    }
    VexaMODEM_LeaveRxStop(s);
}

NTSTATUS VexaMODEM_wmcdevmgmt_Open(PDEVICE_OBJECT device, PIRP)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    EncapsulatedResponseReader* r = acquireReader(s);
    if (!r)
        return STATUS_NO_SUCH_DEVICE;
    NTSTATUS status = STATUS_SUCCESS;
    if (s->Parameters.EnableOpenCloseNotificationControl) {
        r->Polling = 0;
        r->Notifying = 0;
        status = startNotifications(s, r);
    }
    if (NT_SUCCESS(status) && r->EnableSetClearFeatureIdle &&
        !(s->Parameters.EnableSelectiveSuspendHeuristics & kSuspendKeepsState))
        clearIdle(s);
    dropReference(r);
    return status;
}

NTSTATUS VexaMODEM_wmcdevmgmt_Close(PDEVICE_OBJECT device, PIRP)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    // The reader's setting is read inside the receive stop gate: a surprise removal freeing the
    // reader at the same time waits for it, and one before leaves no reader.
    VexaMODEM_EnterRxStop(s);
    const EncapsulatedResponseReader* r = readerOf(s);
    const BOOLEAN idle = r && r->EnableSetClearFeatureIdle;
    VexaMODEM_LeaveRxStop(s);
    if (idle && !(s->Parameters.EnableCloseProcessingHeuristics & kCloseKeepsState))
        VexaCDC_SetAbstractStateIdle(s);
    if (s->Parameters.EnableOpenCloseNotificationControl)
        VexaCDC_StopNotificationProcessingExGen(objectOf(s));
    return STATUS_SUCCESS;
}

NTSTATUS VexaMODEM_wmcdevmgmt_BuildWriteUrb(SerialExtension* s, PIRP, PURB urb, PUCHAR data, ULONG length)
{
    const ULONG limit = encapsulatedLimit(s);
    fillClassRequest(s, urb, FALSE, kSendEncapsulatedCommand, data, length < limit ? length : limit);
    return STATUS_SUCCESS;
}

NTSTATUS VexaMODEM_wmcdevmgmt_ReaderResume(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    EncapsulatedResponseReader* r = acquireReader(s);
    if (!r)
        return STATUS_SUCCESS;
    InterlockedDecrement(&r->Stopped);
    if (r->Notifying || r->Polling) {
        KIRQL cancelIrql;
        IoAcquireCancelSpinLock(&cancelIrql);
        s->RxStarted = 1;
        IoReleaseCancelSpinLock(cancelIrql);
        KIRQL irql;
        KeAcquireSpinLock(&r->Lock, &irql);
        // The first read, unless another reference is held: a kick then sends it, or one is under way.
        if (InterlockedCompareExchange(&r->Outstanding, 0, 0) == 1) {
            r->Pending = 0;
            InterlockedIncrement(&r->InFlight);
            KeReleaseSpinLock(&r->Lock, irql);
            submitRead(r); // with this reference, now the chain's
            return STATUS_SUCCESS;
        }
        KeReleaseSpinLock(&r->Lock, irql);
    }
    dropReference(r);
    return STATUS_SUCCESS;
}

NTSTATUS VexaMODEM_wmcdevmgmt_ReaderCanAccept(PDEVICE_OBJECT device, ULONG ringCount)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    // Looked at under the cancel spin lock, in which the free takes the reader away.
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    const EncapsulatedResponseReader* r = readerOf(s);
    // In notification mode reads follow RESPONSE_AVAILABLE, except for the rest of an answer
    // that did not fit into the ring.
    const BOOLEAN reads = r && (r->Polling || r->Owed);
    const ULONG buffer = r ? r->BufferSize : 0;
    IoReleaseCancelSpinLock(irql);
    if (!reads)
        return STATUS_UNSUCCESSFUL;
    const ULONG size = s->Parameters.ReceiveQueueSize;
    return size > buffer && ringCount < size - buffer ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS VexaMODEM_wmcdevmgmt_ReaderKick(PDEVICE_OBJECT device)
{
    EncapsulatedResponseReader* r = acquireReader(VexaMODEM_Extension(device));
    if (!r)
        return STATUS_UNSUCCESSFUL;
    KIRQL irql;
    KeAcquireSpinLock(&r->Lock, &irql);
    InterlockedIncrement(&r->Pending);
    if (r->InFlight) {
        KeReleaseSpinLock(&r->Lock, irql);
        dropReference(r); // the read in flight reads again for it
        return STATUS_SUCCESS;
    }
    InterlockedDecrement(&r->Pending);
    InterlockedIncrement(&r->InFlight);
    r->Owed = 0;
    KeReleaseSpinLock(&r->Lock, irql);
    submitRead(r);
    return STATUS_SUCCESS;
}

NTSTATUS VexaMODEM_wmcdevmgmt_ReaderCancel(PDEVICE_OBJECT device)
{
    // Inside the receive stop gate, as the free is.
    SerialExtension* s = VexaMODEM_Extension(device);
    EncapsulatedResponseReader* r = readerOf(s);
    return r ? cancelReader(s, r) : STATUS_SUCCESS;
}

NTSTATUS VexaMODEM_wmcdevmgmt_CollectAtReply(SerialExtension* s, const UCHAR* data, ULONG length)
{
    static const char kOk[] = "OK\r\n";
    static const char kError[] = "ERROR\r\n";
    SerialAtCommand* at = &s->AtCommand;
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    if (at->CollectedLength + length > VEXA_SERIAL_AT_BUFFER) {
        KeReleaseSpinLock(&s->Lock, irql);
        return STATUS_UNSUCCESSFUL;
    }
    RtlCopyMemory(at->Collected + at->CollectedLength, data, length);
    at->CollectedLength += length;
    const ULONG n = at->CollectedLength;
    auto endsWith = [&](const char* text, ULONG textLength) {
        return n >= textLength && RtlCompareMemory(at->Collected + n - textLength, text, textLength) == textLength;
    };
    NTSTATUS status = STATUS_MORE_PROCESSING_REQUIRED;
    if (endsWith(kOk, sizeof(kOk) - 1)) {
        at->ReplyOk = 1;
        status = STATUS_SUCCESS;
    } else if (endsWith(kError, sizeof(kError) - 1)) {
        status = STATUS_UNSUCCESSFUL;
    }
    if (status != STATUS_MORE_PROCESSING_REQUIRED) {
        RtlCopyMemory(at->Result, at->Collected, n);
        at->ResultLength = n;
        at->CollectedLength = 0;
    }
    KeReleaseSpinLock(&s->Lock, irql);
    if (status != STATUS_MORE_PROCESSING_REQUIRED)
        KeSetEvent(&at->Reply, IO_NO_INCREMENT, FALSE);
    return status;
}

NTSTATUS VexaMODEM_wmcdevmgmt_SendAtCmd(PDEVICE_OBJECT device, ULONG length, const CHAR* command, ULONG timeoutMs)
{
    // The framework's sender sends through this protocol's write builder; the replies reach the
    // collector above from the response reader.
    return VexaMODEM_SendAtCmd(device, length, command, timeoutMs);
}

const SerialProtocolDescriptor VexaMODEM_DeviceManagementProtocol = {
    &VexaMODEM_wmcdevmgmt_Start,
    &VexaMODEM_wmcdevmgmt_Free,
    &VexaMODEM_wmcdevmgmt_Open,
    &VexaMODEM_wmcdevmgmt_Close,
    NULL, // the reader fills its own buffer
    NULL,
    &VexaMODEM_wmcdevmgmt_BuildWriteUrb,
    NULL,
    NULL,         // no data pipes
    &openSuccess, // no data interface to prepare
    &VexaMODEM_wmcdevmgmt_ReaderResume,
    &VexaMODEM_wmcdevmgmt_ReaderCanAccept,
    &VexaMODEM_wmcdevmgmt_ReaderKick,
    &VexaMODEM_wmcdevmgmt_ReaderCancel,
    &VexaMODEM_wmcdevmgmt_SendAtCmd,
};

const FunctionMatchEntry VexaMODEM_DeviceManagementMatchList[] = {
    {&VexaCDC_InterfaceOps, &VexaMODEM_DeviceManagementProtocol, NULL, NULL, NULL, {}},
    {NULL, NULL, NULL, NULL, NULL, {}},
};

const ClassDriverDescriptor* VexaMODEM_DeviceManagementDescriptor()
{
    if (descriptor.Tag != VEXA_CLASS_DESCRIPTOR_TAG)
        VexaMODEM_BuildClassDescriptor(&descriptor, HX_WTEXT("\\DosDevices\\sulvarmgmt###"),
                                       HX_WTEXT("\\Device\\sulvarmgmt###"), &kGuidBlock,
                                       VexaMODEM_DeviceManagementMatchList, &VexaMODEM_DeviceManagementAddDevice);
    return &descriptor;
}

NTSTATUS NTAPI VexaMODEM_DeviceManagementAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice)
{
    return VexaUSB_AddDevice(VexaMODEM_DeviceManagementDescriptor(), driver, physicalDevice);
}
