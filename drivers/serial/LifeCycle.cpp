// The serial function's life-cycle hooks: start, stop, surprise removal and the clean-up before
// the library deletes the device.
#include "serial/AtCommand.h"
#include "serial/Protocol.h"
#include "serial/RemovalChannel.h"
#include "serial/RequestQueues.h"

#include "VexaSupport.h"
#include "usblib/ClassDriver.h"
#include "usblib/ConfigurationTree.h"
#include "usblib/DeviceDeletion.h"
#include "usblib/Power.h"

namespace {

const ULONG kLinesKept = 0x4F; // CTS, DSR and DCD drop; RI and the delta bits stay
const ULONG kKeepLinesOverPowerDown = 0x2; // bit 1 of EnableSelectiveSuspendHeuristics
const ULONG kCloseProcessingKeepsLines = 0x2;
const ULONG kRefuseLowPower = 0x2;  // bits of EnableSuspendHibernateHeuristics
const ULONG kAllowLowPower = 0x1;

const SerialProtocolDescriptor* matchedProtocol(UsbDeviceExtension* x)
{
    return x->MatchedEntry ? static_cast<const SerialProtocolDescriptor*>(x->MatchedEntry->Protocol) : NULL;
}

NTSTATUS findPipes(PDEVICE_OBJECT device, SerialExtension* s)
{
    if (s->Protocol && s->Protocol->FindPipes)
        return s->Protocol->FindPipes(device);
    return s->Protocol ? STATUS_SUCCESS : VexaMODEM_FindDataPipes(device);
}

VOID stopProtocol(PDEVICE_OBJECT device, SerialExtension* s)
{
    if (s->Protocol && s->Protocol->Stop)
        s->Protocol->Stop(device);
}

} // namespace

NTSTATUS VexaMODEM_StartDevice(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!s)
        return STATUS_INVALID_PARAMETER;
    if (x->MatchedOps && x->MatchedOps->GetInterfaceInfo) {
        GenericPipes pipes;
        RtlZeroMemory(&pipes, sizeof(pipes));
        x->MatchedOps->GetInterfaceInfo(device, &pipes);
    }
    s->Protocol = matchedProtocol(x);
    NTSTATUS status = s->Protocol && s->Protocol->Start ? s->Protocol->Start(device) : STATUS_SUCCESS;
    if (NT_SUCCESS(status))
        status = findPipes(device, s);
    if (NT_SUCCESS(status) && s->Parameters.NeedInitialTxPipeReset != 0 && s->OutPipe) {
        s->TxResetByStart = 1; // no write waits for this reset
        const NTSTATUS reset = VexaMODEM_ResetTxPipe(s, TRUE);
        if (!NT_SUCCESS(reset) && reset != STATUS_PENDING)
            status = reset;
    }
    if (!NT_SUCCESS(status)) {
        stopProtocol(device, s);
        return status;
    }
    if (s->Parameters.DisableCommPortRegistration == 0)
        s->SerialDeviceHandle = reinterpret_cast<ULONG_PTR>(VexaCM_AddSerialDevice(device, x->PhysicalDeviceObject));
    return status;
}

NTSTATUS VexaMODEM_StopDevice(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (!s)
        return STATUS_SUCCESS;
    VexaMODEM_ProtocolStopReceive(s);
    if (s->SerialDeviceHandle != 0) {
        const PVOID handle = reinterpret_cast<PVOID>(s->SerialDeviceHandle);
        s->SerialDeviceHandle = 0;
        VexaCM_RemoveSerialDevice(handle);
    }
    stopProtocol(device, s);
    return STATUS_SUCCESS;
}

VOID VexaMODEM_SurpriseRemoval(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (!s)
        return;
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const UCHAR lines = static_cast<UCHAR>(s->LineState);
    s->OutputLines &= ~0x3u; // DTR and RTS
    s->DeviceGone = 1;
    KeReleaseSpinLock(&s->Lock, irql);
    VexaMODEM_WakeAtCommand(s);
    VexaMODEM_CompleteCR1146Request(s, STATUS_SUCCESS);
    VexaMODEM_UpdateModemStatus(device, NULL, static_cast<UCHAR>(lines & kLinesKept)); // waiters see the lines fall
    VexaMODEM_DisableComPortInterface(s->UsbExtension);
    VexaMODEM_RemoveSymbolicLinks(device);
    VexaUSB_DisableDeviceInterfaces(device);
    KeSetEvent(&s->DeviceGoneEvent, IO_NO_INCREMENT, FALSE);
    VexaMODEM_KillAllQueues(s);
    VexaMODEM_StopDevice(device);
}

VOID VexaMODEM_PreDelete(PDEVICE_OBJECT device)
{
    if (SerialExtension* s = VexaMODEM_Extension(device))
        VexaMODEM_CompleteCR1146Request(s, STATUS_SUCCESS);
    VexaMODEM_ClearComPortRegistration(device);
}

VOID VexaMODEM_Wake(PDEVICE_OBJECT device, DEVICE_POWER_STATE state)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!s)
        return;
    const BOOLEAN open = x->InUseCount != 0;
    ULONG& suspend = s->Parameters.EnableSelectiveSuspendHeuristics;
    if (state != PowerDeviceD0) {
        if (VexaUSB_DevicePowerState(x) != PowerDeviceD0)
            return;
        if (state == x->SuspendDevicePowerState) {
            suspend |= kKeepLinesOverPowerDown;
            VexaMODEM_KillAllQueues(s);
        }
        VexaMODEM_ProtocolStopReceive(s);
        if (open) {
            if (s->Parameters.EnableCloseProcessingHeuristics & kCloseProcessingKeepsLines)
                suspend |= kKeepLinesOverPowerDown;
            if (s->Protocol && s->Protocol->Close)
                s->Protocol->Close(device, NULL);
        }
        stopProtocol(device, s);
        return;
    }
    if (!InterlockedCompareExchange(&x->DeferredWake, 0, 0) && VexaUSB_DevicePowerState(x) == PowerDeviceD0)
        return;
    s->Protocol = matchedProtocol(x);
    NTSTATUS status = s->Protocol && s->Protocol->Start ? s->Protocol->Start(device) : STATUS_SUCCESS;
    if (NT_SUCCESS(status))
        status = findPipes(device, s);
    if (NT_SUCCESS(status) && open) {
        // The open port comes back as it was opened.
        const BOOLEAN receiveFirst = s->Parameters.WantClearFeaturePriorToClassOpen != 0;
        status = VexaMODEM_ProtocolPrepare(s);
        if (NT_SUCCESS(status) && receiveFirst)
            status = VexaMODEM_ProtocolStartReceive(s);
        if (NT_SUCCESS(status) && s->Protocol && s->Protocol->Open)
            status = s->Protocol->Open(device, NULL);
        if (NT_SUCCESS(status) && !receiveFirst)
            status = VexaMODEM_ProtocolStartReceive(s);
    }
    suspend &= ~kKeepLinesOverPowerDown;
    if (s->Parameters.DisableCommPortRegistration == 0 &&
        !NT_SUCCESS(VexaCM_ReestablishSerialConnection(reinterpret_cast<PVOID>(s->SerialDeviceHandle))))
        s->SerialDeviceHandle = 0;
}

NTSTATUS VexaMODEM_QueryPower(PDEVICE_OBJECT device, SYSTEM_POWER_STATE, DEVICE_POWER_STATE deviceState)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    if (!s || deviceState == PowerDeviceD0)
        return STATUS_SUCCESS;
    const ULONG heuristics = s->Parameters.EnableSuspendHibernateHeuristics;
    if (heuristics & kRefuseLowPower)
        return STATUS_DEVICE_BUSY;
    if (VexaUSB_Extension(device)->InUseCount == 0 || (heuristics & kAllowLowPower))
        return STATUS_SUCCESS;
    return STATUS_DEVICE_BUSY;
}
