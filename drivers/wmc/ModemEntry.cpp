// The modem driver image's entry point: the serial framework with the CDC ACM / WMC protocol for
// the CDC functions of the phone.
#include "serial/ModemDriver.h"
#include "wmc/CdcProtocol.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                      PUNICODE_STRING registryPath)
{
    VexaMODEM_SetFunctionMatchList(VexaMODEM_CdcMatchList);
    return VexaMODEM_DriverEntry(driver, registryPath);
}
