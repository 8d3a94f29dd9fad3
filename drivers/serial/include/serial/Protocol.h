#pragma once
// What a serial protocol (CDC ACM/WMC, KLSI, vendor, device management, OBEX) gives the
// framework: its hooks for open and close, the framing of its data transfers and its receive
// routines. A missing hook is skipped; a missing receive routine is the framework's bulk receive
// engine, except the space check: a protocol without one is never kicked.
#include "serial/SerialExtension.h"

struct SerialProtocolDescriptor {
    // Set-up when the device starts (registry values, context, initial line state) and its undo.
    NTSTATUS (*Start)(PDEVICE_OBJECT device);
    VOID (*Stop)(PDEVICE_OBJECT device);
    NTSTATUS (*Open)(PDEVICE_OBJECT device, PIRP irp);
    NTSTATUS (*Close)(PDEVICE_OBJECT device, PIRP irp);
    // Points the bulk-IN URB at a buffer of the protocol's own; TRUE when it filled the buffer
    // and the length.
    BOOLEAN (*PrepareReceiveTransfer)(SerialExtension* s, PURB urb);
    // Strips the protocol's framing from a received transfer: the data and their length may be
    // replaced; its status becomes the transfer's.
    NTSTATUS (*ExtractReceivedData)(SerialExtension* s, PUCHAR buffer, ULONG length, PUCHAR* data,
                                    PULONG dataLength, PULONG consumed);
    // Fills the bulk-OUT URB for the next piece of a write; STATUS_MORE_PROCESSING_REQUIRED when
    // the protocol sent it itself.
    NTSTATUS (*BuildWriteUrb)(SerialExtension* s, PIRP irp, PURB urb, PUCHAR data, ULONG length);
    // Sets the bytes a finished write URB sent (the request's Information).
    VOID (*WriteDone)(SerialExtension* s, PIRP irp, PURB urb);
    NTSTATUS (*FindPipes)(PDEVICE_OBJECT device);
    NTSTATUS (*PrepareDataInterface)(PDEVICE_OBJECT device);
    NTSTATUS (*StartReceive)(PDEVICE_OBJECT device);
    // STATUS_SUCCESS when another receive transfer fits beside `ringCount` bytes in the ring.
    NTSTATUS (*ReceiveSpaceCheck)(PDEVICE_OBJECT device, ULONG ringCount);
    NTSTATUS (*KickReceive)(PDEVICE_OBJECT device);
    NTSTATUS (*StopReceive)(PDEVICE_OBJECT device);
    // The protocol's driver-issued AT command (command without CR, time-out in ms, 0: the
    // configured one); the framework itself never calls it.
    NTSTATUS (*SendAtCommand)(PDEVICE_OBJECT device, ULONG length, const CHAR* command, ULONG timeoutMs);
};

// The open, close and dispatch entry points of a serial function.
NTSTATUS NTAPI VexaMODEM_Create(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaMODEM_Close(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaMODEM_Cleanup(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaMODEM_QueryInformation(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaMODEM_SetInformation(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI VexaMODEM_DeviceControl(PDEVICE_OBJECT device, PIRP irp);
// The device-control requests outside the serial table: the removal channel's two requests
// while EnableCR1146 is in force; STATUS_NOT_SUPPORTED for every other code.
NTSTATUS VexaMODEM_DispatchExtraIoctl(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete);

// The life-cycle hooks of a serial function: start binds the matched function's protocol,
// starts it and finds the pipes; stop undoes it; surprise removal drops the lines, ends what
// waits for the device, takes the names away and stops the function.
NTSTATUS VexaMODEM_StartDevice(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_StopDevice(PDEVICE_OBJECT device);
VOID VexaMODEM_SurpriseRemoval(PDEVICE_OBJECT device);
VOID VexaMODEM_PreDelete(PDEVICE_OBJECT device);
// The device enters a new D-state: leaving D0 stops the function (closing it for the open port),
// returning to D0 starts it again and re-opens the open port.
VOID VexaMODEM_Wake(PDEVICE_OBJECT device, DEVICE_POWER_STATE state);
// A power-down is refused while the port is open unless EnableSuspendHibernateHeuristics allows
// it (bit 0), and always with its bit 1.
NTSTATUS VexaMODEM_QueryPower(PDEVICE_OBJECT device, SYSTEM_POWER_STATE systemState, DEVICE_POWER_STATE deviceState);
// Device relations and internal device controls pass to the USB stack unchanged (a request of
// another kind is refused with STATUS_INVALID_PARAMETER); the set-power notice does nothing.
NTSTATUS VexaMODEM_QueryDeviceRelations(UsbDeviceExtension* x, PIRP irp, PIO_STACK_LOCATION stack, PUCHAR complete);
NTSTATUS NTAPI VexaMODEM_InternalDeviceControl(PDEVICE_OBJECT device, PIRP irp);
VOID VexaMODEM_SetPowerSeen(PDEVICE_OBJECT device, PIRP irp);

// The receive slots as the bound protocol fills them (the bulk engine without a protocol).
NTSTATUS VexaMODEM_ProtocolSpaceCheck(SerialExtension* s, ULONG ringCount);
NTSTATUS VexaMODEM_ProtocolKick(SerialExtension* s);
NTSTATUS VexaMODEM_ProtocolPrepare(SerialExtension* s);
NTSTATUS VexaMODEM_ProtocolStartReceive(SerialExtension* s);
NTSTATUS VexaMODEM_ProtocolStopReceive(SerialExtension* s);

// Finds the data pipes through the matched interface operations' pipe hook: the KLSI and vendor
// protocols' find-pipes slot. STATUS_NO_SUCH_DEVICE without an interface or either bulk pipe.
NTSTATUS VexaMODEM_FindDataPipes(PDEVICE_OBJECT device);
