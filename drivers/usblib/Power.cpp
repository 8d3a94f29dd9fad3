// IRP_MJ_POWER for a library device: system and device queries and sets, the device IRPs the
// library asks for on a system change, the drain before leaving D0, the class's power hooks and
// wait-wake.
#include "usblib/Power.h"

#include "usblib/BuildVariant.h"
#include "usblib/CallDriver.h"
#include "usblib/DeviceDeletion.h"
#include "usblib/DriverRecord.h"
#include "usblib/RequestGate.h"

namespace {

// Handles power IRPs for a USB device object by refusing them, passing them down, or parking them
// for a work item. VexaUSB_DispatchPower sorts them by minor function and power type. A system IRP
// first visits the lower drivers, then systemDone asks for a matching device IRP, and
// deviceIrpDone completes the system IRP with that one's result. A device IRP leaving D0 does its
// work before going down, one entering D0 after coming back up; the phase carried with the work
// item records which. Cancellation and completion of a wait-wake IRP are sorted out through
// interlocked fields in the extension.
enum : ULONG { kBeforeLowerDrivers = 1, kAfterLowerDrivers = 2 };

// Does nothing when the driver record holds no routine. Call it while the IRP's current stack
// location is still this driver's, so before completing the IRP or skipping the location.
VOID startNext(UsbDeviceExtension* x, PIRP irp)
{
    if (x->DriverRecord->PoStartNextPowerIrp)
        x->DriverRecord->PoStartNextPowerIrp(irp);
}

NTSTATUS callLower(UsbDeviceExtension* x, PIRP irp)
{
    return x->DriverRecord->PoCallDriver ? x->DriverRecord->PoCallDriver(x->LowerDeviceObject, irp)
                                         : IoCallDriver(x->LowerDeviceObject, irp);
}

// Every refusal: the status stored, the next power IRP started, the IRP completed, the counts
// given back.
NTSTATUS fail(UsbDeviceExtension* x, PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    startNext(x, irp);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    VexaUSB_ReleasePowerIrp(x);
    return status;
}

// No completion routine is set, so the counts go back as soon as the lower driver returns, even
// with STATUS_PENDING. Use passDownCounted when they must last until the IRP completes.
NTSTATUS passDownUnchanged(UsbDeviceExtension* x, PIRP irp)
{
    startNext(x, irp);
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = callLower(x, irp);
    VexaUSB_ReleasePowerIrp(x);
    return status;
}

BOOLEAN deeper(ULONG state, ULONG than) { return state > than; }

// The class's veto, by default no low-power state while a handle is open.
NTSTATUS veto(PDEVICE_OBJECT device, UsbDeviceExtension* x, SYSTEM_POWER_STATE s, DEVICE_POWER_STATE d,
              DEVICE_POWER_STATE lowestRefused)
{
    if (x->Descriptor->QueryPower)
        return x->Descriptor->QueryPower(device, s, d);
    // With one handle open and lowestRefused D1, D0 (1) is below the limit and passes, while D3
    // (4) gives STATUS_DEVICE_BUSY. With no handle open nothing is refused.
    return d >= lowestRefused && d <= PowerDeviceD3 && x->InUseCount != 0 ? STATUS_DEVICE_BUSY : STATUS_SUCCESS;
}

// The state becomes the target when the query is accepted, not when the set arrives. The class is
// told just when the target changes, so repeated queries for one state give one notice.
VOID noteQueried(PDEVICE_OBJECT device, UsbDeviceExtension* x, DEVICE_POWER_STATE d)
{
    if (d != VexaUSB_TargetDevicePowerState(x)) {
        VexaUSB_SetTargetDevicePowerState(x, d);
        if (x->Descriptor->DevicePowerStateChanged)
            x->Descriptor->DevicePowerStateChanged(device, d);
    }
}

DEVICE_POWER_STATE mapped(const UsbDeviceExtension* x, SYSTEM_POWER_STATE s)
{
    // DeviceState has PowerSystemMaximum entries, so the range check keeps the index inside the
    // array. Without capabilities, or with a state out of range, the answer is the deepest state,
    // D3.
    if (!x->Capabilities || s < PowerSystemUnspecified || s >= PowerSystemMaximum)
        return PowerDeviceD3;
    return x->Capabilities->DeviceState[s];
}

// Opens the gate after D0 unless the device is being removed meanwhile.
VOID openGate(PDEVICE_OBJECT device, UsbDeviceExtension* x)
{
    InterlockedCompareExchange(&x->HoldState, VEXA_HOLD_PASS_ALL, VEXA_HOLD_REQUESTS);
    VexaUSB_ReplayHeldRequests(device);
}

VOID drain(PDEVICE_OBJECT device, UsbDeviceExtension* x)
{
    KIRQL irql;
    KeAcquireSpinLock(&x->DeviceLock, &irql);
    VexaUSB_DrainIo(device, InterlockedCompareExchange(&x->PowerIrpCount, 0, 0), &irql, FALSE);
    KeReleaseSpinLock(&x->DeviceLock, irql);
}

// Passes down with a completion that only starts the next power IRP and gives the counts back.
NTSTATUS NTAPI powerDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* x = static_cast<UsbDeviceExtension*>(context);
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    startNext(x, irp);
    VexaUSB_ReleasePowerIrp(x);
    return STATUS_SUCCESS;
}

NTSTATUS passDownCounted(UsbDeviceExtension* x, PIRP irp)
{
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, &powerDone, x, TRUE, TRUE, TRUE);
    return callLower(x, irp);
}

// ---- the device IRP a system IRP waits for ----

VOID NTAPI deviceIrpDone(PDEVICE_OBJECT, UCHAR, POWER_STATE state, PVOID context, PIO_STATUS_BLOCK ioStatus)
{
    auto* systemIrp = static_cast<PIRP>(context);
    auto* device = static_cast<PDEVICE_OBJECT>(systemIrp->Tail.Overlay.DriverContext[0]);
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    // The system IRP takes over the device IRP's result: a device query refused with
    // STATUS_DEVICE_BUSY makes the system query end with STATUS_DEVICE_BUSY too.
    systemIrp->IoStatus.Status = ioStatus->Status;
    startNext(x, systemIrp);
    IoCompleteRequest(systemIrp, IO_NO_INCREMENT);
    if (state.DeviceState == PowerDeviceD0 && NT_SUCCESS(ioStatus->Status) && x->DriverRecord->SystemVersionIndex > 4)
        VexaUSB_SsArmIdleTimer(x);
    VexaUSB_ReleasePowerIrp(x);
}

// Whether the system is the first consumer release, whose power queries need no device query.
// The i386 generation's support library has no such query (and the i386 images import none).
bool onSystem98Gold()
{
#if defined(__i386__)
    return false;
#else
    return NT_SUCCESS(VexaWH_QuerySystem98Gold());
#endif
}

// Runs when the lower drivers are done with a system IRP. On success it requests a device IRP of
// the same minor function, a query for a query and a set for a set, and holds the system IRP until
// deviceIrpDone. If the lower drivers or the request failed, the IRP goes on up and the counts are
// given back here. No pending mark is propagated, because the IRP was marked before it went down.
NTSTATUS NTAPI systemDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* device = static_cast<PDEVICE_OBJECT>(context);
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    NTSTATUS status = irp->IoStatus.Status;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const UCHAR minor = stack->MinorFunction;
    if (NT_SUCCESS(status) && minor == IRP_MN_QUERY_POWER && onSystem98Gold())
        status = STATUS_UNSUCCESSFUL; // that generation asks for no device query: complete as is
    else if (NT_SUCCESS(status)) {
        const SYSTEM_POWER_STATE s = stack->Parameters.Power.State.SystemState;
        POWER_STATE d;
        // For a sleep state that maps to D2, the device is asked for D2 with a handle open and for
        // D3 with none. PowerSystemWorking gives D0 whatever the capabilities say.
        d.DeviceState = s == PowerSystemWorking ? PowerDeviceD0
                        : x->InUseCount != 0    ? mapped(x, s)
                                                : PowerDeviceD3;
        irp->Tail.Overlay.DriverContext[0] = device;
        status = x->DriverRecord->PoRequestPowerIrp
                     ? x->DriverRecord->PoRequestPowerIrp(x->PhysicalDeviceObject, minor, d, &deviceIrpDone, irp, NULL)
                     : STATUS_NOT_IMPLEMENTED;
        // An accepted request returns STATUS_PENDING, which counts as success. By then
        // deviceIrpDone may already have completed the system IRP, so it must not be touched here.
        if (NT_SUCCESS(status))
            return STATUS_MORE_PROCESSING_REQUIRED; // completed with the device IRP's status
        irp->IoStatus.Status = status;
    }
    startNext(x, irp);
    VexaUSB_ReleasePowerIrp(x);
    return STATUS_SUCCESS;
}

// ---- queries and sets ----

NTSTATUS deviceQuery(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp, DEVICE_POWER_STATE d);
VOID deviceQueryWork(PDEVICE_OBJECT device, PIRP irp, ULONG phase)
{
    drain(device, VexaUSB_Extension(device));
    VexaUSB_FinishPowerIrp(device, irp, phase, STATUS_SUCCESS);
}

NTSTATUS deviceQuery(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp, DEVICE_POWER_STATE d)
{
    const NTSTATUS status = veto(device, x, x->SystemPowerState, d, PowerDeviceD1);
    if (!NT_SUCCESS(status))
        return fail(x, irp, status);
    noteQueried(device, x, d);
    if (d == PowerDeviceD0)
        return passDownCounted(x, irp);
    // In a state deeper than DeviceWake the device cannot signal wake, so the outstanding
    // wait-wake is withdrawn. With DeviceWake D2, a query for D3 cancels it and one for D2 keeps
    // it.
    if (x->Capabilities && deeper(d, x->Capabilities->DeviceWake) && x->WaitWakeEnabled)
        VexaUSB_CancelWaitWake(x);
    return VexaUSB_QueuePowerWork(device, irp, kBeforeLowerDrivers, &deviceQueryWork);
}

// Marks the IRP pending up front and returns STATUS_PENDING whatever the lower driver answers,
// because systemDone may hold the IRP until a device IRP is through.
NTSTATUS passSystemDown(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp)
{
    IoMarkIrpPending(irp);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, &systemDone, device, TRUE, TRUE, TRUE);
    callLower(x, irp);
    return STATUS_PENDING;
}

NTSTATUS systemQuery(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp, SYSTEM_POWER_STATE s)
{
    const DEVICE_POWER_STATE d = mapped(x, s);
    const NTSTATUS status = veto(device, x, s, d, PowerDeviceD1);
    if (!NT_SUCCESS(status))
        return fail(x, irp, status);
    noteQueried(device, x, d);
    // Wait-wake changes just on the way down. With SystemWake at PowerSystemSleeping3, a query for
    // that state arms it and one for hibernation cancels it; a state no deeper than the current
    // one leaves it alone.
    if (deeper(s, x->SystemPowerState) && x->Capabilities && x->WaitWakeEnabled) {
        if (!deeper(s, x->Capabilities->SystemWake))
            VexaUSB_RequestWaitWake(x);
        else
            VexaUSB_CancelWaitWake(x);
    }
    // The system power work that has the query wait for D0 came with V4.44; the older
    // generations pass the query on at once.
    const LONG flags = InterlockedCompareExchange(&x->SsFlags, 0, 0);
    // Two cases go to the work item: VEXA_SS_POWER_RESUME is set, or some SsFlags bit is set, the
    // device sits in its suspend state and d is at least as deep as DeviceWake. With DeviceWake
    // D2, D3 meets that last test and D1 does not.
    if (VexaUSB_BuildHas(VEXA_V4_44) &&
        ((flags != 0 && VexaUSB_DevicePowerState(x) == x->SuspendDevicePowerState && x->Capabilities &&
          !deeper(x->Capabilities->DeviceWake, d)) ||
         (flags & VEXA_SS_POWER_RESUME)))
        return VexaUSB_QueuePowerWork(device, irp, kBeforeLowerDrivers, &VexaUSB_SsSystemPowerWork);
    return passSystemDown(device, x, irp);
}

NTSTATUS systemSet(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp, SYSTEM_POWER_STATE s)
{
    x->SystemPowerState = s;
    VexaUSB_SetTargetDevicePowerState(x, mapped(x, s));
    if (x->Descriptor->SetPowerNotice)
        x->Descriptor->SetPowerNotice(device, irp);
    if (s == PowerSystemShutdown) {
        // No URB may leave the device after shutdown.
        VexaUSB_CancelWaitWake(x);
        VexaUSB_Deconfigure(device);
        x->RejectUrbs = 1;
    }
    return passSystemDown(device, x, irp);
}

VOID callWake(PDEVICE_OBJECT device, UsbDeviceExtension* x, DEVICE_POWER_STATE d)
{
    if (!x->Descriptor->Wake)
        return;
    // The condition is kept in a local, so a change of InUseCount during the hook cannot leave
    // InWakeHook set.
    const BOOLEAN marked = d == PowerDeviceD0 && x->InUseCount != 0;
    if (marked)
        x->InWakeHook = 1;
    x->Descriptor->Wake(device, d);
    if (marked)
        x->InWakeHook = 0;
}

// Carries out a device set, before the lower drivers for a low-power state and after them for D0.
// On a real change the order is drain, Wake hook, recorded state, PoSetPowerState, gate, IRP, so
// held requests are replayed only after the hook has run and the new state is recorded.
VOID deviceSetWork(PDEVICE_OBJECT device, PIRP irp, ULONG phase)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    // Read at the start, because the IRP is no longer ours after VexaUSB_FinishPowerIrp.
    const DEVICE_POWER_STATE d = IoGetCurrentIrpStackLocation(irp)->Parameters.Power.State.DeviceState;
    if (d == VexaUSB_DevicePowerState(x)) {
        if (d != VexaUSB_TargetDevicePowerState(x))
            callWake(device, x, d);
        if (d == PowerDeviceD0)
            openGate(device, x);
        VexaUSB_SetTargetDevicePowerState(x, d);
        VexaUSB_FinishPowerIrp(device, irp, phase, STATUS_SUCCESS);
        const LONG flags = InterlockedCompareExchange(&x->SsFlags, 0, 0);
        if (d == PowerDeviceD0) {
            if ((flags & VEXA_SS_OPTION_8) && !(flags & VEXA_SS_RESUMING))
                callWake(device, x, PowerDeviceD0);
            if ((flags & (VEXA_SS_OPTION_8 | VEXA_SS_RESUMING)) && (flags & (VEXA_SS_STOPPING | VEXA_SS_REMOVING))) {
                VexaUSB_PowerUp(x);
                KeSetEvent(&x->SsD0Event, IO_NO_INCREMENT, FALSE);
            }
        }
        return;
    }
    if (VexaUSB_DevicePowerState(x) == PowerDeviceD0)
        drain(device, x);
    const LONG flags = InterlockedCompareExchange(&x->SsFlags, 0, 0);
    // The hook is put off when the device returns from its suspend state with an idle request
    // still pending, unless a wait-wake succeeded or VEXA_SS_OPTION_8 is set. The gate then stays
    // closed too, so held requests are not replayed ahead of the hook.
    const BOOLEAN deferWake = d == PowerDeviceD0 && VexaUSB_DevicePowerState(x) == x->SuspendDevicePowerState &&
                              flags != 0 && !(flags & VEXA_SS_OPTION_8) &&
                              !InterlockedCompareExchange(&x->WokenByWake, 0, 0) &&
                              InterlockedCompareExchange(&x->SsIdleRequestPending, 0, 0) != 0;
    if (deferWake) {
        InterlockedExchange(&x->DeferredWake, 1);
        InterlockedExchange(&x->DeferredWakePending, 1);
    } else {
        callWake(device, x, d);
    }
    VexaUSB_SetDevicePowerState(x, d);
    if (x->DriverRecord->PoSetPowerState) {
        POWER_STATE p;
        p.DeviceState = d;
        x->DriverRecord->PoSetPowerState(device, DevicePowerState, p);
    }
    if (d == PowerDeviceD0 && !deferWake)
        openGate(device, x);
    // Back in D0: a power request that found the device suspended has had its resume.
    if (d == PowerDeviceD0 && (flags & VEXA_SS_POWER_RESUME))
        InterlockedAnd(&x->SsFlags, ~(VEXA_SS_POWER_RESUME | VEXA_SS_RESUMING));
    VexaUSB_FinishPowerIrp(device, irp, phase, STATUS_SUCCESS);
    // Uses the flags as read before the step above cleared any. The event is set after the IRP is
    // finished, so a waiter wakes with the D0 IRP already completed.
    if (d == PowerDeviceD0 && (flags & (VEXA_SS_OPTION_2 | VEXA_SS_OPTION_4 | VEXA_SS_OPTION_8)) &&
        (flags & VEXA_SS_BUSY_BITS))
        KeSetEvent(&x->SsD0Event, IO_NO_INCREMENT, FALSE);
}

// May run at DISPATCH_LEVEL, so the D0 work is queued. STATUS_PENDING means the work item owns the
// IRP; after a failed allocation the status is stored, the counts are back and the IRP just goes
// on up.
NTSTATUS NTAPI deviceD0Done(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* device = static_cast<PDEVICE_OBJECT>(context);
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!NT_SUCCESS(irp->IoStatus.Status)) {
        startNext(x, irp);
        VexaUSB_ReleasePowerIrp(x);
        return STATUS_SUCCESS;
    }
    const NTSTATUS status = VexaUSB_QueuePowerWork(device, irp, kAfterLowerDrivers, &deviceSetWork);
    return status == STATUS_PENDING ? STATUS_MORE_PROCESSING_REQUIRED : STATUS_SUCCESS;
}

NTSTATUS deviceSet(PDEVICE_OBJECT device, UsbDeviceExtension* x, PIRP irp, DEVICE_POWER_STATE d)
{
    if (d != VexaUSB_TargetDevicePowerState(x))
        VexaUSB_SetTargetDevicePowerState(x, d);
    // Going down, the device still needs power while its I/O is drained, so the work precedes the
    // lower drivers. For D0 they must restore power first, and deviceD0Done queues the work.
    if (d != PowerDeviceD0)
        return VexaUSB_QueuePowerWork(device, irp, kBeforeLowerDrivers, &deviceSetWork); // marks what it queues
    IoMarkIrpPending(irp);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, &deviceD0Done, device, TRUE, TRUE, TRUE);
    callLower(x, irp);
    return STATUS_PENDING;
}

// ---- wait-wake ----

NTSTATUS NTAPI waitWakeDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* x = static_cast<UsbDeviceExtension*>(context);
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    // deviceSetWork reads this flag to call the Wake hook at once instead of deferring it.
    if (NT_SUCCESS(irp->IoStatus.Status))
        InterlockedExchange(&x->WokenByWake, 1);
    VexaUSB_ReleasePowerIrp(x);
    // The canceller took the IRP: whoever of the two comes second completes it.
    if (!InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&x->WaitWakeIrp), NULL) &&
        InterlockedExchange(&x->WaitWakeCompleted, 1) == 0)
        return STATUS_MORE_PROCESSING_REQUIRED;
    startNext(x, irp);
    return STATUS_SUCCESS;
}

NTSTATUS waitWake(UsbDeviceExtension* x, PIRP irp)
{
    if (!x->WaitWakeEnabled || !x->Capabilities)
        return fail(x, irp, STATUS_INVALID_PARAMETER);
    const SYSTEM_POWER_STATE s = IoGetCurrentIrpStackLocation(irp)->Parameters.WaitWake.PowerState;
    if (deeper(VexaUSB_DevicePowerState(x), x->Capabilities->DeviceWake) || deeper(s, x->Capabilities->SystemWake))
        return fail(x, irp, STATUS_INVALID_DEVICE_STATE);
    // Published before the flag is tested, while VexaUSB_CancelWaitWake sets the flag before it
    // looks for the IRP. In this order at least one side notices a cancellation that races with
    // the IRP's arrival.
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&x->WaitWakeIrp), irp);
    // The exchange leaves the flag at 1, so a further wait-wake IRP counts as cancelled until
    // VexaUSB_RequestWaitWake clears it.
    if (InterlockedExchange(&x->WaitWakeCancelled, 1) == 0) {
        IoMarkIrpPending(irp);
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, &waitWakeDone, x, TRUE, TRUE, TRUE);
        callLower(x, irp);
        return STATUS_PENDING;
    }
    // A cancellation came first.
    if (InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&x->WaitWakeIrp), NULL) == irp)
        return fail(x, irp, STATUS_CANCELLED);
    return passDownUnchanged(x, irp);
}

VOID NTAPI requestedWaitWakeDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK ioStatus)
{
    auto* x = static_cast<UsbDeviceExtension*>(context);
    // Cleared first, because VexaUSB_RequestWaitWake below would otherwise answer
    // STATUS_DEVICE_BUSY.
    InterlockedExchange(&x->WaitWakeRequested, 0);
    if (!NT_SUCCESS(ioStatus->Status)) {
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&x->WaitWakeIrp), NULL);
        return;
    }
    if (VexaUSB_DevicePowerState(x) == PowerDeviceD0)
        return;
    VexaUSB_RequestD0(x);
    if (x->WaitWakeEnabled && VexaUSB_DevicePowerState(x) != PowerDeviceD0 &&
        InterlockedCompareExchange(&x->DeviceRequestPending, 0, 0) != 0 &&
        InterlockedCompareExchange(&x->PowerIrpCount, 0, 0) <= 1)
        VexaUSB_RequestWaitWake(x);
}

// Undoes what VexaUSB_RequestD0 took: the pending marker, VEXA_SS_D0_PENDING and one I/O count. On
// success the event is left to deviceSetWork, which also handles the Wake hook and the gate.
VOID NTAPI d0RequestDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK ioStatus)
{
    auto* x = static_cast<UsbDeviceExtension*>(context);
    InterlockedExchange(&x->DeviceRequestPending, 0);
    InterlockedAnd(&x->SsFlags, ~VEXA_SS_D0_PENDING);
    // A failed D0 request ends every resume wait, whatever the options.
    if (!NT_SUCCESS(ioStatus->Status))
        KeSetEvent(&x->SsD0Event, IO_NO_INCREMENT, FALSE);
    VexaUSB_IoRelease(x);
}

VOID NTAPI powerWork(PDEVICE_OBJECT device, PVOID context)
{
    auto* irp = static_cast<PIRP>(context);
    // The context slots are read before the routine is called, as it may complete the IRP or, for
    // a system IRP, let systemDone reuse slot 0.
    auto* routine = reinterpret_cast<VEXA_POWER_WORK_ROUTINE*>(irp->Tail.Overlay.DriverContext[0]);
    const ULONG phase = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[1]));
    IoFreeWorkItem(static_cast<PIO_WORKITEM>(irp->Tail.Overlay.DriverContext[2]));
    routine(device, irp, phase);
    // Matches the reference taken at queueing, which keeps the device object alive while a routine
    // goes on using it after the power counts are given back.
    ObDereferenceObject(device);
}

// The legacy generation's system-to-device mapping.
NTSTATUS legacyMapping(SYSTEM_POWER_STATE s, DEVICE_POWER_STATE* d)
{
    switch (s) {
    case PowerSystemWorking:
        *d = PowerDeviceD0;
        return STATUS_SUCCESS;
    case PowerSystemSleeping1:
    case PowerSystemSleeping2:
        *d = PowerDeviceD2;
        return STATUS_SUCCESS;
    case PowerSystemSleeping3:
    case PowerSystemHibernate:
    case PowerSystemMaximum:
        *d = PowerDeviceD3;
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

} // namespace

// Returns STATUS_PENDING once the work item has taken the IRP over, otherwise an error with the
// counts already given back. Before the lower drivers a failure also completes the IRP; in neither
// phase may the caller release the counts again.
NTSTATUS VexaUSB_QueuePowerWork(PDEVICE_OBJECT device, PIRP irp, ULONG phase, VEXA_POWER_WORK_ROUTINE* routine)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    PIO_WORKITEM item = IoAllocateWorkItem(device);
    if (!item) {
        // Failing from a completion routine leaves the IRP to go on upwards with the status.
        if (phase == kAfterLowerDrivers) {
            irp->IoStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
            startNext(x, irp);
            VexaUSB_ReleasePowerIrp(x);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        return fail(x, irp, STATUS_INSUFFICIENT_RESOURCES);
    }
    irp->Tail.Overlay.DriverContext[0] = reinterpret_cast<PVOID>(routine);
    irp->Tail.Overlay.DriverContext[1] = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(phase));
    irp->Tail.Overlay.DriverContext[2] = item;
    ObReferenceObject(device);
    // Marked before queueing, since the worker may complete the IRP before IoQueueWorkItem
    // returns.
    IoMarkIrpPending(irp);
    IoQueueWorkItem(item, &powerWork, DelayedWorkQueue, irp);
    return STATUS_PENDING;
}

NTSTATUS VexaUSB_FinishPowerIrp(PDEVICE_OBJECT device, PIRP irp, ULONG phase, NTSTATUS status)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    startNext(x, irp);
    irp->IoStatus.Status = status;
    // Work done after the lower drivers, or work that failed, ends the IRP here; otherwise it
    // still has to go down. The stack location is then copied, not skipped, because it was marked
    // pending at queueing.
    if (phase == kAfterLowerDrivers || !NT_SUCCESS(status)) {
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    } else {
        IoCopyCurrentIrpStackLocationToNext(irp);
        status = callLower(x, irp);
    }
    VexaUSB_ReleasePowerIrp(x);
    return status;
}

// Sends a system IRP down like passSystemDown but does not mark it pending: the caller's IRP must
// be marked already, as VexaUSB_QueuePowerWork does.
NTSTATUS VexaUSB_PassSystemPowerDown(PDEVICE_OBJECT device, PIRP irp)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, &systemDone, device, TRUE, TRUE, TRUE);
    return callLower(x, irp);
}

NTSTATUS NTAPI VexaUSB_DispatchPower(PDEVICE_OBJECT device, PIRP irp)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !x->Descriptor)
        return VexaUSB_CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction != IRP_MJ_POWER)
        return fail(x, irp, STATUS_INVALID_PARAMETER);
    const POWER_STATE_TYPE type = stack->Parameters.Power.Type;
    const POWER_STATE state = stack->Parameters.Power.State;
    // The branches give the IRP's counts back through VexaUSB_ReleasePowerIrp, so the counts must
    // be held when the IRP arrives here. Sets and queries of an unknown power type go down
    // untouched.
    switch (stack->MinorFunction) {
    case IRP_MN_WAIT_WAKE:
        return waitWake(x, irp);
    case IRP_MN_POWER_SEQUENCE:
        return fail(x, irp, STATUS_INVALID_PARAMETER);
    case IRP_MN_SET_POWER:
        if (type == SystemPowerState)
            return systemSet(device, x, irp, state.SystemState);
        if (type == DevicePowerState)
            return deviceSet(device, x, irp, state.DeviceState);
        break;
    case IRP_MN_QUERY_POWER:
        if (type == SystemPowerState)
            return systemQuery(device, x, irp, state.SystemState);
        if (type == DevicePowerState)
            return deviceQuery(device, x, irp, state.DeviceState);
        break;
    default:
        break;
    }
    return passDownUnchanged(x, irp);
}

// Decides and, if accepted, records the new state at dispatch time. By default an open handle
// blocks system changes from D2 down but device changes from D1 down: PowerSystemSleeping1 maps to
// D2 and gives STATUS_DEVICE_BUSY.
NTSTATUS VexaUSB_LegacyPowerDecision(PDEVICE_OBJECT device, PIO_STACK_LOCATION stack)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    const POWER_STATE state = stack->Parameters.Power.State;
    DEVICE_POWER_STATE d = PowerDeviceUnspecified;
    NTSTATUS status;
    if (stack->Parameters.Power.Type == SystemPowerState) {
        status = legacyMapping(state.SystemState, &d);
        if (NT_SUCCESS(status))
            status = veto(device, x, state.SystemState, d, PowerDeviceD2);
    } else if (stack->Parameters.Power.Type == DevicePowerState) {
        d = state.DeviceState;
        status = veto(device, x, PowerSystemUnspecified, d, PowerDeviceD1);
    } else {
        status = STATUS_INVALID_PARAMETER;
    }
    if (NT_SUCCESS(status))
        noteQueried(device, x, d);
    return status;
}

VOID VexaUSB_CallWakeHook(PDEVICE_OBJECT device, DEVICE_POWER_STATE state)
{
    callWake(device, VexaUSB_Extension(device), state);
}

NTSTATUS NTAPI VexaUSB_DispatchPowerLegacy(PDEVICE_OBJECT device, PIRP irp)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !x->Descriptor)
        return VexaUSB_CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    VexaUSB_IoAcquire(x);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = STATUS_SUCCESS;
    // Sets are decided like queries, so a class hook or an open handle can refuse a set here,
    // unlike in VexaUSB_DispatchPower.
    if (stack->MinorFunction == IRP_MN_SET_POWER || stack->MinorFunction == IRP_MN_QUERY_POWER)
        status = VexaUSB_LegacyPowerDecision(device, stack);
    startNext(x, irp);
    if (!NT_SUCCESS(status)) {
        VexaUSB_CompleteIrp(irp, status);
    } else {
        IoSkipCurrentIrpStackLocation(irp);
        status = callLower(x, irp);
    }
    VexaUSB_IoRelease(x);
    return status;
}

NTSTATUS NTAPI VexaUSB_DispatchSystemControl(PDEVICE_OBJECT device, PIRP irp)
{
    const UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !x->LowerDeviceObject)
        return VexaUSB_CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(x->LowerDeviceObject, irp);
}

NTSTATUS VexaUSB_RequestWaitWake(UsbDeviceExtension* x)
{
    // A bus driver that arms the wait-wake for its children itself raises the flag above 1.
    if (x->WaitWakeEnabled != 1)
        return STATUS_NOT_SUPPORTED;
    // One request at a time: a second caller reads 1 until requestedWaitWakeDone clears the flag.
    if (InterlockedExchange(&x->WaitWakeRequested, 1))
        return STATUS_DEVICE_BUSY;
    // Reset before the request goes out, because waitWake tests WaitWakeCancelled when the IRP
    // reaches this device.
    InterlockedExchange(&x->WaitWakeCancelled, 0);
    InterlockedExchange(&x->WaitWakeCompleted, 0);
    InterlockedExchange(&x->WokenByWake, 0);
    NTSTATUS status = STATUS_NOT_IMPLEMENTED;
    if (x->DriverRecord->PoRequestPowerIrp && x->Capabilities) {
        POWER_STATE s;
        s.SystemState = x->Capabilities->SystemWake;
        status = x->DriverRecord->PoRequestPowerIrp(x->PhysicalDeviceObject, IRP_MN_WAIT_WAKE, s,
                                                    &requestedWaitWakeDone, x, NULL);
    }
    if (!NT_SUCCESS(status))
        InterlockedExchange(&x->WaitWakeRequested, 0);
    return status;
}

VOID VexaUSB_CancelWaitWake(UsbDeviceExtension* x)
{
    // Suppose this routine takes the pointer and waitWakeDone runs next: it finds NULL, turns
    // WaitWakeCompleted from 0 to 1 and keeps the IRP, so the exchange below returns 1 and the IRP
    // is completed here. If the exchange below comes first, waitWakeDone reads 1 and lets the IRP
    // complete normally.
    InterlockedExchange(&x->WaitWakeCancelled, 1);
    const PIRP irp = static_cast<PIRP>(
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&x->WaitWakeIrp), NULL));
    if (!irp)
        return;
    IoCancelIrp(irp);
    // The completion ran already and left the IRP to this canceller.
    if (InterlockedExchange(&x->WaitWakeCompleted, 1) != 0) {
        startNext(x, irp);
        irp->IoStatus.Status = STATUS_CANCELLED;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
}

VOID VexaUSB_RequestD0(UsbDeviceExtension* x)
{
    for (;;) {
        // DeviceRequestPending is 0 for none or the requested state, and PowerDeviceD0 is 1. If
        // two callers race on 0, one swaps in 1 and goes on; the other fails the swap, reads 1 on
        // the next turn and returns.
        const LONG pending = InterlockedCompareExchange(&x->DeviceRequestPending, 0, 0);
        if (pending == PowerDeviceD0)
            return;
        if (InterlockedCompareExchange(&x->DeviceRequestPending, PowerDeviceD0, pending) == pending)
            break;
    }
    // Cleared before the request goes out; clearing it afterwards could wipe out the signal of a
    // request that finished quickly.
    if (InterlockedCompareExchange(&x->SsFlags, 0, 0) & VEXA_SS_IDLE_TIMER)
        KeClearEvent(&x->SsD0Event);
    VexaUSB_IoAcquire(x);
    InterlockedOr(&x->SsFlags, VEXA_SS_D0_PENDING);
    POWER_STATE d0;
    d0.DeviceState = PowerDeviceD0;
    const NTSTATUS status =
        x->DriverRecord->PoRequestPowerIrp
            ? x->DriverRecord->PoRequestPowerIrp(x->PhysicalDeviceObject, IRP_MN_SET_POWER, d0, &d0RequestDone, x, NULL)
            : STATUS_NOT_IMPLEMENTED;
    // The callback does not run for a refused request, so it is called by hand to take back the
    // marker, the flag and the I/O count and to wake waiters.
    if (!NT_SUCCESS(status)) {
        IO_STATUS_BLOCK failed;
        failed.Status = status;
        failed.Information = 0;
        d0RequestDone(x->PhysicalDeviceObject, IRP_MN_SET_POWER, d0, x, &failed);
    }
}
