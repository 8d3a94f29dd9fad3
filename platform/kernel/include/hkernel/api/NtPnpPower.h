/*
 * Gives a driver the vocabulary it shares with the power and Plug and Play managers: the codes
 * carried in IRPs, the structures that answers are written into, and the routines that start,
 * forward or announce such requests. A driver-made power request pairs a minor code with a
 * POWER_STATE, leaves through PoRequestPowerIrp and ends in a REQUEST_POWER_COMPLETE callback.
 * Several calls are linked by what an earlier one hands back, such as an idle counter, a notify
 * handle or a symbolic link name. Basic types such as NTSTATUS, GUID and UNICODE_STRING are not
 * defined here, so they must be declared before this header is included.
 */
#pragma once
// Plug and Play and power management: states, capabilities, minor functions and the routines of
// the PnP and power managers.

struct _DEVICE_OBJECT;
// Only pointers to these structures appear below, so forward declarations are enough and this
// header needs none of their definitions.
struct _IRP;
struct _IO_STATUS_BLOCK;
struct _DRIVER_OBJECT;

// ---- Power states ----

typedef enum _SYSTEM_POWER_STATE {
    PowerSystemUnspecified = 0,
    PowerSystemWorking = 1,
    PowerSystemSleeping1 = 2,
    PowerSystemSleeping2 = 3,
    PowerSystemSleeping3 = 4,
    PowerSystemHibernate = 5,
    PowerSystemShutdown = 6,
    // A bound, not a state: the real values run from 0 to 6.
    PowerSystemMaximum = 7,
} SYSTEM_POWER_STATE, *PSYSTEM_POWER_STATE;
// Repeats PowerSystemMaximum as a macro. It sizes DEVICE_CAPABILITIES::DeviceState, so a change
// here changes that structure's layout.
#define POWER_SYSTEM_MAXIMUM 7

// The values sit one above the D number: D0 is 1 and D3 is 4. Zero therefore stays free for
// "unspecified", which is what a zeroed structure reads as. A larger value means a deeper
// low-power state, so states can be compared by order.
typedef enum _DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0 = 1,
    PowerDeviceD1 = 2,
    PowerDeviceD2 = 3,
    PowerDeviceD3 = 4,
    PowerDeviceMaximum = 5,
} DEVICE_POWER_STATE, *PDEVICE_POWER_STATE;

// Both members share the same four bytes and nothing inside tells which one is valid. The value 4
// reads as PowerSystemSleeping3 through one member and as PowerDeviceD3 through the other, so a
// POWER_STATE has to travel with a POWER_STATE_TYPE or be understood from context.
typedef union _POWER_STATE {
    SYSTEM_POWER_STATE SystemState;
    DEVICE_POWER_STATE DeviceState;
} POWER_STATE, *PPOWER_STATE;

typedef enum _POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 } POWER_STATE_TYPE;

typedef enum _POWER_ACTION {
    PowerActionNone = 0,
    PowerActionReserved,
    PowerActionSleep,
    PowerActionHibernate,
    PowerActionShutdown,
    PowerActionShutdownReset,
    PowerActionShutdownOff,
    PowerActionWarmEject,
} POWER_ACTION;

typedef struct _POWER_SEQUENCE {
    ULONG SequenceD1;
    ULONG SequenceD2;
    ULONG SequenceD3;
} POWER_SEQUENCE, *PPOWER_SEQUENCE;

// A bit mask, so requirements can be combined: system and display required together are
// 0x00000003.
typedef ULONG EXECUTION_STATE;
#define ES_SYSTEM_REQUIRED ((ULONG)0x00000001)
#define ES_DISPLAY_REQUIRED ((ULONG)0x00000002)
#define ES_USER_PRESENT ((ULONG)0x00000004)
#define ES_CONTINUOUS ((ULONG)0x80000000)

// ---- Minor functions ----

#define IRP_MN_WAIT_WAKE 0x00
#define IRP_MN_POWER_SEQUENCE 0x01
#define IRP_MN_SET_POWER 0x02
#define IRP_MN_QUERY_POWER 0x03

// These codes belong to IRP_MJ_PNP and reuse the numbers of the power codes above, which belong to
// IRP_MJ_POWER. For example, 0x02 is IRP_MN_SET_POWER in one and IRP_MN_REMOVE_DEVICE in the
// other, so a dispatcher must settle the major function before it looks at the minor one.
#define IRP_MN_START_DEVICE 0x00
#define IRP_MN_QUERY_REMOVE_DEVICE 0x01
#define IRP_MN_REMOVE_DEVICE 0x02
#define IRP_MN_CANCEL_REMOVE_DEVICE 0x03
#define IRP_MN_STOP_DEVICE 0x04
#define IRP_MN_QUERY_STOP_DEVICE 0x05
#define IRP_MN_CANCEL_STOP_DEVICE 0x06
#define IRP_MN_QUERY_DEVICE_RELATIONS 0x07
#define IRP_MN_QUERY_INTERFACE 0x08
#define IRP_MN_QUERY_CAPABILITIES 0x09
#define IRP_MN_QUERY_RESOURCES 0x0A
#define IRP_MN_QUERY_RESOURCE_REQUIREMENTS 0x0B
#define IRP_MN_QUERY_DEVICE_TEXT 0x0C
#define IRP_MN_FILTER_RESOURCE_REQUIREMENTS 0x0D
// The numbering skips 0x0E, so a table indexed by minor code needs a slot for the gap.
#define IRP_MN_READ_CONFIG 0x0F
#define IRP_MN_WRITE_CONFIG 0x10
#define IRP_MN_EJECT 0x11
#define IRP_MN_SET_LOCK 0x12
#define IRP_MN_QUERY_ID 0x13
#define IRP_MN_QUERY_PNP_DEVICE_STATE 0x14
#define IRP_MN_QUERY_BUS_INFORMATION 0x15
#define IRP_MN_DEVICE_USAGE_NOTIFICATION 0x16
#define IRP_MN_SURPRISE_REMOVAL 0x17
#define IRP_MN_QUERY_LEGACY_BUS_INFORMATION 0x18

// ---- PnP query types ----

typedef enum _DEVICE_RELATION_TYPE {
    // Numbering is implicit from 0, so inserting or reordering entries would change the values
    // that drivers and the PnP manager exchange.
    BusRelations,
    EjectionRelations,
    PowerRelations,
    RemovalRelations,
    TargetDeviceRelation,
    SingleBusRelations,
    TransportRelations,
} DEVICE_RELATION_TYPE, *PDEVICE_RELATION_TYPE;

// Variable-length: Objects is declared with one element but holds Count pointers. On x64 the array
// starts at offset 8, after four bytes of padding, so three objects need 8 + 3 * 8 = 32 bytes,
// while sizeof gives 16. The driver that reports an object takes a reference on it, and the
// receiver of the list drops that reference.
typedef struct _DEVICE_RELATIONS {
    ULONG Count;
    struct _DEVICE_OBJECT* Objects[1];
} DEVICE_RELATIONS, *PDEVICE_RELATIONS;

typedef enum {
    BusQueryDeviceID = 0,
    // Hardware and compatible IDs are lists: each string ends with a null and one more null ends
    // the list. The device and instance IDs are single strings.
    BusQueryHardwareIDs = 1,
    BusQueryCompatibleIDs = 2,
    BusQueryInstanceID = 3,
    BusQueryDeviceSerialNumber = 4,
    BusQueryContainerID = 5,
} BUS_QUERY_ID_TYPE, *PBUS_QUERY_ID_TYPE;

typedef enum { DeviceTextDescription = 0, DeviceTextLocationInformation = 1 } DEVICE_TEXT_TYPE;

typedef enum _DEVICE_USAGE_NOTIFICATION_TYPE {
    DeviceUsageTypeUndefined,
    DeviceUsageTypePaging,
    DeviceUsageTypeHibernation,
    DeviceUsageTypeDumpFile,
} DEVICE_USAGE_NOTIFICATION_TYPE;

// A mask of the PNP_DEVICE_ bits below. Several can hold at once: failed and not disableable give
// 0x00000024.
typedef ULONG PNP_DEVICE_STATE, *PPNP_DEVICE_STATE;
#define PNP_DEVICE_DISABLED 0x00000001
#define PNP_DEVICE_DONT_DISPLAY_IN_UI 0x00000002
#define PNP_DEVICE_FAILED 0x00000004
#define PNP_DEVICE_REMOVED 0x00000008
#define PNP_DEVICE_RESOURCE_REQUIREMENTS_CHANGED 0x00000010
#define PNP_DEVICE_NOT_DISABLEABLE 0x00000020

typedef void INTERFACE_REFERENCE(PVOID context);
typedef INTERFACE_REFERENCE* PINTERFACE_REFERENCE;
typedef void INTERFACE_DEREFERENCE(PVOID context);
typedef INTERFACE_DEREFERENCE* PINTERFACE_DEREFERENCE;

// Common header of interfaces that drivers hand to each other. A specific interface starts with
// these same fields and appends its own function pointers, so Size must cover the whole extended
// structure, not just this header. Context is opaque to the client, which passes it back to the
// two reference routines. The provider takes a reference before returning the interface and the
// client drops it when finished.
typedef struct _INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
} INTERFACE, *PINTERFACE;

typedef struct _DEVICE_CAPABILITIES {
    USHORT Size;
    USHORT Version;
    // The bit fields from here to Reserved add up to exactly 32 bits (23 single bits plus 9),
    // which keeps Address at offset 8. A new flag must take its bit from Reserved, or the fields
    // spill into a second ULONG and the size assertion at the end fails.
    ULONG DeviceD1 : 1;
    ULONG DeviceD2 : 1;
    ULONG LockSupported : 1;
    ULONG EjectSupported : 1;
    ULONG Removable : 1;
    ULONG DockDevice : 1;
    ULONG UniqueID : 1;
    ULONG SilentInstall : 1;
    ULONG RawDeviceOK : 1;
    ULONG SurpriseRemovalOK : 1;
    ULONG WakeFromD0 : 1;
    ULONG WakeFromD1 : 1;
    ULONG WakeFromD2 : 1;
    ULONG WakeFromD3 : 1;
    ULONG HardwareDisabled : 1;
    ULONG NonDynamic : 1;
    ULONG WarmEjectSupported : 1;
    ULONG NoDisplayInUI : 1;
    ULONG Reserved1 : 1;
    ULONG WakeFromInterrupt : 1;
    ULONG SecureDevice : 1;
    ULONG ChildOfVgaEnabledBridge : 1;
    ULONG DecodeIoOnBoot : 1;
    ULONG Reserved : 9;
    ULONG Address;
    ULONG UINumber;
    // Indexed by SYSTEM_POWER_STATE, giving the device state that goes with each system state.
    // DeviceState[PowerSystemSleeping3] is element 4. The seven elements cover 0 to 6, so
    // PowerSystemMaximum is not a valid index.
    DEVICE_POWER_STATE DeviceState[POWER_SYSTEM_MAXIMUM];
    SYSTEM_POWER_STATE SystemWake;
    DEVICE_POWER_STATE DeviceWake;
    ULONG D1Latency;
    ULONG D2Latency;
    ULONG D3Latency;
} DEVICE_CAPABILITIES, *PDEVICE_CAPABILITIES;

typedef enum _DEVICE_REGISTRY_PROPERTY {
    DevicePropertyDeviceDescription = 0,
    DevicePropertyHardwareID = 1,
    DevicePropertyCompatibleIDs = 2,
    DevicePropertyBootConfiguration = 3,
    DevicePropertyBootConfigurationTranslated = 4,
    DevicePropertyClassName = 5,
    DevicePropertyClassGuid = 6,
    DevicePropertyDriverKeyName = 7,
    DevicePropertyManufacturer = 8,
    DevicePropertyFriendlyName = 9,
    DevicePropertyLocationInformation = 10,
    DevicePropertyPhysicalDeviceObjectName = 11,
    DevicePropertyBusTypeGuid = 12,
    DevicePropertyLegacyBusType = 13,
    DevicePropertyBusNumber = 14,
    DevicePropertyEnumeratorName = 15,
    DevicePropertyAddress = 16,
    DevicePropertyUINumber = 17,
    DevicePropertyInstallState = 18,
    DevicePropertyRemovalPolicy = 19,
} DEVICE_REGISTRY_PROPERTY;

// The key types are bits: device or driver selects the key, and the hardware profile bit is added
// to either, as in 1 | 4 = 5.
#define PLUGPLAY_REGKEY_DEVICE 1
#define PLUGPLAY_REGKEY_DRIVER 2
#define PLUGPLAY_REGKEY_CURRENT_HWPROFILE 4

typedef enum _IO_NOTIFICATION_EVENT_CATEGORY {
    EventCategoryReserved,
    EventCategoryHardwareProfileChange,
    EventCategoryDeviceInterfaceChange,
    EventCategoryTargetDeviceChange,
} IO_NOTIFICATION_EVENT_CATEGORY;

// One signature serves all event categories, so the callback has to read the notification
// structure according to the category it was registered for.
typedef NTSTATUS DRIVER_NOTIFICATION_CALLBACK_ROUTINE(PVOID notificationStructure, PVOID context);
typedef DRIVER_NOTIFICATION_CALLBACK_ROUTINE* PDRIVER_NOTIFICATION_CALLBACK_ROUTINE;

// Gets the requester's own context together with the minor code and state of the request, so one
// function can serve several requests. The outcome of the power IRP is in ioStatus, not in a
// return value.
typedef void REQUEST_POWER_COMPLETE(struct _DEVICE_OBJECT* deviceObject, UCHAR minorFunction,
                                    POWER_STATE powerState, PVOID context,
                                    struct _IO_STATUS_BLOCK* ioStatus);
typedef REQUEST_POWER_COMPLETE* PREQUEST_POWER_COMPLETE;

// ---- Power manager ----

NTKERNELAPI NTSTATUS NTAPI PoCallDriver(struct _DEVICE_OBJECT* deviceObject, struct _IRP* irp);
NTKERNELAPI void NTAPI PoStartNextPowerIrp(struct _IRP* irp);
// Returns the previous state of that type.
NTKERNELAPI POWER_STATE NTAPI PoSetPowerState(struct _DEVICE_OBJECT* deviceObject,
                                              POWER_STATE_TYPE type, POWER_STATE state);
// Builds a power IRP, sends it to the top of the physical device object's stack and calls the
// completion function when it has completed.
NTKERNELAPI NTSTATUS NTAPI PoRequestPowerIrp(struct _DEVICE_OBJECT* deviceObject,
                                             UCHAR minorFunction, POWER_STATE powerState,
                                             PREQUEST_POWER_COMPLETE completionFunction,
                                             PVOID context, struct _IRP** irp);
// Resets the idle counter whose address PoRegisterDeviceForIdleDetection returned. The pointer is
// dereferenced without a check, so a caller must not use the macro after a registration that
// returned null.
#define PoSetDeviceBusy(idlePointer) ((void)(*(idlePointer) = 0))
NTKERNELAPI PULONG NTAPI PoRegisterDeviceForIdleDetection(struct _DEVICE_OBJECT* deviceObject,
                                                          ULONG conservationIdleTime,
                                                          ULONG performanceIdleTime,
                                                          DEVICE_POWER_STATE state);
// A null handle creates a registration and returns its handle; passing that handle again changes
// its flags. The handle finally goes to PoUnregisterSystemState.
NTKERNELAPI PVOID NTAPI PoRegisterSystemState(PVOID stateHandle, EXECUTION_STATE flags);
NTKERNELAPI void NTAPI PoSetSystemState(EXECUTION_STATE flags);
NTKERNELAPI void NTAPI PoUnregisterSystemState(PVOID stateHandle);
// The value stored through notifyHandle is what PoCancelDeviceNotify takes, so it must be kept for
// as long as the registration lives.
NTKERNELAPI NTSTATUS NTAPI PoRegisterDeviceNotify(struct _DEVICE_OBJECT* deviceObject,
                                                  ULONG notificationType, ULONG flags,
                                                  PVOID callback, PVOID context,
                                                  PVOID* notifyHandle);
NTKERNELAPI NTSTATUS NTAPI PoCancelDeviceNotify(PVOID notifyHandle);

// ---- Plug and Play manager ----

NTKERNELAPI BOOLEAN NTAPI IoIsWdmVersionAvailable(UCHAR majorVersion, UCHAR minorVersion);
// devInstKeyType is built from the PLUGPLAY_REGKEY_ bits. The caller owns the returned handle and
// closes it with ZwClose.
NTKERNELAPI NTSTATUS NTAPI IoOpenDeviceRegistryKey(struct _DEVICE_OBJECT* deviceObject,
                                                   ULONG devInstKeyType, ACCESS_MASK desiredAccess,
                                                   PHANDLE devInstRegKey);
// Two-call pattern: with too small a buffer STATUS_BUFFER_TOO_SMALL and the needed size.
NTKERNELAPI NTSTATUS NTAPI IoGetDeviceProperty(struct _DEVICE_OBJECT* deviceObject,
                                               DEVICE_REGISTRY_PROPERTY property,
                                               ULONG bufferLength, PVOID propertyBuffer,
                                               PULONG resultLength);
// Tells the PnP manager that relations it obtained earlier are out of date; it then asks again
// with IRP_MN_QUERY_DEVICE_RELATIONS.
NTKERNELAPI void NTAPI IoInvalidateDeviceRelations(struct _DEVICE_OBJECT* deviceObject,
                                                   DEVICE_RELATION_TYPE type);
NTKERNELAPI void NTAPI IoInvalidateDeviceState(struct _DEVICE_OBJECT* physicalDeviceObject);
// The link name is allocated by the kernel; free it with RtlFreeUnicodeString.
NTKERNELAPI NTSTATUS NTAPI IoRegisterDeviceInterface(struct _DEVICE_OBJECT* physicalDeviceObject,
                                                     const GUID* interfaceClassGuid,
                                                     PUNICODE_STRING referenceString,
                                                     PUNICODE_STRING symbolicLinkName);
// Takes the link name that IoRegisterDeviceInterface produced. Registration alone does not enable
// an interface, so a driver calls this with TRUE once the device is usable and with FALSE before
// it goes away, and must keep the name until then.
NTKERNELAPI NTSTATUS NTAPI IoSetDeviceInterfaceState(PUNICODE_STRING symbolicLinkName,
                                                     BOOLEAN enable);
// The result is one block of null-terminated names closed by an additional null, so an empty list
// is a single null character. The caller frees the block with ExFreePool.
NTKERNELAPI NTSTATUS NTAPI IoGetDeviceInterfaces(const GUID* interfaceClassGuid,
                                                 struct _DEVICE_OBJECT* physicalDeviceObject,
                                                 ULONG flags, PWSTR* symbolicLinkList);
NTKERNELAPI NTSTATUS NTAPI IoGetDeviceInterfaceAlias(PUNICODE_STRING symbolicLinkName,
                                                     const GUID* aliasInterfaceClassGuid,
                                                     PUNICODE_STRING aliasSymbolicLinkName);
// The category decides what eventCategoryData points to: an interface class GUID for interface
// changes, a file object for target device changes. The entry returned last is needed to cancel
// the registration.
NTKERNELAPI NTSTATUS NTAPI IoRegisterPlugPlayNotification(
    IO_NOTIFICATION_EVENT_CATEGORY category, ULONG flags, PVOID eventCategoryData,
    struct _DRIVER_OBJECT* driverObject, PDRIVER_NOTIFICATION_CALLBACK_ROUTINE callback,
    PVOID context, PVOID* notificationEntry);
NTKERNELAPI NTSTATUS NTAPI IoReportTargetDeviceChange(struct _DEVICE_OBJECT* physicalDeviceObject,
                                                      PVOID notificationStructure);

// 4 bytes of size and version, 4 of flags, 8 for Address and UINumber, 28 for the seven device
// states, 8 for the two wake states and 12 for the latencies make 64.
static_assert(sizeof(DEVICE_CAPABILITIES) == 64, "DEVICE_CAPABILITIES is 64 bytes");
static_assert(sizeof(POWER_STATE) == 4 && sizeof(DEVICE_RELATIONS) == 16, "x64 PnP sizes");
