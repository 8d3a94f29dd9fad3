// Serial-device hooks of the class drivers' library: nothing to register on this platform. The
// serial framework keeps the returned 0 as its handle.
#include "VexaSupport.h"

#if defined(VEXA_SUPPORT_CM)
namespace {

NTSTATUS nothingToDo(PVOID) { return STATUS_SUCCESS; }

} // namespace

VEXA_SUPPORT_API PVOID VexaCM_AddSerialDevice(PDEVICE_OBJECT, PDEVICE_OBJECT) { return NULL; }

VEXA_SUPPORT_API NTSTATUS VexaCM_RemoveSerialDevice(PVOID serialDevice)
{
    return nothingToDo(serialDevice);
}

VEXA_SUPPORT_API NTSTATUS VexaCM_ReestablishSerialConnection(PVOID serialDevice)
{
    return nothingToDo(serialDevice);
}
#endif
