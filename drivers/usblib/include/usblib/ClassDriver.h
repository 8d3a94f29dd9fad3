#pragma once
// The constant tables a driver built on the library supplies: its one ClassDriverDescriptor, the
// function match list and interface operations it points to, and its device-interface GUIDs.
// The library owns the driver object once the driver entry has handed it the descriptor and
// calls the driver only through these hooks and handler slots; an empty optional hook selects
// the library's default.
#include "hkernel/KernelApi.h"

#define VEXA_CLASS_DESCRIPTOR_TAG 0x598464C1u
#define VEXA_INTERFACE_OPS_TAG 0x598464C0u
#define VEXA_INTERFACE_GUIDS_BEGIN_TAG 0xDEAFCAFEu
#define VEXA_INTERFACE_GUIDS_END_TAG 0xEFACFAEDull

// The major functions a driver object has (IRP_MJ_CREATE .. IRP_MJ_PNP).
#define VEXA_MAJOR_FUNCTION_COUNT (IRP_MJ_MAXIMUM_FUNCTION + 1)

struct DriverRecord;
struct UsbDeviceExtension;
struct SettingNode; // an alternate setting of the configuration tree
struct FunctionMatchEntry;

typedef NTSTATUS VEXA_DRIVER_ENTRY_HOOK(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
typedef NTSTATUS VEXA_RECORD_HOOK(DriverRecord* record);
typedef VOID VEXA_RECORD_RELEASED_HOOK(DriverRecord* record);
typedef NTSTATUS VEXA_DEVICE_HOOK(PDEVICE_OBJECT device);
typedef VOID VEXA_DEVICE_NOTICE_HOOK(PDEVICE_OBJECT device);
typedef NTSTATUS VEXA_QUERY_RELATIONS_HOOK(UsbDeviceExtension* extension, PIRP irp,
                                           PIO_STACK_LOCATION stack, PUCHAR complete);
typedef NTSTATUS VEXA_QUERY_POWER_HOOK(PDEVICE_OBJECT device, SYSTEM_POWER_STATE systemState,
                                       DEVICE_POWER_STATE deviceState);
typedef VOID VEXA_DEVICE_POWER_HOOK(PDEVICE_OBJECT device, DEVICE_POWER_STATE deviceState);
typedef VOID VEXA_PENDING_HOOK(PDEVICE_OBJECT device, BOOLEAN pending);
typedef NTSTATUS VEXA_QUERY_INTERFACE_HOOK(UsbDeviceExtension* extension, PIRP irp,
                                           PIO_STACK_LOCATION stack);
typedef NTSTATUS VEXA_EXTENSION_HOOK(UsbDeviceExtension* extension);
typedef NTSTATUS VEXA_QUERY_ID_HOOK(PDEVICE_OBJECT device, PIRP irp, PIO_STACK_LOCATION stack);
typedef VOID VEXA_POWER_NOTICE_HOOK(PDEVICE_OBJECT device, PIRP irp);
typedef VOID VEXA_RESERVED_HOOK(VOID);

// Match-list hooks.
typedef NTSTATUS VEXA_MATCH_HOOK(UsbDeviceExtension* extension, const FunctionMatchEntry* entry,
                                 SettingNode* setting);
typedef VOID VEXA_DETACH_HOOK(UsbDeviceExtension* extension);

// Interface-level hooks the library calls.
typedef NTSTATUS VEXA_CREATE_INTERFACE_HOOK(PDEVICE_OBJECT device, SettingNode* setting,
                                            PVOID* interfaceContext);
typedef NTSTATUS VEXA_INTERFACE_HOOK(PDEVICE_OBJECT device);
typedef NTSTATUS VEXA_INTERFACE_INFO_HOOK(PDEVICE_OBJECT device, PVOID info);

// One per driver; pointer-sized slots in this order.
struct ClassDriverDescriptor {
    ULONG_PTR Tag; // VEXA_CLASS_DESCRIPTOR_TAG
    VEXA_DRIVER_ENTRY_HOOK* DriverEntryHook;
    PDRIVER_ADD_DEVICE AddDevice; // the driver's own; it calls VexaUSB_AddDevice
    VEXA_RESERVED_HOOK* Reserved4;
    VEXA_RESERVED_HOOK* Reserved5;
    VEXA_RECORD_HOOK* DriverRecordCreated;
    VEXA_RECORD_RELEASED_HOOK* DriverRecordReleased;
    VEXA_DEVICE_HOOK* DeviceInit;
    VEXA_DEVICE_NOTICE_HOOK* DeviceTeardown;
    VEXA_DEVICE_HOOK* StartDevice;
    VEXA_DEVICE_HOOK* StopDevice;
    VEXA_QUERY_RELATIONS_HOOK* QueryDeviceRelations;
    VEXA_DEVICE_NOTICE_HOOK* PreDelete;
    VEXA_DEVICE_HOOK* CreateSymbolicLink;
    VEXA_DEVICE_HOOK* RemoveSymbolicLinks;
    VEXA_QUERY_POWER_HOOK* QueryPower;
    VEXA_DEVICE_POWER_HOOK* DevicePowerStateChanged;
    VEXA_DEVICE_POWER_HOOK* Wake;
    VEXA_DEVICE_HOOK* QueryRemove;
    VEXA_PENDING_HOOK* RemovePending;
    VEXA_DEVICE_HOOK* QueryStop;
    VEXA_PENDING_HOOK* StopPending;
    VEXA_QUERY_INTERFACE_HOOK* QueryInterface;
    VEXA_DEVICE_NOTICE_HOOK* SurpriseRemoval;
    VEXA_EXTENSION_HOOK* ChooseConfiguration;
    VEXA_DEVICE_HOOK* Configure;
    VEXA_QUERY_ID_HOOK* QueryId;
    VEXA_POWER_NOTICE_HOOK* SetPowerNotice;
    PCWSTR SymbolicLinkTemplate;
    PCWSTR DeviceNameTemplate;
    ULONG_PTR SymbolicLinkTemplateSize; // not read
    ULONG_PTR DeviceNameTemplateSize;   // not read
    const FunctionMatchEntry* FunctionMatchList;
    ULONG_PTR DeviceType;
    // IRP handler slots, (device, IRP) -> NTSTATUS each.
    PDRIVER_DISPATCH Create;
    PDRIVER_DISPATCH Close;
    PDRIVER_DISPATCH Cleanup;
    PDRIVER_DISPATCH DeviceControl;
    PDRIVER_DISPATCH InternalDeviceControl;
    PDRIVER_DISPATCH PnpLegacy; // IRP_MJ_PNP on system version index 1
    PDRIVER_DISPATCH Read;
    PDRIVER_DISPATCH Write;
    PDRIVER_DISPATCH QueryInformation;
    PDRIVER_DISPATCH SetInformation;
    PDRIVER_DISPATCH PowerLegacy; // IRP_MJ_POWER on system version index 1
    PDRIVER_DISPATCH Power;
    PDRIVER_DISPATCH Pnp;
    PDRIVER_DISPATCH SystemControl;
    PDRIVER_DISPATCH FlushBuffers;
    const struct InterfaceGuidBlock* InterfaceGuids;
    ULONG_PTR Reserved51; // 1 in every shipped descriptor, not read
};
static_assert(sizeof(ClassDriverDescriptor) == 51 * sizeof(void*), "51 pointer-sized slots");

// Interface class (exact), subclass and protocol (negative: any) with ten hooks; the library
// calls CreateInterface, InterfaceConfigured and DestroyInterface, the class layer the others.
struct InterfaceClassOps {
    ULONG Tag; // VEXA_INTERFACE_OPS_TAG
    ULONG InterfaceClass;
    SHORT InterfaceSubClass;
    SHORT InterfaceProtocol;
    PVOID Hook1;
    VEXA_CREATE_INTERFACE_HOOK* CreateInterface;
    VEXA_INTERFACE_HOOK* InterfaceConfigured;
    VEXA_INTERFACE_HOOK* DestroyInterface;
    VEXA_INTERFACE_INFO_HOOK* GetInterfaceInfo;
    PVOID Hooks6To10[5];
};

// An array ended by an entry whose Ops is none. An entry with a probe is matched by it alone.
struct FunctionMatchEntry {
    const InterfaceClassOps* Ops;
    const void* Protocol; // the function's protocol descriptor; none for the bus driver
    VEXA_MATCH_HOOK* Probe;
    VEXA_MATCH_HOOK* Attach;
    VEXA_DETACH_HOOK* Detach;
    PVOID Reserved[7];
};

struct InterfaceGuidList {
    ULONG Count;
    const GUID* const* Guids;
};

struct InterfaceGuidBlock {
    ULONG BeginTag; // VEXA_INTERFACE_GUIDS_BEGIN_TAG
    const InterfaceGuidList* Interfaces;
    ULONGLONG EndTag; // VEXA_INTERFACE_GUIDS_END_TAG
};
