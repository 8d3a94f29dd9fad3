// IRP_MJ_PNP for a library device: the state machine of start, stop and removal.
#include "usblib/PnpDispatch.h"

#include "usblib/AddDevice.h"
#include "usblib/CallDriver.h"
#include "usblib/ConfigurationTree.h"
#include "usblib/DeviceDeletion.h"
#include "usblib/DriverRecord.h"
#include "usblib/Power.h"
#include "usblib/RequestGate.h"

namespace {

// The legacy generation's power requests within IRP_MJ_PNP.
const UCHAR kLegacySetPower = 0x17;
const UCHAR kLegacyQueryPower = 0x18;

// Only one earlier state is kept, so a second change before cancelQuery overwrites the state it
// would return to.
VOID setState(UsbDeviceExtension* x, ULONG state)
{
    x->PreviousPnpState = x->PnpState;
    x->PnpState = state;
}

VOID setHold(UsbDeviceExtension* x, LONG state) { InterlockedExchange(&x->HoldState, state); }

// Sends the IRP on with `status` unless that is a failure, which completes it instead. Releases
// the request's I/O reference either way.
NTSTATUS passDown(UsbDeviceExtension* x, PIRP irp, NTSTATUS status)
{
    if (!NT_SUCCESS(status)) {
        VexaUSB_CompleteIrp(irp, status);
    } else {
        // The request's reference is still held across the call, which keeps the extension usable
        // until VexaUSB_IoRelease below.
        irp->IoStatus.Status = status;
        IoSkipCurrentIrpStackLocation(irp);
        status = IoCallDriver(x->LowerDeviceObject, irp);
    }
    VexaUSB_IoRelease(x);
    return status;
}

// Leaves IoStatus as it arrived, which is what PnP expects of a driver that does not handle a
// request.
NTSTATUS passDownUnchanged(UsbDeviceExtension* x, PIRP irp)
{
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = IoCallDriver(x->LowerDeviceObject, irp);
    VexaUSB_IoRelease(x);
    return status;
}

// Ends the IRP here without passing it down, or after the lower drivers have returned it. Like the
// pass-down helpers it consumes the request's I/O reference, so x must not be used after it.
NTSTATUS complete(UsbDeviceExtension* x, PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    VexaUSB_IoRelease(x);
    return status;
}

// The requests of the hold mask wait from now on; returns once the others have left.
VOID holdAndWaitForIdle(UsbDeviceExtension* x)
{
    // The hold comes first; otherwise new requests could keep the device from becoming idle.
    setHold(x, VEXA_HOLD_REQUESTS);
    // This request's own reference would keep the count from reaching idle, so it is given back
    // for the wait and taken again afterwards for the caller's final release.
    VexaUSB_IoRelease(x);
    HX_WAIT_LABEL("VexaUSB_DispatchPnp");
    KeWaitForSingleObject(&x->IoIdleEvent, Executive, KernelMode, FALSE, NULL);
    VexaUSB_IoAcquire(x);
}

VOID cancelWaitWake(UsbDeviceExtension* x)
{
    if (x->WaitWakeEnabled)
        VexaUSB_CancelWaitWake(x);
}

// Before a stop or removal: a suspended device back in D0, an owed wake run, then every
// selective-suspend activity waited out under `bit`.
VOID quietDown(PDEVICE_OBJECT device, UsbDeviceExtension* x, LONG bit, BOOLEAN resume)
{
    if (resume) {
        const BOOLEAN resumed = VexaUSB_SsResume(device);
        VexaUSB_SsRunDeferredWake(device);
        // Only a resume that VexaUSB_SsResume reported is ended here, and only after the deferred
        // wake has run.
        if (resumed)
            VexaUSB_SsEndResume(x);
    }
    VexaUSB_SsQuiesce(device, bit);
}

NTSTATUS start(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp)
{
    // The lower drivers must have started the device before it can be configured, so the IRP goes
    // down first and comes back for completion here.
    NTSTATUS status = VexaUSB_CallDriverSynchCopy(x->LowerDeviceObject, irp);
    if (NT_SUCCESS(status)) {
        status = VexaUSB_ConfigureAndStart(device);
        // The IRP is completed below with this status, and an IRP must not be completed with
        // STATUS_PENDING.
        if (status == STATUS_PENDING)
            status = STATUS_UNSUCCESSFUL;
    }
    if (NT_SUCCESS(status)) {
        setState(x, VEXA_PNP_STARTED);
        // Requests are let through before the replay below, so that the replay sees the open
        // state. On a failed start neither the state nor the hold changes.
        setHold(x, VEXA_HOLD_PASS_ALL);
        // The wait-wake fields are cleared before a new wait-wake is requested, so nothing left
        // from before the start is taken for the new one.
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&x->WaitWakeIrp), NULL);
        InterlockedExchange(&x->WaitWakeCompleted, 0);
        InterlockedExchange(&x->WaitWakeRequested, 0);
        if (x->WaitWakeEnabled && x->DriverRecord->SystemVersionIndex != 1)
            VexaUSB_RequestWaitWake(x);
        VexaUSB_ReplayHeldRequests(device);
        VexaUSB_SsRearm(x);
    }
    return complete(x, irp, status);
}

NTSTATUS remove(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp)
{
    // The hold and state change before anything is waited for, so requests arriving from now on
    // already meet the removal.
    setHold(x, VEXA_HOLD_REMOVING);
    setState(x, VEXA_PNP_REMOVED);
    cancelWaitWake(x);
    quietDown(device, x, VEXA_SS_REMOVING, TRUE);
    VexaUSB_ReplayHeldRequests(device); // held requests end with STATUS_DELETE_PENDING
    // The first release returns the reference taken by VexaUSB_DispatchPnp, which would otherwise
    // keep the next call waiting for this very request. From here on no reference of this request
    // protects x; the device lives until VexaUSB_DeleteDevice.
    VexaUSB_IoRelease(x);
    VexaUSB_IoReleaseAndWait(x);
    setState(x, VEXA_PNP_DELETED);
    const NTSTATUS status = VexaUSB_DeconfigureAndPassDown(device, irp);
    VexaUSB_DeleteDevice(device);
    // The status was saved in a local because the IRP and the device must not be touched any more.
    return status;
}

// CANCEL_REMOVE and CANCEL_STOP after their query: back to the previous state.
NTSTATUS cancelQuery(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp, ULONG pending, BOOLEAN stop)
{
    // A cancel without a matching query has nothing to undo here and just goes down with success.
    if (x->PnpState != pending)
        return passDown(x, irp, STATUS_SUCCESS);
    // A cancel is handled from the bottom up: the lower drivers are back in operation before held
    // requests are replayed to them.
    NTSTATUS status = VexaUSB_CallDriverSynchCopy(x->LowerDeviceObject, irp);
    if (NT_SUCCESS(status)) {
        const ClassDriverDescriptor* d = x->Descriptor;
        setHold(x, VEXA_HOLD_PASS_ALL);
        // The state is tested again because the call down may have waited meanwhile. After a query
        // from STARTED the previous state is STARTED, so this restores it and leaves the pending
        // state as the previous one.
        if (x->PnpState == pending)
            setState(x, x->PreviousPnpState);
        VexaUSB_ReplayHeldRequests(device);
        VEXA_PENDING_HOOK* hook = stop ? d->StopPending : d->RemovePending;
        if (hook)
            hook(device, FALSE);
        // The counterpart of the StopDevice call that query makes when there is no QueryStop hook.
        // Its result becomes the status of the IRP.
        if (stop && d->StartDevice)
            status = d->StartDevice(device);
    }
    return complete(x, irp, status);
}

// QUERY_REMOVE and QUERY_STOP: the hook decides, by default no open handle.
NTSTATUS query(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp, BOOLEAN stop)
{
    const ClassDriverDescriptor* d = x->Descriptor;
    VEXA_DEVICE_HOOK* hook = stop ? d->QueryStop : d->QueryRemove;
    NTSTATUS status;
    if (hook)
        status = hook(device);
    else if (x->InUseCount != 0)
        status = STATUS_DEVICE_BUSY;
    else
        status = stop && d->StopDevice ? d->StopDevice(device) : STATUS_SUCCESS;
    if (!NT_SUCCESS(status))
        return complete(x, irp, status);
    setState(x, stop ? VEXA_PNP_STOP_PENDING : VEXA_PNP_REMOVE_PENDING);
    cancelWaitWake(x);
    // Selective suspend is quieted before the hold, so the device is resumed while requests can
    // still pass.
    quietDown(device, x, VEXA_SS_REMOVING, TRUE);
    irp->IoStatus.Status = status;
    holdAndWaitForIdle(x);
    VEXA_PENDING_HOOK* pending = stop ? d->StopPending : d->RemovePending;
    // The hook is told only after the other requests have drained; cancelQuery calls the same hook
    // with FALSE.
    if (pending)
        pending(device, TRUE);
    return passDown(x, irp, status);
}

NTSTATUS capabilities(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp)
{
    PDEVICE_CAPABILITIES c = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    // A structure with both fields zero is taken as not yet filled in and gets its header and the
    // "unknown" value 0xFFFFFFFF for address and number. One that is already set up keeps its
    // values.
    if (c && c->Size == 0 && c->Version == 0) {
        RtlZeroMemory(c, sizeof *c);
        c->Size = sizeof *c;
        c->Version = 1;
        c->Address = 0xFFFFFFFF;
        c->UINumber = 0xFFFFFFFF;
    }
    VexaUSB_IoAcquire(x); // held by the completion routine
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, &VexaUSB_QueryCapabilitiesComplete, device, TRUE, TRUE, TRUE);
    const NTSTATUS status = IoCallDriver(x->LowerDeviceObject, irp);
    // Gives back only this request's reference. The completion routine may run before or after
    // this line and releases its own.
    VexaUSB_IoRelease(x);
    return status;
}

NTSTATUS surpriseRemoval(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp)
{
    setHold(x, VEXA_HOLD_REMOVING);
    setState(x, VEXA_PNP_SURPRISE_REMOVED);
    cancelWaitWake(x);
    // No resume is tried, since the hardware is already gone; the other removal paths of this
    // dispatcher pass TRUE.
    quietDown(device, x, VEXA_SS_REMOVING, FALSE);
    x->RejectUrbs = 1;
    // A SurpriseRemoval hook replaces the default, so the symbolic links are then not removed at
    // this point.
    if (x->Descriptor->SurpriseRemoval)
        x->Descriptor->SurpriseRemoval(device);
    else
        VexaUSB_RemoveSymbolicLinks(x);
    VexaUSB_ReplayHeldRequests(device);
    KeSetEvent(&x->SurpriseRemovalEvent, IO_NO_INCREMENT, FALSE);
    return passDown(x, irp, STATUS_SUCCESS);
}

// ---- the legacy generation ----

NTSTATUS legacyRemove(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp)
{
    // The order matters: hold new requests, let the held ones finish, then drop this request's
    // reference and wait for the rest before anything is torn down.
    setHold(x, VEXA_HOLD_REMOVING);
    VexaUSB_ReplayHeldRequests(device);
    VexaUSB_IoRelease(x);
    VexaUSB_IoReleaseAndWait(x);
    setState(x, VEXA_PNP_REMOVED);
    x->RejectUrbs = 1;
    // Read before the teardown so that the call below does not depend on what the extension holds
    // afterwards.
    PDEVICE_OBJECT lower = x->LowerDeviceObject;
    VexaUSB_DeconfigureAndUnlink(device);
    // Down the stack before the device object goes, so that nothing reads it afterwards.
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = IoCallDriver(lower, irp);
    VexaUSB_DeleteDevice(device);
    return status;
}

NTSTATUS NTAPI legacyCapabilitiesDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    // A completion routine that lets completion continue must carry the pending mark up to its own
    // stack location, or the I/O manager and this driver's return value would disagree.
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    VexaUSB_IoRelease(static_cast<UsbDeviceExtension*>(context));
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI legacyD0Done(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* device = static_cast<PDEVICE_OBJECT>(context);
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    // Power-up is recorded only after the lower drivers have succeeded; on a failure the old power
    // state stays. legacySetPower handles power-down the other way round, before passing the IRP
    // on.
    if (NT_SUCCESS(irp->IoStatus.Status)) {
        VexaUSB_CallWakeHook(device, PowerDeviceD0);
        VexaUSB_SetDevicePowerState(x, PowerDeviceD0);
    }
    VexaUSB_IoRelease(x);
    return STATUS_SUCCESS;
}

// Passes down with a completion routine that owns one more I/O reference; gives the request's
// reference back.
NTSTATUS passDownWithCompletion(UsbDeviceExtension* x, PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context)
{
    // The extra reference must exist before IoCallDriver, because the routine may run and release
    // it before that call returns.
    VexaUSB_IoAcquire(x);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, routine, context, TRUE, TRUE, TRUE);
    const NTSTATUS status = IoCallDriver(x->LowerDeviceObject, irp);
    VexaUSB_IoRelease(x);
    return status;
}

// The combined PnP-power scheme's set-power request (minor 0x17 there).
NTSTATUS legacySetPower(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // System power requests are not acted on, only forwarded.
    if (stack->Parameters.Power.Type != DevicePowerState)
        return passDownUnchanged(x, irp);
    DEVICE_POWER_STATE d = stack->Parameters.Power.State.DeviceState;
    if (d == PowerDeviceD0)
        return passDownWithCompletion(x, irp, &legacyD0Done, device);
    // Anything outside D0 to D3 is treated as D3. Only the local copy changes; the IRP goes down
    // with its original value.
    if (d == PowerDeviceUnspecified || d > PowerDeviceD3)
        d = PowerDeviceD3;
    // The hook and the new state come before the IRP goes down, while the device still has power.
    VexaUSB_CallWakeHook(device, d);
    VexaUSB_SetDevicePowerState(x, d);
    return passDownUnchanged(x, irp);
}

} // namespace

NTSTATUS NTAPI VexaUSB_DispatchPnpLegacy(PDEVICE_OBJECT device, PIRP irp)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !x->Descriptor)
        return VexaUSB_CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction != IRP_MJ_PNP) {
        // Each branch takes its own reference instead of one at the top, because the default
        // branch enters VexaUSB_DispatchPnp, which takes one itself; a second would never be
        // released.
        VexaUSB_IoAcquire(x);
        return complete(x, irp, STATUS_INVALID_PARAMETER);
    }
    switch (stack->MinorFunction) {
    case IRP_MN_REMOVE_DEVICE:
        VexaUSB_IoAcquire(x);
        return legacyRemove(device, x, irp);
    case IRP_MN_QUERY_CAPABILITIES:
        VexaUSB_IoAcquire(x);
        return passDownWithCompletion(x, irp, &legacyCapabilitiesDone, x);
    // In the later scheme 0x17 is IRP_MN_SURPRISE_REMOVAL, so this value must be caught here and
    // not reach the default branch.
    case kLegacySetPower:
        VexaUSB_IoAcquire(x);
        return legacySetPower(device, x, irp);
    case kLegacyQueryPower: {
        VexaUSB_IoAcquire(x);
        const NTSTATUS status = VexaUSB_LegacyPowerDecision(device, stack);
        // A refused power query is completed here; an accepted one still needs the consent of the
        // lower drivers.
        return NT_SUCCESS(status) ? passDown(x, irp, status) : complete(x, irp, status);
    }
    default:
        // The rest as for the later generations; selective suspend and wait-wake stay off there.
        return VexaUSB_DispatchPnp(device, irp);
    }
}

NTSTATUS VexaUSB_CallDriverSynchCopy(PDEVICE_OBJECT target, PIRP irp)
{
    // The stack location is copied, not skipped, because the IRP comes back to this driver and its
    // own location is needed again.
    IoCopyCurrentIrpStackLocationToNext(irp);
    return VexaUSB_IoCallDriverSynch(target, irp);
}

NTSTATUS NTAPI VexaUSB_QueryCapabilitiesComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* device = static_cast<PDEVICE_OBJECT>(context);
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    PDEVICE_CAPABILITIES c = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    if (c) {
        // These two values override what the lower drivers reported, whatever the status. With
        // SurpriseRemovalOK set, Windows does not warn the user when the device is unplugged.
        c->Removable = 0;
        c->SurpriseRemovalOK = 1;
    }
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    // The suspend state is derived only from a successful answer, since a failed one may leave the
    // power fields unfilled.
    if (NT_SUCCESS(irp->IoStatus.Status) && c)
        x->SuspendDevicePowerState = VexaUSB_SuspendStateOf(*c);
    VexaUSB_IoRelease(x);
    return irp->IoStatus.Status;
}

NTSTATUS VexaUSB_DeconfigureAndPassDown(PDEVICE_OBJECT device, PIRP irp)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    VexaUSB_Deconfigure(device);
    NTSTATUS status;
    // The result of VexaUSB_Deconfigure is not used: a removal must succeed.
    irp->IoStatus.Status = STATUS_SUCCESS;
    if (x->LowerDeviceObject) {
        IoSkipCurrentIrpStackLocation(irp);
        status = IoCallDriver(x->LowerDeviceObject, irp);
    } else {
        status = VexaUSB_CompleteIrp(irp, STATUS_SUCCESS);
    }
    // The extension is still valid after the IRP has gone down, because remove deletes the device
    // only after this function returns.
    x->RejectUrbs = 1;
    VexaUSB_RemoveSymbolicLinks(x);
    return status;
}

NTSTATUS NTAPI VexaUSB_DispatchPnp(PDEVICE_OBJECT device, PIRP irp)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !x->Descriptor)
        return VexaUSB_CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    // One reference per request: each branch below gives it back exactly once, directly or through
    // its helper, and a new branch must do the same.
    VexaUSB_IoAcquire(x);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction != IRP_MJ_PNP)
        return complete(x, irp, STATUS_INVALID_PARAMETER);
    const ClassDriverDescriptor* d = x->Descriptor;
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        return start(device, x, irp);
    case IRP_MN_QUERY_REMOVE_DEVICE:
        return query(device, x, irp, FALSE);
    case IRP_MN_REMOVE_DEVICE:
        return remove(device, x, irp);
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        return cancelQuery(device, x, irp, VEXA_PNP_REMOVE_PENDING, FALSE);
    case IRP_MN_STOP_DEVICE:
        // The hold set by the stop query is not lifted here; waiting requests are replayed by the
        // next successful start.
        setState(x, VEXA_PNP_STOPPED);
        quietDown(device, x, VEXA_SS_STOPPING, TRUE);
        cancelWaitWake(x);
        // A failed deconfiguration completes the IRP here instead of passing it down.
        return passDown(x, irp, VexaUSB_Deconfigure(device));
    case IRP_MN_QUERY_STOP_DEVICE:
        return query(device, x, irp, TRUE);
    case IRP_MN_CANCEL_STOP_DEVICE:
        return cancelQuery(device, x, irp, VEXA_PNP_STOP_PENDING, TRUE);
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        if (d->QueryDeviceRelations) {
            // By default the IRP is completed here with the hook's status. A hook that has already
            // completed it or sent it on must clear this flag, or the IRP would be completed
            // twice.
            UCHAR completeIt = 1;
            const NTSTATUS status = d->QueryDeviceRelations(x, irp, stack, &completeIt);
            if (completeIt) {
                irp->IoStatus.Status = status;
                IoCompleteRequest(irp, IO_NO_INCREMENT);
            }
            VexaUSB_IoRelease(x);
            return status;
        }
        return passDownUnchanged(x, irp);
    case IRP_MN_QUERY_INTERFACE:
        if (d->QueryInterface) {
            const NTSTATUS status = d->QueryInterface(x, irp, stack);
            // Only a success is stored. After a failure the IRP keeps its earlier status and still
            // goes down, so a lower driver can answer for the interface.
            if (NT_SUCCESS(status))
                irp->IoStatus.Status = status;
        }
        return passDownUnchanged(x, irp);
    case IRP_MN_QUERY_CAPABILITIES:
        return capabilities(device, x, irp);
    case IRP_MN_QUERY_ID:
        if (d->QueryId) {
            const NTSTATUS status = d->QueryId(device, irp, stack); // the hook owns the IRP
            VexaUSB_IoRelease(x);
            return status;
        }
        return passDownUnchanged(x, irp);
    case IRP_MN_SURPRISE_REMOVAL:
        return surpriseRemoval(device, x, irp);
    default:
        return passDownUnchanged(x, irp);
    }
}

VOID VexaUSB_ArmChildDelay(UsbDeviceExtension* x)
{
    // The exchange comes last in the test, so the armed mark is set only when there is a delay and
    // a work item, and of several callers only one starts the timer.
    if (!x->ChildDelayPending || !x->ChildDelayWorkItem || InterlockedExchange(&x->ChildDelayArmed, 1))
        return;
    // Two references cover the timer. Either VexaUSB_ChildDelayWork or a successful
    // VexaUSB_CancelChildDelay releases both, so the three functions must agree on the number.
    VexaUSB_IoAcquire(x);
    VexaUSB_IoAcquire(x);
    LARGE_INTEGER due;
    // A negative due time is relative, in units of 100 ns: 500 ms gives -5000000.
    due.QuadPart = -static_cast<LONGLONG>(x->ChildDelayMs) * 10000;
    KeSetTimer(&x->ChildDelayTimer, due, &x->ChildDelayDpc);
}

VOID VexaUSB_ChildDelayDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* x = static_cast<UsbDeviceExtension*>(context);
    // Cleared before the bus relations are invalidated, so that the query this triggers no longer
    // finds the delay pending.
    x->ChildDelayPending = 0;
    IoInvalidateDeviceRelations(x->PhysicalDeviceObject, BusRelations);
    // The DPC runs at DISPATCH_LEVEL; freeing the work item and the final releases are left to the
    // worker thread at PASSIVE_LEVEL.
    IoQueueWorkItem(x->ChildDelayWorkItem, &VexaUSB_ChildDelayWork, DelayedWorkQueue, x);
}

VOID VexaUSB_ChildDelayWork(PDEVICE_OBJECT, PVOID context)
{
    auto* x = static_cast<UsbDeviceExtension*>(context);
    // The exchange takes the pointer out of the extension in one step, so the item cannot be freed
    // twice. Freeing it inside its own routine is allowed, as it has left the queue by then.
    const PIO_WORKITEM item = static_cast<PIO_WORKITEM>(
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&x->ChildDelayWorkItem), NULL));
    if (item)
        IoFreeWorkItem(item);
    VexaUSB_IoRelease(x);
    VexaUSB_IoRelease(x);
}

VOID VexaUSB_CancelChildDelay(UsbDeviceExtension* x)
{
    // KeCancelTimer returns TRUE only if the timer was still queued. The DPC will then not run, so
    // its two references are released here; otherwise the work routine does it.
    if (x->ChildDelayArmed && KeCancelTimer(&x->ChildDelayTimer)) {
        x->ChildDelayPending = 0;
        VexaUSB_IoRelease(x);
        VexaUSB_IoRelease(x);
    }
}
