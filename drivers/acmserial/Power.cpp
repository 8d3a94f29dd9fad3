// Power: device power changes stop the phone's transfers before it sleeps and restart them back
// in D0; system power changes become device power requests while this driver owns the power
// policy; wake on ring arms the driver's own wait-wake request; and the capabilities that Plug
// and Play asks for are adjusted.
#include "AcmPort.h"

namespace {

// The status is returned from the parameter because the request may be freed once
// IoCompleteRequest has run.
NTSTATUS complete(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// The caller must hold one count from AcmAcceptRequest. It is given back only after PoCallDriver
// returns, so PendingRequests cannot reach zero through this request while the call is still
// running.
NTSTATUS passDown(AcmPortExtension* port, PIRP irp)
{
    // This has to happen while the current stack location is still this driver's, so it comes
    // before the skip.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = PoCallDriver(port->Lower, irp);
    AcmReleaseRequest(port);
    return status;
}

NTSTATUS deviceD0Done(PDEVICE_OBJECT device, PIRP irp, PVOID)
{
    AcmPortExtension* port = AcmPortOf(device);
    // The routine lets completion go on, so the pending mark from below must be carried up by
    // hand.
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    // D0 is recorded before the work is queued: nextLengthOrThrottle gives a reader started below
    // D0 no length and leaves no throttled mark to restart it.
    AcmSetDevicePower(port, PowerDeviceD0);
    POWER_STATE state;
    state.DeviceState = PowerDeviceD0;
    PoSetPowerState(device, DevicePowerState, state);
    AcmQueuePowerUpWork(port);
    irp->IoStatus.Status = STATUS_SUCCESS;
    return STATUS_SUCCESS;
}

// Gives back the count that ownWaitWakeDone took for its D0 request.
void powerUpDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK)
{
    AcmReleaseRequest(static_cast<AcmPortExtension*>(context));
}

// The driver's own wait-wake request has ended: a wake powers the phone up again.
void ownWaitWakeDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK status)
{
    auto* port = static_cast<AcmPortExtension*>(context);
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&port->OwnWaitWake), NULL);
    // With the mark back at 0, the next power query can arm a new wait.
    InterlockedExchange(&port->WaitWakeRequested, 0);
    // A cancelled or failed wait powers nothing up, and a device already in D0 needs no request.
    if (!NT_SUCCESS(status->Status) || AcmDevicePower(port) == PowerDeviceD0)
        return;
    // This count covers the D0 request until powerUpDone runs. If the request cannot be made, that
    // callback never runs and the count is given back here.
    InterlockedIncrement(&port->PendingRequests);
    POWER_STATE state;
    state.DeviceState = PowerDeviceD0;
    if (!NT_SUCCESS(PoRequestPowerIrp(port->Pdo, IRP_MN_SET_POWER, state, &powerUpDone, port, NULL)))
        AcmReleaseRequest(port);
}

void armWake(AcmPortExtension* port, SYSTEM_POWER_STATE queried)
{
    HANDLE key = NULL;
    ULONG wakeOnRing = 0;
    if (NT_SUCCESS(IoOpenDeviceRegistryKey(port->Pdo, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &key))) {
        // The structure already includes the first data bytes, so there is room to spare: a value
        // slightly longer than a ULONG can still be read, and the DataLength test then rejects it.
        UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG)];
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, HX_WTEXT("WakeOnRing"));
        ULONG needed = 0;
        auto* v = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
        if (NT_SUCCESS(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof(buffer), &needed)) &&
            v->Type == REG_DWORD && v->DataLength == sizeof(ULONG))
            RtlCopyMemory(&wakeOnRing, v->Data, sizeof(ULONG));
        ZwClose(key);
    }
    // Only the caller that moves the mark from 0 to 1 arms a wait, so a system query followed by a
    // device query makes one request. The setting is tested first, so a port without it leaves the
    // mark alone.
    if (!wakeOnRing || InterlockedCompareExchange(&port->WaitWakeRequested, 1, 0) != 0)
        return;
    InterlockedExchange(&port->WaitWakeHandshake, 0);
    POWER_STATE state;
    state.SystemState = queried;
    PIRP irp = NULL;
    // On failure ownWaitWakeDone is not called, so the mark is cleared here.
    if (!NT_SUCCESS(PoRequestPowerIrp(port->Pdo, IRP_MN_WAIT_WAKE, state, &ownWaitWakeDone, port, &irp)))
        InterlockedExchange(&port->WaitWakeRequested, 0);
    else if (irp && port->WaitWakeRequested)
        InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&port->OwnWaitWake), irp, NULL);
}

} // namespace

void AcmCancelWaitWake(AcmPortExtension* port)
{
    PIRP irp = static_cast<PIRP>(
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&port->OwnWaitWake), NULL));
    if (irp)
        IoCancelIrp(irp); // its completion clears the requested mark
}

// AcmAcceptRequest counts a request even when it refuses it. Each path below therefore gives back
// one count, directly or through passDown, except for a held request, whose count the gate has
// already returned.
NTSTATUS AcmDispatchPower(PDEVICE_OBJECT device, PIRP irp)
{
    AcmPortExtension* port = AcmPortOf(device);
    const NTSTATUS gate = AcmAcceptRequest(irp, port);
    // A held request belongs to the queue and may already have been cancelled and completed, so it
    // is not touched again.
    if (gate == STATUS_PENDING)
        return STATUS_PENDING;
    // A refused power request must still call PoStartNextPowerIrp, or the next one is not
    // delivered.
    if (gate != STATUS_SUCCESS) {
        PoStartNextPowerIrp(irp);
        complete(irp, gate);
        AcmReleaseRequest(port);
        return gate;
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    AcmUartState* uart = port->Uart;
    switch (stack->MinorFunction) {
    case IRP_MN_WAIT_WAKE:
        if (!port->RemoteWakeup) {
            PoStartNextPowerIrp(irp);
            complete(irp, STATUS_NOT_SUPPORTED);
            AcmReleaseRequest(port);
            return STATUS_NOT_SUPPORTED;
        }
        return passDown(port, irp);
    case IRP_MN_SET_POWER: {
        if (!port->PowerManaged) {
            PoStartNextPowerIrp(irp);
            complete(irp, STATUS_UNSUCCESSFUL);
            AcmReleaseRequest(port);
            return STATUS_UNSUCCESSFUL;
        }
        if (stack->Parameters.Power.Type == DevicePowerState) {
            const DEVICE_POWER_STATE d = stack->Parameters.Power.State.DeviceState;
            if (d == PowerDeviceD0) {
                AcmLiftBar(uart, ACM_BAR_POWER); // the power-up this queues may start them again
                // The location is copied, not skipped, because the completion routine needs a
                // location of its own below.
                IoCopyCurrentIrpStackLocationToNext(irp);
                IoSetCompletionRoutine(irp, &deviceD0Done, NULL, TRUE, TRUE, TRUE);
                // Marked before the call because the request may complete before PoCallDriver
                // returns; STATUS_PENDING is then returned whatever that call gives.
                IoMarkIrpPending(irp);
                PoStartNextPowerIrp(irp);
                PoCallDriver(port->Lower, irp);
                AcmReleaseRequest(port);
                return STATUS_PENDING;
            }
            // Barred first, then aborted under the mutex power-ups hold: a power-up still to run
            // starts nothing, one running has started what the aborts end.
            AcmBarTransfers(uart, ACM_BAR_POWER);
            // AcmOpenUart and AcmStopUsbIo hold the same mutex, so the port is neither opened nor
            // closed between these steps.
            AcmLockUsbIo(uart);
            AcmAbortNotifications(port);
            // Recorded before the read is aborted: readDone sees USBD_STATUS_CANCELED and, were
            // the device still in D0, would arm the restart timer for 3 ms later.
            AcmSetDevicePower(port, d); // the reader does not restart below D0
            if (!AcmMark(&uart->UsbIoStopped) && uart->BulkInPipe.PipeHandle && AcmMark(&uart->ReadPosted))
                AcmAbortPipe(port, uart->BulkInPipe);
            AcmUnlockUsbIo(uart);
            PoSetPowerState(device, DevicePowerState, stack->Parameters.Power.State);
            return passDown(port, irp);
        }
        if (!port->PowerPolicyOwner)
            return passDown(port, irp);
        const SYSTEM_POWER_STATE s = stack->Parameters.Power.State.SystemState;
        POWER_STATE wanted;
        if (s == PowerSystemUnspecified) {
            wanted.DeviceState = PowerDeviceUnspecified;
        } else if (s == PowerSystemWorking) {
            if (port->RemoteWakeup)
                AcmCancelWaitWake(port);
            wanted.DeviceState = PowerDeviceD0;
        } else if (s >= PowerSystemSleeping1 && s <= PowerSystemShutdown) {
            // The map comes from AcmQueryCapabilitiesDone: if the capabilities give D3 for
            // PowerSystemSleeping3, that sleep asks for D3.
            wanted.DeviceState = port->PowerMap[s];
        } else {
            return passDown(port, irp);
        }
        port->SystemPower = s;
        PoSetPowerState(device, SystemPowerState, stack->Parameters.Power.State);
        // A device already in the state wanted is left alone.
        if (wanted.DeviceState != PowerDeviceUnspecified && wanted.DeviceState != AcmDevicePower(port))
            PoRequestPowerIrp(port->Pdo, IRP_MN_SET_POWER, wanted, NULL, NULL, NULL);
        return passDown(port, irp);
    }
    case IRP_MN_QUERY_POWER: {
        const bool deviceQuery = stack->Parameters.Power.Type == DevicePowerState;
        // Device states count upwards as power falls, so a greater value is a deeper sleep than
        // the phone can wake from. With DeviceWake at D2, a query for D3 is refused and one for D2
        // goes on.
        if ((port->WaitWakeEnabled || port->RemoteWakeup) && deviceQuery && port->DeviceWake != PowerDeviceUnspecified &&
            stack->Parameters.Power.State.DeviceState > port->DeviceWake) {
            PoStartNextPowerIrp(irp);
            complete(irp, STATUS_INVALID_DEVICE_STATE);
            AcmReleaseRequest(port);
            return STATUS_INVALID_DEVICE_STATE;
        }
        if (!port->PowerManaged) {
            PoStartNextPowerIrp(irp);
            complete(irp, STATUS_UNSUCCESSFUL);
            AcmReleaseRequest(port);
            return STATUS_UNSUCCESSFUL;
        }
        irp->IoStatus.Status = STATUS_SUCCESS;
        // Armed at the query, before a set request lowers the power. A device query names no
        // system state, so PowerSystemUnspecified stands in.
        if (port->RemoteWakeup)
            armWake(port, deviceQuery ? PowerSystemUnspecified : stack->Parameters.Power.State.SystemState);
        return passDown(port, irp);
    }
    default:
        return passDown(port, irp);
    }
}

NTSTATUS AcmQueryCapabilitiesDone(AcmPortExtension* port, PIRP irp)
{
    PDEVICE_CAPABILITIES caps = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    if (caps) {
        caps->Removable = TRUE;
        caps->SurpriseRemovalOK = TRUE;
        // The map is indexed by system state. The first two entries are fixed here, and the loop
        // copies the five from PowerSystemSleeping1 (2) to PowerSystemShutdown (6).
        port->PowerMap[PowerSystemUnspecified] = PowerDeviceUnspecified;
        port->PowerMap[PowerSystemWorking] = PowerDeviceD0;
        for (int s = PowerSystemSleeping1; s <= PowerSystemShutdown; ++s)
            port->PowerMap[s] = caps->DeviceState[s];
        port->SystemWake = caps->SystemWake;
        // The device query check in AcmDispatchPower compares against this; PowerDeviceUnspecified
        // turns that check off.
        port->DeviceWake = caps->DeviceWake;
    }
    return irp->IoStatus.Status;
}
