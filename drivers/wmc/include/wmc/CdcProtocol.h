#pragma once
// The CDC ACM / WMC modem protocol: serial settings as CDC class requests to the communication
// interface, SERIAL_STATE notifications as modem-status changes, the data on the first
// subordinate's bulk pipes through the framework's engines.
#include "serial/Protocol.h"
#include "wmc/WmcInterface.h"

extern const SerialProtocolDescriptor VexaMODEM_CdcProtocol;
// The modem's function match list: CDC interfaces with the CDC protocol.
extern const FunctionMatchEntry VexaMODEM_CdcMatchList[];

NTSTATUS VexaMODEM_CdcStart(PDEVICE_OBJECT device);
VOID VexaMODEM_CdcStop(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_CdcOpen(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_CdcClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_FindBulkPipes(PDEVICE_OBJECT device);
// STATUS_SUCCESS when the communication interface carries the WMC modem's MDLM descriptor and an
// MDLM detail descriptor whose two capability bytes both have bit 0 set.
NTSTATUS VexaMODEM_CheckMdlmDescriptor(SerialExtension* s, WmcInterfaceObject* object);
NTSTATUS VexaMODEM_CdcSelectDataInterface(PDEVICE_OBJECT device);
// SERIAL_STATE: CTS always, DCD, DSR and RI from the bitmap's bits 0, 1 and 3.
VOID VexaMODEM_CdcSerialState(PVOID device, USHORT index, USHORT bitmap);
