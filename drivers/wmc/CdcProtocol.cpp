// The CDC ACM / WMC modem protocol on the serial framework and the WMC/CDC interface layer.
#include "wmc/CdcProtocol.h"
#include "usblib/BuildVariant.h"
#include "wmc/ObexProtocol.h"

#include "serial/AtCommand.h"
#include "serial/ControlRequests.h"
#include "serial/ProtocolHelpers.h"
#include "serial/RemovalChannel.h"
#include "serial/RequestQueues.h"
#include "usblib/Descriptors.h"
#include "usblib/Memory.h"
#include "usblib/Power.h"
#include "usblib/Registry.h"

namespace {

const UCHAR kSendBreak = 0x23;
const UCHAR kSetLineCoding = 0x20;
const ULONG kLineCodingLength = 7;
const ULONG kSuspendKeepsLines = 0x2;  // bit 1 of EnableSelectiveSuspendHeuristics
const ULONG kCloseKeepsLines = 0x2;    // bit 1 of EnableCloseProcessingHeuristics
const ULONG kCloseSendsNothing = 0x1;  // bit 0 of EnableCloseProcessingHeuristics
const UCHAR kAcm = 0x02;
const UCHAR kAcmCommFeatures = 0x1; // bmCapabilities bit 0

WmcInterfaceObject* objectOf(SerialExtension* s)
{
    return static_cast<WmcInterfaceObject*>(s->UsbExtension->InterfaceContext);
}

// A WMC modem proves that it speaks the escape-coded stream with this reply to vendor request
// 0xFE; vendor request 0xFF ends the mode.
const UCHAR kMdlmGuid[16] = {0x98, 0xB0, 0x6A, 0x49, 0xB0, 0x9E, 0x48, 0x96,
                             0x94, 0x46, 0xD9, 0x9A, 0x28, 0xCA, 0x4E, 0x5D};
const UCHAR kEscapeReplyCode[4] = {0x51, 0x56, 0x45, 0x31};
const UCHAR kEscapeOn = 0xFE;
const UCHAR kEscapeOff = 0xFF;
const UCHAR kMdlm = 0x12;
const UCHAR kMdlmDetail = 0x13;

NTSTATUS vendorIn(SerialExtension* s, UCHAR request, PUCHAR reply)
{
    return VexaMODEM_InterfaceRequestSync(s, request, 0, 0, reply, sizeof(kEscapeReplyCode), URB_FUNCTION_VENDOR_DEVICE);
}

// Under the lock the write engine reads the mode with. Turning it off leaves the buffer: a write
// may still have a URB of it at the hub, and the write engine frees it when it stops.
VOID setEscapeMode(SerialExtension* s, UCHAR on)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    s->TxEscapeMode = on;
    KeReleaseSpinLock(&s->Lock, irql);
}

// The escape-coded stream when the phone announces it and answers the code.
VOID startEscapeMode(SerialExtension* s, WmcInterfaceObject* object)
{
    if (!NT_SUCCESS(VexaMODEM_CheckMdlmDescriptor(s, object)))
        return;
    NTSTATUS status = STATUS_SUCCESS;
    if (!s->EscapeBuffer)
        s->EscapeBuffer = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, VEXA_SERIAL_ESCAPE_BUFFER, VEXA_USB_TAG_ZEROED));
    if (!s->EscapeBuffer)
        return;
    UCHAR reply[sizeof(kEscapeReplyCode)] = {};
    status = vendorIn(s, kEscapeOn, reply);
    if (NT_SUCCESS(status) && RtlCompareMemory(reply, kEscapeReplyCode, sizeof(reply)) == sizeof(reply))
        setEscapeMode(s, 1);
}

VOID ignoreValue(PVOID, USHORT, USHORT) {}
VOID ignoreIndex(PVOID, USHORT) {}

const NotificationHandlerTable kNotifications = {
    VEXA_CDC_NOTIFICATION_TABLE_TAG,
    {&ignoreValue, &ignoreIndex, NULL, NULL, &VexaMODEM_CdcSerialState, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL},
};

BOOLEAN keepsLines(const SerialExtension* s)
{
    return (s->Parameters.EnableCloseProcessingHeuristics & kCloseKeepsLines) &&
           (s->Parameters.EnableSelectiveSuspendHeuristics & kSuspendKeepsLines);
}

// The line coding of a request and the settings it gives the port once the phone takes it.
struct LineCodingRequest {
    UCHAR Coding[kLineCodingLength];
    SerialLineSettings Line;
};

// A line coding the phone refused changes nothing: the port keeps its settings and the request
// fails as the phone answered (a stall is an invalid parameter).
NTSTATUS lineCodingDone(SerialExtension* s, PIRP irp, PURB urb)
{
    const NTSTATUS status = VexaMODEM_RequestStatusStrict(s, irp, urb);
    const auto* request = urb ? static_cast<const LineCodingRequest*>(urb->UrbControlVendorClassRequest.TransferBuffer) : NULL;
    if (NT_SUCCESS(status) && request) {
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        s->Line = request->Line;
        KeReleaseSpinLock(&s->Lock, irql);
    }
    VexaMODEM_FreeRequestBuffer(s, irp, urb);
    return status;
}

// SET_LINE_CODING with the settings `line`, carried by the application's request; the port takes
// them when the phone does.
NTSTATUS sendLineCoding(SerialExtension* s, PIRP irp, PUCHAR complete, const SerialLineSettings& line)
{
    NTSTATUS status = STATUS_SUCCESS;
    auto* request = static_cast<LineCodingRequest*>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(LineCodingRequest), VEXA_USB_TAG_ZEROED));
    if (!request)
        return status;
    request->Line = line;
    UCHAR* coding = request->Coding;
    coding[0] = static_cast<UCHAR>(line.BaudRate);
    coding[1] = static_cast<UCHAR>(line.BaudRate >> 8);
    coding[2] = static_cast<UCHAR>(line.BaudRate >> 16);
    coding[3] = static_cast<UCHAR>(line.BaudRate >> 24);
    coding[4] = line.StopBits;
    coding[5] = line.Parity;
    coding[6] = line.WordLength;
    *complete = 0;
    return VexaMODEM_ClassRequestAsync(s, irp, kSetLineCoding, 0, request, kLineCodingLength, &lineCodingDone);
}

SerialLineSettings currentLine(SerialExtension* s)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const SerialLineSettings line = s->Line;
    KeReleaseSpinLock(&s->Lock, irql);
    return line;
}

NTSTATUS sendLines(SerialExtension* s, PIRP irp, PUCHAR complete)
{
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const USHORT bits = static_cast<USHORT>(s->OutputLines & 0x3);
    s->LineStateSent = 1;
    KeReleaseSpinLock(&s->Lock, irql);
    *complete = 0;
    return VexaMODEM_ClassRequestAsync(s, irp, VEXA_CDC_SET_CONTROL_LINE_STATE, bits, NULL, 0,
                                       &VexaMODEM_RequestStatusLenient);
}

NTSTATUS setBaudRate(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (VexaMODEM_InputLength(irp) < sizeof(ULONG) || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    const ULONG rate = *static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer);
    if (rate == 0)
        return STATUS_INVALID_PARAMETER;
    SerialLineSettings line = currentLine(s);
    line.BaudRate = rate;
    return sendLineCoding(s, irp, complete, line);
}

NTSTATUS setLineControl(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    // The framework's handler checks and stores the settings as the default properties allow;
    // the old ones stay until the phone takes the new.
    SerialExtension* s = VexaMODEM_Extension(device);
    const SerialLineSettings old = currentLine(s);
    const NTSTATUS status = VexaMODEM_DefaultHandler(VexaMODEM_IoctlCode(irp))(device, irp, complete);
    if (!NT_SUCCESS(status))
        return status;
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const SerialLineSettings line = s->Line;
    s->Line = old;
    KeReleaseSpinLock(&s->Lock, irql);
    return sendLineCoding(s, irp, complete, line);
}

NTSTATUS setDtr(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const BOOLEAN handshake = (s->HandFlow.ControlHandShake & SERIAL_DTR_MASK) == SERIAL_DTR_HANDSHAKE;
    if (!handshake) {
        if (VexaMODEM_IoctlCode(irp) == IOCTL_SERIAL_SET_DTR)
            s->OutputLines |= 0x1;
        else
            s->OutputLines &= ~0x1u;
    }
    KeReleaseSpinLock(&s->Lock, irql);
    if (handshake) {
        irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    }
    return sendLines(s, irp, complete);
}

NTSTATUS setRts(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const ULONG flow = s->HandFlow.FlowReplace & SERIAL_RTS_MASK;
    const BOOLEAN handshake = flow == SERIAL_RTS_HANDSHAKE || flow == SERIAL_TRANSMIT_TOGGLE;
    if (!handshake) {
        if (VexaMODEM_IoctlCode(irp) == IOCTL_SERIAL_SET_RTS)
            s->OutputLines |= 0x2;
        else
            s->OutputLines &= ~0x2u;
    }
    KeReleaseSpinLock(&s->Lock, irql);
    if (handshake) {
        irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    }
    return sendLines(s, irp, complete);
}

NTSTATUS setHandflow(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const ULONG before = s->OutputLines & 0x3;
    KeReleaseSpinLock(&s->Lock, irql);
    const NTSTATUS status = VexaMODEM_DefaultHandler(VexaMODEM_IoctlCode(irp))(device, irp, complete);
    if (!NT_SUCCESS(status))
        return status;
    KeAcquireSpinLock(&s->Lock, &irql);
    const BOOLEAN unchanged = (s->OutputLines & 0x3) == before && s->LineStateSent;
    KeReleaseSpinLock(&s->Lock, irql);
    return unchanged ? status : sendLines(s, irp, complete);
}

NTSTATUS setBreak(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (s->EnableCR1147)
        return VexaMODEM_DefaultHandler(VexaMODEM_IoctlCode(irp))(device, irp, complete);
    *complete = 0;
    const USHORT value = VexaMODEM_IoctlCode(irp) == IOCTL_SERIAL_SET_BREAK_ON ? 0xFFFF : 0;
    return VexaMODEM_ClassRequestAsync(s, irp, kSendBreak, value, NULL, 0, &VexaMODEM_RequestStatusLenient);
}

// Filled at the first start: no global constructors run in a kernel image.
VEXA_SERIAL_IOCTL_HANDLER* cdcIoctls[VEXA_SERIAL_IOCTL_COUNT];

VEXA_SERIAL_IOCTL_HANDLER* const* ioctlTable()
{
    if (!cdcIoctls[0]) {
        for (ULONG i = 0; i < VEXA_SERIAL_IOCTL_COUNT; ++i)
            cdcIoctls[i] = VexaMODEM_DefaultIoctlTable[i];
        cdcIoctls[2] = &setLineControl;
        cdcIoctls[3] = &setBreak;
        cdcIoctls[4] = &setBreak;
        cdcIoctls[5] = &VexaMODEM_CdcImmediateChar;
        cdcIoctls[8] = &setDtr;
        cdcIoctls[9] = &setDtr;
        cdcIoctls[11] = &setRts;
        cdcIoctls[12] = &setRts;
        cdcIoctls[24] = &setHandflow;
        cdcIoctls[0] = &setBaudRate; // last: it marks the table filled
    }
    return cdcIoctls;
}

NTSTATUS sendLinesSync(SerialExtension* s, USHORT bits)
{
    return VexaCDC_SetControlLineState(s, bits);
}

// EnableSetClearFeatureIdle holds only for a function whose ACM descriptor offers the
// communication features.
BOOLEAN offersCommFeatures(WmcInterfaceObject* object)
{
    if (!object->Master || !object->Master->CurrentSetting)
        return FALSE;
    auto* acm = reinterpret_cast<PUCHAR>(VexaUSB_FindDescriptor(object->Master->Configuration->Descriptor,
                                                                object->Master->CurrentSetting->Descriptor,
                                                                VEXA_CDC_CS_INTERFACE, kAcm));
    return acm && acm[0] >= 4 && (acm[3] & kAcmCommFeatures);
}

// The library calls the power-state hook for the return to D0 while its device state is not
// yet D0, or with a deferred wake.
BOOLEAN returningToD0(UsbDeviceExtension* x)
{
    return InterlockedCompareExchange(&x->DeferredWake, 0, 0) || VexaUSB_DevicePowerState(x) != PowerDeviceD0;
}

BOOLEAN deviceLive(SerialExtension* s)
{
    return !s->UsbExtension->RejectUrbs && !s->DeviceGone;
}

// Before an open port powers down: its MCPC mode ends, the link is cleared and the
// notifications stop while the phone still answers.
VOID endMcpcForPowerDown(SerialExtension* s, WmcInterfaceObject* object)
{
    if (!object || !object->McpcEnabled || !deviceLive(s))
        return;
    if (object->LinkSet && object->ModeActive)
        VexaCDC_MCPCActivateMode_Sync(object, 0);
    if (object->LinkSet)
        VexaCDC_MCPCClearLink_Sync(object, object->LinkValue);
    VexaCDC_StopNotificationProcessingExGen(object);
}

} // namespace

VOID VexaMODEM_CdcSerialState(PVOID device, USHORT, USHORT bitmap)
{
    UCHAR line = 0x10; // CTS
    if (bitmap & 0x1)
        line |= 0x80; // DCD
    if (bitmap & 0x2)
        line |= 0x20; // DSR
    if (bitmap & 0x8)
        line |= 0x40; // RI
    VexaMODEM_UpdateModemStatus(static_cast<PDEVICE_OBJECT>(device), NULL, line);
}

NTSTATUS VexaMODEM_CheckMdlmDescriptor(SerialExtension* s, WmcInterfaceObject* object)
{
    if (!object || !object->Master || !object->Master->CurrentSetting)
        return STATUS_UNSUCCESSFUL;
    PUSB_CONFIGURATION_DESCRIPTOR configuration = object->Master->Configuration->Descriptor;
    PVOID master = object->Master->CurrentSetting->Descriptor;
    auto* mdlm = reinterpret_cast<PUCHAR>(VexaUSB_FindDescriptor(configuration, master, VEXA_CDC_CS_INTERFACE, kMdlm));
    if (!mdlm || mdlm[0] < 5 + sizeof(kMdlmGuid) ||
        RtlCompareMemory(mdlm + 5, kMdlmGuid, sizeof(kMdlmGuid)) != sizeof(kMdlmGuid))
        return STATUS_UNSUCCESSFUL;
    for (PVOID at = mdlm;;) {
        auto* d = reinterpret_cast<PUCHAR>(VexaUSB_FindDescriptor(configuration, at, VEXA_CDC_CS_INTERFACE, -1));
        if (!d || (d[0] >= 3 && d[2] == kMdlm))
            return STATUS_UNSUCCESSFUL; // another model before its detail
        if (d[0] >= 4 && d[2] == kMdlmDetail && d[3] == 0) {
            if (d[0] < 6)
                return STATUS_UNSUCCESSFUL;
            s->MdlmDetail[0] = d[4];
            s->MdlmDetail[1] = d[5];
            return (d[4] & 0x1) && (d[5] & 0x1) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
        }
        at = d;
    }
}

NTSTATUS VexaMODEM_CdcStart(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    WmcInterfaceObject* object = objectOf(s);
    if (!object)
        return STATUS_NO_SUCH_DEVICE;
    s->CommInterface = static_cast<UCHAR>(object->Master->InterfaceNumber);
    if (VexaMODEM_ReadDeviceDword(s, HX_WTEXT("DisableCR1010"), 0) == 0)
        startEscapeMode(s, object);
    s->RemovalChannel.Enabled = VexaMODEM_ReadDeviceDword(s, HX_WTEXT("EnableCR1146"), 0);
    if (s->RemovalChannel.Enabled)
        VexaMODEM_InitRemovalChannel(s);
    if (VexaUSB_BuildHas(VEXA_V4_44)) { // the modem's AT command and its filter: newest generation only
        s->AtCommand.Enabled = VexaMODEM_ReadDeviceDword(s, HX_WTEXT("EnableAtCmdFilter"), 0);
        s->AtCommand.TimeoutMs = VexaMODEM_ReadDeviceDword(s, HX_WTEXT("AtCmdTimeOutInMs"), 5000);
    }
    s->EnableCR1147 = VexaMODEM_ReadDeviceDword(s, HX_WTEXT("EnableCR1147"), 0);
    s->CommInterface = static_cast<UCHAR>(object->Master->InterfaceNumber);
    s->IoctlTable = ioctlTable();
    if (!(s->Parameters.EnableSelectiveSuspendHeuristics & kSuspendKeepsLines)) {
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        s->OutputLines = (s->OutputLines & 0x3) | 0x30;
        s->LineState |= 0x30;
        KeReleaseSpinLock(&s->Lock, irql);
        s->EnableSetClearFeatureIdle = VexaMODEM_ReadDeviceDword(s, HX_WTEXT("EnableSetClearFeatureIdle"), 0);
        if (s->EnableSetClearFeatureIdle && !offersCommFeatures(object))
            s->EnableSetClearFeatureIdle = 0;
        if (s->EnableSetClearFeatureIdle) {
            VexaCDC_ClearCommFeature(s, VEXA_CDC_ABSTRACT_STATE);
            VexaCDC_SetAbstractStateIdle(s);
        }
    }
    KIRQL irql;
    KeAcquireSpinLock(&object->Lock, &irql);
    object->NotificationHandlers = &kNotifications;
    KeReleaseSpinLock(&object->Lock, irql);
    if (s->Parameters.EnableOpenCloseNotificationControl == 0)
        VexaCDC_StartNotificationProcessing(object); // a function without the pipe has no notifications
    // An MCPC function sets its link now unless that waits for the open; the return to D0 sets
    // it in any case.
    if (object->McpcEnabled && (s->Parameters.DelaySetLinkUntilOpen == 0 || returningToD0(s->UsbExtension)))
        VexaCDC_SetupMcpc(object);
    return STATUS_SUCCESS;
}

VOID VexaMODEM_CdcStop(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (s->TxEscapeMode) {
        UCHAR reply[sizeof(kEscapeReplyCode)] = {};
        vendorIn(s, kEscapeOff, reply); // its answer does not matter
        setEscapeMode(s, 0);
    }
    if (s->Parameters.EnableOpenCloseNotificationControl == 0)
        VexaCDC_StopNotificationProcessingExGen(objectOf(s));
}

NTSTATUS VexaMODEM_CdcOpen(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    WmcInterfaceObject* object = objectOf(s);
    if (s->Parameters.EnableOpenCloseNotificationControl &&
        (!object || !NT_SUCCESS(VexaCDC_StartNotificationProcessing(object))))
        return STATUS_SUCCESS;
    // In use, the function leaves the idle state and multiplexes data.
    if (s->EnableSetClearFeatureIdle && !(s->Parameters.EnableSelectiveSuspendHeuristics & kSuspendKeepsLines) &&
        object) {
        UCHAR state[2] = {};
        if (!NT_SUCCESS(VexaCDC_GetCommFeature(s, VEXA_CDC_ABSTRACT_STATE, state)))
            return STATUS_SUCCESS;
        state[0] = static_cast<UCHAR>((state[0] & ~0x1u) | 0x2u);
        if (!NT_SUCCESS(VexaCDC_SetCommFeature(s, VEXA_CDC_ABSTRACT_STATE, state)))
            return STATUS_SUCCESS;
    }
    // A re-open after the return to the working state raises DTR again.
    if (s->UsbExtension->InUseCount != 0 && !keepsLines(s)) {
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        s->OutputLines |= 0x1;
        const USHORT bits = static_cast<USHORT>(s->OutputLines & 0x3);
        KeReleaseSpinLock(&s->Lock, irql);
        sendLinesSync(s, bits);
    }
    // The port re-opened on the return to D0 takes its MCPC mode again.
    if (!irp && object && object->McpcEnabled && object->LinkSet)
        VexaCDC_MCPCActivateMode_Sync(object, object->ConfiguredMode);
    return STATUS_SUCCESS;
}

NTSTATUS VexaMODEM_CdcClose(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    WmcInterfaceObject* object = objectOf(s);
    if (!irp)
        endMcpcForPowerDown(s, object); // the open port's close for a power-down
    const BOOLEAN keep = keepsLines(s);
    NTSTATUS status = STATUS_SUCCESS;
    if (!keep) {
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        s->OutputLines &= ~0x3u;
        KeReleaseSpinLock(&s->Lock, irql);
    }
    if (!keep && !(s->Parameters.EnableCloseProcessingHeuristics & kCloseSendsNothing)) {
        sendLinesSync(s, 0);
        if (s->EnableSetClearFeatureIdle)
            VexaCDC_SetAbstractStateIdle(s);
    }
    if (!keep && object) {
        InterfaceNode* data = object->SubordinateCount ? object->Subordinates[0] : object->Master;
        status = VexaUSB_SelectAlternateSetting(device, static_cast<UCHAR>(data->InterfaceNumber), 0);
    }
    if (s->Parameters.EnableOpenCloseNotificationControl)
        VexaCDC_StopNotificationProcessingExGen(object);
    return status;
}

NTSTATUS VexaMODEM_FindBulkPipes(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    WmcDataPipes pipes{};
    VexaCDC_GetDataPipes(objectOf(s), &pipes);
    if (!pipes.Interface)
        return STATUS_NO_SUCH_DEVICE;
    if (!pipes.InPipe != !pipes.OutPipe)
        return STATUS_NO_SUCH_DEVICE; // one of the two alone
    s->DataInterface = pipes.Interface->InterfaceNumber;
    s->InPipe = pipes.InPipe;
    s->OutPipe = pipes.OutPipe;
    return STATUS_SUCCESS;
}

NTSTATUS VexaMODEM_CdcSelectDataInterface(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    // The data interface's first setting with bulk or isochronous endpoints, as for OBEX.
    NTSTATUS status = VexaMODEM_obex_SelectDataAlternateSetting(device);
    if (!NT_SUCCESS(status))
        return status;
    // The selected setting's pipes: found again, the earlier ones may belong to another setting.
    s->InPipe = NULL;
    s->OutPipe = NULL;
    status = VexaMODEM_FindBulkPipes(device);
    if (!NT_SUCCESS(status))
        return status;
    return VexaMODEM_PrepareDataInterface(device);
}

const SerialProtocolDescriptor VexaMODEM_CdcProtocol = {
    &VexaMODEM_CdcStart,
    &VexaMODEM_CdcStop,
    &VexaMODEM_CdcOpen,
    &VexaMODEM_CdcClose,
    NULL, // receive transfers go to the ring
    NULL, // no framing
    NULL, // plain bulk writes
    NULL,
    &VexaMODEM_FindBulkPipes,
    &VexaMODEM_CdcSelectDataInterface,
    &VexaMODEM_StartReceive,
    &VexaMODEM_ReceiveSpaceAvailable,
    &VexaMODEM_KickReceive,
    &VexaMODEM_KillRxIrp,
    &VexaMODEM_SendAtCmd,
};

const FunctionMatchEntry VexaMODEM_CdcMatchList[] = {
    {&VexaCDC_InterfaceOps, &VexaMODEM_CdcProtocol, NULL, NULL, NULL, {}},
    {NULL, NULL, NULL, NULL, NULL, {}},
};
