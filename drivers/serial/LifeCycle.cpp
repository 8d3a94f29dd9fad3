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

namespace {

const ULONG kLinesKept = 0x4F; // CTS, DSR and DCD drop; RI and the delta bits stay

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
    s->Protocol = x->MatchedEntry ? static_cast<const SerialProtocolDescriptor*>(x->MatchedEntry->Protocol) : NULL;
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
    if (s->Protocol && s->Protocol->StopReceive)
        s->Protocol->StopReceive(device);
    else
        VexaMODEM_KillRxIrp(device);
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
