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

// The communication features of the CDC function (ABSTRACT_STATE, feature 1, is the one the
// protocol uses): GET_COMM_FEATURE reads its two bytes, SET_COMM_FEATURE writes them (only
// ABSTRACT_STATE: STATUS_INVALID_PARAMETER for another), CLEAR_COMM_FEATURE resets it. PASSIVE_LEVEL.
#define VEXA_CDC_ABSTRACT_STATE 1u
NTSTATUS VexaCDC_GetCommFeature(SerialExtension* s, USHORT feature, PUCHAR state);
NTSTATUS VexaCDC_SetCommFeature(SerialExtension* s, USHORT feature, const UCHAR* state);
NTSTATUS VexaCDC_ClearCommFeature(SerialExtension* s, USHORT feature);
// Reads ABSTRACT_STATE, sets the `set` bits, clears the `clear` bits and writes it back:
// STATUS_UNSUCCESSFUL without a WMC/CDC interface object, else the first failure.
#define VEXA_CDC_ABSTRACT_IDLE 0x1
#define VEXA_CDC_ABSTRACT_MULTIPLEXING 0x2
NTSTATUS VexaCDC_ChangeAbstractState(SerialExtension* s, UCHAR set, UCHAR clear);
// Turns the idle (bit 0) and data-multiplexing (bit 1) bits of ABSTRACT_STATE on.
NTSTATUS VexaCDC_SetAbstractStateIdle(SerialExtension* s);

// IOCTL_SERIAL_IMMEDIATE_CHAR: the character goes out as a one-byte bulk-OUT transfer carried by
// the request, one at a time.
NTSTATUS VexaMODEM_CdcImmediateChar(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete);
