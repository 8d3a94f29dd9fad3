#pragma once
// The composite bus driver on the USB driver library: it becomes the function device of a
// composite phone, selects its configuration, splits the configuration into functions and
// exposes one child device per function, with the ids, instance ids and texts the class drivers
// are chosen by. Kernel-safe C++ like the library.
//
// Per FDO a BusExtension (the ClassExtension of its UsbDeviceExtension); per function a
// FunctionNode of the function tree built at the first start; per terminal-adapter interface
// (subclass 0x88) a TaGroup hung on the library's interface record; per child a PDO whose
// extension begins with the library's UsbDeviceExtension, so that the library's per-device
// dispatch and entry points route its requests to the bus driver's child handlers.
#include "usblib/ConfigurationTree.h"
#include "usblib/DeviceExtension.h"

struct FunctionNode;
struct InstanceGroupEntry;

// USBD statuses the child URB handlers report, which some kernel headers keep only for older
// system versions.
#ifndef USBD_STATUS_REQUEST_FAILED
#define USBD_STATUS_REQUEST_FAILED ((USBD_STATUS)0x80000500L)
#endif
#ifndef USBD_STATUS_NO_MEMORY
#define USBD_STATUS_NO_MEMORY ((USBD_STATUS)0x80000100L)
#endif

// Function-node kinds.
enum : ULONG {
    VEXA_BUS_NODE_PLAIN = 0,
    VEXA_BUS_NODE_CDC = 1,   // a communication interface (class 2)
    VEXA_BUS_NODE_AUDIO = 2, // an audio control interface (class 1, subclass 1)
};

// ParentState values (written only under selective suspend).
enum : ULONG {
    VEXA_BUS_PARENT_STARTED = 1,
    VEXA_BUS_PARENT_STOPPED = 3,
    VEXA_BUS_PARENT_QUERY_REMOVE = 4,
    VEXA_BUS_PARENT_SURPRISE_REMOVED = 5,
    VEXA_BUS_PARENT_TORN_DOWN = 6,
};

// Child PnP states.
enum : ULONG {
    VEXA_CHILD_NEW = 0,
    VEXA_CHILD_STARTED = 1,
    VEXA_CHILD_STOP_PENDING = 2,
    VEXA_CHILD_STOPPED = 3,
    VEXA_CHILD_REMOVE_PENDING = 4,
    VEXA_CHILD_SURPRISE_REMOVED = 5,
    VEXA_CHILD_DELETED = 6,
};

// A child's idle-notification state (FunctionNode::IdleState).
enum : ULONG {
    VEXA_IDLE_WAITING = 1,
    VEXA_IDLE_CALLBACK_CALLED = 2,
    VEXA_IDLE_CHILD_D3 = 3,
    VEXA_IDLE_NOT_SUSPENDED = 4,
    VEXA_IDLE_PARENT_FAILED = 5,
    VEXA_IDLE_DONE = 6,
};

// A link or mode value meaning "none".
#define VEXA_TA_NONE 256u
// The subclass of a terminal-adapter interface and its two list subtypes.
#define VEXA_TA_SUBCLASS 0x88
#define VEXA_TA_LIST_LINK0 0x11
#define VEXA_TA_LIST_LINK1 0x12

// The serial queue of child requests that reach the device one at a time. A waiting IRP keeps
// the queue in its first driver-context slot and the child's function node in its second.
struct ChildRequestQueue {
    PDEVICE_OBJECT Fdo;
    KSPIN_LOCK Lock;
    LIST_ENTRY Waiting;
    PIRP Current;
    volatile LONG CurrentRefs; // 1 while current, one more while a per-child cancel works on it
    volatile LONG InQueue;     // waiting or current
    UCHAR Busy;                // a start loop is running
    FunctionNode* CurrentOwner;
};

struct BusExtension {
    PDEVICE_OBJECT Fdo;
    UsbDeviceExtension* DeviceExtension;
    PWSTR InstanceId; // the composite device's own instance id
    FunctionNode* FunctionTree;
    ULONG TestMode;
    ULONG IdDescriptorHashPolicy;
    ULONG MultipleInstancePolicy;
    ULONG EnableChildPerTAMode;
    NTSTATUS TreeStatus;
    volatile LONG ChildPdoCount;
    volatile LONG ChildWaitWakeCount;
    volatile LONG ChildIdleCount;
    volatile LONG ChildNotSuspendedCount;
    volatile LONG ParentState;
    NTSTATUS ParentIdleStatus;
    volatile LONG IdleHoldOff;
    ChildRequestQueue RequestQueue;
    volatile LONG ChildStartedCount;
    volatile LONG ChildNotStartedCount;
    volatile LONG ChildIdleBlockCount;
    KEVENT NoChildStartedEvent;
    InstanceGroupEntry* InstanceEntry;
    BusExtension* GroupPrev;
    BusExtension* GroupNext;
    HANDLE NewValuesKey;
    HANDLE OriginalValuesKey;
};

// The link and mode arbitration record of one terminal-adapter interface.
struct TaGroup {
    KSPIN_LOCK Lock;
    FunctionNode* Owner;
    ULONG LinkState;
    InterfaceNode* Interface;
    UCHAR CurrentLink, CurrentMode; // 0xFF: none
    UCHAR DefaultLink, DefaultMode;
    UCHAR Count0x11, Count0x12;
    UCHAR Valid;
    UCHAR PerTaMode, PerTaModeAtBuild, PerTaModeOverride;
    UCHAR Changed;
    const UCHAR* List0x11; // the class-specific list descriptors, or none
    const UCHAR* List0x12;
};

struct FunctionNode {
    ULONG Kind;
    FunctionNode* Parent;
    FunctionNode* Children; // head of the ring of child nodes
    FunctionNode* SiblingNext;
    FunctionNode* SiblingPrev;
    FunctionNode* AllNext; // the ring of every node, headed by the root
    FunctionNode* AllPrev;
    UCHAR NoChild;
    UCHAR NoDisplayInUI;
    UCHAR Running;
    InterfaceNode* Interface;
    PDEVICE_OBJECT Pdo;
    UNICODE_STRING DeviceId;
    UNICODE_STRING HardwareIds;
    UNICODE_STRING CompatibleIds;
    PWSTR HardwareIdTemplate;
    PWSTR HardwareIdListTemplate;
    PWSTR CompatibleIdListTemplate;
    PUSB_CONFIGURATION_DESCRIPTOR SelectedConfiguration;
    UCHAR Class, SubClass, Protocol, StringIndex;
    PUSB_INTERFACE_ASSOCIATION_DESCRIPTOR Iad;
    // The child's idle-notification slot.
    PVOID IdleCallbackInfo;
    PIRP IdleIrp;
    UCHAR IdleRequestPresent;
    KSPIN_LOCK IdleLock;
    ULONG IdleState;
    // The child's wait-wake slot.
    PIRP WaitWakeIrp;
    UCHAR WaitWakeFlags[2];
    UCHAR MtpChild;
    ULONG Link, Mode;
    LONG Position0x11, Position0x12;
    UCHAR TaClaimed;
    UCHAR TaChild;
    UCHAR TaHead;
};

// The extension of a child PDO.
struct ChildPdoExtension {
    UsbDeviceExtension Usb; // DriverObject, DriverRecord, DeviceObject, PnpState, dispatch array
    PDEVICE_OBJECT ParentFdo;
    PDEVICE_OBJECT ParentTop; // referenced
    FunctionNode* Node;
    UCHAR Orphan;
    DEVICE_POWER_STATE DevicePowerState;
    DEVICE_POWER_STATE LastDeviceState; // the last device state set
};

// The driver-object extension that holds the instance groups ("CDCBUS-Instance-Tag").
struct InstanceGroups {
    InstanceGroupEntry* First; // a ring
    PDRIVER_OBJECT Driver;
    KMUTEX Mutex;
};

struct InstanceGroupEntry {
    InstanceGroupEntry* Next;
    InstanceGroupEntry* Prev;
    InstanceGroups* Groups;
    UNICODE_STRING Key; // the devices' driver key name
    BusExtension* First;
};

FORCEINLINE BusExtension* VexaCDCBUS_Bus(PDEVICE_OBJECT fdo)
{
    UsbDeviceExtension* x = VexaUSB_Extension(fdo);
    return x ? static_cast<BusExtension*>(x->ClassExtension) : NULL;
}

// ---- driver binding, FDO start and stop ----

const ClassDriverDescriptor* VexaCDCBUS_Descriptor();
NTSTATUS VexaCDCBUS_DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
NTSTATUS NTAPI VexaCDCBUS_AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
NTSTATUS VexaCDCBUS_DeviceInit(PDEVICE_OBJECT fdo);
VOID VexaCDCBUS_Teardown(PDEVICE_OBJECT fdo);
NTSTATUS VexaCDCBUS_StartDevice(PDEVICE_OBJECT fdo);
NTSTATUS VexaCDCBUS_StopDevice(PDEVICE_OBJECT fdo);
NTSTATUS VexaCDCBUS_QueryRemove(PDEVICE_OBJECT fdo);
VOID VexaCDCBUS_SurpriseRemoval(PDEVICE_OBJECT fdo);
VOID VexaCDCBUS_WakeHook(PDEVICE_OBJECT fdo, DEVICE_POWER_STATE state);
NTSTATUS VexaCDCBUS_ChooseConfiguration(UsbDeviceExtension* extension);
NTSTATUS VexaCDCBUS_SelectConfiguration(PDEVICE_OBJECT fdo);
NTSTATUS VexaCDCBUS_SendDeviceStartCommand(PDEVICE_OBJECT fdo, const UCHAR* blob, ULONG length);
InstanceGroups* VexaCDCBUS_FindDriverExtensionForInstances(BusExtension* bus);
NTSTATUS VexaCDCBUS_JoinInstanceGroup(BusExtension* bus);
VOID VexaCDCBUS_LeaveInstanceGroup(BusExtension* bus);
// True when the FDO is the only member of its instance group (or in none).
BOOLEAN VexaCDCBUS_AloneInGroup(BusExtension* bus);
NTSTATUS NTAPI VexaCDCBUS_FdoRejectRequest(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS NTAPI VexaCDCBUS_FdoDeviceControl(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS NTAPI VexaCDCBUS_FdoPassDown(PDEVICE_OBJECT fdo, PIRP irp);

// ---- function tree and child enumeration ----

FunctionNode* VexaCDCBUS_BuildFunctionTree(BusExtension* bus, ConfigurationNode* configuration,
                                           PNTSTATUS status);
VOID VexaCDCBUS_MoveUnder(FunctionNode* parent, FunctionNode* node);
VOID VexaCDCBUS_FreeFunctionTree(FunctionNode* root);
// The top-level node (a child of the root) of the interface number, or none.
FunctionNode* VexaCDCBUS_TopLevelNode(FunctionNode* root, ULONG interfaceNumber);
// The interface descriptor of the node's interface (its first alternate setting).
PUSB_INTERFACE_DESCRIPTOR VexaCDCBUS_NodeDescriptor(const FunctionNode* node);
NTSTATUS VexaCDCBUS_QueryBusRelations(UsbDeviceExtension* extension, PIRP irp, PIO_STACK_LOCATION stack,
                                      PUCHAR complete);
NTSTATUS VexaCDCBUS_CreateChildren(BusExtension* bus);
NTSTATUS VexaCDCBUS_CreateChildPdo(BusExtension* bus, FunctionNode* node);
NTSTATUS VexaCDCBUS_DeleteChildPdo(PDEVICE_OBJECT pdo);
VOID VexaCDCBUS_RemoveChildren(PDEVICE_OBJECT fdo);
// The node's own configuration descriptor ("VUgz"; the caller frees it).
PUSB_CONFIGURATION_DESCRIPTOR VexaCDCBUS_BuildChildConfiguration(PNTSTATUS status, const FunctionNode* node);
// The next descriptor of the type (-1: any) after `start` inside the configuration, whose length
// is above 2 and whose subtype byte matches, up to the next interface descriptor.
const UCHAR* VexaCDCBUS_FindClassDescriptor(PUSB_CONFIGURATION_DESCRIPTOR configuration, const void* start,
                                            LONG type, UCHAR subtype);
FORCEINLINE ChildPdoExtension* VexaCDCBUS_Child(PDEVICE_OBJECT pdo)
{
    return pdo ? static_cast<ChildPdoExtension*>(pdo->DeviceExtension) : NULL;
}

// ---- child ids, instance ids and texts ----

// The values of the template variables of one node, NUL-terminated wide text each; LINK and
// MODE only for a CDC node whose link and mode are both below 256.
struct IdVariables {
    WCHAR Vid[5], Pid[5], Rev[5], Os[3], Ifc[3], Class[3], SubClass[3], Prot[3], Link[3], Mode[3];
    BOOLEAN HasLinkAndMode;
};
NTSTATUS VexaCDCBUS_BuildIdVariables(const UsbDeviceExtension* x, const FunctionNode* node, IdVariables* v);
NTSTATUS VexaCDCBUS_ExpandIdTemplate(PUNICODE_STRING out, const IdVariables* variables, PCWSTR idTemplate);
NTSTATUS VexaCDCBUS_BuildChildIds(PDEVICE_OBJECT fdo, FunctionNode* node);
USHORT VexaCDCBUS_DescriptorHash(const UCHAR* bytes, ULONG length, USHORT start);
BOOLEAN VexaCDCBUS_UseDescriptorHash(ULONG policy, PCWSTR compositeInstanceId);
NTSTATUS VexaCDCBUS_QueryChildId(ChildPdoExtension* child, PIRP irp, BUS_QUERY_ID_TYPE type);
NTSTATUS VexaCDCBUS_QueryChildText(ChildPdoExtension* child, PIRP irp, DEVICE_TEXT_TYPE type, LCID locale);
PUSB_STRING_DESCRIPTOR VexaCDCBUS_GetStringDescriptor(PNTSTATUS status, PDEVICE_OBJECT fdo, UCHAR index,
                                                     USHORT language);
// The default templates (device id, hardware-id list, compatible-id list) of a plain node and of
// a terminal-adapter node.
extern const PCWSTR VexaCDCBUS_PlainTemplates[3];
extern const PCWSTR VexaCDCBUS_TaTemplates[3];

// ---- child request filtering and the serial child-request queue ----

NTSTATUS NTAPI VexaCDCBUS_ChildInternalIoctl(PDEVICE_OBJECT pdo, PIRP irp);
NTSTATUS NTAPI VexaCDCBUS_ChildDeviceControl(PDEVICE_OBJECT pdo, PIRP irp);
// The URB function table's flags: serialised on the child-request queue; sent below
// DISPATCH_LEVEL (from a worker when started at DISPATCH_LEVEL); never part of a chain; a transfer
// or control request.
enum : ULONG {
    VEXA_BUS_URB_SERIAL = 0x1,
    VEXA_BUS_URB_PASSIVE = 0x2,
    VEXA_BUS_URB_NO_CHAIN = 0x4,
    VEXA_BUS_URB_TRANSFER = 0x8,
};
// The URB function table's flags of a function (0 beyond the table).
ULONG VexaCDCBUS_UrbFlags(USHORT function);
VOID VexaCDCBUS_InitializeChildQueue(ChildRequestQueue* queue, PDEVICE_OBJECT fdo);
// Enters a child's request (its stack location already copied to the next one, the child's node
// in the second driver-context slot); every request of the queue goes to the parent FDO.
NTSTATUS VexaCDCBUS_QueueChildRequest(ChildRequestQueue* queue, PIRP irp);
// Ends the current request (STATUS_MORE_PROCESSING_REQUIRED: with its own status) and starts the
// next; STATUS_INVALID_PARAMETER when the IRP is not the current one.
NTSTATUS VexaCDCBUS_FinishChildRequest(ChildRequestQueue* queue, PIRP irp, NTSTATUS status);
// Cancels every queued request of the child whose node is the key.
VOID VexaCDCBUS_CancelChildRequests(ChildRequestQueue* queue, FunctionNode* key);
// A child's power requests: its own device state, and its wait-wake through the parent's.
NTSTATUS NTAPI VexaCDCBUS_ChildPower(PDEVICE_OBJECT pdo, PIRP irp);
// A child's idle notification: it waits in the child's node until the parent's idle request
// ends or the child's power state makes it end.
NTSTATUS VexaCDCBUS_ChildIdleNotification(ChildPdoExtension* child, PIRP irp, PUCHAR complete);
// Ends every child's waiting idle notification with the status its idle state gives.
VOID VexaCDCBUS_CompleteChildIdleRequests(BusExtension* bus);
// The parent's may-suspend test and idle-timer work in place of the library's.
VOID VexaCDCBUS_InstallSelectiveSuspend(UsbDeviceExtension* extension);

// ---- scenario overrides and system registry updates ----

NTSTATUS VexaCDCBUS_ReadScenarioDword(PDEVICE_OBJECT physicalDevice, ULONG keyType, PCWSTR path, PULONG value);
NTSTATUS VexaCDCBUS_ReadScenarioBinary(PDEVICE_OBJECT physicalDevice, ULONG keyType, PCWSTR path, PUCHAR buffer,
                                       PULONG length);
NTSTATUS VexaCDCBUS_ReadScenarioString(PDEVICE_OBJECT physicalDevice, ULONG keyType, PCWSTR path, PWSTR* value);
// The scenario number, 0 when absent; *present tells whether the value was there.
ULONG VexaCDCBUS_ScenarioNumber(PDEVICE_OBJECT physicalDevice, PBOOLEAN present);
NTSTATUS VexaCDCBUS_ApplyScenario(PDEVICE_OBJECT fdo, FunctionNode* first);
NTSTATUS VexaCDCBUS_ReadScenarioDescription(PDEVICE_OBJECT fdo, const FunctionNode* node, LCID locale, PWSTR* text);
NTSTATUS VexaCDCBUS_UpdateSystemValue(PDEVICE_OBJECT fdo, PCWSTR keyPath, PCWSTR valueName, ULONG type, ULONG value);
NTSTATUS VexaCDCBUS_OpenUpdateRecords(PDEVICE_OBJECT fdo);
VOID VexaCDCBUS_CloseUpdateRecords(BusExtension* bus);
NTSTATUS VexaCDCBUS_ReadSystemValue(PCWSTR keyPath, PCWSTR valueName, PULONG value);
NTSTATUS VexaCDCBUS_FixTcpWindowMinimum(PDEVICE_OBJECT fdo);
NTSTATUS VexaCDCBUS_FixMediaCenterCallerId(PDEVICE_OBJECT fdo);
NTSTATUS VexaCDCBUS_FixUserTelephonyNotifications(PDEVICE_OBJECT fdo);
// The system version index of the FDO's driver record (0 without one).
ULONG VexaCDCBUS_SystemVersion(const UsbDeviceExtension* x);
