#pragma once
// Exports of the kernel support libraries. Drivers ask them for the addresses of kernel routines
// that not every Windows generation offers, for the generation index, and call their
// serial-device hooks. The class drivers' library (<generation>cm) exports the VexaWH_ routines
// and the VexaCM_ ones; the bus driver's (<generation>wh) the VexaWH_ routines and
// VexaWH_FindIoGetAttachedDeviceReference.
#include "hkernel/KernelApi.h"

// Exports of the support libraries, called with the kernel's calling convention (stdcall on
// i386); DriverEntry is found by the loader, and on Windows is the image's entry point rather than
// an export.
#if defined(HALVEX_REAL_DDK)
#define VEXA_SUPPORT_API extern "C" __declspec(dllexport) NTAPI
#define VEXA_SUPPORT_ENTRY extern "C"
#else
#define VEXA_SUPPORT_API extern "C" __attribute__((visibility("default"))) NTAPI
#define VEXA_SUPPORT_ENTRY VEXA_SUPPORT_API
#endif

// The kernel routines handed out by the look-ups, one X(routine) per look-up
// VexaWH_Find<routine>; VexaWH_FindPoSetDeviceBusy hands out VexaWH_SetDeviceBusy instead.
#define VEXA_SUPPORT_KERNEL_LOOKUPS(X)                                                      \
    X(IoGetDeviceInterfaceAlias)                                                            \
    X(IoGetDeviceInterfaces)                                                                \
    X(IoOpenDeviceRegistryKey)                                                              \
    X(IoRegisterDeviceInterface)                                                            \
    X(IoRegisterPlugPlayNotification)                                                       \
    X(IoReportTargetDeviceChange)                                                           \
    X(IoSetDeviceInterfaceState)                                                            \
    X(PoCallDriver)                                                                         \
    X(PoCancelDeviceNotify)                                                                 \
    X(PoRegisterDeviceForIdleDetection)                                                     \
    X(PoRegisterDeviceNotify)                                                               \
    X(PoRegisterSystemState)                                                                \
    X(PoRequestPowerIrp)                                                                    \
    X(PoSetPowerState)                                                                      \
    X(PoSetSystemState)                                                                     \
    X(PoStartNextPowerIrp)                                                                  \
    X(PoUnregisterSystemState)

// Each look-up: STATUS_INVALID_PARAMETER without an out pointer, else the routine's address
// and STATUS_SUCCESS.
#define VEXA_SUPPORT_DECLARE_LOOKUP(routine)                                                \
    typedef decltype(&routine) VEXA_##routine##_ROUTINE;                                    \
    VEXA_SUPPORT_API NTSTATUS VexaWH_Find##routine(VEXA_##routine##_ROUTINE* address);
VEXA_SUPPORT_KERNEL_LOOKUPS(VEXA_SUPPORT_DECLARE_LOOKUP)
#undef VEXA_SUPPORT_DECLARE_LOOKUP

// The effect of PoSetDeviceBusy: writes 0 to the idle counter and returns it.
typedef PULONG(NTAPI* VEXA_SET_DEVICE_BUSY_ROUTINE)(PULONG idleCounter);
VEXA_SUPPORT_API PULONG VexaWH_SetDeviceBusy(PULONG idleCounter);
VEXA_SUPPORT_API NTSTATUS VexaWH_FindPoSetDeviceBusy(VEXA_SET_DEVICE_BUSY_ROUTINE* address);

// Bus driver's library only.
typedef decltype(&IoGetAttachedDeviceReference) VEXA_IoGetAttachedDeviceReference_ROUTINE;
VEXA_SUPPORT_API NTSTATUS
VexaWH_FindIoGetAttachedDeviceReference(VEXA_IoGetAttachedDeviceReference_ROUTINE* address);

// The Windows generation index the drivers test as a bit set (1 << index): 6 with WDM 1.30,
// 5 with WDM 1.20, else 4.
typedef ULONG SystemVersionIndex;
VEXA_SUPPORT_API NTSTATUS VexaWH_QuerySystemVersion(SystemVersionIndex* index);
// Success would mean the first consumer Windows release: never on this platform.
VEXA_SUPPORT_API NTSTATUS VexaWH_QuerySystem98Gold(void);

// Stores 0 and returns STATUS_NOT_IMPLEMENTED.
VEXA_SUPPORT_API NTSTATUS VexaWH_FindPDOByDevNode(PVOID deviceNode, PULONG result);
// Opens the named device. Success: the named device itself (not the top of its stack), extra 0,
// and a file object reference the caller drops when done. Failure: all outs zero.
VEXA_SUPPORT_API NTSTATUS VexaWH_FindPDOByReference(PVOID ignored, PCWSTR deviceName,
                                                    PDEVICE_OBJECT* deviceObject,
                                                    PFILE_OBJECT* fileObject, PVOID* extra);

// A dereference delayed by 20 ms in a system worker thread: the object stays referenced from
// submission until after the routine has been called with its context.
typedef VOID VEXA_DELAYED_DEREFERENCE_ROUTINE(PVOID context);
typedef VEXA_DELAYED_DEREFERENCE_ROUTINE* PVEXA_DELAYED_DEREFERENCE_ROUTINE;
struct DelayedDereferenceItem;
VEXA_SUPPORT_API DelayedDereferenceItem*
VexaWH_CreateDelayedDereferenceItem(PVOID object, PVEXA_DELAYED_DEREFERENCE_ROUTINE routine,
                                    PVOID context);
VEXA_SUPPORT_API NTSTATUS VexaWH_SubmitDelayedDereferenceItem(DelayedDereferenceItem* item,
                                                              WORK_QUEUE_TYPE queueType);
VEXA_SUPPORT_API VOID VexaWH_DelayedDereferenceWorker(PVOID item);

// Class drivers' library only: serial-device hooks that do nothing (the handle is 0) and
// forwarders to the VexaWH_ routine of the same suffix.
VEXA_SUPPORT_API PVOID VexaCM_AddSerialDevice(PDEVICE_OBJECT deviceObject,
                                              PDEVICE_OBJECT physicalDeviceObject);
VEXA_SUPPORT_API NTSTATUS VexaCM_RemoveSerialDevice(PVOID serialDevice);
VEXA_SUPPORT_API NTSTATUS VexaCM_ReestablishSerialConnection(PVOID serialDevice);
VEXA_SUPPORT_API NTSTATUS VexaCM_FindPoCallDriver(VEXA_PoCallDriver_ROUTINE* address);
VEXA_SUPPORT_API NTSTATUS VexaCM_FindPoStartNextPowerIrp(VEXA_PoStartNextPowerIrp_ROUTINE* address);
VEXA_SUPPORT_API NTSTATUS VexaCM_FindPoRequestPowerIrp(VEXA_PoRequestPowerIrp_ROUTINE* address);
VEXA_SUPPORT_API NTSTATUS VexaCM_QuerySystemVersion(SystemVersionIndex* index);
VEXA_SUPPORT_API NTSTATUS
VexaCM_FindIoOpenDeviceRegistryKey(VEXA_IoOpenDeviceRegistryKey_ROUTINE* address);
