// Plug and Play: start with the first-start naming, the stop and removal queries against an open
// port, the held requests' replay, surprise removal and removal; and the pass-down of what this
// build does not serve itself.
#include "AcmPort.h"

namespace {

NTSTATUS signalDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Passes the request down and waits for it; the request is back in this driver's hands.
NTSTATUS passDownAndWait(AcmPortExtension* port, PIRP irp)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, &signalDone, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(port->Lower, irp) == STATUS_PENDING) {
        HX_WAIT_LABEL("AcmPassDownAndWait");
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
    }
    return irp->IoStatus.Status;
}

NTSTATUS complete(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Passes the request on as it is (with `status` set unless it is STATUS_PENDING) and gives its
// gate count back.
NTSTATUS passOn(AcmPortExtension* port, PIRP irp, NTSTATUS status = STATUS_PENDING)
{
    if (status != STATUS_PENDING)
        irp->IoStatus.Status = status;
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS result = IoCallDriver(port->Lower, irp);
    AcmReleaseRequest(port);
    return result;
}

void setFlags(AcmPortExtension* port, ULONG setAccept, ULONG clearAccept, ULONG setDevice = 0, ULONG clearDevice = 0)
{
    KIRQL irql;
    KeAcquireSpinLock(&port->FlagLock, &irql);
    port->AcceptFlags = (port->AcceptFlags | setAccept) & ~clearAccept;
    port->DeviceFlags = (port->DeviceFlags | setDevice) & ~clearDevice;
    KeReleaseSpinLock(&port->FlagLock, irql);
}

ULONG deviceFlags(AcmPortExtension* port)
{
    KIRQL irql;
    KeAcquireSpinLock(&port->FlagLock, &irql);
    const ULONG flags = port->DeviceFlags;
    KeReleaseSpinLock(&port->FlagLock, irql);
    return flags;
}

// Waits until nothing but `keep` requests are in flight: the device's own hold is dropped and
// taken again, the caller's request count is given back first.
void drain(AcmPortExtension* port, bool retakeHold)
{
    AcmReleaseRequest(port); // the request being served
    AcmReleaseRequest(port); // the device's own hold
    HX_WAIT_LABEL("AcmDrainRequests");
    KeWaitForSingleObject(&port->PendingDrained, Executive, KernelMode, FALSE, NULL);
    if (retakeHold)
        InterlockedIncrement(&port->PendingRequests);
}

// The held requests, in arrival order, dispatched again as if newly arrived.
void replayHeld(AcmPortExtension* port)
{
    while (PIRP irp = AcmTakeHeldRequest(port)) {
        const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
        port->Driver->MajorFunction[major](port->Self, irp);
    }
}

NTSTATUS start(AcmPortExtension* port, PIRP irp)
{
    NTSTATUS status = passDownAndWait(port, irp);
    if (!NT_SUCCESS(status))
        return status;
    status = AcmReadConfiguration(port);
    if (!NT_SUCCESS(status))
        return status;
    const bool firstStart = !(deviceFlags(port) & ACM_DEVICE_STOPPED);
    if (firstStart) {
        HANDLE key = NULL;
        ULONG relinquish = 0;
        if (NT_SUCCESS(IoOpenDeviceRegistryKey(port->Pdo, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &key))) {
            UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG)];
            UNICODE_STRING name;
            RtlInitUnicodeString(&name, HX_WTEXT("USBserRelinquishPowerPolicy"));
            ULONG needed = 0;
            auto* v = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
            if (NT_SUCCESS(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof(buffer), &needed)) &&
                v->Type == REG_DWORD && v->DataLength == sizeof(ULONG))
                RtlCopyMemory(&relinquish, v->Data, sizeof(ULONG));
            ZwClose(key);
        }
        port->PowerPolicyOwner = relinquish == 0 ? 1 : 0;
    } else {
        port->PnpState = AcmPnpRestarting;
        setFlags(port, 0, 0, 0, ACM_DEVICE_STOPPED);
    }
    ExAcquireFastMutex(&port->OpenMutex);
    port->OpenCount = 0;
    ExReleaseFastMutex(&port->OpenMutex);
    AcmEngineDefaults(port);
    // The emulated UART starts as a fresh one: every output line off, then the port reset reads
    // the phone's line coding and gives it the default one.
    AcmWriteModemControl(port, 0);
    AcmResetPort(port);
    if (firstStart)
        AcmPublishComName(port); // a failure leaves the port reachable under its own link only
    const bool restarting = port->PnpState == AcmPnpRestarting;
    port->PnpState = AcmPnpStarted;
    setFlags(port, 0, ~0u, ACM_DEVICE_STARTED);
    // The notification transfer runs before the held requests are replayed: an open among them
    // would otherwise find the port disconnected.
    AcmUartState* uart = port->Uart;
    AcmLiftBar(uart, ACM_BAR_STOPPED);
    if (uart->InterruptPipe.PipeHandle) {
        AcmStartNotifications(port);
    } else {
        // Without notifications the port is taken as always connected: DSR on.
        AcmSetMark(&uart->NotificationActive, 1);
        uart->Msr = static_cast<UCHAR>(uart->Msr | 0x22);
    }
    if (restarting)
        replayHeld(port);
    return STATUS_SUCCESS;
}

// Bars the phone's transfers, then ends the notification transfer under the USB I/O mutex: a
// power-up that began before the bar has started what the abort ends, and one after it starts
// nothing. The transfer's end gives back the count that the stop's or the removal's drain waits
// for.
void endNotifications(AcmPortExtension* port, LONG reason)
{
    AcmBarTransfers(port->Uart, reason);
    AcmLockUsbIo(port->Uart);
    AcmAbortNotifications(port);
    AcmUnlockUsbIo(port->Uart);
}

// A surprise removal or a removal, from any state the port's USB I/O can run in, stops it; in
// any state, no power-up starts a transfer any more.
void stopForRemoval(AcmPortExtension* port)
{
    AcmBarTransfers(port->Uart, ACM_BAR_REMOVAL);
    if (port->PnpState == AcmPnpStarted || port->PnpState == AcmPnpStopPending ||
        port->PnpState == AcmPnpRemovePending) {
        AcmStopUsbIo(port);
        endNotifications(port, ACM_BAR_REMOVAL);
    }
}

} // namespace

NTSTATUS AcmDispatchPnp(PDEVICE_OBJECT device, PIRP irp)
{
    AcmPortExtension* port = AcmPortOf(device);
    AcmAcceptRequest(irp, port); // always admits a Plug and Play request
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        const NTSTATUS status = start(port, irp);
        complete(irp, status);
        AcmReleaseRequest(port);
        return status;
    }
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE: {
        const bool remove = stack->MinorFunction == IRP_MN_QUERY_REMOVE_DEVICE;
        if (!remove && port->PnpState != AcmPnpStarted)
            return passOn(port, irp);
        ExAcquireFastMutex(&port->OpenMutex);
        if (port->OpenCount) {
            ExReleaseFastMutex(&port->OpenMutex);
            complete(irp, STATUS_DEVICE_BUSY);
            AcmReleaseRequest(port);
            return STATUS_DEVICE_BUSY;
        }
        port->PnpState = remove ? AcmPnpRemovePending : AcmPnpStopPending;
        setFlags(port, remove ? ACM_ACCEPT_REMOVING : ACM_ACCEPT_STOPPING, 0);
        ExReleaseFastMutex(&port->OpenMutex);
        return passOn(port, irp, STATUS_SUCCESS);
    }
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        port->PnpState = AcmPnpStarted;
        setFlags(port, 0, ACM_ACCEPT_REMOVING);
        return passOn(port, irp, STATUS_SUCCESS);
    case IRP_MN_CANCEL_STOP_DEVICE:
        if (port->PnpState == AcmPnpStopPending) {
            port->PnpState = AcmPnpStarted;
            setFlags(port, 0, ACM_ACCEPT_STOPPING);
            replayHeld(port); // no restart follows: what was held is served now
        }
        return passOn(port, irp, STATUS_SUCCESS);
    case IRP_MN_STOP_DEVICE: {
        if (port->PnpState == AcmPnpStopPending || port->PnpState == AcmPnpStarted)
            endNotifications(port, ACM_BAR_STOPPED);
        else
            AcmBarTransfers(port->Uart, ACM_BAR_STOPPED);
        if (port->RemoteWakeup)
            AcmCancelWaitWake(port);
        AcmReleaseEngine(port);
        setFlags(port, ACM_ACCEPT_STOPPED, ACM_ACCEPT_STOPPING, ACM_DEVICE_STOPPED);
        port->PnpState = AcmPnpStopped;
        drain(port, true);
        InterlockedIncrement(&port->PendingRequests); // this request's count, given back by passOn
        return passOn(port, irp, STATUS_SUCCESS);
    }
    case IRP_MN_SURPRISE_REMOVAL:
        setFlags(port, ACM_ACCEPT_SURPRISE_REMOVED, 0);
        stopForRemoval(port);
        AcmFailAllRequests(port); // the program learns now that the port went, not at its close
        if (port->RemoteWakeup)
            AcmCancelWaitWake(port);
        drain(port, true);
        InterlockedIncrement(&port->PendingRequests);
        AcmUndoNaming(port);
        return passOn(port, irp, STATUS_SUCCESS);
    case IRP_MN_REMOVE_DEVICE: {
        setFlags(port, ACM_ACCEPT_REMOVING, 0);
        stopForRemoval(port);
        AcmFailAllRequests(port);
        if (port->RemoteWakeup)
            AcmCancelWaitWake(port);
        drain(port, false);
        AcmReleaseEngine(port);
        AcmUndoNaming(port);
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoSkipCurrentIrpStackLocation(irp);
        const NTSTATUS status = IoCallDriver(port->Lower, irp);
        AcmFreeDevice(port);
        return status;
    }
    case IRP_MN_QUERY_CAPABILITIES: {
        passDownAndWait(port, irp);
        const NTSTATUS status = AcmQueryCapabilitiesDone(port, irp);
        complete(irp, status);
        AcmReleaseRequest(port);
        return status;
    }
    case IRP_MN_FILTER_RESOURCE_REQUIREMENTS: {
        NTSTATUS status = passDownAndWait(port, irp);
        if (irp->IoStatus.Information == 0) {
            PVOID list = stack->Parameters.FilterResourceRequirements.IoResourceRequirementList;
            if (list) {
                irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(list);
                status = STATUS_SUCCESS;
            }
        } else {
            status = STATUS_SUCCESS;
        }
        complete(irp, status);
        AcmReleaseRequest(port);
        return status;
    }
    default:
        return passOn(port, irp);
    }
}

NTSTATUS AcmDispatchPassDown(PDEVICE_OBJECT device, PIRP irp)
{
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(AcmPortOf(device)->Lower, irp);
}
