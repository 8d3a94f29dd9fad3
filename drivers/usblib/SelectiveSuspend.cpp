// Selective suspend: the periodic idle timer, the idle notification to the hub, the suspend when
// the hub calls back, and the way back to D0 (the entry points' resume, the owed wake, the
// system power work).
#include "usblib/Power.h"

#include "usblib/BuildVariant.h"
#include "usblib/CallDriver.h"
#include "usblib/DriverRecord.h"
#include "usblib/Memory.h"
#include "usblib/RequestGate.h"

namespace {

// Every wait for D0 or for the selective-suspend events has a bound, so that a D0 request that
// never ends or a device unplugged while suspended cannot block a request or a power change
// for ever.
const LONGLONG kResumeWaitMs = 5000;

// An atomic read: exchanging 0 for 0 leaves the flags as they are, which is why casting away const
// does no harm.
LONG flags(const UsbDeviceExtension* x)
{
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&x->SsFlags), 0, 0);
}

// The wait result is dropped, so callers continue after a timeout and must not take the return as
// proof that the event was set.
VOID boundedWait(PKEVENT event)
{
    LARGE_INTEGER timeout;
    // Negative means relative, in units of 100 ns: 5000 ms becomes -50,000,000, which is five
    // seconds.
    timeout.QuadPart = -kResumeWaitMs * 10000;
    HX_WAIT_LABEL("VexaUSB_SsResume");
    KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &timeout);
}

// The idle timer stopped and every selective-suspend activity waited out.
VOID waitForQuiet(UsbDeviceExtension* x)
{
    // With no busy bit set there is nothing to wait for, and the idle timer keeps running.
    // Otherwise the four waits below can add up to 20 seconds.
    if (!(flags(x) & VEXA_SS_BUSY_BITS))
        return;
    KeCancelTimer(&x->SsIdleTimer);
    boundedWait(&x->SsTimerWorkDone);
    boundedWait(&x->SsIdleRequestDone);
    boundedWait(&x->SsDeferredWakeDone);
    boundedWait(&x->SsD0Event);
}

// Zeroes the whole flag word, configuration bits included, which makes VexaUSB_SsActive false
// until VexaUSB_SsRearm loads SsConfig again. A busy bit set between the read and the exchange
// makes the exchange fail, and the loop then sees the bit and leaves the flags alone.
VOID clearIfIdle(UsbDeviceExtension* x)
{
    for (;;) {
        const LONG f = flags(x);
        if (f == 0 || (f & VEXA_SS_BUSY_BITS))
            return;
        if (InterlockedCompareExchange(&x->SsFlags, 0, f) == f)
            return;
    }
}

// InWakeHook is set just for the duration of the hook. Outside D0 the hook is skipped, and
// clearing DeferredWake is left to the caller.
VOID callWakeD0(PDEVICE_OBJECT device, UsbDeviceExtension* x)
{
    if (x->Descriptor->Wake && VexaUSB_DevicePowerState(x) == PowerDeviceD0) {
        x->InWakeHook = 1;
        x->Descriptor->Wake(device, PowerDeviceD0);
        x->InWakeHook = 0;
    }
}

// The owed wake: the Wake hook for D0, then the gate opens.
VOID owedWake(PDEVICE_OBJECT device, UsbDeviceExtension* x)
{
    callWakeD0(device, x);
    InterlockedExchange(&x->DeferredWake, 0);
    // The exchange opens the gate only from the holding state, so a gate already set to
    // VEXA_HOLD_REMOVING stays that way. Replay comes last because held requests need the hook's
    // work done and the gate open.
    InterlockedCompareExchange(&x->HoldState, VEXA_HOLD_PASS_ALL, VEXA_HOLD_REQUESTS);
    VexaUSB_ReplayHeldRequests(device);
}

// The event is set after the free, so a waiter that wakes on it finds the IRP gone.
VOID freeIdleIrp(UsbDeviceExtension* x, PIRP irp)
{
    IoFreeIrp(irp);
    KeSetEvent(&x->SsIdleRequestDone, IO_NO_INCREMENT, FALSE);
}

// The canceller's side of the idle IRP: whoever of it and the completion drops the last
// reference frees it.
VOID cancelIdleRequest(UsbDeviceExtension* x)
{
    // Taking the pointer by exchange lets just one canceller have the IRP. Its reference keeps the
    // IRP allocated through IoCancelIrp even if the completion routine runs inside that call: the
    // completion then lowers the count from 2 to 1, and the decrement below reaches 0 and frees
    // it.
    const PIRP irp = static_cast<PIRP>(
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&x->SsIdleIrp), NULL));
    if (!irp)
        return;
    IoCancelIrp(irp);
    if (InterlockedDecrement(&x->SsIdleIrpRefs) == 0)
        freeIdleIrp(x, irp);
}

// Runs at DISPATCH_LEVEL, so sending the idle request is left to a work item. When work is queued
// the event is left clear for the work routine to set; otherwise it is set again at the end.
VOID NTAPI idleTimerDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* device = static_cast<PDEVICE_OBJECT>(context);
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    KeClearEvent(&x->SsTimerWorkDone);
    if (x->SsMaySuspendRoutine && x->SsIdleWorkRoutine && x->SsMaySuspendRoutine(x)) {
        PIO_WORKITEM item = IoAllocateWorkItem(device);
        if (item) {
            // This reference keeps the device object until the work routine has run. The item is
            // passed as its own context, so a class driver's replacement routine must also free
            // the item, set SsTimerWorkDone and drop the reference.
            ObReferenceObject(device);
            IoQueueWorkItem(item, x->SsIdleWorkRoutine, DelayedWorkQueue, item);
            return;
        }
    }
    KeSetEvent(&x->SsTimerWorkDone, IO_NO_INCREMENT, FALSE);
}

VOID startDeferredWakeWork(UsbDeviceExtension* x)
{
    KeClearEvent(&x->SsDeferredWakeDone);
    PIO_WORKITEM item = x->SsDeferredWakeRoutine ? IoAllocateWorkItem(x->DeviceObject) : NULL;
    // Without a work item the event is set again at once, so that waiters do not sit out their
    // timeout. DeferredWake stays 1, and the wake is still owed.
    if (!item) {
        KeSetEvent(&x->SsDeferredWakeDone, IO_NO_INCREMENT, FALSE);
        return;
    }
    ObReferenceObject(x->DeviceObject);
    IoQueueWorkItem(item, x->SsDeferredWakeRoutine, DelayedWorkQueue, item);
}

// After one of these statuses the completion routine leaves the idle timer alone; other results,
// cancellation included, may start it again.
BOOLEAN endsRearming(NTSTATUS status)
{
    return status == STATUS_DELETE_PENDING || status == STATUS_INVALID_DEVICE_STATE ||
           status == STATUS_POWER_STATE_INVALID;
}

} // namespace

// Completion routine of the idle IRP, with the extension as context. It must not block, since it
// can run at DISPATCH_LEVEL; the deferred wake therefore goes to a work item.
NTSTATUS NTAPI VexaUSB_SsIdleRequestDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* x = static_cast<UsbDeviceExtension*>(context);
    const NTSTATUS status = irp->IoStatus.Status;
    if (status == STATUS_DELETE_PENDING)
        InterlockedOr(&x->SsFlags, VEXA_SS_REMOVING);
    // Brings a suspended device back when its idle request ends. Deeper states have larger
    // numbers: with PowerDeviceD2 (3) as the suspend state, a device in D2 is asked back to D0,
    // while one in D3 (4) is left alone.
    if (status != STATUS_POWER_STATE_INVALID && status != STATUS_INVALID_DEVICE_STATE &&
        VexaUSB_TargetDevicePowerState(x) <= x->SuspendDevicePowerState &&
        VexaUSB_DevicePowerState(x) <= x->SuspendDevicePowerState && VexaUSB_DevicePowerState(x) != PowerDeviceD0)
        VexaUSB_RequestD0(x);

    KIRQL irql;
    KeAcquireSpinLock(&x->SsIdleLock, &irql);
    PUSB_IDLE_CALLBACK_INFO info = x->SsIdleCallbackInfo;
    x->SsIdleCallbackInfo = NULL;
    // If the pointer was still there, no canceller holds the IRP and this routine frees it
    // whatever the count says. Otherwise a canceller has it, and whichever side lowers the count
    // to 0 frees it.
    const BOOLEAN took = InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&x->SsIdleIrp), NULL) == irp;
    InterlockedExchange(&x->SsIdleRequestPending, 0);
    const BOOLEAN last = took || InterlockedDecrement(&x->SsIdleIrpRefs) == 0;
    KeReleaseSpinLock(&x->SsIdleLock, irql);
    if (info)
        ExFreePool(info);
    if (last)
        freeIdleIrp(x, irp);

    if (InterlockedCompareExchange(&x->DeferredWake, 0, 0) == 1)
        startDeferredWakeWork(x);
    if (flags(x) != 0 && x->PnpState == VEXA_PNP_STARTED && !endsRearming(status)) {
        // The armed bit has to go first, because VexaUSB_SsArmIdleTimer does nothing while it is
        // set.
        InterlockedAnd(&x->SsFlags, ~VEXA_SS_TIMER_ARMED);
        VexaUSB_SsArmIdleTimer(x);
    }
    return STATUS_MORE_PROCESSING_REQUIRED; // the IRP is the library's
}

namespace {

// Releases the wait in VexaUSB_SsIdleCallback on success and failure alike. A suspend that fails
// during a stop or removal with option 2 also sets SsD0Event, which waitForQuiet waits for.
VOID NTAPI suspendRequestDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK ioStatus)
{
    auto* x = static_cast<UsbDeviceExtension*>(context);
    const LONG f = flags(x);
    if (!NT_SUCCESS(ioStatus->Status) && (f & VEXA_SS_OPTION_2) && (f & (VEXA_SS_STOPPING | VEXA_SS_REMOVING)))
        KeSetEvent(&x->SsD0Event, IO_NO_INCREMENT, FALSE);
    KeSetEvent(&x->SsSuspendDone, IO_NO_INCREMENT, FALSE);
}

} // namespace

BOOLEAN VexaUSB_SsActive(const UsbDeviceExtension* x)
{
    return x->DriverRecord->SystemVersionIndex >= 5 && flags(x) != 0;
}

// Both the current state and the last requested one must be the suspend state. Once
// DeviceRequestPending holds something else this is FALSE, even if the device has not left the
// suspend state yet.
BOOLEAN VexaUSB_SsSuspended(const UsbDeviceExtension* x)
{
    return VexaUSB_DevicePowerState(x) == x->SuspendDevicePowerState &&
           static_cast<LONG>(x->SuspendDevicePowerState) ==
               InterlockedCompareExchange(const_cast<volatile LONG*>(&x->DeviceRequestPending), 0, 0);
}

VOID VexaUSB_SsInitialize(UsbDeviceExtension* x)
{
    KeInitializeTimerEx(&x->SsIdleTimer, NotificationTimer);
    KeInitializeDpc(&x->SsIdleDpc, &idleTimerDpc, x->DeviceObject);
    // The events start signalled because nothing is outstanding; a wait before the first idle
    // request returns at once.
    KeInitializeEvent(&x->SsTimerWorkDone, NotificationEvent, TRUE);
    KeInitializeEvent(&x->SsIdleRequestDone, NotificationEvent, TRUE);
    KeInitializeEvent(&x->SsDeferredWakeDone, NotificationEvent, TRUE);
    KeInitializeEvent(&x->SsD0Event, NotificationEvent, TRUE);
    KeInitializeEvent(&x->SsSuspendDone, NotificationEvent, TRUE);
    KeInitializeSpinLock(&x->SsIdleLock);
    // Set before the configuration test, so teardown also runs for a device with no selective
    // suspend configured.
    x->SsReady = 1;
    if (x->SsConfig == 0)
        return;
    if (!x->SsMaySuspendRoutine) // a class driver's own idle test stays
        x->SsMaySuspendRoutine = &VexaUSB_SsMaySuspend;
    if (!x->SsIdleWorkRoutine) // likewise a class driver's own idle work
        x->SsIdleWorkRoutine = &VexaUSB_SsIdleTimerWork;
    x->SsDeferredWakeRoutine = &VexaUSB_SsDeferredWakeWork;
}

// Must run at PASSIVE_LEVEL, as KeFlushQueuedDpcs and the waits require. Each step stops a source
// of work before waiting for what it may have started.
VOID VexaUSB_SsTeardown(UsbDeviceExtension* x)
{
    if (!x->SsReady)
        return;
    // Nothing arms the timer again from here on: no flags, so no re-arm when the idle request ends.
    InterlockedExchange(&x->SsFlags, 0);
    KeCancelTimer(&x->SsIdleTimer);
    KeRemoveQueueDpc(&x->SsIdleDpc);
    // KeRemoveQueueDpc does not wait for a DPC that is already running. After the flush, such a
    // DPC has either queued its work or set the event, so the next wait sees the right state.
    KeFlushQueuedDpcs();
    boundedWait(&x->SsTimerWorkDone);
    cancelIdleRequest(x);
    boundedWait(&x->SsIdleRequestDone);
    boundedWait(&x->SsDeferredWakeDone);
    // Catches a timer set during the waits by a thread that had already claimed the armed bit when
    // the flags were zeroed.
    KeCancelTimer(&x->SsIdleTimer);
}

// The exchange that sets the armed bit picks one winner among concurrent callers, so the timer is
// set once per arming.
VOID VexaUSB_SsArmIdleTimer(UsbDeviceExtension* x)
{
    for (;;) {
        const LONG f = flags(x);
        if (!(f & VEXA_SS_IDLE_TIMER) || (f & VEXA_SS_TIMER_ARMED))
            return;
        if (InterlockedCompareExchange(&x->SsFlags, f | VEXA_SS_TIMER_ARMED, f) == f)
            break;
    }
    LARGE_INTEGER due;
    // Milliseconds become a relative due time in 100 ns units: an interval of 3000 gives
    // -30,000,000. The same interval is then the period, so ticks repeat until the timer is
    // cancelled.
    due.QuadPart = -static_cast<LONGLONG>(x->SsIdleInterval) * 10000;
    // The idle IRP's references are set when it is sent; an idle request that ends and arms the
    // timer again may still have its canceller's reference outstanding.
    KeSetTimerEx(&x->SsIdleTimer, due, static_cast<LONG>(x->SsIdleInterval), &x->SsIdleDpc);
}

// Replaces the flags with the configured ones, which drops leftover stop, resume and armed bits
// before the timer is started.
VOID VexaUSB_SsRearm(UsbDeviceExtension* x)
{
    if (x->DriverRecord->SystemVersionIndex < 5 || !x->SsMaySuspendRoutine)
        return;
    InterlockedExchange(&x->SsFlags, static_cast<LONG>(x->SsConfig));
    VexaUSB_SsArmIdleTimer(x);
}

// TRUE means that the device was suspended and the resume was waited for, not that D0 was reached,
// because the waits are bounded. Every other path returns FALSE.
BOOLEAN VexaUSB_SsResume(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!VexaUSB_SsActive(x))
        return FALSE;
    if (VexaUSB_SsSuspended(x)) {
        // Above PASSIVE_LEVEL nothing may wait: the device is asked back to D0 and the request
        // goes on (the gate holds what cannot run before D0).
        if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
            VexaUSB_PowerUp(x);
            return FALSE;
        }
        // The bit must be set before VexaUSB_PowerUp, which reads the flags once at its start and
        // uses this bit to decide whether to cancel the idle request.
        InterlockedOr(&x->SsFlags, VEXA_SS_RESUMING);
        VexaUSB_PowerUp(x);
        waitForQuiet(x);
        clearIfIdle(x);
        return TRUE;
    }
    if (VexaUSB_DevicePowerState(x) != PowerDeviceD0)
        return FALSE;
    if (InterlockedCompareExchange(&x->DeferredWake, 0, 0) == 1) {
        owedWake(device, x);
    } else if (InterlockedCompareExchange(&x->DeviceRequestPending, 0, 0) != static_cast<LONG>(x->SuspendDevicePowerState) &&
               InterlockedCompareExchange(&x->SsIdleRequestPending, 0, 0) != 0 && x->SsIdleIrp &&
               !(flags(x) & VEXA_SS_OPTION_8)) {
        // The device is in D0 but an idle request is still out. VexaUSB_PowerUp sends no power
        // request in this case; outside a resume it just cancels the idle request.
        VexaUSB_PowerUp(x);
    }
    return FALSE;
}

VOID VexaUSB_SsRunDeferredWake(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    // DeferredWakePending is consumed only while a wake is owed, and the exchange lets one of
    // several racing callers through.
    if (InterlockedCompareExchange(&x->DeferredWake, 0, 0) == 1 && InterlockedExchange(&x->DeferredWakePending, 0) == 1) {
        // Outside D0 the hook is skipped, yet the debt is cleared and the gate opened, so held
        // requests do not stay queued.
        if (VexaUSB_DevicePowerState(x) == PowerDeviceD0)
            callWakeD0(device, x);
        InterlockedExchange(&x->DeferredWake, 0);
        InterlockedCompareExchange(&x->HoldState, VEXA_HOLD_PASS_ALL, VEXA_HOLD_REQUESTS);
        VexaUSB_ReplayHeldRequests(device);
    }
}

VOID VexaUSB_SsEndResume(UsbDeviceExtension* x)
{
    InterlockedAnd(&x->SsFlags, ~VEXA_SS_RESUMING);
}

// Brings the device up and waits out idle activity while `bit` marks the reason. The caller must
// be able to block.
VOID VexaUSB_SsQuiesce(PDEVICE_OBJECT device, LONG bit)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!VexaUSB_SsActive(x))
        return;
    InterlockedOr(&x->SsFlags, bit);
    VexaUSB_PowerUp(x);
    waitForQuiet(x);
    // While a resume is in progress the bit stays set; otherwise it is dropped before clearIfIdle,
    // which would leave the flags alone if it were a busy bit.
    if (!(flags(x) & VEXA_SS_RESUMING))
        InterlockedAnd(&x->SsFlags, ~bit);
    clearIfIdle(x);
}

// This test changes state: each call either clears the armed bit or zeroes the open count, so a
// second call in the same tick can answer differently. With two opens counted, an unarmed call
// returns FALSE and resets the count; the next call can return TRUE if fewer than two opens came
// in between.
BOOLEAN VexaUSB_SsMaySuspend(UsbDeviceExtension* x)
{
    const LONG f = flags(x);
    // Bit 0x800 came with V4.44: the older generations leave it out of the test.
    const LONG busy = VexaUSB_BuildHas(VEXA_V4_44) ? 0xFB0 : 0x7B0;
    const BOOLEAN may = f != 0 && !(f & busy) && x->InUseCount == 0 &&
                        InterlockedCompareExchange(&x->SsOpenCount, 0, 0) < 2;
    // The first tick after arming never suspends; later ticks count the opens of one interval.
    if (f & VEXA_SS_TIMER_ARMED)
        InterlockedAnd(&x->SsFlags, ~VEXA_SS_TIMER_ARMED);
    else
        InterlockedExchange(&x->SsOpenCount, 0);
    return may;
}

VOID NTAPI VexaUSB_SsIdleTimerWork(PDEVICE_OBJECT device, PVOID context)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    // Asked again because the device may have been used between the DPC and this work item.
    if (x->SsMaySuspendRoutine(x))
        VexaUSB_SubmitIdleRequest(x);
    IoFreeWorkItem(static_cast<PIO_WORKITEM>(context));
    KeSetEvent(&x->SsTimerWorkDone, IO_NO_INCREMENT, FALSE);
    // The reference goes last, since the extension is still used to set the event.
    ObDereferenceObject(device);
}

VOID NTAPI VexaUSB_SsDeferredWakeWork(PDEVICE_OBJECT device, PVOID context)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    // While the timer is marked armed the wake is not run here, and DeferredWake stays set for a
    // later caller.
    if (!(flags(x) & VEXA_SS_TIMER_ARMED))
        VexaUSB_SsRunDeferredWake(device);
    IoFreeWorkItem(static_cast<PIO_WORKITEM>(context));
    KeSetEvent(&x->SsDeferredWakeDone, IO_NO_INCREMENT, FALSE);
    ObDereferenceObject(device);
}

// Sends at most one idle request at a time; a second caller gets STATUS_DEVICE_BUSY. A custom
// `completion` takes over the duties of the default one: free the callback info and the IRP, clear
// SsIdleRequestPending and set SsIdleRequestDone.
NTSTATUS VexaUSB_SubmitIdleRequest(UsbDeviceExtension* x, PIO_COMPLETION_ROUTINE completion, USB_IDLE_CALLBACK callback)
{
    if (VexaUSB_DevicePowerState(x) != PowerDeviceD0)
        return STATUS_POWER_STATE_INVALID;
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_UNSUCCESSFUL;
    KIRQL irql;
    KeAcquireSpinLock(&x->SsIdleLock, &irql);
    if (InterlockedExchange(&x->SsIdleRequestPending, 1) == 1) {
        KeReleaseSpinLock(&x->SsIdleLock, irql);
        return STATUS_DEVICE_BUSY;
    }
    KeClearEvent(&x->SsIdleRequestDone);
    NTSTATUS status;
    auto* info = static_cast<PUSB_IDLE_CALLBACK_INFO>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(USB_IDLE_CALLBACK_INFO), VEXA_USB_TAG_ZEROED));
    PIRP irp = info ? IoAllocateIrp(x->LowerDeviceObject->StackSize, FALSE) : NULL;
    if (!irp) {
        // Nothing outstanding: a later resume must not wait for it, a later tick may try again.
        if (info)
            ExFreePool(info);
        InterlockedExchange(&x->SsIdleRequestPending, 0);
        KeSetEvent(&x->SsIdleRequestDone, IO_NO_INCREMENT, FALSE);
        KeReleaseSpinLock(&x->SsIdleLock, irql);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    info->IdleCallback = callback ? callback : &VexaUSB_SsIdleCallback;
    info->IdleContext = x;
    x->SsIdleCallbackInfo = info;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION;
    next->Parameters.DeviceIoControl.InputBufferLength = sizeof(USB_IDLE_CALLBACK_INFO);
    // The lower driver uses this structure while the request is pending, so it is freed on
    // completion and not when this function returns.
    next->Parameters.DeviceIoControl.Type3InputBuffer = info;
    IoSetCompletionRoutine(irp, completion ? completion : &VexaUSB_SsIdleRequestDone, x, TRUE, TRUE, TRUE);
    x->SsIdleIrp = irp;
    // One reference for the completion routine and one for a possible canceller.
    InterlockedExchange(&x->SsIdleIrpRefs, 2);
    KeReleaseSpinLock(&x->SsIdleLock, irql);

    // Tested again after the lock is dropped, because use of the device or a power change may have
    // come in meanwhile. The periodic timer stops while the request is out; its completion may arm
    // it again.
    if ((!x->SsMaySuspendRoutine || x->SsMaySuspendRoutine(x)) && VexaUSB_DevicePowerState(x) == PowerDeviceD0) {
        KeCancelTimer(&x->SsIdleTimer);
        // The IRP may already be completed and freed when this call returns, so nothing may touch
        // it afterwards.
        return IoCallDriver(x->LowerDeviceObject, irp);
    }
    KeAcquireSpinLock(&x->SsIdleLock, &irql);
    x->SsIdleIrp = NULL;
    x->SsIdleCallbackInfo = NULL;
    InterlockedExchange(&x->SsIdleRequestPending, 0);
    KeReleaseSpinLock(&x->SsIdleLock, irql);
    ExFreePool(info);
    IoFreeIrp(irp);
    KeSetEvent(&x->SsIdleRequestDone, IO_NO_INCREMENT, FALSE); // a teardown waiting finds them gone
    return STATUS_UNSUCCESSFUL;
}

// Called for the hub when the device may suspend. The hub expects the device to be in its
// low-power state on return, hence the wait for the power request.
VOID VexaUSB_SsIdleCallback(PVOID context)
{
    auto* x = static_cast<UsbDeviceExtension*>(context);
    if (x->PnpState != VEXA_PNP_STARTED)
        return;
    // Wait-wake is requested before the device leaves D0, so that it can wake the system's side
    // from the suspend.
    if (x->WaitWakeEnabled)
        VexaUSB_RequestWaitWake(x);
    InterlockedExchange(&x->DeviceRequestPending, static_cast<LONG>(x->SuspendDevicePowerState));
    if (!x->DriverRecord->PoRequestPowerIrp)
        return;
    POWER_STATE d;
    d.DeviceState = x->SuspendDevicePowerState;
    // Cleared before the request, because its completion can run before PoRequestPowerIrp returns;
    // clearing later could erase that signal.
    KeClearEvent(&x->SsSuspendDone);
    const NTSTATUS status = x->DriverRecord->PoRequestPowerIrp(x->PhysicalDeviceObject, IRP_MN_SET_POWER, d,
                                                               &suspendRequestDone, x, NULL);
    if (status == STATUS_PENDING) {
        HX_WAIT_LABEL("VexaUSB_SsIdleCallback");
        KeWaitForSingleObject(&x->SsSuspendDone, Executive, KernelMode, FALSE, NULL);
    } else if (!NT_SUCCESS(status)) {
        // suspendRequestDone does not run for a request that was refused, so the event is restored
        // here.
        KeSetEvent(&x->SsSuspendDone, IO_NO_INCREMENT, FALSE);
    }
}

// Asks for D0 unless the device is there or D0 is already the requested state; in those two cases
// it sets SsD0Event if the idle timer is configured. It does not wait, so it can be called above
// PASSIVE_LEVEL.
VOID VexaUSB_PowerUp(UsbDeviceExtension* x)
{
    const LONG f = flags(x);
    if (VexaUSB_DevicePowerState(x) == PowerDeviceD0) {
        if (f & VEXA_SS_IDLE_TIMER)
            KeSetEvent(&x->SsD0Event, IO_NO_INCREMENT, FALSE);
    } else if (InterlockedCompareExchange(&x->DeviceRequestPending, 0, 0) != PowerDeviceD0) {
        VexaUSB_RequestD0(x);
    } else if (f & VEXA_SS_IDLE_TIMER) {
        KeSetEvent(&x->SsD0Event, IO_NO_INCREMENT, FALSE);
    }
    // A resume without option 8 lets the hub end the idle request on the way back to D0.
    if (!(f & VEXA_SS_RESUMING) || (f & VEXA_SS_OPTION_8))
        cancelIdleRequest(x);
}

VOID VexaUSB_SsSystemPowerWork(PDEVICE_OBJECT device, PIRP irp, ULONG)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    // A device that is neither resuming nor in or heading for the suspend state skips the whole
    // block, and the IRP goes straight down.
    if ((flags(x) & VEXA_SS_RESUMING) || VexaUSB_TargetDevicePowerState(x) == x->SuspendDevicePowerState ||
        VexaUSB_DevicePowerState(x) == x->SuspendDevicePowerState) {
        LARGE_INTEGER ms;
        // A relative delay of 1 ms. The loop polls for D0 and gives up after 5000 delays, so a
        // device that never returns cannot hold the power IRP for ever.
        ms.QuadPart = -10000;
        for (LONGLONG waited = 0; VexaUSB_DevicePowerState(x) != PowerDeviceD0 && waited < kResumeWaitMs; ++waited)
            KeDelayExecutionThread(KernelMode, FALSE, &ms);
        KeDelayExecutionThread(KernelMode, FALSE, &ms);
        if (flags(x) != 0 && InterlockedCompareExchange(&x->DeferredWake, 0, 0) == 1) {
            owedWake(device, x);
        } else if (flags(x) != 0 &&
                   InterlockedCompareExchange(&x->DeviceRequestPending, 0, 0) != static_cast<LONG>(x->SuspendDevicePowerState) &&
                   InterlockedCompareExchange(&x->SsIdleRequestPending, 0, 0) != 0 && !(flags(x) & VEXA_SS_OPTION_8)) {
            VexaUSB_PowerUp(x);
        }
        // After owedWake this finds DeferredWake at 0 and does nothing; otherwise it picks up a
        // wake that became due during the steps above.
        VexaUSB_SsRunDeferredWake(device);
        if (x->DriverRecord->SystemVersionIndex > 4 && flags(x) != 0)
            VexaUSB_SsEndResume(x);
    }
    InterlockedAnd(&x->SsFlags, ~VEXA_SS_POWER_RESUME);
    // The IRP is passed on in every case, even if D0 was not reached, because the system power
    // change waits for it.
    VexaUSB_PassSystemPowerDown(device, irp);
}
