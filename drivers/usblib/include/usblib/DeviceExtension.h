#pragma once
// UsbDeviceExtension: the library's per-device state, the extension of every device object the
// library creates. Zero-filled at creation.
#include "hkernel/KernelApi.h"
#include "hkernel/UsbApi.h"
#include "usblib/ClassDriver.h"

struct ConfigurationTree;

// Device interfaces the class set-up registered on the physical device object, disabled and
// freed by VexaUSB_DisableDeviceInterfaces. One pool block ("VUgz"); each link name is the
// string IoRegisterDeviceInterface returned.
struct DeviceInterfaceList {
    ULONG Count;
    UNICODE_STRING LinkNames[ANYSIZE_ARRAY];
};

// PnpState values.
enum : ULONG {
    VEXA_PNP_CREATED = 0,
    VEXA_PNP_STARTED = 1,
    VEXA_PNP_STOP_PENDING = 2,
    VEXA_PNP_STOPPED = 3,
    VEXA_PNP_REMOVE_PENDING = 4,
    VEXA_PNP_SURPRISE_REMOVED = 5,
    VEXA_PNP_REMOVED = 6,
    VEXA_PNP_DELETED = 7,
};

// HoldState values.
enum : LONG {
    VEXA_HOLD_REQUESTS = 0,
    VEXA_HOLD_PASS_ALL = 1,
    VEXA_HOLD_REMOVING = 2,
};

// The major functions held until the start and while the device is away from D0.
#define VEXA_HOLD_MASK ((1u << IRP_MJ_CREATE) | (1u << IRP_MJ_READ) | (1u << IRP_MJ_WRITE))

struct UsbDeviceExtension {
    PDRIVER_OBJECT DriverObject;
    ::DriverRecord* DriverRecord;
    PDEVICE_OBJECT PhysicalDeviceObject;
    PDEVICE_OBJECT LowerDeviceObject; // returned by the attach
    PDEVICE_OBJECT DeviceObject;
    ULONG InstanceNumber;
    volatile LONG InUseCount; // open handles (class CREATE and CLOSE handlers)
    volatile LONG OpenGate;   // CREATE entry point and device deletion
    volatile LONG SsOpenCount; // opens seen by the selective-suspend idle test
    PVOID ClassExtension;     // the class driver's own per-device record
    const ClassDriverDescriptor* Descriptor;
    const FunctionMatchEntry* MatchedEntry;
    const InterfaceClassOps* MatchedOps;
    PVOID InterfaceContext;
    PDEVICE_CAPABILITIES LegacyCapabilities; // system version index 1 only
    PDEVICE_CAPABILITIES Capabilities;       // as read from the bus (Size 64)
    SYSTEM_POWER_STATE SystemPowerState;
    DEVICE_POWER_STATE SuspendDevicePowerState;
    DEVICE_POWER_STATE DevicePowerState;
    DEVICE_POWER_STATE TargetDevicePowerState;
    ULONG PnpState;
    ULONG PreviousPnpState;
    PUSB_DEVICE_DESCRIPTOR DeviceDescriptor;
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;
    BOOLEAN FakeMissingInterfaces;
    ULONG MinimumIntPipeInterval;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    ::ConfigurationTree* ConfigurationTree;
    UCHAR Stopped;       // 1 from creation until the first successful start
    UCHAR RejectUrbs;    // the device is going away: no more USB requests
    UCHAR DeletePending; // deletion refused while in use, owed at the last close
    UNICODE_STRING DeviceName;
    UNICODE_STRING SymbolicLinkName;
    UNICODE_STRING InterfaceLinkName; // the registered COM-port device interface
    UNICODE_STRING SecondLinkName;    // deleted together with SymbolicLinkName
    LONGLONG UrbTimeout;
    ULONG PoolTag; // "VUgz": the tag of the device's later allocations
    // Request gate.
    volatile LONG IoCount;
    volatile LONG PowerIrpCount;
    KEVENT IoIdleEvent;
    KEVENT RemoveEvent;
    PIO_WORKITEM RemoveWorkItem;
    volatile LONG RemoveWorkQueued;
    volatile LONG HoldState;
    ULONG HoldMask;
    LIST_ENTRY HeldRequests;
    KSPIN_LOCK DeviceLock;
    KEVENT SurpriseRemovalEvent;
    // Delayed child enumeration.
    PIO_WORKITEM ChildDelayWorkItem;
    UCHAR ChildDelayPending;
    ULONG ChildDelayMs;
    KTIMER ChildDelayTimer;
    KDPC ChildDelayDpc;
    volatile LONG ChildDelayArmed; // the delay runs once per device lifetime
    UCHAR InWakeHook;
    ULONG RemovableChildren;
    // Selective suspend.
    ULONG SsFlags;
    ULONG SsConfig;
    ULONG SsIdleInterval; // ms
    KTIMER SsIdleTimer;
    KEVENT SsTimerWorkDone;
    KEVENT SsIdleRequestDone;
    KEVENT SsDeferredWakeDone;
    KEVENT SsD0Event;
    ULONG AllowRemoteWakeup;
    UCHAR WaitWakeEnabled; // AllowRemoteWakeup and the chosen configuration's remote wake-up bit
    ULONG EnableCR3329;
    DeviceInterfaceList* DeviceInterfaces;
    LIST_ENTRY DeviceListEntry; // in the DriverRecord's device list
    ULONG LinkUsesInstanceNumber; // UseInstanceNumberForSymLink at creation
    PDRIVER_DISPATCH DispatchTable[VEXA_MAJOR_FUNCTION_COUNT];
};

// The library extension of a device object, or none.
FORCEINLINE UsbDeviceExtension* VexaUSB_Extension(PDEVICE_OBJECT device)
{
    return device ? static_cast<UsbDeviceExtension*>(device->DeviceExtension) : NULL;
}
