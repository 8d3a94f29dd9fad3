#pragma once
// The library's Plug and Play handler, which every driver puts in its Pnp slot: the device's PnP
// state, the class hooks for start, stop, removal and the queries, the start sequence and the
// removal of the device.
#include "usblib/DeviceExtension.h"

NTSTATUS NTAPI VexaUSB_DispatchPnp(PDEVICE_OBJECT device, PIRP irp);
// The same for system version index 1: no selective suspend or wait-wake; removal drains before
// it deconfigures; minors 0x17 and 0x18 are the set-power and query-power requests of that
// generation's combined PnP-power scheme.
NTSTATUS NTAPI VexaUSB_DispatchPnpLegacy(PDEVICE_OBJECT device, PIRP irp);
// Copies the current stack location to the next one and sends the IRP down synchronously.
NTSTATUS VexaUSB_CallDriverSynchCopy(PDEVICE_OBJECT target, PIRP irp);
// Completion of QUERY_CAPABILITIES: never removable, surprise removal is fine; the suspend state
// is derived again from the lower driver's answer.
NTSTATUS NTAPI VexaUSB_QueryCapabilitiesComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);
// Deconfigures the device, passes the removal request down with success, then refuses USB
// requests and removes the device's links. Returns the lower driver's status.
NTSTATUS VexaUSB_DeconfigureAndPassDown(PDEVICE_OBJECT device, PIRP irp);

// The delayed child enumeration (HackChildDelayTimeoutMsec): armed once after the first
// successful start with two I/O references; the DPC invalidates the bus relations and queues the
// work that frees the work item and lets the references go.
VOID VexaUSB_ArmChildDelay(UsbDeviceExtension* extension);
KDEFERRED_ROUTINE VexaUSB_ChildDelayDpc;
IO_WORKITEM_ROUTINE VexaUSB_ChildDelayWork;
// At deletion: a delay still armed is cancelled and its references released.
VOID VexaUSB_CancelChildDelay(UsbDeviceExtension* extension);
