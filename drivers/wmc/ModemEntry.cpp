// The modem driver image's entry point, which selects the generation it is built for: the serial framework with the CDC ACM / WMC protocol for
// the CDC functions of the phone and the protocols of the USB-serial bridges.
#include "serial/ModemDriver.h"
#include "wmc/ModemProtocols.h"
#include "usblib/BuildVariant.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver,
                                                                      PUNICODE_STRING registryPath)
{
    VexaUSB_SelectGeneration(VEXA_IMAGE_GENERATION);
    VexaMODEM_SetFunctionMatchList(VexaMODEM_ModemMatchList);
    return VexaMODEM_DriverEntry(driver, registryPath);
}
