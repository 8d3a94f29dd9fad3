#pragma once
// What the serial protocols read off a device-control request and the device's registry key, and
// the framework's default handler of a serial code, which a protocol's own handler falls back on.
#include "serial/RequestQueues.h"
#include "serial/SerialExtension.h"
#include "usblib/Registry.h"

inline ULONG VexaMODEM_InputLength(PIRP irp)
{
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength;
}

inline ULONG VexaMODEM_OutputLength(PIRP irp)
{
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

inline ULONG VexaMODEM_IoctlCode(PIRP irp)
{
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
}

// The default handler of a serial code (function numbers 1 to VEXA_SERIAL_IOCTL_COUNT).
inline VEXA_SERIAL_IOCTL_HANDLER* VexaMODEM_DefaultHandler(ULONG code)
{
    return VexaMODEM_DefaultIoctlTable[((code >> 2) & 0xFFF) - 1];
}

// A DWORD of the device's driver key (of its physical device, or of the serial function's), or
// `fallback` when it is missing or of another type.
inline ULONG VexaMODEM_ReadDeviceDword(PDEVICE_OBJECT pdo, PCWSTR name, ULONG fallback)
{
    ULONG value = 0;
    return NT_SUCCESS(VexaUSB_ReadRegistryDword(pdo, 0, name, &value)) ? value : fallback;
}

inline ULONG VexaMODEM_ReadDeviceDword(SerialExtension* s, PCWSTR name, ULONG fallback)
{
    return VexaMODEM_ReadDeviceDword(s->UsbExtension->PhysicalDeviceObject, name, fallback);
}
