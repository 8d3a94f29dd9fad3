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

// SsFlags bits.
enum : LONG {
    VEXA_SS_IDLE_TIMER = 0x1,     // the idle timer is used
    VEXA_SS_OPTION_2 = 0x2,       // configuration options tested by the power code
    VEXA_SS_OPTION_4 = 0x4,
    VEXA_SS_OPTION_8 = 0x8,
    VEXA_SS_RESUMING = 0x10,      // a resume is under way
    VEXA_SS_TESTED_20 = 0x20,     // only tested
    VEXA_SS_TIMER_ARMED = 0x80,   // the idle timer was (re-)armed since the last tick
    VEXA_SS_STOPPING = 0x100,
    VEXA_SS_REMOVING = 0x200,
    VEXA_SS_D0_PENDING = 0x400,   // a D0 request of the library is under way
    VEXA_SS_POWER_RESUME = 0x800, // a power request found the device suspended
};
#define VEXA_SS_BUSY_BITS (VEXA_SS_RESUMING | VEXA_SS_TESTED_20 | VEXA_SS_STOPPING | VEXA_SS_REMOVING)

typedef BOOLEAN VEXA_SS_MAY_SUSPEND_ROUTINE(UsbDeviceExtension* extension);
typedef VOID NTAPI VEXA_SS_WORK_ROUTINE(PDEVICE_OBJECT device, PVOID context);

// A flag that one thread sets while others test it, on every processor: each access is atomic.
struct VexaSharedFlag {
    volatile UCHAR Value;
    operator UCHAR() const { return __atomic_load_n(&Value, __ATOMIC_ACQUIRE); }
    VexaSharedFlag& operator=(UCHAR value)
    {
        __atomic_store_n(&Value, value, __ATOMIC_RELEASE);
        return *this;
    }
};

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
    VexaSharedFlag RejectUrbs; // the device is going away: no more USB requests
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
    // While a drain waits, the power IRPs in progress hold no IoCount reference: this many
    // references are owed back to them when it ends.
    LONG DrainedPowerIrps;
    UCHAR Draining;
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
    volatile LONG SsFlags; // VEXA_SS_* bits, changed with interlocked operations
    ULONG SsConfig;
    ULONG SsIdleInterval; // ms
    KTIMER SsIdleTimer;
    KDPC SsIdleDpc;
    KEVENT SsTimerWorkDone;
    KEVENT SsIdleRequestDone;
    KEVENT SsDeferredWakeDone;
    KEVENT SsD0Event;
    KEVENT SsSuspendDone; // the idle callback's device power request has completed
    UCHAR SsReady;        // the timer, DPC, events and lock are initialised
    KSPIN_LOCK SsIdleLock;
    PIRP SsIdleIrp;                  // taken by atomic exchange by whoever cancels or frees it
    volatile LONG SsIdleRequestPending; // 1 from submission to completion
    volatile LONG SsIdleIrpRefs;     // the completion's and the canceller's; the last frees the IRP
    PUSB_IDLE_CALLBACK_INFO SsIdleCallbackInfo;
    volatile LONG DeferredWake;        // the D0 Wake hook is owed until the idle request ends
    volatile LONG DeferredWakePending;
    // Replaceable by class code: the may-suspend test, the idle-timer work and the deferred-wake
    // work (set to the library's own when selective suspend is configured).
    VEXA_SS_MAY_SUSPEND_ROUTINE* SsMaySuspendRoutine;
    VEXA_SS_WORK_ROUTINE* SsIdleWorkRoutine;
    VEXA_SS_WORK_ROUTINE* SsDeferredWakeRoutine;
    // Power.
    volatile LONG DeviceRequestPending; // device state of the library's own device power IRP, 0: none
    ULONG AllowRemoteWakeup;
    UCHAR WaitWakeEnabled; // AllowRemoteWakeup and the chosen configuration's remote wake-up bit
    PIRP WaitWakeIrp;      // exchanged atomically between the dispatch, completion and canceller
    volatile LONG WaitWakeRequested;
    volatile LONG WaitWakeCancelled;
    volatile LONG WaitWakeCompleted;
    volatile LONG WokenByWake;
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
