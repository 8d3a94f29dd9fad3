// The OBEX driver image's entry point, which selects the generation it is built for: the serial framework with the OBEX protocol for the
// phone's CDC functions.
#include "usblib/DriverEntry.h"
#include "wmc/ObexProtocol.h"
#include "usblib/BuildVariant.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver,
                                                                      PUNICODE_STRING registryPath)
{
    VexaUSB_SelectGeneration(VEXA_IMAGE_GENERATION);
    return VexaUSB_DriverEntry(VexaMODEM_ObexDescriptor(), driver, registryPath);
}
