#pragma once
// What a serial protocol (CDC ACM/WMC, KLSI, vendor, device management, OBEX) gives the
// framework: its hooks for open and close and its receive routines. A missing hook is skipped;
// a missing receive routine is the framework's bulk receive engine.
#include "serial/SerialExtension.h"

struct SerialProtocolDescriptor {
    NTSTATUS (*Open)(PDEVICE_OBJECT device, PIRP irp);
    NTSTATUS (*Close)(PDEVICE_OBJECT device, PIRP irp);
    NTSTATUS (*PrepareDataInterface)(PDEVICE_OBJECT device);
    NTSTATUS (*StartReceive)(PDEVICE_OBJECT device);
    NTSTATUS (*StopReceive)(PDEVICE_OBJECT device);
};

// The open, close and dispatch entry points of a serial function.
NTSTATUS VexaMODEM_Create(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_Close(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_Cleanup(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_QueryInformation(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_SetInformation(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_DeviceControl(PDEVICE_OBJECT device, PIRP irp);
