// The bus driver image's entry point, which selects the generation it is built for.
#include "bus/BusDriver.h"
#include "usblib/BuildVariant.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver,
                                                                      PUNICODE_STRING registryPath)
{
    VexaUSB_SelectGeneration(VEXA_IMAGE_GENERATION);
    return VexaCDCBUS_DriverEntry(driver, registryPath);
}
