// The bus driver image's entry point.
#include "bus/BusDriver.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                      PUNICODE_STRING registryPath)
{
    return VexaCDCBUS_DriverEntry(driver, registryPath);
}
