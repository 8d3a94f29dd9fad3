#pragma once
// The vendor and class control requests of the serial protocols. Every routine answers
// STATUS_CANCELLED without sending anything while the library rejects URBs. Vendor requests
// address the data interface, class requests the communication interface.
#include "serial/RequestQueues.h"

#define VEXA_CDC_SET_CONTROL_LINE_STATE 0x22u

// Synchronous (PASSIVE_LEVEL): the status of the request.
NTSTATUS VexaMODEM_VendorRequestOut(SerialExtension* s, UCHAR request, USHORT value, PVOID buffer, ULONG length);
// The 576-byte vendor block (request 0x0F, value 0), device to host.
NTSTATUS VexaMODEM_ReadVendorBlock(SerialExtension* s, PVOID buffer);
// Host to device, vendor request to the interface recipient, with the given value and index.
NTSTATUS VexaMODEM_VendorRequestOutIndexSync(SerialExtension* s, UCHAR request, USHORT value, USHORT index,
                                             PVOID buffer, ULONG length);
// Device to host with the given URB function and index.
NTSTATUS VexaMODEM_InterfaceRequestSync(SerialExtension* s, UCHAR request, USHORT value, USHORT index, PVOID buffer,
                                        ULONG length, USHORT function);
// Class request, host to device, value 1.
NTSTATUS VexaMODEM_ClassRequestOutSync(SerialExtension* s, UCHAR request, USHORT index, PVOID buffer, ULONG length);
// SET_CONTROL_LINE_STATE with bit 0 DTR and bit 1 RTS.
NTSTATUS VexaCDC_SetControlLineState(SerialExtension* s, USHORT bits);

// Asynchronous, on the application's request, which completes when the USB request does (the
// calling handler leaves its completion to them). `completion` maps a failure to the status the
// program sees (VexaMODEM_RequestStatusStrict, VexaMODEM_RequestStatusLenient, ...). A request
// that failed because the phone left the bus answers STATUS_DEVICE_NOT_CONNECTED; one the phone
// did not respond to, or a data error, answers success. With bit 1 of
// EnableSurpriseRemovalHeuristics a failed request first has the port status checked from a work
// item, and a failure on a port no longer connected answers success.
// Device to host into a zeroed buffer of `length` bytes that the routine owns and frees.
NTSTATUS VexaMODEM_VendorRequestInAsync(SerialExtension* s, PIRP irp, UCHAR request, ULONG length,
                                        VEXA_SERIAL_REQUEST_COMPLETION* completion);
NTSTATUS VexaMODEM_VendorRequestOutAsync(SerialExtension* s, PIRP irp, UCHAR request, USHORT value, PVOID buffer,
                                         ULONG length, PVOID extra, VEXA_SERIAL_REQUEST_COMPLETION* completion);
NTSTATUS VexaMODEM_ClassRequestAsync(SerialExtension* s, PIRP irp, UCHAR request, USHORT value, PVOID buffer,
                                     ULONG length, VEXA_SERIAL_REQUEST_COMPLETION* completion);
// A completion that frees the pool buffer the caller gave the request; success.
NTSTATUS VexaMODEM_FreeRequestBuffer(SerialExtension* s, PIRP irp, PURB urb);
