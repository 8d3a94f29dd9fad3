#pragma once
// Sending USB request blocks to the device: the one asynchronous primitive with its optional
// time-out, the synchronous calls, stall recovery, and the small request builders on top of
// them (pipe reset and abort, descriptor reads, raw setup packets, control transfers).
//
// Every URB goes down as IRP_MJ_INTERNAL_DEVICE_CONTROL / IOCTL_INTERNAL_USB_SUBMIT_URB on an IRP
// of the library's own, which the library frees. Time-outs are in 100-ns units; an armed time-out
// is never shorter than 50 ms. The synchronous routines wait only at PASSIVE_LEVEL and return
// STATUS_NONCONTINUABLE_EXCEPTION above it, before anything is sent.
#include "hkernel/KernelApi.h"
#include "hkernel/UsbApi.h"

// The shortest time-out that is armed: 50 ms.
#define VEXA_MINIMUM_URB_TIMEOUT 500000LL
// The fixed time-out of VexaUSB_CallUSBD_UnStall_Async_Timed: 800 ms.
#define VEXA_TIMED_URB_TIMEOUT 8000000LL
// Length of every control URB the library builds (the 64-bit layouts).
#define VEXA_CONTROL_URB_LENGTH 0x88

// What a synchronous request waits on: the request's final I/O status and an event.
struct UrbCompletionRecord {
    IO_STATUS_BLOCK IoStatus; // STATUS_PENDING until the request is finished
    KEVENT Event;             // notification, not signalled
    PDEVICE_OBJECT DeviceObject;
};

// Called once per submitted URB: `fromIrp` is 1 from the IRP's completion and 0 when the library
// calls it itself (submission refused or failed, stall recovery finished). The result is not used
// by the submission; the stall completion answers STATUS_PENDING while its recovery runs.
typedef NTSTATUS VEXA_URB_COMPLETION(PDEVICE_OBJECT device, PURB urb, PVOID context,
                                     PIO_STATUS_BLOCK ioStatus, UCHAR fromIrp);
typedef VEXA_URB_COMPLETION* PVEXA_URB_COMPLETION;

// The record a handle may carry for one pipe of one interface (made by the private IOCTLs);
// only the fields the control and pipe requests read.
struct HandlePipeBinding {
    UCHAR InterfaceNumber;
    PUSBD_PIPE_INFORMATION Pipe;
    USBD_STATUS LastUrbStatus;
    volatile LONG Outstanding;
    LONGLONG IsochTimeout; // 100 ns
};

// A record for one synchronous call (zeroed, "VUgz"): status STATUS_PENDING, event not signalled.
UrbCompletionRecord* VexaUSB_AllocateCompletionRecord(PDEVICE_OBJECT device, PNTSTATUS status);
VOID VexaUSB_FreeCompletionRecord(UrbCompletionRecord* record);

// Sends the URB to the lower device. Without extension, routine or URB: STATUS_INVALID_PARAMETER
// and nothing is called. A device that rejects URBs (RejectUrbs) gives STATUS_DEVICE_BUSY and an
// allocation failure STATUS_INSUFFICIENT_RESOURCES: then the URB's Status is 0 and the routine has
// been called with that status and fromIrp 0. Otherwise returns what the lower driver returned;
// the routine runs when the IRP completes. A time-out above 0 cancels the request when it runs out
// (at least 50 ms); the routine then sees STATUS_IO_TIMEOUT.
NTSTATUS VexaUSB_SubmitUrbAsync(PDEVICE_OBJECT device, PURB urb, PVEXA_URB_COMPLETION routine,
                                PVOID context, LONGLONG timeout);

// The same primitive for any internal IOCTL of the lower device (no time-out), and for one of
// another device's stack (the submission rules are this device's). The URB the routine gets is none.
NTSTATUS VexaUSB_SubmitInternalIoctlAsync(PDEVICE_OBJECT device, ULONG code, PVOID argument,
                                          PVEXA_URB_COMPLETION routine, PVOID context);
NTSTATUS VexaUSB_SubmitInternalIoctlToDevice(PDEVICE_OBJECT target, PDEVICE_OBJECT device, ULONG code,
                                             PVOID argument, PVEXA_URB_COMPLETION routine, PVOID context);
// A completion routine for those: the I/O status into the UrbCompletionRecord `record`, its event set.
NTSTATUS VexaUSB_SyncIoctlComplete(PDEVICE_OBJECT device, PURB urb, PVOID record, PIO_STATUS_BLOCK ioStatus,
                                   UCHAR fromIrp);

// Sends the URB with the device's UrbTimeout and waits for it; returns its final status.
NTSTATUS VexaUSB_CallUSBD(PDEVICE_OBJECT device, PURB urb);

// As VexaUSB_CallUSBD, and a request that ends on a stalled endpoint is followed by a
// CLEAR_FEATURE(ENDPOINT_HALT) to endpoint 0x80 from a worker before the caller is released.
// The request itself is not repeated: its status (and the URB's USBD status) is what it ended with.
NTSTATUS VexaUSB_CallUSBD_UnStall(PDEVICE_OBJECT device, PURB urb);

// With a caller's record: returns the submission status at once and finishes the record (status,
// then event) after any stall recovery. Without: waits for the request (no recovery runs then).
NTSTATUS VexaUSB_CallUSBD_UnStall_Async(PDEVICE_OBJECT device, PURB urb, PVOID unused,
                                        UrbCompletionRecord* record);

// The same with a fixed 800 ms time-out. With a routine, `context` is its context, the submission
// status is returned at once and the routine is called (fromIrp 0) once the request is finished,
// after recovery where that runs; without routine, `context` is a caller's UrbCompletionRecord or
// none (then the call waits).
NTSTATUS VexaUSB_CallUSBD_UnStall_Async_Timed(PDEVICE_OBJECT device, PURB urb,
                                              PVEXA_URB_COMPLETION routine, PVOID context);

// CLEAR_FEATURE(ENDPOINT_HALT) to the pipe's endpoint (to 0x80 without a pipe), then, for a pipe,
// SYNC_RESET_PIPE_AND_CLEAR_STALL on its handle. Returns the last status.
NTSTATUS VexaUSB_ResetPipe(PDEVICE_OBJECT device, PUSBD_PIPE_INFORMATION pipe);

// A pipe request (URB_FUNCTION_ABORT_PIPE, URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL ...) on
// the pipe's handle (none without a pipe), built in `urb`, which must hold 40 bytes.
NTSTATUS VexaUSB_PipeRequest(PDEVICE_OBJECT device, PURB urb, USHORT function,
                             PUSBD_PIPE_INFORMATION pipe);

// The device (type 1, at most 18 bytes) or configuration descriptor alone (type 2, at most 9
// bytes) into the buffer; *transferred gets the length received.
NTSTATUS VexaUSB_GetDescriptor(PDEVICE_OBJECT device, UCHAR type, PVOID buffer, ULONG length,
                               PULONG transferred);
NTSTATUS VexaUSB_GetStringDescriptor(PDEVICE_OBJECT device, UCHAR index, USHORT languageId,
                                     ULONG length, PULONG transferred, PVOID buffer);

// Builds the control URB for a raw 8-byte setup packet (standard, class or vendor); the binding's
// interface or pipe gives the index of interface and endpoint requests. STATUS_INVALID_PARAMETER
// for a request that has no URB form.
NTSTATUS VexaUSB_SetupPacketToUrb(PURB urb, const UCHAR* setupPacket, PVOID data, ULONG length,
                                  const HandlePipeBinding* binding);

// The control transfers of a METHOD_BUFFERED request whose buffer holds the setup packet and the
// data. They set the request's Information and return the status; the caller completes it.
NTSTATUS VexaUSB_ControlTransferOut(PDEVICE_OBJECT device, PIRP irp, const HandlePipeBinding* binding);
NTSTATUS VexaUSB_ControlTransferIn(PDEVICE_OBJECT device, PIRP irp, const HandlePipeBinding* binding);

// Waits on a dispatcher object. A zero time-out polls at any IRQL; any other wait happens only at
// PASSIVE_LEVEL, else STATUS_NONCONTINUABLE_EXCEPTION. The label names the wait.
NTSTATUS VexaUSB_WaitForObject(PVOID object, PLARGE_INTEGER timeout, PVOID unused, PCSTR label);
// Waits until the record's status is no longer STATUS_PENDING and returns it (PASSIVE_LEVEL only).
NTSTATUS VexaUSB_WaitForCompletion(UrbCompletionRecord* record, PVOID unused, PCSTR label);
