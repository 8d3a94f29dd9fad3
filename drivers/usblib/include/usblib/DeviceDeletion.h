#pragma once
// Taking a device out of service and deleting its device object.
#include "usblib/DeviceExtension.h"

// A started device: the class's StopDevice, the matched interface's DestroyInterface and the
// matched entry's Detach; the device is then marked stopped. A configured device is then
// unconfigured (SELECT_CONFIGURATION without descriptor, not sent once URBs are rejected).
// Returns the status of the last step.
NTSTATUS VexaUSB_Deconfigure(PDEVICE_OBJECT device);
// VexaUSB_Deconfigure, then no more USB requests and the symbolic links removed.
NTSTATUS VexaUSB_DeconfigureAndUnlink(PDEVICE_OBJECT device);
// Deletes the device unless it is in use (then DeletePending is set and the last close deletes
// it): PreDelete, detach, DeviceTeardown, out of the driver record (the last device gives the
// driver object back), its memory and names freed, IoDeleteDevice.
NTSTATUS VexaUSB_DeleteDevice(PDEVICE_OBJECT device);
// Disables every registered device interface of the device and frees the list.
NTSTATUS VexaUSB_DisableDeviceInterfaces(PDEVICE_OBJECT device);
// Frees the list of registered device interfaces and their link names, whatever their state.
VOID VexaUSB_FreeDeviceInterfaces(UsbDeviceExtension* extension);
// Registers and enables, on the physical device object, every device interface the class
// descriptor lists; the list hangs in the extension until VexaUSB_DisableDeviceInterfaces.
NTSTATUS VexaUSB_RegisterDeviceInterfaces(UsbDeviceExtension* extension);
