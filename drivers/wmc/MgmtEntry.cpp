// The device-management driver image's entry point: the serial framework with the
// device-management protocol for the phone's CDC functions.
#include "usblib/DriverEntry.h"
#include "wmc/DeviceManagement.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                      PUNICODE_STRING registryPath)
{
    return VexaUSB_DriverEntry(VexaMODEM_DeviceManagementDescriptor(), driver, registryPath);
}
