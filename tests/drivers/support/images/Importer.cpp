// A driver importing the support-library names of a class driver or of the bus driver; the
// IMPORT_ATTACHED_REFERENCE and IMPORT_SERIAL_HOOK builds add a name their library lacks.
#include "VexaSupport.h"

namespace {

// Read through volatile so that an optimising build keeps every reference, and with it the import.
const volatile PVOID imports[] = {
#if defined(IMPORT_CLASS_DRIVER)
    (PVOID)&VexaCM_AddSerialDevice,
    (PVOID)&VexaCM_RemoveSerialDevice,
    (PVOID)&VexaCM_ReestablishSerialConnection,
    (PVOID)&VexaWH_FindPDOByDevNode,
    (PVOID)&VexaWH_FindPDOByReference,
#endif
#if defined(IMPORT_BUS_DRIVER)
    (PVOID)&VexaWH_FindIoGetAttachedDeviceReference,
#endif
#if defined(IMPORT_ATTACHED_REFERENCE)
    (PVOID)&VexaWH_FindIoGetAttachedDeviceReference,
#endif
#if defined(IMPORT_SERIAL_HOOK)
    (PVOID)&VexaCM_AddSerialDevice,
#endif
    (PVOID)&VexaWH_FindIoOpenDeviceRegistryKey,
    (PVOID)&VexaWH_FindIoRegisterDeviceInterface,
    (PVOID)&VexaWH_FindIoSetDeviceInterfaceState,
    (PVOID)&VexaWH_FindPoCallDriver,
    (PVOID)&VexaWH_FindPoRequestPowerIrp,
    (PVOID)&VexaWH_FindPoSetPowerState,
    (PVOID)&VexaWH_FindPoStartNextPowerIrp,
#if !defined(__i386__) // not offered to the i386 generation
    (PVOID)&VexaWH_QuerySystem98Gold,
#endif
    (PVOID)&VexaWH_QuerySystemVersion,
};

} // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING)
{
    for (PVOID import : imports)
        if (!import)
            return STATUS_UNSUCCESSFUL;
    SystemVersionIndex index = 0;
    const NTSTATUS status = VexaWH_QuerySystemVersion(&index);
    return NT_SUCCESS(status) && index >= 4 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
