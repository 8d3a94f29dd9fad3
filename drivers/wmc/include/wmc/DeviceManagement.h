#pragma once
// The device-management class function: the phone's WMC device-management channel as a COM
// port. What the application writes goes out as SEND_ENCAPSULATED_COMMAND requests; the phone's
// answers are fetched with GET_ENCAPSULATED_RESPONSE when a RESPONSE_AVAILABLE notification
// announces them (or continuously on a function without an interrupt pipe) and land in the
// receive ring like received data.
#include "wmc/ClassFunctions.h"

extern const SerialProtocolDescriptor VexaMODEM_DeviceManagementProtocol;
extern const FunctionMatchEntry VexaMODEM_DeviceManagementMatchList[];
// The driver's descriptor: "\Device\sulvarmgmt###", its four interface GUIDs, CDC functions.
const ClassDriverDescriptor* VexaMODEM_DeviceManagementDescriptor();
NTSTATUS NTAPI VexaMODEM_DeviceManagementAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
// The full properties record (100-byte SERIAL_COMMPROP inline).
const SerialCommProperties* VexaMODEM_DeviceManagementProperties();

// The response reader's size of one GET_ENCAPSULATED_RESPONSE: the larger of eight control
// packets and MinGetEncapsulatedSize.
ULONG VexaMODEM_DeviceManagementResponseSize(ULONG maxPacketSize0, ULONG minGetEncapsulatedSize);
// How often a function without an interrupt pipe asks again after an empty answer.
#define VEXA_DM_POLL_INTERVAL_MS 20u

NTSTATUS VexaMODEM_wmcdevmgmt_Start(PDEVICE_OBJECT device);
VOID VexaMODEM_wmcdevmgmt_Free(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_wmcdevmgmt_Open(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_wmcdevmgmt_Close(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_wmcdevmgmt_BuildWriteUrb(SerialExtension* s, PIRP irp, PURB urb, PUCHAR data, ULONG length);
NTSTATUS VexaMODEM_wmcdevmgmt_ReaderResume(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_wmcdevmgmt_ReaderCanAccept(PDEVICE_OBJECT device, ULONG ringCount);
NTSTATUS VexaMODEM_wmcdevmgmt_ReaderKick(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_wmcdevmgmt_ReaderCancel(PDEVICE_OBJECT device);
// The driver-issued AT command: the command and CR as encapsulated commands, the reply gathered
// from the responses (which also reach the ring).
NTSTATUS VexaMODEM_wmcdevmgmt_SendAtCmd(PDEVICE_OBJECT device, ULONG length, const CHAR* command, ULONG timeoutMs);
// Takes response bytes for the active AT command: STATUS_SUCCESS for a reply ending OK CR LF,
// STATUS_UNSUCCESSFUL for ERROR CR LF or an overflow, STATUS_MORE_PROCESSING_REQUIRED otherwise.
NTSTATUS VexaMODEM_wmcdevmgmt_CollectAtReply(SerialExtension* s, const UCHAR* data, ULONG length);
