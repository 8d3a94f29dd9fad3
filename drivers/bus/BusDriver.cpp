// The bus driver's descriptor and its FDO: device init, start, configuration choice with the
// scenario's start command, stop, removal, teardown, the instance groups and the FDO's own
// request handlers.
#include "bus/BusDriver.h"
#include "usblib/BuildVariant.h"

#include "VexaSupport.h"
#include "usblib/AddDevice.h"
#include "usblib/CallDriver.h"
#include "usblib/CountedString.h"
#include "usblib/DeviceDeletion.h"
#include "usblib/DriverEntry.h"
#include "usblib/DriverRecord.h"
#include "usblib/Format.h"
#include "usblib/Memory.h"
#include "usblib/PnpDispatch.h"
#include "usblib/Power.h"
#include "usblib/Registry.h"
#include "usblib/UsbRequests.h"

namespace {

// The driver-object extension's client id.
const char kInstanceTag[] = "CDCBUS-Instance-Tag";

const GUID kGuid0 = {0xAF7C1151, 0xC905, 0x4400, {0xA8, 0x94, 0xCF, 0x30, 0x06, 0xBA, 0xB6, 0xAD}};
const GUID kGuid1 = {0x876ACA18, 0x8578, 0x406F, {0xAB, 0x92, 0xE6, 0xA1, 0xFE, 0x64, 0x13, 0xA1}};
const GUID kGuid2 = {0xE9D478AF, 0x0681, 0x4C4B, {0xBA, 0x17, 0x1F, 0xF1, 0xF5, 0xA0, 0x24, 0x13}};
const GUID* const kGuids[] = {&kGuid0, &kGuid1, &kGuid2};
// The leading 3 is the entry count of kGuids; a GUID added to or taken from that array has to
// change it too, as nothing derives it.
const InterfaceGuidList kGuidList = {3, kGuids};
const InterfaceGuidBlock kGuidBlock = {VEXA_INTERFACE_GUIDS_BEGIN_TAG, &kGuidList, VEXA_INTERFACE_GUIDS_END_TAG};

// Both templates must stay arrays, not pointers: the descriptor stores their sizeof, which is the
// size in bytes with the closing zero included.
const WCHAR kLinkTemplate[] = HX_WTEXT("\\DosDevices\\sulvarbus#");
const WCHAR kNameTemplate[] = HX_WTEXT("\\Device\\sulvarbus#");

// These fill descriptor slots where the bus has no work of its own. Those with a status report
// success, except unsuccessful(), which goes into Hook1 of the interface operations.
VOID nothing() {}
NTSTATUS entryHook(PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; }
NTSTATUS recordCreated(DriverRecord*) { return STATUS_SUCCESS; }
VOID recordReleased(DriverRecord*) {}
NTSTATUS queryPower(PDEVICE_OBJECT, SYSTEM_POWER_STATE, DEVICE_POWER_STATE) { return STATUS_SUCCESS; }
VOID powerChanged(PDEVICE_OBJECT, DEVICE_POWER_STATE) {}
NTSTATUS acceptEveryInterface(UsbDeviceExtension*, const FunctionMatchEntry*, SettingNode*) { return STATUS_SUCCESS; }
NTSTATUS unsuccessful(PDEVICE_OBJECT) { return STATUS_UNSUCCESSFUL; }

// The interface record of the bus's interface operations.
struct BusInterfaceRecord {
    // attachInterface fills the device and the interface, and findPipes adds the setting and the
    // pipes later. Until then those members are zero from the zeroed allocation.
    GenericInterfaceRecord Generic; // device, interface record and the pipes found
    UCHAR InterfaceClass;
};

// Attach: the composite configuration with every interface (once), then the setting.
NTSTATUS attachInterface(PDEVICE_OBJECT device, SettingNode* setting, PVOID* context)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !setting || !context)
        return STATUS_INVALID_PARAMETER;
    InterfaceNode* node = setting->Interface;
    NTSTATUS status = STATUS_SUCCESS;
    // Without a configuration handle no configuration is selected yet, so the first interface to
    // attach selects it. Later ones find the handle and go straight to their alternate setting.
    if (!x->ConfigurationHandle)
        status = VexaUSB_SelectConfiguration(device, node->Configuration->Descriptor);
    if (NT_SUCCESS(status))
        status = VexaUSB_SelectAlternateSetting(device, setting->Descriptor->bInterfaceNumber,
                                                setting->Descriptor->bAlternateSetting);
    if (!NT_SUCCESS(status))
        return status;
    // The allocator writes the failure code into status, so the null check below can return it as
    // it stands. The record is made after both selections succeed, so their failure path has
    // nothing to free.
    auto* r = static_cast<BusInterfaceRecord*>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(BusInterfaceRecord), VEXA_USB_TAG_ZEROED));
    if (!r)
        return status;
    r->Generic.DeviceObject = device;
    r->Generic.Interface = node;
    r->InterfaceClass = setting->Descriptor->bInterfaceClass;
    *context = r;
    return STATUS_SUCCESS;
}

// After configuration: the first IN pipe (an interrupt IN pipe gives way to a later bulk IN
// pipe) and the first OUT pipe of the selected setting. An interface without them is no error:
// the bus itself moves no data.
NTSTATUS findPipes(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    auto* r = x ? static_cast<BusInterfaceRecord*>(x->InterfaceContext) : NULL;
    if (!r)
        return STATUS_INVALID_PARAMETER;
    InterfaceNode* node = r->Generic.Interface;
    // The setting selected at present is preferred. If none is recorded, the first in the
    // interface's list serves; with an empty list, setting stays NULL and the walk below is
    // skipped.
    SettingNode* setting = node ? node->CurrentSetting : NULL;
    if (!setting && node && !IsListEmpty(&node->Settings))
        setting = CONTAINING_RECORD(node->Settings.Flink, SettingNode, Links);
    PipeNode* in = NULL;
    PipeNode* out = NULL;
    for (PLIST_ENTRY e = setting ? setting->Pipes.Flink : NULL; e && e != &setting->Pipes && !(in && out); e = e->Flink) {
        PipeNode* pipe = CONTAINING_RECORD(e, PipeNode, Links);
        const UCHAR type = pipe->Endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK;
        if (USB_ENDPOINT_DIRECTION_IN(pipe->Endpoint->bEndpointAddress)) {
            // Example: interrupt IN 0x83, bulk IN 0x81, bulk OUT 0x02. The first becomes in, the
            // second replaces it because in is interrupt and the newcomer is bulk, the third
            // becomes out, and the walk ends with 0x81 and 0x02. A bulk IN pipe already held is
            // not replaced.
            if (!in || ((in->Endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_INTERRUPT &&
                        type == USB_ENDPOINT_TYPE_BULK))
                in = pipe;
        } else if (!out) {
            out = pipe;
        }
    }
    if (setting) {
        r->Generic.Descriptor = setting->Descriptor;
        r->Generic.Information = setting->SavedInformation;
    }
    // A direction without a pipe is stored as NULL and still counts as success, so whoever reads
    // the record must test both pointers before use.
    r->Generic.InPipe = in ? in->PipeInformation : NULL;
    r->Generic.OutPipe = out ? out->PipeInformation : NULL;
    return STATUS_SUCCESS;
}

// The layout pipeInformation writes through its untyped info pointer. The caller's buffer must
// have this shape and size, as no length is passed that could be checked.
struct BusPipes {
    ULONG InterfaceClass;
    PUSBD_INTERFACE_INFORMATION Information;
    PUSBD_PIPE_INFORMATION InPipe;
    PUSBD_PIPE_INFORMATION OutPipe;
};

NTSTATUS pipeInformation(PDEVICE_OBJECT device, PVOID info)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    auto* r = x ? static_cast<BusInterfaceRecord*>(x->InterfaceContext) : NULL;
    if (!r || !info)
        return STATUS_INVALID_PARAMETER;
    auto* out = static_cast<BusPipes*>(info);
    // The pointers are handed out as they are, without copying what they point to. The caller
    // borrows them and must not free them.
    out->InterfaceClass = r->InterfaceClass;
    out->Information = r->Generic.Information;
    out->InPipe = r->Generic.InPipe;
    out->OutPipe = r->Generic.OutPipe;
    return STATUS_SUCCESS;
}

// Filled at the driver entry: no global constructors run in a kernel image.
InterfaceClassOps busOps;
// The first entry is filled by VexaCDCBUS_Descriptor; the second stays zero from static storage.
FunctionMatchEntry busMatch[2];
ClassDriverDescriptor busDescriptor;

BOOLEAN ssActive(const UsbDeviceExtension* x)
{
    // Exchanging 0 for 0 leaves the value as it is and serves as an atomic read with a full
    // barrier. The cast drops const because the intrinsic wants a writable pointer. A single set
    // bit is enough to count as active.
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&x->SsFlags), 0, 0) != 0;
}

VOID markParent(BusExtension* bus, LONG state)
{
    // The state is recorded while a selective suspend flag is set; otherwise, or without a bus,
    // the call does nothing. This lets the stop and removal handlers call it without checks of
    // their own.
    if (bus && ssActive(bus->DeviceExtension))
        InterlockedExchange(&bus->ParentState, state);
}

NTSTATUS NTAPI completeQuery(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    // The context is the event on queryInstanceId's stack. Once it is set, the waiting function
    // may return, so the context must not be touched after this call.
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    (void)irp;
    // This stops the I/O manager's completion work, leaving the IRP with queryInstanceId, which
    // still has to read its result and free it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// IRP_MN_QUERY_ID (BusQueryInstanceID) to the physical device object, waited for.
NTSTATUS queryInstanceId(PDEVICE_OBJECT pdo, PWSTR* id)
{
    PIRP irp = IoAllocateIrp(pdo->StackSize, FALSE);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // A PnP IRP has to start out as not supported. A driver that doesn't handle the query leaves
    // this value, and it then comes back as the failure.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    irp->IoStatus.Information = 0;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_QUERY_ID;
    next->Parameters.QueryId.IdType = BusQueryInstanceID;
    // The three TRUE values call the routine on success, error and cancel alike. Were one left
    // out, that outcome would not set the event and a pending request would be waited for without
    // end.
    IoSetCompletionRoutine(irp, &completeQuery, &done, TRUE, TRUE, TRUE);
    // Without STATUS_PENDING the request has already completed, so the wait is skipped. When it is
    // pending, the function may not return early, because the event lives on this stack.
    if (IoCallDriver(pdo, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
    // Status and text are taken out before IoFreeIrp, after which the IRP's memory is gone.
    NTSTATUS status = irp->IoStatus.Status;
    PWSTR text = reinterpret_cast<PWSTR>(irp->IoStatus.Information);
    IoFreeIrp(irp);
    // Success without a text is turned into a failure, so a caller that sees success has a string.
    // It then owns that string and frees it with ExFreePool, as the teardown does for InstanceId.
    if (NT_SUCCESS(status) && !text)
        status = STATUS_UNSUCCESSFUL;
    if (!NT_SUCCESS(status)) {
        if (text)
            ExFreePool(text);
        return status;
    }
    *id = text;
    return STATUS_SUCCESS;
}

BOOLEAN sameKey(PCUNICODE_STRING a, PCUNICODE_STRING b)
{
    // The TRUE ignores case, as registry key names do.
    return RtlEqualUnicodeString(a, b, TRUE);
}

} // namespace

ULONG VexaCDCBUS_SystemVersion(const UsbDeviceExtension* x)
{
    // Without an extension or a driver record the index is 0, which matches none of the index
    // tests here: 1 makes the start fail, 4 and 5 permit the window-size override.
    return x && x->DriverRecord ? x->DriverRecord->SystemVersionIndex : 0;
}

const ClassDriverDescriptor* VexaCDCBUS_Descriptor()
{
    ClassDriverDescriptor& d = busDescriptor;
    // The tag doubles as the "already filled" mark. It is written last, after the other slots, so
    // a descriptor carrying it is complete, and later calls return the same object unchanged.
    if (d.Tag == VEXA_CLASS_DESCRIPTOR_TAG)
        return &d;
    busOps.Tag = VEXA_INTERFACE_OPS_TAG;
    busOps.InterfaceClass = 0;
    busOps.InterfaceSubClass = -1;
    busOps.InterfaceProtocol = -1;
    busOps.Hook1 = reinterpret_cast<PVOID>(&unsuccessful);
    busOps.CreateInterface = &attachInterface;
    busOps.InterfaceConfigured = &findPipes;
    busOps.DestroyInterface = &VexaUSB_GenericFree;
    busOps.GetInterfaceInfo = &pipeInformation;
    busMatch[0].Ops = &busOps;
    busMatch[0].Probe = &acceptEveryInterface;
    d.DriverEntryHook = &entryHook;
    d.AddDevice = &VexaCDCBUS_AddDevice;
    d.Reserved4 = &nothing; // reserved slots: not called
    d.Reserved5 = &nothing;
    d.DriverRecordCreated = &recordCreated;
    d.DriverRecordReleased = &recordReleased;
    d.DeviceInit = &VexaCDCBUS_DeviceInit;
    d.DeviceTeardown = &VexaCDCBUS_Teardown;
    d.StartDevice = &VexaCDCBUS_StartDevice;
    d.StopDevice = &VexaCDCBUS_StopDevice;
    d.QueryDeviceRelations = &VexaCDCBUS_QueryBusRelations;
    d.PreDelete = &VexaCDCBUS_RemoveChildren;
    d.QueryPower = &queryPower;
    d.DevicePowerStateChanged = &powerChanged;
    d.Wake = &VexaCDCBUS_WakeHook;
    d.QueryRemove = &VexaCDCBUS_QueryRemove;
    d.SurpriseRemoval = &VexaCDCBUS_SurpriseRemoval;
    d.ChooseConfiguration = &VexaCDCBUS_ChooseConfiguration;
    d.SymbolicLinkTemplate = kLinkTemplate;
    d.DeviceNameTemplate = kNameTemplate;
    d.SymbolicLinkTemplateSize = sizeof kLinkTemplate;
    d.DeviceNameTemplateSize = sizeof kNameTemplate;
    d.FunctionMatchList = busMatch;
    d.DeviceType = FILE_DEVICE_UNKNOWN;
    d.Create = &VexaCDCBUS_FdoRejectRequest;
    d.Close = &VexaCDCBUS_FdoRejectRequest;
    d.Cleanup = &VexaCDCBUS_FdoRejectRequest;
    d.Read = &VexaCDCBUS_FdoRejectRequest;
    d.Write = &VexaCDCBUS_FdoRejectRequest;
    d.DeviceControl = &VexaCDCBUS_FdoDeviceControl;
    d.InternalDeviceControl = &VexaCDCBUS_FdoPassDown;
    d.PnpLegacy = &VexaUSB_DispatchPnpLegacy;
    d.Pnp = &VexaUSB_DispatchPnp;
    d.PowerLegacy = &VexaUSB_DispatchPowerLegacy;
    d.Power = &VexaUSB_DispatchPower;
    d.SystemControl = &VexaUSB_DispatchSystemControl;
    d.InterfaceGuids = &kGuidBlock;
    d.Reserved51 = 1;
    d.Tag = VEXA_CLASS_DESCRIPTOR_TAG;
    return &d;
}

NTSTATUS VexaCDCBUS_DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    return VexaUSB_DriverEntry(VexaCDCBUS_Descriptor(), driver, registryPath);
}

NTSTATUS NTAPI VexaCDCBUS_AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice)
{
    return VexaUSB_AddDevice(VexaCDCBUS_Descriptor(), driver, physicalDevice);
}

NTSTATUS VexaCDCBUS_DeviceInit(PDEVICE_OBJECT fdo)
{
    UsbDeviceExtension* x = VexaUSB_Extension(fdo);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    // This asks the power manager to send power IRPs at PASSIVE_LEVEL, so the power path may touch
    // pageable code and data.
    fdo->Flags |= DO_POWER_PAGABLE;

    NTSTATUS status;
    auto* bus = static_cast<BusExtension*>(VexaUSB_AllocateZeroedPool(&status, sizeof(BusExtension), VEXA_USB_TAG_ZEROED));
    if (!bus)
        return status;
    // The id is fetched before the bus is attached to the device extension. A failure here can
    // therefore free the bus at once, with nothing else pointing to it.
    status = queryInstanceId(x->PhysicalDeviceObject, &bus->InstanceId);
    if (!NT_SUCCESS(status)) {
        ExFreePool(bus);
        return status;
    }
    // From here on the bus belongs to the device extension. The failures below return without
    // freeing it; VexaCDCBUS_Teardown is the function that releases it, along with the instance
    // id.
    x->ClassExtension = bus;
    bus->Fdo = fdo;
    bus->DeviceExtension = x;

    // A notification event stays set until it is reset, so it releases every waiter; it starts
    // unset.
    KeInitializeEvent(&bus->NoChildStartedEvent, NotificationEvent, FALSE);
    VexaCDCBUS_InitializeChildQueue(&bus->RequestQueue, fdo);

    status = VexaUSB_RegisterDeviceInterfaces(x);
    if (!NT_SUCCESS(status))
        return status;
    status = VexaCDCBUS_JoinInstanceGroup(bus);
    if (!NT_SUCCESS(status))
        return status;

    BOOLEAN present = FALSE;
    const ULONG scenario = VexaCDCBUS_ScenarioNumber(x->PhysicalDeviceObject, &present);
    if (present) {
        UNICODE_STRING path = {0, 0, NULL};
        // For scenario 2 the path is Scenarios\scenario_2\FakeMissingInterfaces, read below the
        // device's driver key. The formatted string is freed whether or not the read succeeds.
        status = VexaUSB_FormatString(&path, TRUE, HX_WTEXT("Scenarios\\scenario_%u\\FakeMissingInterfaces"), scenario);
        ULONG fake = 0;
        if (NT_SUCCESS(status))
            status = VexaCDCBUS_ReadScenarioDword(x->PhysicalDeviceObject, PLUGPLAY_REGKEY_DRIVER, path.Buffer, &fake);
        VexaUSB_FreeCountedString(&path);
        // An absent value is the normal case and leaves fake at 0. Other read errors, and a failed
        // format, end the device init.
        if (status == STATUS_OBJECT_NAME_NOT_FOUND)
            status = STATUS_SUCCESS;
        if (!NT_SUCCESS(status))
            return status;
        // The value can switch the flag on but not off: with 0 or no value, a flag set elsewhere
        // stays.
        if (fake && !x->FakeMissingInterfaces)
            x->FakeMissingInterfaces = TRUE;
    }

    // The system updates never stop device init; the i386 build makes none, and only the newest
    // one has the window-size override.
    if (VexaUSB_BuildHas(VEXA_V4_40)) {
        VexaCDCBUS_FixTcpWindowMinimum(fdo);
        ULONG override = 0;
        if (VexaUSB_BuildHas(VEXA_V4_44))
            VexaUSB_ReadRegistryDword(x->PhysicalDeviceObject, 0, HX_WTEXT("Vexa_TcpWindowSize_Override"), &override);
        const ULONG index = VexaCDCBUS_SystemVersion(x);
        // An absent or zero override changes nothing, since override starts at 0. A nonzero one is
        // written for system indexes 4 and 5.
        if (override && (index == 4 || index == 5))
            VexaCDCBUS_UpdateSystemValue(fdo, HX_WTEXT("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Tcpip\\Parameters"),
                                         HX_WTEXT("TcpWindowSize"), REG_DWORD, override);
        VexaCDCBUS_FixMediaCenterCallerId(fdo);
        VexaCDCBUS_CloseUpdateRecords(bus);
    }

    // Under selective suspend the bus decides on the parent's idle for its children.
    if (x->SsConfig) {
        // Setting this bit makes SsFlags nonzero, so from here on ssActive is true and markParent
        // records the parent's states. It is set before the selective suspend code is installed.
        InterlockedOr(&x->SsFlags, VEXA_SS_OPTION_8);
        VexaCDCBUS_InstallSelectiveSuspend(x);
    }
    return STATUS_SUCCESS;
}

NTSTATUS VexaCDCBUS_StartDevice(PDEVICE_OBJECT fdo)
{
    UsbDeviceExtension* x = VexaUSB_Extension(fdo);
    BusExtension* bus = VexaCDCBUS_Bus(fdo);
    if (!x || !bus)
        return STATUS_INVALID_PARAMETER;
    PDEVICE_OBJECT pdo = x->PhysicalDeviceObject;
    VexaUSB_ReadRegistryDword(pdo, 0, HX_WTEXT("TestMode"), &bus->TestMode); // an absent value keeps the last
    // The policies are zeroed before each read, so a value deleted between two starts falls back
    // to 0. TestMode has no such reset.
    bus->IdDescriptorHashPolicy = 0;
    VexaUSB_ReadRegistryDword(pdo, 0, HX_WTEXT("IdDescriptorHashPolicy"), &bus->IdDescriptorHashPolicy);
    bus->MultipleInstancePolicy = 0;
    VexaUSB_ReadRegistryDword(pdo, 0, HX_WTEXT("MultipleInstancePolicy"), &bus->MultipleInstancePolicy);
    bus->EnableChildPerTAMode = 0;
    VexaUSB_ReadRegistryDword(pdo, 0, HX_WTEXT("EnableChildPerTAMode"), &bus->EnableChildPerTAMode);

    // System index 1 is refused after the settings are read but before a function tree is built.
    if (VexaCDCBUS_SystemVersion(x) == 1)
        return STATUS_NOT_SUPPORTED;

    // The tree outlives a stop, since VexaCDCBUS_StopDevice doesn't free it. A restart reuses the
    // tree, its ids and the stored TreeStatus, while a start that got no tree at all builds again.
    if (!bus->FunctionTree) {
        bus->TreeStatus = STATUS_SUCCESS;
        ConfigurationNode* configuration = NULL;
        ConfigurationTree* tree = x->ConfigurationTree;
        for (PLIST_ENTRY e = tree ? tree->Configurations.Flink : NULL; e && e != &tree->Configurations; e = e->Flink) {
            ConfigurationNode* c = CONTAINING_RECORD(e, ConfigurationNode, Links);
            // The active configuration is found by the descriptor's address, not by its contents.
            // Without a match configuration stays NULL and is passed on like that.
            if (c->Descriptor == x->ConfigurationDescriptor)
                configuration = c;
        }
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        bus->FunctionTree = VexaCDCBUS_BuildFunctionTree(bus, configuration, &status);
        // The scenario comes before the ids, so they are expanded from the nodes as the scenario
        // leaves them.
        if (bus->FunctionTree && NT_SUCCESS(status))
            status = VexaCDCBUS_ApplyScenario(fdo, bus->FunctionTree->Children);
        FunctionNode* root = bus->FunctionTree;
        if (root && NT_SUCCESS(status) && root->Children) {
            FunctionNode* node = root->Children;
            // The siblings form a ring without a NULL end, so the loop stops on coming back to the
            // first child. A failure also stops it, leaving later nodes without ids.
            do {
                if (!node->NoChild)
                    status = VexaCDCBUS_BuildChildIds(fdo, node);
                node = node->SiblingNext;
            } while (NT_SUCCESS(status) && node != root->Children);
        }
        bus->TreeStatus = status;
    }

    // The library arms its own wait-wake only at exactly 1: the parent's wait-wake is armed for
    // the children instead.
    // (The start sequence runs in the PnP thread alone, which owns the flag here.)
    if (x->WaitWakeEnabled)
        ++x->WaitWakeEnabled;
    // The state is written directly, depending on SsConfig, while markParent goes by SsFlags.
    if (x->SsConfig)
        InterlockedExchange(&bus->ParentState, VEXA_BUS_PARENT_STARTED);
    // In test mode 1 the device starts even when the tree, the scenario or the ids failed.
    // Otherwise the stored result decides, on a restart too.
    return bus->TestMode == 1 ? STATUS_SUCCESS : bus->TreeStatus;
}

NTSTATUS VexaCDCBUS_StopDevice(PDEVICE_OBJECT fdo)
{
    // Only the state changes here. The function tree and the ids stay for the next start.
    markParent(VexaCDCBUS_Bus(fdo), VEXA_BUS_PARENT_STOPPED);
    return STATUS_SUCCESS;
}

NTSTATUS VexaCDCBUS_QueryRemove(PDEVICE_OBJECT fdo)
{
    // The removal is not refused here; the recorded state is the one effect.
    markParent(VexaCDCBUS_Bus(fdo), VEXA_BUS_PARENT_QUERY_REMOVE);
    return STATUS_SUCCESS;
}

VOID VexaCDCBUS_SurpriseRemoval(PDEVICE_OBJECT fdo)
{
    UsbDeviceExtension* x = VexaUSB_Extension(fdo);
    if (!x)
        return;
    markParent(VexaCDCBUS_Bus(fdo), VEXA_BUS_PARENT_SURPRISE_REMOVED);
    // The links go right at the surprise removal, without waiting for the teardown, so the
    // vanished device can no longer be opened by those names.
    VexaUSB_RemoveSymbolicLinks(x);
}

VOID VexaCDCBUS_Teardown(PDEVICE_OBJECT fdo)
{
    UsbDeviceExtension* x = VexaUSB_Extension(fdo);
    BusExtension* bus = VexaCDCBUS_Bus(fdo);
    if (!x || !bus)
        return;
    markParent(bus, VEXA_BUS_PARENT_TORN_DOWN);
    // The order counts: the children go while the bus and its function tree still exist, the group
    // is left while the bus's ring links are valid, and the bus itself is freed last.
    VexaCDCBUS_RemoveChildren(fdo);
    VexaCDCBUS_LeaveInstanceGroup(bus);
    if (bus->InstanceId)
        ExFreePool(bus->InstanceId);
    VexaCDCBUS_FreeFunctionTree(bus->FunctionTree);
    VexaUSB_DisableDeviceInterfaces(fdo);
    ExFreePool(bus);
    // Clearing the pointer keeps later code from reaching the freed bus through the device
    // extension.
    x->ClassExtension = NULL;
}

VOID VexaCDCBUS_WakeHook(PDEVICE_OBJECT fdo, DEVICE_POWER_STATE state)
{
    // Back in D0 the children's idle notifications end: the composite device is up again for
    // all of them. (The callers use no result.)
    UsbDeviceExtension* x = VexaUSB_Extension(fdo);
    BusExtension* bus = VexaCDCBUS_Bus(fdo);
    // There is nothing to end unless the new state is D0, a selective suspend flag is set and at
    // least one child is started.
    if (!bus || state != PowerDeviceD0 || !InterlockedCompareExchange(&x->SsFlags, 0, 0) ||
        InterlockedCompareExchange(&bus->ChildStartedCount, 0, 0) == 0)
        return;
    // The device counts as up when no wake is deferred and its recorded state is D0 as well.
    // Failing that, the D0-pending flag is enough to end the children's requests.
    const BOOLEAN up = !InterlockedCompareExchange(&x->DeferredWake, 0, 0) && VexaUSB_DevicePowerState(x) == PowerDeviceD0;
    if (up || (InterlockedCompareExchange(&x->SsFlags, 0, 0) & VEXA_SS_D0_PENDING))
        VexaCDCBUS_CompleteChildIdleRequests(bus);
}

NTSTATUS VexaCDCBUS_ChooseConfiguration(UsbDeviceExtension* x)
{
    if (!x)
        return STATUS_INVALID_PARAMETER;
    PDEVICE_OBJECT pdo = x->PhysicalDeviceObject;
    BOOLEAN present = FALSE;
    const ULONG scenario = VexaCDCBUS_ScenarioNumber(pdo, &present);
    if (present && VexaUSB_BuildHas(VEXA_V4_40)) { // the i386 build has no start command
        // Every failure of the start command is ignored.
        UNICODE_STRING path = {0, 0, NULL};
        if (NT_SUCCESS(VexaUSB_FormatString(&path, TRUE, HX_WTEXT("Scenarios\\Scenario_%u\\DeviceStartCommand"), scenario))) {
            ULONG length = 0;
            // The first read passes no buffer and fetches the length alone. An empty value means
            // there is no command to send.
            if (NT_SUCCESS(VexaCDCBUS_ReadScenarioBinary(pdo, PLUGPLAY_REGKEY_DRIVER, path.Buffer, NULL, &length)) && length) {
                NTSTATUS status;
                auto* blob = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, length, VEXA_USB_TAG_ZEROED));
                ULONG read = length;
                // The value could change between the two reads, so the command is sent only if the
                // second returns exactly the length that was allocated.
                if (blob && NT_SUCCESS(VexaCDCBUS_ReadScenarioBinary(pdo, PLUGPLAY_REGKEY_DRIVER, path.Buffer, blob, &read)) &&
                    read == length)
                    VexaCDCBUS_SendDeviceStartCommand(x->DeviceObject, blob, length);
                if (blob)
                    ExFreePool(blob);
            }
        }
        VexaUSB_FreeCountedString(&path);
    }
    // The configuration is selected after the start command, and this result alone decides the
    // outcome.
    return VexaCDCBUS_SelectConfiguration(x->DeviceObject);
}

NTSTATUS VexaCDCBUS_SendDeviceStartCommand(PDEVICE_OBJECT fdo, const UCHAR* blob, ULONG length)
{
    // The blob is an 8-byte USB setup packet followed by its data stage. Fewer than 8 bytes would
    // leave the length field at bytes 6 and 7 out of bounds.
    if (!blob || length <= 7)
        return STATUS_INVALID_PARAMETER;
    // The length is little-endian. Bytes 04 00 give 4, so the whole blob has to be 12 bytes; a
    // longer or shorter one is refused.
    const ULONG wLength = ULONG(blob[6]) | ULONG(blob[7]) << 8;
    // Bit 7 of the first byte marks a device-to-host transfer. Such a command is refused, since
    // the data stage here is only sent.
    if (length != 8 + wLength || (blob[0] & 0x80))
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status;
    const SIZE_T urbSize = sizeof(URB) > 152 ? sizeof(URB) : 152;
    auto* urb = static_cast<PURB>(VexaUSB_AllocateZeroedPool(&status, urbSize, VEXA_USB_TAG_ZEROED));
    if (!urb)
        return status;
    // The data stage is sent from a copy of its own: the URB may not point into the caller's blob.
    PUCHAR data = NULL;
    if (wLength) {
        data = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, wLength, VEXA_USB_TAG_ZEROED));
        if (!data) {
            ExFreePool(urb);
            return status;
        }
        RtlCopyMemory(data, blob + 8, wLength);
    }
    status = VexaUSB_SetupPacketToUrb(urb, blob, data, wLength, NULL);
    // Nothing is sent unless the conversion returns exactly STATUS_SUCCESS. Both buffers are freed
    // after the call, as the URB refers to data during it.
    if (status == STATUS_SUCCESS)
        status = VexaUSB_CallUSBD_UnStall(fdo, urb);
    if (data)
        ExFreePool(data);
    ExFreePool(urb);
    return status;
}

NTSTATUS VexaCDCBUS_SelectConfiguration(PDEVICE_OBJECT fdo)
{
    UsbDeviceExtension* x = VexaUSB_Extension(fdo);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    ULONG chosen = 0;
    NTSTATUS status = VexaUSB_ReadRegistryDword(x->PhysicalDeviceObject, 0, HX_WTEXT("Configuration"), &chosen);
    // The registry's choice comes first. If it is absent or fails, the loop tries 1 up to the
    // device's count and stops at the first success: with a registry value of 3 that fails and two
    // configurations, 1 and then 2 are tried.
    if (NT_SUCCESS(status))
        status = VexaUSB_SelectNthConfiguration(fdo, chosen);
    // Without a device descriptor the count is 0, the loop doesn't run and the status from the
    // registry attempt is returned.
    const ULONG count = x->DeviceDescriptor ? x->DeviceDescriptor->bNumConfigurations : 0;
    for (ULONG n = 1; !NT_SUCCESS(status) && n <= count; ++n)
        status = VexaUSB_SelectNthConfiguration(fdo, n);
    return status;
}

// ---- instance groups ----

InstanceGroups* VexaCDCBUS_FindDriverExtensionForInstances(BusExtension* bus)
{
    PDRIVER_OBJECT driver = bus->Fdo->DriverObject;
    PVOID id = const_cast<char*>(kInstanceTag);
    // The system identifies an extension by the address of the client id, not by its text, so
    // lookup and allocation must both use this one constant. The memory goes with the driver
    // object and is not freed here.
    auto* groups = static_cast<InstanceGroups*>(IoGetDriverObjectExtension(driver, id));
    if (!groups) {
        PVOID made = NULL;
        if (!NT_SUCCESS(IoAllocateDriverObjectExtension(driver, id, sizeof(InstanceGroups), &made)) || !made)
            return NULL;
        groups = static_cast<InstanceGroups*>(made);
        RtlZeroMemory(groups, sizeof *groups);
        KeInitializeMutex(&groups->Mutex, 0);
        groups->Driver = driver;
    }
    // The wait below may block, which is not allowed above this level. A NULL result means the
    // mutex is not held, so the caller must not release it.
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return NULL;
    if (!NT_SUCCESS(KeWaitForSingleObject(&groups->Mutex, Executive, KernelMode, FALSE, NULL)))
        return NULL;
    // The mutex is held on return. A caller that gets a pointer must release it on every path,
    // including its error paths.
    return groups;
}

NTSTATUS VexaCDCBUS_JoinInstanceGroup(BusExtension* bus)
{
    PDEVICE_OBJECT pdo = bus->DeviceExtension->PhysicalDeviceObject;
    ULONG size = 0;
    NTSTATUS status = IoGetDeviceProperty(pdo, DevicePropertyDriverKeyName, 0, NULL, &size);
    // The first call passes no buffer and normally fails with STATUS_BUFFER_TOO_SMALL while
    // setting the size. A size of 0 with that status or with success becomes STATUS_UNSUCCESSFUL,
    // as there is no name to group by.
    if (size == 0)
        return NT_SUCCESS(status) || status == STATUS_BUFFER_TOO_SMALL ? STATUS_UNSUCCESSFUL : status;
    // The two spare zero bytes guarantee a closing zero for RtlInitUnicodeString, which measures
    // the text.
    auto* name = static_cast<PWCHAR>(VexaUSB_AllocateZeroedPool(&status, size + 2, VEXA_USB_TAG_ZEROED));
    if (!name)
        return status;
    status = IoGetDeviceProperty(pdo, DevicePropertyDriverKeyName, size, name, &size);
    if (!NT_SUCCESS(status)) {
        ExFreePool(name);
        return status;
    }
    UNICODE_STRING key;
    RtlInitUnicodeString(&key, name);

    InstanceGroups* groups = VexaCDCBUS_FindDriverExtensionForInstances(bus);
    if (!groups) {
        ExFreePool(name);
        // Joining is optional: the device init goes on, InstanceEntry stays NULL, and
        // VexaCDCBUS_AloneInGroup then reports the bus as alone.
        return STATUS_SUCCESS;
    }
    InstanceGroupEntry* entry = groups->First;
    InstanceGroupEntry* found = NULL;
    if (entry) {
        do {
            if (sameKey(&entry->Key, &key))
                found = entry;
            entry = entry->Next;
        } while (!found && entry != groups->First);
    }
    // The bus is linked in right behind the group's first member. With A and B in the ring, C gets
    // A before it and B after it. B's back link must be set before A's forward link is
    // overwritten, since B is reached through A.
    if (found) {
        BusExtension* first = found->First;
        bus->InstanceEntry = found;
        bus->GroupPrev = first;
        bus->GroupNext = first->GroupNext;
        first->GroupNext->GroupPrev = bus;
        first->GroupNext = bus;
        ExFreePool(name);
    } else {
        auto* made = static_cast<InstanceGroupEntry*>(
            VexaUSB_AllocateZeroedPool(&status, sizeof(InstanceGroupEntry), VEXA_USB_TAG_ZEROED));
        if (!made) {
            KeReleaseMutex(&groups->Mutex, FALSE);
            ExFreePool(name);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        made->Groups = groups;
        // The entry takes over the name buffer with the key, so name is not freed on this path.
        // When a group already exists, its entry has a key of its own and the new name is freed.
        made->Key = key;
        made->First = bus;
        // A lone member points to itself in both directions. Leaving and the alone test rely on
        // this, so the links must not be NULL while the bus is in a group.
        bus->GroupPrev = bus->GroupNext = bus;
        bus->InstanceEntry = made;
        if (groups->First) {
            // The entries form a ring too. A new one goes between the last entry and First, which
            // puts it at the end.
            InstanceGroupEntry* last = groups->First->Prev;
            made->Next = groups->First;
            made->Prev = last;
            last->Next = made;
            groups->First->Prev = made;
        } else {
            made->Next = made->Prev = made;
            groups->First = made;
        }
    }
    KeReleaseMutex(&groups->Mutex, FALSE);
    return STATUS_SUCCESS;
}

VOID VexaCDCBUS_LeaveInstanceGroup(BusExtension* bus)
{
    InstanceGroupEntry* entry = bus->InstanceEntry;
    if (!entry)
        return;
    InstanceGroups* groups = VexaCDCBUS_FindDriverExtensionForInstances(bus);
    if (!groups)
        return;
    PDEVICE_OBJECT invalidate = NULL;
    // The last member takes the entry with it, including the key's buffer. If it was the only
    // entry, First becomes NULL, so the next join starts a new ring.
    if (bus->GroupNext == bus) {
        if (entry->Next == entry) {
            groups->First = NULL;
        } else {
            entry->Prev->Next = entry->Next;
            entry->Next->Prev = entry->Prev;
            if (groups->First == entry)
                groups->First = entry->Next;
        }
        ExFreePool(entry->Key.Buffer);
        ExFreePool(entry);
    } else {
        BusExtension* prev = bus->GroupPrev;
        prev->GroupNext = bus->GroupNext;
        bus->GroupNext->GroupPrev = prev;
        // The entry must not go on pointing to the bus that leaves, which the teardown frees soon
        // after.
        if (entry->First == bus)
            entry->First = prev;
        if (prev->GroupNext == prev) // one member left: it now reports the children
            invalidate = prev->DeviceExtension->PhysicalDeviceObject;
    }
    bus->InstanceEntry = NULL;
    bus->GroupPrev = bus->GroupNext = NULL;
    KeReleaseMutex(&groups->Mutex, FALSE);
    // This is called after the mutex is released, since the answer to a new relations query may
    // need the same mutex.
    if (invalidate)
        IoInvalidateDeviceRelations(invalidate, BusRelations);
}

BOOLEAN VexaCDCBUS_AloneInGroup(BusExtension* bus)
{
    if (!bus->InstanceEntry)
        return TRUE;
    InstanceGroups* groups = VexaCDCBUS_FindDriverExtensionForInstances(bus);
    // When the groups can't be locked the answer is no, unlike for a bus without a group.
    if (!groups)
        return FALSE;
    // The ring is read under the mutex, because a join or leave of another device changes this
    // bus's links. The answer may be outdated once the mutex is released.
    const BOOLEAN alone = bus->GroupNext == bus;
    KeReleaseMutex(&groups->Mutex, FALSE);
    return alone;
}

// ---- FDO request handlers ----

NTSTATUS NTAPI VexaCDCBUS_FdoRejectRequest(PDEVICE_OBJECT, PIRP irp)
{
    return VexaUSB_CompleteIrp(irp, STATUS_INVALID_PARAMETER);
}

NTSTATUS NTAPI VexaCDCBUS_FdoDeviceControl(PDEVICE_OBJECT fdo, PIRP irp)
{
    // The hub and host-controller codes and every other code take the same route: down.
    UsbDeviceExtension* x = VexaUSB_Extension(fdo);
    if (!x || !x->LowerDeviceObject) {
        // The IRP is marked pending before it is completed, as it may be gone afterwards.
        // STATUS_PENDING then has to be returned, and the real status reaches the caller through
        // the IRP.
        IoMarkIrpPending(irp);
        VexaUSB_CompleteIrp(irp, STATUS_INVALID_PARAMETER);
        return STATUS_PENDING;
    }
    // The lower driver gets this same stack location with its parameters unchanged. No completion
    // routine is set, so the IRP must not be touched after the call.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(x->LowerDeviceObject, irp);
}

NTSTATUS NTAPI VexaCDCBUS_FdoPassDown(PDEVICE_OBJECT fdo, PIRP irp)
{
    return VexaUSB_PassDown(fdo, irp);
}
