// The OBEX driver image's entry point: the serial framework with the OBEX protocol for the
// phone's CDC functions.
#include "usblib/DriverEntry.h"
#include "wmc/ObexProtocol.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                      PUNICODE_STRING registryPath)
{
    return VexaUSB_DriverEntry(VexaMODEM_ObexDescriptor(), driver, registryPath);
}
