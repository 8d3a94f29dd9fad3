#pragma once
// Power management of a library device: system and device power IRPs with the S-to-D mapping of
// the device's capabilities, the drain before the device leaves D0, wait-wake, and selective
// suspend (an idle timer that sends the hub's idle notification, the suspend when the hub calls
// back and the way back to D0 when a request, an open or a system power change comes).
#include "usblib/DeviceExtension.h"

// The device state in force and the one the power requests aim at, each read and set
// atomically: power work items change them while requests on other threads test them (a device
// query can arrive while the work of a return to D0 still runs). Setting the state in force
// sets the aim too.
FORCEINLINE DEVICE_POWER_STATE VexaUSB_DevicePowerState(const UsbDeviceExtension* x)
{
    return static_cast<DEVICE_POWER_STATE>(
        InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(const_cast<DEVICE_POWER_STATE*>(&x->DevicePowerState)), 0, 0));
}
FORCEINLINE DEVICE_POWER_STATE VexaUSB_TargetDevicePowerState(const UsbDeviceExtension* x)
{
    return static_cast<DEVICE_POWER_STATE>(InterlockedCompareExchange(
        reinterpret_cast<volatile LONG*>(const_cast<DEVICE_POWER_STATE*>(&x->TargetDevicePowerState)), 0, 0));
}
FORCEINLINE VOID VexaUSB_SetTargetDevicePowerState(UsbDeviceExtension* x, DEVICE_POWER_STATE d)
{
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&x->TargetDevicePowerState), d);
}
FORCEINLINE VOID VexaUSB_SetDevicePowerState(UsbDeviceExtension* x, DEVICE_POWER_STATE d)
{
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&x->DevicePowerState), d);
    VexaUSB_SetTargetDevicePowerState(x, d);
}

// IRP_MJ_POWER for a library device, entered through VexaUSB_EntryPower with the I/O reference
// and the power-IRP count taken; every path gives both back exactly once.
NTSTATUS NTAPI VexaUSB_DispatchPower(PDEVICE_OBJECT device, PIRP irp);
// The same for system version index 1: the power parameters are decided here and passed down.
NTSTATUS NTAPI VexaUSB_DispatchPowerLegacy(PDEVICE_OBJECT device, PIRP irp);
// The legacy generation's rule for a power query or set (system states mapped to D0, D2 or D3,
// others refused with STATUS_INVALID_PARAMETER; the class's veto or the default), with the
// DevicePowerStateChanged hook on a new state.
NTSTATUS VexaUSB_LegacyPowerDecision(PDEVICE_OBJECT device, PIO_STACK_LOCATION stack);
// The Wake hook with the new state (InWakeHook set while it runs for D0 on an open device).
VOID VexaUSB_CallWakeHook(PDEVICE_OBJECT device, DEVICE_POWER_STATE state);
// IRP_MJ_SYSTEM_CONTROL goes down unchanged.
NTSTATUS NTAPI VexaUSB_DispatchSystemControl(PDEVICE_OBJECT device, PIRP irp);

// Asks the power manager for IRP_MN_WAIT_WAKE for the capabilities' SystemWake; STATUS_DEVICE_BUSY
// when one is requested already.
NTSTATUS VexaUSB_RequestWaitWake(UsbDeviceExtension* extension);
VOID VexaUSB_CancelWaitWake(UsbDeviceExtension* extension);

typedef VOID VEXA_POWER_WORK_ROUTINE(PDEVICE_OBJECT device, PIRP irp, ULONG phase);
// Runs the routine at PASSIVE_LEVEL in a system worker with a reference on the device; marks the
// IRP pending and returns STATUS_PENDING, or the failure (the IRP is then finished with it).
NTSTATUS VexaUSB_QueuePowerWork(PDEVICE_OBJECT device, PIRP irp, ULONG phase, VEXA_POWER_WORK_ROUTINE* routine);
// Starts the next power IRP and completes this one (phase 2, after the lower drivers, or a
// failure) or passes it down; gives the request's counts back.
NTSTATUS VexaUSB_FinishPowerIrp(PDEVICE_OBJECT device, PIRP irp, ULONG phase, NTSTATUS status);
// Asks for the device's own SET_POWER D0 unless one is under way.
VOID VexaUSB_RequestD0(UsbDeviceExtension* extension);

// ---- Selective suspend ----

// Selective suspend is in force for the device's requests (system version index 5 or above and
// SsFlags not 0).
BOOLEAN VexaUSB_SsActive(const UsbDeviceExtension* extension);
// Arms the periodic idle timer when SsFlags asks for it and it is not armed since the last tick.
VOID VexaUSB_SsArmIdleTimer(UsbDeviceExtension* extension);
// SsFlags from the configuration and the timer armed: at the start and after a resumed request.
VOID VexaUSB_SsRearm(UsbDeviceExtension* extension);
// The entry points' steps: a suspended device is brought back to D0 first (TRUE when the request
// counts as resumed), an owed wake is run, and before a stop or removal every selective-suspend
// activity is waited out (bit VEXA_SS_STOPPING or VEXA_SS_REMOVING).
BOOLEAN VexaUSB_SsResume(PDEVICE_OBJECT device);
VOID VexaUSB_SsRunDeferredWake(PDEVICE_OBJECT device);
VOID VexaUSB_SsQuiesce(PDEVICE_OBJECT device, LONG bit);
// The device is in the suspend state its pending device request names (it sits suspended).
BOOLEAN VexaUSB_SsSuspended(const UsbDeviceExtension* extension);
// Clears the resume bit after a resumed request.
VOID VexaUSB_SsEndResume(UsbDeviceExtension* extension);

// The idle request to the hub; a bus driver deciding for its children passes its own completion
// routine (which ends with the library's, VexaUSB_SsIdleRequestDone) and idle callback.
NTSTATUS VexaUSB_SubmitIdleRequest(UsbDeviceExtension* extension, PIO_COMPLETION_ROUTINE completion = NULL,
                                   USB_IDLE_CALLBACK callback = NULL);
NTSTATUS NTAPI VexaUSB_SsIdleRequestDone(PDEVICE_OBJECT device, PIRP irp, PVOID extension);
VOID VexaUSB_PowerUp(UsbDeviceExtension* extension);
VOID VexaUSB_SsIdleCallback(PVOID extension);
BOOLEAN VexaUSB_SsMaySuspend(UsbDeviceExtension* extension);
// The library's idle-timer work and deferred-wake work (the replaceable routines' defaults).
VOID NTAPI VexaUSB_SsIdleTimerWork(PDEVICE_OBJECT device, PVOID context);
VOID NTAPI VexaUSB_SsDeferredWakeWork(PDEVICE_OBJECT device, PVOID context);
// Queued by a system power query while selective suspend is active: waits (bounded) until the
// device is back in D0, then passes the system IRP on.
VOID VexaUSB_SsSystemPowerWork(PDEVICE_OBJECT device, PIRP irp, ULONG phase);
// Device creation: the timer, its DPC, the events and the lock, and the three routines.
VOID VexaUSB_SsInitialize(UsbDeviceExtension* extension);
// Device deletion: the timer cancelled and its DPC flushed, an idle request that is still
// outstanding cancelled.
VOID VexaUSB_SsTeardown(UsbDeviceExtension* extension);
// The system power completion (the device IRP requested on success); also the last step of
// VexaUSB_SsSystemPowerWork.
NTSTATUS VexaUSB_PassSystemPowerDown(PDEVICE_OBJECT device, PIRP irp);
