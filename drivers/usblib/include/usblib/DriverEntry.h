#pragma once
// The library's driver entry and unload, the pass-down default of every major function, and the
// IRP entry points installed for the descriptor's handler slots.
#include "usblib/ClassDriver.h"

// Called by the driver's DriverEntry with its descriptor and arguments: asks the support
// library for the system version index (a failure is returned with nothing installed), puts
// every major function on VexaUSB_PassDown, installs an entry point per handler slot as the
// index allows, the unload routine and the driver's AddDevice, then returns DriverEntryHook's
// result.
NTSTATUS VexaUSB_DriverEntry(const ClassDriverDescriptor* descriptor, PDRIVER_OBJECT driver,
                             PUNICODE_STRING registryPath);
// Deconfigures, unlinks and deletes every device the driver still has.
VOID NTAPI VexaUSB_Unload(PDRIVER_OBJECT driver);
// Skips the current stack location and calls the lower device. Without an extension or a lower
// device the IRP is completed with STATUS_INVALID_PARAMETER.
NTSTATUS NTAPI VexaUSB_PassDown(PDEVICE_OBJECT device, PIRP irp);

// Entry points: each hands the request to the descriptor's handler slot for it, or passes it
// down when the device has no extension, no descriptor or an empty slot.
NTSTATUS NTAPI VexaUSB_EntryCreate(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntryClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntryCleanup(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntryDeviceControl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntryInternalDeviceControl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntryRead(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntryWrite(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntryQueryInformation(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntrySetInformation(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntryPower(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntryPowerLegacy(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntryPnp(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntryPnpLegacy(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntrySystemControl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaUSB_EntryFlushBuffers(PDEVICE_OBJECT device, PIRP irp);
