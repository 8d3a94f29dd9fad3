// Finding a device object by device node (not offered) or by name.
#include "VexaSupport.h"

// Generic read and write access to the named device.
#define VEXA_FIND_PDO_ACCESS 0x12019F

VEXA_SUPPORT_API NTSTATUS VexaWH_FindPDOByDevNode(PVOID, PULONG result)
{
    if (result)
        *result = 0;
    return STATUS_NOT_IMPLEMENTED;
}

VEXA_SUPPORT_API NTSTATUS VexaWH_FindPDOByReference(PVOID, PCWSTR deviceName,
                                                    PDEVICE_OBJECT* deviceObject,
                                                    PFILE_OBJECT* fileObject, PVOID* extra)
{
    if (!deviceObject || !fileObject || !extra)
        return STATUS_INVALID_PARAMETER;
    *deviceObject = NULL;
    *fileObject = NULL;
    *extra = NULL;
    if (!deviceName)
        return STATUS_INVALID_PARAMETER;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, deviceName);
    PFILE_OBJECT file = NULL;
    PDEVICE_OBJECT top = NULL;
    const NTSTATUS status = IoGetDeviceObjectPointer(&name, VEXA_FIND_PDO_ACCESS, &file, &top);
    if (!NT_SUCCESS(status))
        return status;
    // The named device itself, not the top of its stack that IoGetDeviceObjectPointer gives.
    *deviceObject = file->DeviceObject;
    *fileObject = file;
    return STATUS_SUCCESS;
}
