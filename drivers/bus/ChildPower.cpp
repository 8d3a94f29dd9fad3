// A child's power requests. Each child keeps a device power state of its own; a child going back
// to D0 brings the composite device back too. A child's wait-wake waits on the parent's: the
// parent's wait-wake is requested on the children's behalf and its completion ends every
// child's, and cancelling one child's cancels the parent's, which ends the others'.
#include "bus/BusDriver.h"

#include "VexaSupport.h"

#include "usblib/DriverRecord.h"
#include "usblib/Power.h"

namespace {

NTSTATUS complete(PIRP irp, NTSTATUS status, CCHAR boost = IO_NO_INCREMENT)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, boost);
    return status;
}

BOOLEAN deeper(int a, int b) { return a > b; }

template <typename Visit> VOID forChildren(BusExtension* bus, Visit visit)
{
    FunctionNode* head = bus && bus->FunctionTree ? bus->FunctionTree->Children : NULL;
    for (FunctionNode* n = head; n; n = n->SiblingNext == head ? NULL : n->SiblingNext)
        if (n->Pdo)
            visit(n);
}

PIRP takeWaitWake(BusExtension* bus, FunctionNode* node)
{
    auto* irp = static_cast<PIRP>(InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&node->WaitWakeIrp), NULL));
    if (irp) {
        node->WaitWakeFlags[0] = 0;
        InterlockedDecrement(&bus->ChildWaitWakeCount);
    }
    return irp;
}

VOID parentWaitWakeDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK ioStatus);

// The parent's wait-wake, requested for the children while no other is requested.
VOID requestParentWaitWake(BusExtension* bus)
{
    UsbDeviceExtension* x = bus->DeviceExtension;
    if (InterlockedCompareExchange(&x->PowerIrpCount, 0, 0) > 1 || InterlockedExchange(&x->WaitWakeRequested, 1))
        return;
    InterlockedExchange(&x->WaitWakeCompleted, 0);
    InterlockedExchange(&x->WaitWakeCancelled, 0);
    NTSTATUS status = STATUS_NOT_IMPLEMENTED;
    if (x->DriverRecord && x->DriverRecord->PoRequestPowerIrp && x->Capabilities) {
        POWER_STATE s;
        s.SystemState = x->Capabilities->SystemWake;
        status = x->DriverRecord->PoRequestPowerIrp(x->PhysicalDeviceObject, IRP_MN_WAIT_WAKE, s, &parentWaitWakeDone, bus, NULL);
    }
    if (!NT_SUCCESS(status))
        InterlockedExchange(&x->WaitWakeRequested, 0);
}

VOID parentWaitWakeDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK ioStatus)
{
    auto* bus = static_cast<BusExtension*>(context);
    UsbDeviceExtension* x = bus->DeviceExtension;
    InterlockedExchange(&x->WaitWakeRequested, 0);
    NTSTATUS s = ioStatus->Status;
    if (NT_SUCCESS(s) && x->TargetDevicePowerState == PowerDeviceD0)
        s = STATUS_CANCELLED;
    forChildren(bus, [&](FunctionNode* n) {
        PIRP irp = takeWaitWake(bus, n);
        if (!irp)
            return;
        // A cancellation under way owns the IRP; otherwise it is ours to complete.
        if (!IoSetCancelRoutine(irp, NULL) && irp->Cancel) {
            irp->IoStatus.Information = ioStatus->Information;
            complete(irp, STATUS_CANCELLED);
            return;
        }
        irp->IoStatus.Information = ioStatus->Information;
        complete(irp, s);
    });
    const BOOLEAN down = VexaUSB_DevicePowerState(x) != PowerDeviceD0;
    if (down && InterlockedCompareExchange(&x->DeviceRequestPending, 0, 0) != PowerDeviceD0 &&
        (NT_SUCCESS(s) || VexaUSB_DevicePowerState(x) == x->SuspendDevicePowerState))
        VexaUSB_RequestD0(x);
    if (VexaUSB_DevicePowerState(x) != PowerDeviceD0 && InterlockedCompareExchange(&x->DeviceRequestPending, 0, 0) != PowerDeviceD0 &&
        x->WaitWakeEnabled && InterlockedCompareExchange(&bus->ChildWaitWakeCount, 0, 0) > 0)
        requestParentWaitWake(bus);
}

VOID cancelChildWaitWake(PDEVICE_OBJECT pdo, PIRP irp)
{
    ChildPdoExtension* c = VexaCDCBUS_Child(pdo);
    BusExtension* bus = c->ParentFdo ? VexaCDCBUS_Bus(c->ParentFdo) : NULL;
    FunctionNode* node = c->Node;
    const BOOLEAN mine = bus && node &&
                         InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&node->WaitWakeIrp), NULL, irp) == irp;
    if (mine) {
        node->WaitWakeFlags[0] = 0;
        InterlockedDecrement(&bus->ChildWaitWakeCount);
    }
    IoReleaseCancelSpinLock(irp->CancelIrql);
    if (!mine)
        return; // the fan-out took it and completes it
    complete(irp, STATUS_CANCELLED, 2);
    // The other children's wait-wakes end with the parent's.
    VexaUSB_CancelWaitWake(bus->DeviceExtension);
}

NTSTATUS childWaitWake(ChildPdoExtension* c, BusExtension* bus, PIRP irp)
{
    UsbDeviceExtension* x = bus->DeviceExtension;
    FunctionNode* node = c->Node;
    if (!x->WaitWakeEnabled || !node)
        return complete(irp, STATUS_INVALID_PARAMETER);
    const SYSTEM_POWER_STATE wanted = IoGetCurrentIrpStackLocation(irp)->Parameters.WaitWake.PowerState;
    if (!x->Capabilities || deeper(VexaUSB_DevicePowerState(x), x->Capabilities->DeviceWake) ||
        deeper(wanted, x->Capabilities->SystemWake))
        return complete(irp, STATUS_INVALID_DEVICE_STATE);
    if (InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&node->WaitWakeIrp), irp, NULL) != NULL)
        return complete(irp, STATUS_DEVICE_BUSY);
    node->WaitWakeFlags[0] = 1;
    InterlockedIncrement(&bus->ChildWaitWakeCount);
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, &cancelChildWaitWake);
    if (irp->Cancel && IoSetCancelRoutine(irp, NULL)) {
        if (takeWaitWake(bus, node) == irp)
            complete(irp, STATUS_CANCELLED);
        return STATUS_PENDING;
    }
    requestParentWaitWake(bus);
    return STATUS_PENDING;
}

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
        if (c->LastDeviceState != PowerDeviceD0 && pending != 0 && pending != PowerDeviceD0) {
            c->LastDeviceState = PowerDeviceD0;
            if (VexaUSB_DevicePowerState(x) != PowerDeviceD0)
                VexaUSB_RequestD0(x);
        } else if (c->LastDeviceState == c->Usb.SuspendDevicePowerState && (pending == 0 || pending == PowerDeviceD0)) {
            VexaUSB_PowerUp(x);
        }
    } else if (d == PowerDeviceD3 && c->Node) {
        c->Node->IdleState = VEXA_IDLE_CHILD_D3;
    }
    c->DevicePowerState = d;
    c->Usb.TargetDevicePowerState = d;
    c->LastDeviceState = d;
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS VexaCDCBUS_ChildPower(PDEVICE_OBJECT pdo, PIRP irp)
{
    ChildPdoExtension* c = VexaCDCBUS_Child(pdo);
    VEXA_PoStartNextPowerIrp_ROUTINE start = NULL;
    if (NT_SUCCESS(VexaWH_FindPoStartNextPowerIrp(&start)) && start)
        start(irp);
    BusExtension* bus = c && !c->Orphan && c->ParentFdo ? VexaCDCBUS_Bus(c->ParentFdo) : NULL;
    if (!bus || c->Usb.PnpState == VEXA_CHILD_DELETED)
        return complete(irp, STATUS_DELETE_PENDING);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
    case IRP_MN_SET_POWER:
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
        return complete(irp, irp->IoStatus.Status);
    }
}
