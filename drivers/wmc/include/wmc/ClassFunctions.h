#pragma once
// What the device-management and OBEX class functions share: their class driver descriptors
// (the modem's with their own names, interface GUIDs and match list), their 100-byte serial
// properties record, and the serial requests they answer without USB traffic.
#include "serial/Protocol.h"
#include "usblib/ClassDriver.h"
#include "wmc/WmcInterface.h"

#define VEXA_CLASS_PROPERTIES_SIGNATURE 0x818D77E1u
#define VEXA_CLASS_PROPERTIES_RECORD 100u
#define VEXA_SERIAL_PROTOCOL_SIGNATURE 0x87EEB181u

// The record a class function reports: its signature, two identification values and the full
// SERIAL_COMMPROP, of which GET_PROPERTIES returns the first 64 bytes.
struct SerialCommProperties {
    ULONG Signature; // VEXA_CLASS_PROPERTIES_SIGNATURE
    ULONG Identification[2];
    UCHAR Record[VEXA_CLASS_PROPERTIES_RECORD];
};

// Fills the record: the common queue, baud and setting masks and the 20-character provider text.
VOID VexaMODEM_FillClassProperties(SerialCommProperties* properties, const WCHAR* provider);

// The modem's descriptor with these names, interface GUIDs and functions; `addDevice` hands the
// same descriptor to the library.
VOID VexaMODEM_BuildClassDescriptor(ClassDriverDescriptor* descriptor, PCWSTR linkTemplate, PCWSTR nameTemplate,
                                    const InterfaceGuidBlock* guids, const FunctionMatchEntry* functions,
                                    PDRIVER_ADD_DEVICE addDevice);

// The CTS and DSR bits a class function fakes at start (under the extension lock), unless bit 1
// of EnableSelectiveSuspendHeuristics keeps the lines as they are (`always`: regardless).
VOID VexaMODEM_FakeModemLines(SerialExtension* s, BOOLEAN always);

// Fills the request block for the one immediate character; the protocol's choice of transfer.
typedef VOID VEXA_IMMEDIATE_URB_BUILDER(SerialExtension* s, PURB urb, PUCHAR character);
// IMMEDIATE_CHAR: one request at a time (a second one gets STATUS_INVALID_PARAMETER while the
// first is with the phone), sent on the application's request, which completes with the
// transfer's status and information 0. `preset` is the status the request starts with.
NTSTATUS VexaMODEM_SendImmediateChar(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete,
                                     VEXA_IMMEDIATE_URB_BUILDER* build, NTSTATUS preset);

// The serial table of a class function: the framework's with GET_MODEMSTATUS from the faked
// output lines, GET_PROPERTIES from `properties` and the protocol's IMMEDIATE_CHAR. Baud rate and
// line control are the framework's own: checked against the same masks, stored, nothing sent.
// `table` is filled once.
VEXA_SERIAL_IOCTL_HANDLER* const* VexaMODEM_ClassIoctlTable(VEXA_SERIAL_IOCTL_HANDLER** table,
                                                           VEXA_SERIAL_IOCTL_HANDLER* immediateChar,
                                                           VEXA_SERIAL_IOCTL_HANDLER* getProperties);
// GET_PROPERTIES: the first 64 bytes of the record, info 64.
NTSTATUS VexaMODEM_GiveClassProperties(PIRP irp, const SerialCommProperties* properties);
