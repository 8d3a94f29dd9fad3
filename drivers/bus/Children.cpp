// The bus relations and the child PDOs: one per top-level function node, created at the bus
// relations query once the library's child delay has run, deleted with the parent unless
// surprise-removed (then orphaned until its own REMOVE). A child passes its requests to the
// parent FDO; its ids and texts are answered here, the rest of its Plug and Play and power
// requests keep the status they came with.
#include "bus/BusDriver.h"

#include "VexaSupport.h"
#include "usblib/CallDriver.h"
#include "usblib/Memory.h"
#include "usblib/PnpDispatch.h"
#include "usblib/Power.h"

namespace {

// RemoveChildren sets Orphan and clears ParentFdo together, so either one marks a child that has
// no parent left. A missing extension counts as orphaned too, so callers that go on to use the
// extension must test it for null themselves.
BOOLEAN orphaned(const ChildPdoExtension* c)
{
    return !c || c->Orphan || !c->ParentFdo;
}

// Ends a request on this driver's side. The status is returned from the argument because the IRP
// may already be freed once IoCompleteRequest has run; callers must not touch it afterwards
// either.
NTSTATUS complete(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS NTAPI childReject(PDEVICE_OBJECT, PIRP irp)
{
    return complete(irp, STATUS_INVALID_PARAMETER);
}

// Every other request goes to the parent FDO; an orphan has none.
NTSTATUS NTAPI childToParent(PDEVICE_OBJECT pdo, PIRP irp)
{
    ChildPdoExtension* c = VexaCDCBUS_Child(pdo);
    if (orphaned(c))
        return complete(irp, STATUS_DELETE_PENDING);
    // The parent FDO reuses the child's own stack location, so it sees the request exactly as it
    // was sent. No completion routine may be set on this path.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(c->ParentFdo, irp);
}

// Surprise removal is final: the child's later requests (a query or the REMOVE the PnP manager
// sends while the parent is removed) leave it surprise-removed, so the parent's deletion
// orphans it rather than deleting a device that may still have open handles above it.
VOID setState(ChildPdoExtension* c, ULONG state)
{
    if (c->Usb.PnpState == VEXA_CHILD_SURPRISE_REMOVED && state != VEXA_CHILD_DELETED)
        return;
    // The previous state is what a CANCEL goes back to: started, then remove pending, then
    // CANCEL_REMOVE restores started.
    c->Usb.PreviousPnpState = c->Usb.PnpState;
    c->Usb.PnpState = state;
}

// A started child stops counting as started; the event tells the parent when none is left.
VOID childLeavesStarted(BusExtension* bus, FunctionNode* node, BOOLEAN blocksIdle)
{
    // Running is the guard that keeps the counters balanced: a STOP followed by a REMOVE finds it
    // already cleared and counts nothing the second time.
    if (!node || !node->Running)
        return;
    node->Running = 0;
    InterlockedIncrement(&bus->ChildNotStartedCount);
    if (blocksIdle)
        InterlockedIncrement(&bus->ChildIdleBlockCount);
    // The interlocked result is tested rather than the field, so just the call that brings the
    // count to zero signals. With two started children the first to leave yields 1 and stays
    // silent, the second yields 0 and sets the event.
    if (InterlockedDecrement(&bus->ChildStartedCount) == 0)
        KeSetEvent(&bus->NoChildStartedEvent, IO_NO_INCREMENT, FALSE);
}

// A child's PnP request needs the composite device awake: a suspended parent is brought back
// and given half a second before the request is handled.
VOID wakeSuspendedParent(PDEVICE_OBJECT fdo, UsbDeviceExtension* x)
{
    // Exchanging 0 for 0 changes nothing and serves as an atomic read; the same idiom is used for
    // the other shared counters and flags here.
    if (!InterlockedCompareExchange(&x->SsFlags, 0, 0))
        return;
    // Both the current and the target state must equal the suspend state. If either differs, the
    // parent is awake or already changing state, and no resume is started here.
    if (VexaUSB_DevicePowerState(x) != x->SuspendDevicePowerState ||
        VexaUSB_TargetDevicePowerState(x) != x->SuspendDevicePowerState)
        return;
    VexaUSB_SsResume(fdo);
    LARGE_INTEGER delay;
    // A negative value is relative time in units of 100 ns: 5,000,000 of them make 0.5 s. The wait
    // blocks the thread, so this must run at an IRQL where waiting is allowed, as it is for PnP
    // requests.
    delay.QuadPart = -5000000LL;
    KeDelayExecutionThread(KernelMode, FALSE, &delay);
    VexaUSB_SsRunDeferredWake(fdo);
    VexaUSB_SsEndResume(x);
    VexaUSB_SsRearm(x);
}

// The child's capabilities are the parent's, made into those of a function of it.
NTSTATUS childCapabilities(ChildPdoExtension* c, PIRP irp, PIO_STACK_LOCATION stack)
{
    // The parent's stack has to answer first, because the lines below edit the values it left in
    // the caller's structure. On failure the structure is left as it is.
    NTSTATUS status = VexaUSB_CallDriverSynchCopy(c->ParentTop, irp);
    if (!NT_SUCCESS(status))
        return status;
    UsbDeviceExtension* x = VexaUSB_Extension(c->ParentFdo);
    PDEVICE_CAPABILITIES caps = stack->Parameters.DeviceCapabilities.Capabilities;
    // On system version 1 the parent's answer goes back unedited, and SuspendDevicePowerState is
    // not derived here.
    if (!caps || VexaCDCBUS_SystemVersion(x) == 1)
        return status;
    caps->EjectSupported = 0;
    caps->D1Latency = caps->D2Latency = caps->D3Latency = 0;
    caps->Removable = x->RemovableChildren ? 1 : 0;
    caps->SilentInstall = 0;
    caps->SurpriseRemovalOK = 0;
    // All bits set is the documented value for a device that has no user-visible number.
    caps->UINumber = 0xFFFFFFFF;
    const PUSB_INTERFACE_DESCRIPTOR d = c->Node ? VexaCDCBUS_NodeDescriptor(c->Node) : NULL;
    caps->Address = d ? d->bInterfaceNumber : 0;
    caps->NoDisplayInUI = c->Node && c->Node->NoDisplayInUI ? 1 : 0;
    // The suspend state: the deepest sleeping state's mapping that is still shallower than D3.
    DEVICE_POWER_STATE suspend = PowerDeviceUnspecified;
    // Later sleeping states overwrite earlier ones. With S1 to S3 mapped to D1, D2 and D3, the
    // loop stores D1, then D2, and skips S3, so D2 remains.
    for (int s = PowerSystemSleeping1; s <= PowerSystemSleeping3; ++s)
        if (caps->DeviceState[s] < PowerDeviceD3)
            suspend = caps->DeviceState[s];
    // An unspecified mapping also compares lower than D3 and can end up here, as can D0, which is
    // no suspend state. Both become D2, and so does the case where S1 to S3 all map to D3.
    if (suspend == PowerDeviceUnspecified || suspend == PowerDeviceD0)
        suspend = PowerDeviceD2;
    c->Usb.SuspendDevicePowerState = suspend;
    return status;
}

NTSTATUS targetRelation(PDEVICE_OBJECT pdo, PIRP irp)
{
    NTSTATUS status;
    // DEVICE_RELATIONS already contains room for one object pointer, so its plain size is enough.
    // Allocating before the old list is freed leaves the IRP untouched when memory runs out.
    auto* relations = static_cast<PDEVICE_RELATIONS>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(DEVICE_RELATIONS), VEXA_USB_TAG_ZEROED));
    if (!relations)
        return STATUS_INSUFFICIENT_RESOURCES;
    if (irp->IoStatus.Information)
        ExFreePool(reinterpret_cast<PVOID>(irp->IoStatus.Information));
    // The PnP manager drops one reference for each object in a returned list, so the reference is
    // taken on its behalf and is not released here.
    ObReferenceObjectByPointer(pdo, 0, NULL, KernelMode);
    relations->Count = 1;
    relations->Objects[0] = pdo;
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI childPnp(PDEVICE_OBJECT pdo, PIRP irp)
{
    ChildPdoExtension* c = VexaCDCBUS_Child(pdo);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const UCHAR minor = stack->MinorFunction;
    if (orphaned(c)) {
        // An orphan outlives its parent only until its own REMOVE.
        if (minor != IRP_MN_REMOVE_DEVICE || !c)
            return complete(irp, STATUS_DELETE_PENDING);
        // The state is written before the delete because the extension goes away with the device
        // object. The IRP is completed first and not used again.
        c->Usb.PnpState = VEXA_CHILD_DELETED;
        complete(irp, STATUS_SUCCESS);
        IoDeleteDevice(pdo);
        return STATUS_SUCCESS;
    }
    BusExtension* bus = VexaCDCBUS_Bus(c->ParentFdo);
    if (c->Usb.PnpState == VEXA_CHILD_DELETED || !bus)
        return complete(irp, STATUS_DELETE_PENDING);
    UsbDeviceExtension* x = bus->DeviceExtension;
    if (minor != IRP_MN_QUERY_DEVICE_RELATIONS)
        wakeSuspendedParent(c->ParentFdo, x);
    const ULONG version = VexaCDCBUS_SystemVersion(x);
    FunctionNode* node = c->Node;
    NTSTATUS status = irp->IoStatus.Status;
    switch (minor) {
    case IRP_MN_START_DEVICE: {
        // Running marks the start as counted, so that a second START counts nothing and the
        // STOP or REMOVE that follows undoes exactly one.
        setState(c, VEXA_CHILD_STARTED);
        if (node && !node->Running) {
            node->Running = 1;
            InterlockedIncrement(&bus->ChildStartedCount);
            InterlockedDecrement(&bus->ChildNotStartedCount);
            // Adding 1 to the result gives the count before the decrement, so 1 means this child
            // was the last one blocking. With two children the first start sees 2 and the second
            // sees 1; the second then cuts a hold-off greater than 1 down to 1.
            const LONG blocking = InterlockedDecrement(&bus->ChildIdleBlockCount) + 1;
            if (InterlockedCompareExchange(&x->SsFlags, 0, 0) && blocking == 1 &&
                InterlockedCompareExchange(&bus->IdleHoldOff, 0, 0) > 1)
                InterlockedExchange(&bus->IdleHoldOff, 1);
            KeClearEvent(&bus->NoChildStartedEvent);
        }
        status = STATUS_SUCCESS;
        break;
    }
    case IRP_MN_QUERY_REMOVE_DEVICE:
        setState(c, VEXA_CHILD_REMOVE_PENDING);
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_REMOVE_DEVICE:
        childLeavesStarted(bus, node, TRUE);
        // The function is still there while its parent reports it: the PDO stays until the
        // parent's own deletion.
        setState(c, VEXA_CHILD_NEW);
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        // A cancel can arrive without a query having reached this child. Restoring the previous
        // state is right just when the pending state is really set; otherwise the current state
        // stands.
        if (c->Usb.PnpState == VEXA_CHILD_REMOVE_PENDING)
            setState(c, c->Usb.PreviousPnpState);
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_STOP_DEVICE:
        childLeavesStarted(bus, node, FALSE);
        setState(c, VEXA_CHILD_STOPPED);
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_QUERY_STOP_DEVICE:
        setState(c, VEXA_CHILD_STOP_PENDING);
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_CANCEL_STOP_DEVICE:
        if (c->Usb.PnpState == VEXA_CHILD_STOP_PENDING)
            setState(c, c->Usb.PreviousPnpState);
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        // Target relations are answered by the PDO itself. Other relation types, including a query
        // for the child's own bus relations, complete with the status they arrived with.
        if (stack->Parameters.QueryDeviceRelations.Type == TargetDeviceRelation)
            status = targetRelation(pdo, irp);
        break;
    case IRP_MN_QUERY_INTERFACE:
    case IRP_MN_QUERY_BUS_INFORMATION:
        // These requests leave through an early return: once the IRP has been handed to the
        // parent's stack it belongs to that stack and must not reach the completion at the end.
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(c->ParentTop, irp);
    case IRP_MN_QUERY_LEGACY_BUS_INFORMATION:
        if (version == 1) {
            IoSkipCurrentIrpStackLocation(irp);
            return IoCallDriver(c->ParentTop, irp);
        }
        break;
    case IRP_MN_QUERY_CAPABILITIES:
        status = childCapabilities(c, irp, stack);
        break;
    case IRP_MN_QUERY_ID:
        status = VexaCDCBUS_QueryChildId(c, irp, stack->Parameters.QueryId.IdType);
        break;
    case IRP_MN_QUERY_DEVICE_TEXT:
        if (version != 1)
            status = VexaCDCBUS_QueryChildText(c, irp, stack->Parameters.QueryDeviceText.DeviceTextType,
                                               stack->Parameters.QueryDeviceText.LocaleId);
        break;
    case IRP_MN_QUERY_PNP_DEVICE_STATE:
        if (node && c->Usb.PnpState == VEXA_CHILD_STARTED)
            node->Running = 1;
        break;
    case IRP_MN_DEVICE_USAGE_NOTIFICATION:
        // Failing the notification refuses to let a paging, hibernation or crash dump file depend
        // on the child.
        status = STATUS_UNSUCCESSFUL;
        break;
    case IRP_MN_SURPRISE_REMOVAL:
        setState(c, VEXA_CHILD_SURPRISE_REMOVED);
        // No child's idle request is accepted any more.
        InterlockedExchange(&bus->ParentState, VEXA_BUS_PARENT_SURPRISE_REMOVED);
        if (InterlockedCompareExchange(&x->SsFlags, 0, 0))
            VexaCDCBUS_CompleteChildIdleRequests(bus);
        if (node)
            node->Running = 0;
        status = STATUS_SUCCESS;
        break;
    default:
        break;
    }
    return complete(irp, status);
}

// The library's entry points read a child's handlers from this descriptor when the driver
// record has given the driver object back (an orphan outliving every FDO).
ClassDriverDescriptor childDescriptor;

const ClassDriverDescriptor* childHandlers()
{
    ClassDriverDescriptor& d = childDescriptor;
    // The tag doubles as the mark that the table is filled, which is why it is written last. The
    // table is shared by all children, and filling it a second time would store the same values.
    if (d.Tag == VEXA_CLASS_DESCRIPTOR_TAG)
        return &d;
    d.Create = &childReject;
    d.Close = d.Cleanup = &childToParent;
    d.DeviceControl = &VexaCDCBUS_ChildDeviceControl;
    d.InternalDeviceControl = &VexaCDCBUS_ChildInternalIoctl;
    d.Read = d.Write = d.QueryInformation = d.SetInformation = &childToParent;
    d.SystemControl = d.FlushBuffers = &childToParent;
    d.Pnp = d.PnpLegacy = &childPnp;
    d.Power = d.PowerLegacy = &VexaCDCBUS_ChildPower;
    d.Tag = VEXA_CLASS_DESCRIPTOR_TAG;
    return &d;
}

// Returns the top of the parent's stack with a reference held, whichever way it is found. The
// caller owns that reference; for a child it is kept in ParentTop and released when the child is
// deleted or orphaned.
PDEVICE_OBJECT attachedTop(PDEVICE_OBJECT fdo)
{
    VEXA_IoGetAttachedDeviceReference_ROUTINE routine = NULL;
    if (NT_SUCCESS(VexaWH_FindIoGetAttachedDeviceReference(&routine)) && routine)
        return routine(fdo);
    PDEVICE_OBJECT top = fdo;
    while (top->AttachedDevice)
        top = top->AttachedDevice;
    ObReferenceObject(top);
    return top;
}

// The siblings form a ring, so the walk ends on coming back to the head. The next link is read
// after the visit: a visitor may clear a node's Pdo but must not unlink or free the node.
// Returning FALSE stops the walk.
template <typename Visit> VOID forTopLevelNodes(FunctionNode* root, Visit visit)
{
    FunctionNode* head = root ? root->Children : NULL;
    for (FunctionNode* n = head; n; n = n->SiblingNext == head ? NULL : n->SiblingNext)
        if (!visit(n))
            return;
}

} // namespace

NTSTATUS VexaCDCBUS_QueryBusRelations(UsbDeviceExtension* x, PIRP irp, PIO_STACK_LOCATION stack, PUCHAR completeFlag)
{
    if (completeFlag)
        *completeFlag = 0;
    BusExtension* bus = x ? static_cast<BusExtension*>(x->ClassExtension) : NULL;
    if (bus && stack->Parameters.QueryDeviceRelations.Type == BusRelations && NT_SUCCESS(bus->TreeStatus) &&
        bus->TestMode != 1) {
        NTSTATUS created = STATUS_SUCCESS;
        // With MultipleInstancePolicy set, each query tries again, and nodes that already have a
        // PDO are skipped. Without it, creation is tried just while no child exists and the group
        // check passes.
        if (bus->MultipleInstancePolicy ||
            (InterlockedCompareExchange(&bus->ChildPdoCount, 0, 0) == 0 && VexaCDCBUS_AloneInGroup(bus)))
            created = VexaCDCBUS_CreateChildren(bus);
        // The count is read after creation because creation can succeed without making anything,
        // for example while the child delay is pending. With a count of zero the IRP goes down
        // with its list unchanged.
        const LONG count = InterlockedCompareExchange(&bus->ChildPdoCount, 0, 0);
        if (NT_SUCCESS(created) && count > 0) {
            // A list a driver above supplied keeps its entries: this bus's PDOs are added to it.
            auto* previous = reinterpret_cast<PDEVICE_RELATIONS>(irp->IoStatus.Information);
            const ULONG kept = previous ? previous->Count : 0;
            NTSTATUS status;
            auto* relations = static_cast<PDEVICE_RELATIONS>(VexaUSB_AllocateZeroedPool(
                &status, sizeof(DEVICE_RELATIONS) + sizeof(PDEVICE_OBJECT) * (kept + ULONG(count)), VEXA_USB_TAG_ZEROED));
            if (!relations)
                return complete(irp, STATUS_INSUFFICIENT_RESOURCES);
            // The kept entries carry their references over into the new list, so no further
            // reference is taken for them; just the array that held them is freed later.
            for (ULONG i = 0; i < kept; ++i)
                relations->Objects[relations->Count++] = previous->Objects[i];
            forTopLevelNodes(bus->FunctionTree, [&](FunctionNode* n) {
                // The bound keeps the writes inside the allocation, which was sized from a count
                // read earlier. With 2 kept entries and a count of 3, at most 5 objects are
                // stored.
                if (n->Pdo && relations->Count < kept + ULONG(count)) {
                    ObReferenceObjectByPointer(n->Pdo, 0, NULL, KernelMode);
                    relations->Objects[relations->Count++] = n->Pdo;
                }
                return TRUE;
            });
            if (previous)
                ExFreePool(previous);
            irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
            irp->IoStatus.Status = STATUS_SUCCESS;
        }
    }
    if (!x || !x->LowerDeviceObject)
        return complete(irp, STATUS_INVALID_PARAMETER);
    // The request goes on to the lower driver whether or not children were added, since bus
    // relations are passed down the whole stack.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(x->LowerDeviceObject, irp);
}

NTSTATUS VexaCDCBUS_CreateChildren(BusExtension* bus)
{
    NTSTATUS status = STATUS_SUCCESS;
    // The walk stops at the first failure. Children made before it keep their PDOs, and a later
    // call passes over them and continues with the nodes that still have none.
    forTopLevelNodes(bus->FunctionTree, [&](FunctionNode* n) {
        status = VexaCDCBUS_CreateChildPdo(bus, n);
        return NT_SUCCESS(status);
    });
    return status;
}

NTSTATUS VexaCDCBUS_CreateChildPdo(BusExtension* bus, FunctionNode* node)
{
    UsbDeviceExtension* x = bus->DeviceExtension;
    // Having nothing to create counts as success, so a hidden node or one that already has its PDO
    // does not end the walk over its siblings.
    if (node->Pdo || node->NoChild || x->ChildDelayPending)
        return STATUS_SUCCESS;
    PDEVICE_OBJECT pdo = NULL;
    NTSTATUS status = IoCreateDevice(bus->Fdo->DriverObject, sizeof(ChildPdoExtension), NULL, FILE_DEVICE_UNKNOWN,
                                     FILE_AUTOGENERATED_DEVICE_NAME, FALSE, &pdo);
    if (!NT_SUCCESS(status))
        return status;
    InterlockedIncrement(&bus->ChildPdoCount);
    InterlockedIncrement(&bus->ChildNotStartedCount);
    InterlockedIncrement(&bus->ChildIdleBlockCount);
    // An integer quotient: an interval of 5000 gives a hold-off of 6, and one above 30000 gives 0.
    // The test for a nonzero interval also prevents a division by zero.
    if (InterlockedCompareExchange(&x->SsFlags, 0, 0) && x->SsIdleInterval)
        InterlockedExchange(&bus->IdleHoldOff, LONG(30000 / x->SsIdleInterval));

    ChildPdoExtension* c = VexaCDCBUS_Child(pdo);
    c->Usb.DriverObject = bus->Fdo->DriverObject;
    c->Usb.DriverRecord = x->DriverRecord;
    c->Usb.DeviceObject = pdo;
    c->Usb.Descriptor = childHandlers();
    c->Usb.UrbTimeout = x->UrbTimeout;
    c->Usb.PoolTag = VEXA_USB_TAG_ZEROED;
    c->Usb.PnpState = VEXA_CHILD_NEW;
    KeInitializeSpinLock(&c->Usb.DeviceLock);
    // Each slot first gets the pass-through handler, then the five special ones are replaced; the
    // loop has to come first or it would overwrite them.
    for (ULONG i = 0; i < VEXA_MAJOR_FUNCTION_COUNT; ++i)
        c->Usb.DispatchTable[i] = &childToParent;
    c->Usb.DispatchTable[IRP_MJ_CREATE] = &childReject;
    c->Usb.DispatchTable[IRP_MJ_DEVICE_CONTROL] = &VexaCDCBUS_ChildDeviceControl;
    c->Usb.DispatchTable[IRP_MJ_INTERNAL_DEVICE_CONTROL] = &VexaCDCBUS_ChildInternalIoctl;
    c->Usb.DispatchTable[IRP_MJ_POWER] = &VexaCDCBUS_ChildPower;
    c->Usb.DispatchTable[IRP_MJ_PNP] = &childPnp;
    c->ParentFdo = bus->Fdo;
    c->ParentTop = attachedTop(bus->Fdo);
    c->Node = node;
    c->DevicePowerState = c->LastDeviceState = PowerDeviceD0;
    c->Usb.TargetDevicePowerState = PowerDeviceD0;
    // One location more than the parent's stack needs: for a parent top with a StackSize of 5 the
    // child gets 6, so a request sent to the child can travel through the whole parent stack.
    pdo->StackSize = CCHAR(c->ParentTop->StackSize + 1);
    node->Pdo = pdo;
    node->IdleIrp = NULL;
    node->IdleCallbackInfo = NULL;
    node->IdleRequestPresent = 0;
    node->IdleState = 0;

    // Cleared after the extension and node are filled in, because other drivers can attach to the
    // device once this flag is gone.
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    pdo->Flags |= DO_POWER_PAGABLE;
    // Makes the PnP manager query the bus again, so a child created outside a relations query is
    // reported too. The repeated query finds Pdo set and creates nothing, so this does not loop.
    IoInvalidateDeviceRelations(x->PhysicalDeviceObject, BusRelations);
    return STATUS_SUCCESS;
}

NTSTATUS VexaCDCBUS_DeleteChildPdo(PDEVICE_OBJECT pdo)
{
    ChildPdoExtension* c = VexaCDCBUS_Child(pdo);
    // The bus is reached through ParentFdo, so an orphan is refused here; its own REMOVE deletes
    // it in childPnp.
    BusExtension* bus = c && c->ParentFdo ? VexaCDCBUS_Bus(c->ParentFdo) : NULL;
    if (!bus)
        return STATUS_INVALID_PARAMETER;
    if (c->Node)
        c->Node->Pdo = NULL;
    c->Node = NULL;
    c->Usb.DriverRecord = NULL;
    InterlockedDecrement(&bus->ChildPdoCount);
    InterlockedDecrement(&bus->ChildNotStartedCount);
    if (c->ParentTop)
        ObDereferenceObject(c->ParentTop);
    c->ParentTop = NULL;
    // The node link and the parent reference must be dropped before this call, because the
    // extension that holds them is freed with the device.
    IoDeleteDevice(pdo);
    return STATUS_SUCCESS;
}

VOID VexaCDCBUS_RemoveChildren(PDEVICE_OBJECT fdo)
{
    BusExtension* bus = VexaCDCBUS_Bus(fdo);
    if (!bus)
        return;
    if (InterlockedCompareExchange(&bus->DeviceExtension->SsFlags, 0, 0))
        VexaCDCBUS_CompleteChildIdleRequests(bus);
    forTopLevelNodes(bus->FunctionTree, [&](FunctionNode* n) {
        PDEVICE_OBJECT pdo = n->Pdo;
        if (!pdo)
            return TRUE;
        ChildPdoExtension* c = VexaCDCBUS_Child(pdo);
        if (c->Usb.PnpState == VEXA_CHILD_SURPRISE_REMOVED) {
            // The child outlives its parent until its own REMOVE.
            if (c->ParentTop)
                ObDereferenceObject(c->ParentTop);
            c->ParentTop = NULL;
            // From here on orphaned() is true for this child, so its handlers in this file fail
            // requests instead of sending them to a parent that is being deleted.
            c->ParentFdo = NULL;
            c->Node = NULL;
            c->Usb.DriverRecord = NULL;
            c->Orphan = 1;
            n->Pdo = NULL;
            InterlockedDecrement(&bus->ChildPdoCount);
            InterlockedDecrement(&bus->ChildNotStartedCount);
        } else {
            VexaCDCBUS_DeleteChildPdo(pdo);
        }
        return TRUE;
    });
}
