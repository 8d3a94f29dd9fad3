// The modem driver image's entry point.
#include "serial/ModemDriver.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                      PUNICODE_STRING registryPath)
{
    return VexaMODEM_DriverEntry(driver, registryPath);
}
