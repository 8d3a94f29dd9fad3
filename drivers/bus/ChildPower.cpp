// A child's power requests. Each child keeps a device power state of its own; a child going back
// to D0 brings the composite device back too. A child's wait-wake waits on the parent's: the
// parent's wait-wake is requested on the children's behalf and its completion ends every
// child's, and cancelling one child's cancels the parent's, which ends the others'.
#include "bus/BusDriver.h"

#include "VexaSupport.h"

#include "usblib/DriverRecord.h"
#include "usblib/Locking.h"
#include "usblib/Power.h"

namespace {

// Returns the status it was handed, so a dispatch path can complete and return in one expression.
// The IRP must not be touched after this call.
NTSTATUS complete(PIRP irp, NTSTATUS status, CCHAR boost = IO_NO_INCREMENT)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, boost);
    return status;
}

// Windows numbers its power states upward as power falls, so the larger value is the deeper sleep:
// PowerDeviceD3 (4) is deeper than PowerDeviceD2 (3).
BOOLEAN deeper(int a, int b) { return a > b; }

// Visits the children that have a PDO; a null bus or function tree gives no visits. No lock is
// taken here, and the visitor must leave the node valid, because its sibling link is read after
// the visit.
template <typename Visit> VOID forChildren(BusExtension* bus, Visit visit)
{
    FunctionNode* head = bus && bus->FunctionTree ? bus->FunctionTree->Children : NULL;
    // The sibling list may end in NULL or close into a ring; coming back to the head ends the
    // walk, so A, B, A visits A and B once.
    for (FunctionNode* n = head; n; n = n->SiblingNext == head ? NULL : n->SiblingNext)
        if (n->Pdo)
            visit(n);
}

// Claims a child's wait-wake. The exchange lets one caller get the IRP, and only that caller
// lowers the count; the others get NULL and must leave the IRP alone.
PIRP takeWaitWake(BusExtension* bus, FunctionNode* node)
{
    auto* irp = static_cast<PIRP>(InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&node->WaitWakeIrp), NULL));
    if (irp) {
        node->WaitWakeFlags[0] = 0;
        InterlockedDecrement(&bus->ChildWaitWakeCount);
    }
    return irp;
}

VOID NTAPI parentWaitWakeDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK ioStatus);

// The parent's wait-wake, requested for the children while no other is requested.
VOID requestParentWaitWake(BusExtension* bus)
{
    UsbDeviceExtension* x = bus->DeviceExtension;
    // The compare-exchange of 0 with 0 is an atomic read. The count is tested first, so a refusal
    // there leaves WaitWakeRequested unset and a later call can still make the request.
    if (InterlockedCompareExchange(&x->PowerIrpCount, 0, 0) > 1 || InterlockedExchange(&x->WaitWakeRequested, 1))
        return;
    InterlockedExchange(&x->WaitWakeCompleted, 0);
    InterlockedExchange(&x->WaitWakeCancelled, 0);
    // This stays the result when the routine or the capabilities are missing, which sends that
    // case through the same failure path as a refused request.
    NTSTATUS status = STATUS_NOT_IMPLEMENTED;
    if (x->DriverRecord && x->DriverRecord->PoRequestPowerIrp && x->Capabilities) {
        POWER_STATE s;
        s.SystemState = x->Capabilities->SystemWake;
        status = x->DriverRecord->PoRequestPowerIrp(x->PhysicalDeviceObject, IRP_MN_WAIT_WAKE, s, &parentWaitWakeDone, bus, NULL);
    }
    // On failure the flag is given back, or later calls would stop at the exchange above. On
    // success it stays set until parentWaitWakeDone clears it.
    if (!NT_SUCCESS(status))
        InterlockedExchange(&x->WaitWakeRequested, 0);
}

VOID NTAPI parentWaitWakeDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK ioStatus)
{
    auto* bus = static_cast<BusExtension*>(context);
    UsbDeviceExtension* x = bus->DeviceExtension;
    // Cleared before the children are served, so that the renewed request at the end of this
    // routine can get past the exchange in requestParentWaitWake.
    InterlockedExchange(&x->WaitWakeRequested, 0);
    NTSTATUS s = ioStatus->Status;
    // A successful wait that finds the device's target already at D0 is passed to the children as
    // cancelled. The changed status also counts in the power-up test below.
    if (NT_SUCCESS(s) && VexaUSB_TargetDevicePowerState(x) == PowerDeviceD0)
        s = STATUS_CANCELLED;
    forChildren(bus, [&](FunctionNode* n) {
        PIRP irp = takeWaitWake(bus, n);
        if (!irp)
            return;
        // A cancellation under way owns the IRP; otherwise it is ours to complete.
        if (!IoSetCancelRoutine(irp, NULL) && VexaUSB_IrpCancelled(irp)) {
            irp->IoStatus.Information = ioStatus->Information;
            complete(irp, STATUS_CANCELLED);
            return;
        }
        irp->IoStatus.Information = ioStatus->Information;
        complete(irp, s);
    });
    const BOOLEAN down = VexaUSB_DevicePowerState(x) != PowerDeviceD0;
    // D0 is requested unless a D0 request is already pending. After a cancelled wait this also
    // needs the device to be in its suspend state: with a suspend state of D2, a device in D2 is
    // brought up, while one in D3 is left there.
    if (down && InterlockedCompareExchange(&x->DeviceRequestPending, 0, 0) != PowerDeviceD0 &&
        (NT_SUCCESS(s) || VexaUSB_DevicePowerState(x) == x->SuspendDevicePowerState))
        VexaUSB_RequestD0(x);
    // The fan-out lowered the count for each IRP it took, so a count above zero here means a
    // child's wait-wake is outstanding, for instance one stored after its node was passed. It
    // needs a new parent request.
    if (VexaUSB_DevicePowerState(x) != PowerDeviceD0 && InterlockedCompareExchange(&x->DeviceRequestPending, 0, 0) != PowerDeviceD0 &&
        x->WaitWakeEnabled && InterlockedCompareExchange(&bus->ChildWaitWakeCount, 0, 0) > 0)
        requestParentWaitWake(bus);
}

VOID cancelChildWaitWake(PDEVICE_OBJECT pdo, PIRP irp)
{
    ChildPdoExtension* c = VexaCDCBUS_Child(pdo);
    BusExtension* bus = c->ParentFdo ? VexaCDCBUS_Bus(c->ParentFdo) : NULL;
    FunctionNode* node = c->Node;
    // The slot is emptied only if it still holds this IRP. If parentWaitWakeDone took it first,
    // the flag and count have been settled there and must not be changed again.
    const BOOLEAN mine = bus && node &&
                         InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&node->WaitWakeIrp), NULL, irp) == irp;
    if (mine) {
        node->WaitWakeFlags[0] = 0;
        InterlockedDecrement(&bus->ChildWaitWakeCount);
    }
    // The I/O manager calls a cancel routine with the cancel spin lock held; it is released here,
    // before the IRP is completed.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    if (!mine)
        return; // the fan-out took it and completes it
    complete(irp, STATUS_CANCELLED, 2);
    // The other children's wait-wakes end with the parent's.
    VexaUSB_CancelWaitWake(bus->DeviceExtension);
}

// Either completes the IRP with an error or keeps it in the node and returns STATUS_PENDING, so
// the caller must not complete it again.
NTSTATUS childWaitWake(ChildPdoExtension* c, BusExtension* bus, PIRP irp)
{
    UsbDeviceExtension* x = bus->DeviceExtension;
    FunctionNode* node = c->Node;
    if (!x->WaitWakeEnabled || !node)
        return complete(irp, STATUS_INVALID_PARAMETER);
    const SYSTEM_POWER_STATE wanted = IoGetCurrentIrpStackLocation(irp)->Parameters.WaitWake.PowerState;
    // Refuses a wait that could not wake anything. With DeviceWake at D2, a device already in D3
    // is refused (4 > 3); with SystemWake at S3, so is a request to wake from S4 (5 > 4).
    if (!x->Capabilities || deeper(VexaUSB_DevicePowerState(x), x->Capabilities->DeviceWake) ||
        deeper(wanted, x->Capabilities->SystemWake))
        return complete(irp, STATUS_INVALID_DEVICE_STATE);
    // A node holds one wait-wake at a time; a second is refused and the first stays in place.
    if (InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&node->WaitWakeIrp), irp, NULL) != NULL)
        return complete(irp, STATUS_DEVICE_BUSY);
    node->WaitWakeFlags[0] = 1;
    InterlockedIncrement(&bus->ChildWaitWakeCount);
    // Marked pending before the cancel routine is set, because from then on a cancel on another
    // processor can complete the IRP.
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, &cancelChildWaitWake);
    // A cancel that came before the routine was set did not call it, so the flag is tested again.
    // Getting the routine back means it will not run; the IRP is then completed here unless
    // parentWaitWakeDone has already taken it.
    if (VexaUSB_IrpCancelled(irp) && IoSetCancelRoutine(irp, NULL)) {
        if (takeWaitWake(bus, node) == irp)
            complete(irp, STATUS_CANCELLED);
        return STATUS_PENDING;
    }
    requestParentWaitWake(bus);
    return STATUS_PENDING;
}

// Applies a child's new device state and moves the parent when the child returns to D0. Success is
// returned without waiting for the parent to get there.
NTSTATUS childSetDevicePower(ChildPdoExtension* c, BusExtension* bus, DEVICE_POWER_STATE d)
{
    UsbDeviceExtension* x = bus->DeviceExtension;
    if (d != c->DevicePowerState && x->DriverRecord && x->DriverRecord->PoSetPowerState) {
        POWER_STATE s;
        s.DeviceState = d;
        x->DriverRecord->PoSetPowerState(c->Usb.DeviceObject, DevicePowerState, s);
    }
    if (d == PowerDeviceD0) {
        const LONG pending = InterlockedCompareExchange(&x->DeviceRequestPending, 0, 0);
        // The parent has a request pending for a state other than D0 while the child is leaving a
        // low state: with D2 pending and a child last in D3, D0 is requested if the parent is not
        // there already. With nothing pending, or D0 pending, a child last in its suspend state
        // takes the power-up branch below instead.
        if (c->LastDeviceState != PowerDeviceD0 && pending != 0 && pending != PowerDeviceD0) {
            c->LastDeviceState = PowerDeviceD0;
            if (VexaUSB_DevicePowerState(x) != PowerDeviceD0)
                VexaUSB_RequestD0(x);
        } else if (c->LastDeviceState == c->Usb.SuspendDevicePowerState && (pending == 0 || pending == PowerDeviceD0)) {
            VexaUSB_PowerUp(x);
        }
    } else if (d == PowerDeviceD3 && c->Node) {
        // Replaces VEXA_IDLE_CALLBACK_CALLED when the child goes to D3 inside its idle callback,
        // so its idle request can end with success instead of STATUS_CANCELLED.
        c->Node->IdleState = VEXA_IDLE_CHILD_D3;
    }
    // Stored last, since the tests above compare the new state with the child's previous ones.
    c->DevicePowerState = d;
    c->Usb.TargetDevicePowerState = d;
    c->LastDeviceState = d;
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS NTAPI VexaCDCBUS_ChildPower(PDEVICE_OBJECT pdo, PIRP irp)
{
    ChildPdoExtension* c = VexaCDCBUS_Child(pdo);
    VEXA_PoStartNextPowerIrp_ROUTINE start = NULL;
    // Called ahead of every path below, as those may complete the IRP, after which it can't be
    // passed on. If the routine isn't found, the step is left out.
    if (NT_SUCCESS(VexaWH_FindPoStartNextPowerIrp(&start)) && start)
        start(irp);
    // A missing child, an orphan or one without a parent leaves bus null, so the test below fails
    // the request before it reads through c.
    BusExtension* bus = c && !c->Orphan && c->ParentFdo ? VexaCDCBUS_Bus(c->ParentFdo) : NULL;
    if (!bus || c->Usb.PnpState == VEXA_CHILD_DELETED)
        return complete(irp, STATUS_DELETE_PENDING);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
    case IRP_MN_SET_POWER:
        // A system power change is only acknowledged; the child's state changes with the device
        // power request.
        if (stack->Parameters.Power.Type == SystemPowerState)
            return complete(irp, STATUS_SUCCESS);
        return complete(irp, childSetDevicePower(c, bus, stack->Parameters.Power.State.DeviceState));
    case IRP_MN_QUERY_POWER:
        if (stack->Parameters.Power.Type == DevicePowerState)
            c->Usb.TargetDevicePowerState = stack->Parameters.Power.State.DeviceState;
        return complete(irp, STATUS_SUCCESS);
    case IRP_MN_WAIT_WAKE:
        return childWaitWake(c, bus, irp);
    default:
        // A minor function not handled here completes with the status the IRP already carries.
        return complete(irp, irp->IoStatus.Status);
    }
}

// ---- selective suspend of the composite device ----
//
// The composite device may suspend only when every started child has asked to idle: each child's
// idle notification waits in its node, the parent's idle request goes to the hub once the
// counters say so, and the parent's idle callback calls the children's before the parent itself
// suspends. A child that does not reach its suspend state keeps the parent up.

namespace {

BOOLEAN deviceGone(NTSTATUS status) { return status == STATUS_NO_SUCH_DEVICE || status == STATUS_DEVICE_NOT_CONNECTED; }

VOID parentIdleCallback(PVOID context);
NTSTATUS NTAPI parentIdleComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);

VOID submitParentIdle(BusExtension* bus)
{
    const NTSTATUS status = VexaUSB_SubmitIdleRequest(bus->DeviceExtension, &parentIdleComplete, &parentIdleCallback);
    // Other failures leave the children's idle requests waiting. The state is set before they are
    // completed because it decides the status of a child in D3.
    if (deviceGone(status)) {
        InterlockedExchange(&bus->ParentState, VEXA_BUS_PARENT_SURPRISE_REMOVED);
        VexaCDCBUS_CompleteChildIdleRequests(bus);
    }
}

BusExtension* busOf(UsbDeviceExtension* x) { return x ? static_cast<BusExtension*>(x->ClassExtension) : NULL; }

// An atomic read: exchanging 0 for 0 leaves the value as it was.
LONG load(volatile LONG* v) { return InterlockedCompareExchange(v, 0, 0); }

// Tells whether the parent may suspend now. The answer has side effects: a call that finds the
// timer flag clears it, and one that doesn't resets SsOpenCount, so two calls in a row can differ.
BOOLEAN parentMayIdle(UsbDeviceExtension* x)
{
    BusExtension* bus = busOf(x);
    if (!bus)
        return FALSE;
    const LONG f = load(&x->SsFlags);
    // Every started child must be idle: with three PDOs and one not started, two idle requests are
    // needed (2 == 3 - 1). The hold-off blocks only while ChildIdleBlockCount is also nonzero.
    const BOOLEAN may = f != 0 && load(&x->InUseCount) == 0 && !(load(&bus->ChildIdleBlockCount) && load(&bus->IdleHoldOff)) &&
                        load(&bus->ChildIdleCount) == load(&bus->ChildPdoCount) - load(&bus->ChildNotStartedCount) &&
                        !(f & 0xFB0) && load(&x->SsOpenCount) < 2;
    if (f & VEXA_SS_TIMER_ARMED)
        InterlockedAnd(&x->SsFlags, ~VEXA_SS_TIMER_ARMED);
    else
        InterlockedExchange(&x->SsOpenCount, 0);
    return may;
}

// Runs for the idle timer. The hold-off loop retries until its own compare-exchange wins, so one
// run takes off one tick: 3 becomes 2, and 0 stays 0.
VOID NTAPI parentIdleWork(PDEVICE_OBJECT device, PVOID context)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    BusExtension* bus = busOf(x);
    // The hold-off counts idle-timer ticks, one per run of this work (the test itself is asked
    // more than once a tick: by the timer, here and by the submission), and does not run down
    // while a created child has not started.
    if (bus && !load(&bus->ChildIdleBlockCount))
        for (LONG h = load(&bus->IdleHoldOff); h > 0; h = load(&bus->IdleHoldOff))
            if (InterlockedCompareExchange(&bus->IdleHoldOff, h - 1, h) == h)
                break;
    if (bus)
        submitParentIdle(bus); // the submission asks parentMayIdle itself
    IoFreeWorkItem(static_cast<PIO_WORKITEM>(context));
    KeSetEvent(&x->SsTimerWorkDone, IO_NO_INCREMENT, FALSE);
    // Released last, so the device object outlives the signalling of its event.
    ObDereferenceObject(device);
}

VOID parentIdleCallback(PVOID context)
{
    auto* x = static_cast<UsbDeviceExtension*>(context);
    BusExtension* bus = busOf(x);
    if (!bus || !bus->FunctionTree)
        return;
    InterlockedExchange(&bus->ChildNotSuspendedCount, 0);
    BOOLEAN called = FALSE;
    forChildren(bus, [&](FunctionNode* n) {
        KIRQL irql;
        // Under the lock the callback info is taken out of the node, so one idle request gets its
        // callback once. The lock is released before the call, since it raises to DISPATCH_LEVEL
        // and the child powers itself down from the callback.
        KeAcquireSpinLock(&n->IdleLock, &irql);
        auto* info = static_cast<PUSB_IDLE_CALLBACK_INFO>(n->IdleCallbackInfo);
        const BOOLEAN call = info && info->IdleCallback && info->IdleContext;
        if (call) {
            n->IdleState = VEXA_IDLE_CALLBACK_CALLED;
            n->IdleCallbackInfo = NULL;
        }
        KeReleaseSpinLock(&n->IdleLock, irql);
        if (!call)
            return;
        called = TRUE;
        info->IdleCallback(info->IdleContext);
        ChildPdoExtension* c = VexaCDCBUS_Child(n->Pdo);
        // The callback returns nothing, so the child's power state, updated by
        // childSetDevicePower, shows whether it suspended. A child still in D0 with a suspend
        // state of D2 is counted.
        if (c->DevicePowerState != c->Usb.SuspendDevicePowerState) {
            InterlockedIncrement(&bus->ChildNotSuspendedCount);
            n->IdleState = VEXA_IDLE_NOT_SUSPENDED;
        }
    });
    if (!called)
        return;
    if (load(&bus->ChildNotSuspendedCount)) {
        // The parent stays up: every child's idle request ends.
        VexaCDCBUS_CompleteChildIdleRequests(bus);
        InterlockedExchange(&bus->ChildNotSuspendedCount, 0);
        return;
    }
    // Requested before the parent suspends below, so that the wait is in place when the device
    // loses power.
    if (x->PnpState == VEXA_PNP_STARTED && x->WaitWakeEnabled && load(&bus->ChildWaitWakeCount) > 0)
        requestParentWaitWake(bus);
    VexaUSB_SsIdleCallback(x);
}

NTSTATUS NTAPI parentIdleComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    auto* x = static_cast<UsbDeviceExtension*>(context);
    const NTSTATUS status = irp->IoStatus.Status;
    VexaUSB_SsIdleRequestDone(device, irp, context); // may free the IRP
    BusExtension* bus = busOf(x);
    // After a cancelled request, or when WokenByWake is set, the children's idle requests are left
    // waiting.
    if (bus && !load(&x->WokenByWake) && status != STATUS_CANCELLED) {
        // Hands the status to VexaCDCBUS_CompleteChildIdleRequests, which gives a negative one to
        // the children. It is reset afterwards so that a later completion isn't taken for a parent
        // failure.
        bus->ParentIdleStatus = status;
        VexaCDCBUS_CompleteChildIdleRequests(bus);
        bus->ParentIdleStatus = STATUS_SUCCESS;
    }
    // Keeps the I/O manager from touching an IRP that may already be freed.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Lets the child submit a new idle request. The caller must have emptied IdleIrp and must not hold
// IdleLock, which is taken here.
VOID dropIdleRequest(FunctionNode* n)
{
    KIRQL irql;
    KeAcquireSpinLock(&n->IdleLock, &irql);
    n->IdleRequestPresent = 0;
    n->IdleCallbackInfo = NULL;
    KeReleaseSpinLock(&n->IdleLock, irql);
}

VOID cancelChildIdle(PDEVICE_OBJECT pdo, PIRP irp)
{
    ChildPdoExtension* c = VexaCDCBUS_Child(pdo);
    FunctionNode* n = c->Node;
    BusExtension* bus = c->ParentFdo ? VexaCDCBUS_Bus(c->ParentFdo) : NULL;
    // Whoever empties IdleIrp completes the request and lowers the count; if
    // VexaCDCBUS_CompleteChildIdleRequests was first, this routine just releases the lock and
    // leaves.
    const BOOLEAN mine = n && bus &&
                         InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&n->IdleIrp), NULL, irp) == irp;
    if (mine) {
        dropIdleRequest(n);
        InterlockedDecrement(&bus->ChildIdleCount);
        n->IdleState = VEXA_IDLE_DONE;
    }
    IoReleaseCancelSpinLock(irp->CancelIrql);
    if (!mine)
        return;
    complete(irp, STATUS_CANCELLED, 2);
    VexaUSB_PowerUp(bus->DeviceExtension);
}

} // namespace

VOID VexaCDCBUS_InstallSelectiveSuspend(UsbDeviceExtension* x)
{
    x->SsMaySuspendRoutine = &parentMayIdle;
    x->SsIdleWorkRoutine = &parentIdleWork;
}

// A refusal returns before completeFlag is changed, which leaves the IRP to the caller. Once the
// flag is 0 the result is STATUS_PENDING, even if the IRP is cancelled at once.
NTSTATUS VexaCDCBUS_ChildIdleNotification(ChildPdoExtension* c, PIRP irp, PUCHAR completeFlag)
{
    FunctionNode* n = c->Node;
    BusExtension* bus = VexaCDCBUS_Bus(c->ParentFdo);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (!n || !bus || stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(USB_IDLE_CALLBACK_INFO))
        return STATUS_INVALID_PARAMETER;
    auto* info = static_cast<PUSB_IDLE_CALLBACK_INFO>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
    KIRQL irql;
    // The test and the setting of IdleRequestPresent share one hold of the lock, so of two
    // simultaneous requests one gets STATUS_DEVICE_BUSY.
    KeAcquireSpinLock(&n->IdleLock, &irql);
    NTSTATUS refused = STATUS_SUCCESS;
    if (load(&bus->ParentState) != VEXA_BUS_PARENT_STARTED || c->Usb.PnpState != VEXA_CHILD_STARTED)
        refused = STATUS_INVALID_DEVICE_STATE;
    else if (n->IdleRequestPresent)
        refused = STATUS_DEVICE_BUSY;
    else if (!info)
        refused = STATUS_INVALID_PARAMETER;
    if (!NT_SUCCESS(refused)) {
        KeReleaseSpinLock(&n->IdleLock, irql);
        return refused;
    }
    n->IdleRequestPresent = 1;
    n->IdleCallbackInfo = info;
    KeReleaseSpinLock(&n->IdleLock, irql);

    // The IRP is the node's from here; the dispatcher completes nothing more.
    *completeFlag = 0;
    IoMarkIrpPending(irp);
    KeAcquireSpinLock(&n->IdleLock, &irql);
    n->IdleState = VEXA_IDLE_WAITING;
    // Stored before the cancel routine is set, because cancelChildIdle recognises the IRP by
    // finding it here.
    n->IdleIrp = irp;
    KeReleaseSpinLock(&n->IdleLock, irql);
    IoSetCancelRoutine(irp, &cancelChildIdle);
    // Catches a cancel that came before the routine was set. The request has not been counted yet,
    // so ChildIdleCount is not lowered on this path.
    if (VexaUSB_IrpCancelled(irp) && IoSetCancelRoutine(irp, NULL)) {
        if (InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&n->IdleIrp), NULL, irp) == irp) {
            dropIdleRequest(n);
            complete(irp, STATUS_CANCELLED);
        }
        return STATUS_PENDING;
    }
    InterlockedIncrement(&bus->ChildIdleCount);
    // With two started children, the first request makes the count 1 of 2 and waits; the second
    // makes it 2 and can submit the parent's. If the parent may not idle yet, parentIdleWork tries
    // again.
    if (parentMayIdle(bus->DeviceExtension))
        submitParentIdle(bus);
    return STATUS_PENDING;
}

VOID VexaCDCBUS_CompleteChildIdleRequests(BusExtension* bus)
{
    forChildren(bus, [&](FunctionNode* n) {
        // A parent failure overrides whatever state the child had reached, so the switch below
        // returns the parent's status.
        if (bus->ParentIdleStatus < 0)
            n->IdleState = VEXA_IDLE_PARENT_FAILED;
        auto* irp = static_cast<PIRP>(InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&n->IdleIrp), NULL));
        if (!irp)
            return;
        InterlockedDecrement(&bus->ChildIdleCount);
        ChildPdoExtension* c = VexaCDCBUS_Child(n->Pdo);
        NTSTATUS status = STATUS_SUCCESS;
        switch (n->IdleState) {
        case VEXA_IDLE_CALLBACK_CALLED:
        case VEXA_IDLE_NOT_SUSPENDED:
            status = STATUS_CANCELLED;
            break;
        case VEXA_IDLE_CHILD_D3:
            status = c->Usb.PnpState == VEXA_CHILD_SURPRISE_REMOVED ||
                             load(&bus->ParentState) == VEXA_BUS_PARENT_SURPRISE_REMOVED
                         ? STATUS_DELETE_PENDING
                         : STATUS_SUCCESS;
            break;
        case VEXA_IDLE_PARENT_FAILED:
            status = bus->ParentIdleStatus;
            break;
        default:
            break;
        }
        n->IdleState = VEXA_IDLE_DONE;
        // Dropped before completion, so that a child can send its next idle request as soon as
        // this one ends.
        dropIdleRequest(n);
        KIRQL irql;
        // IoCancelIrp takes the cancel routine under this lock, so acquiring it waits out a
        // cancelChildIdle still holding it. That routine finds IdleIrp empty and leaves, and the
        // IRP is completed here as cancelled.
        IoAcquireCancelSpinLock(&irql);
        const BOOLEAN ours = IoSetCancelRoutine(irp, NULL) != NULL;
        IoReleaseCancelSpinLock(irql);
        if (!ours && VexaUSB_IrpCancelled(irp))
            status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        complete(irp, status);
    });
}
