// A class driver with nothing of its own on the USB driver library: its descriptor, driver entry
// and AddDevice. Linked with the whole library, it shows that every library routine resolves
// against the kernel and the class-driver support library alone.
#include "usblib/AddDevice.h"
#include "usblib/DriverEntry.h"

namespace {

// Filled in at driver entry: an image has no constructors, and a zeroed slot selects the
// library's default.
ClassDriverDescriptor probeDescriptor;

NTSTATUS NTAPI addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDeviceObject)
{
    return VexaUSB_AddDevice(&probeDescriptor, driver, physicalDeviceObject);
}

} // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    probeDescriptor.Tag = VEXA_CLASS_DESCRIPTOR_TAG;
    probeDescriptor.AddDevice = &addDevice;
    probeDescriptor.SymbolicLinkTemplate = HX_WTEXT("\\DosDevices\\usbprobe000");
    probeDescriptor.DeviceNameTemplate = HX_WTEXT("\\Device\\usbprobe000");
    probeDescriptor.DeviceType = FILE_DEVICE_SERIAL_PORT;
    probeDescriptor.Reserved51 = 1;
    return VexaUSB_DriverEntry(&probeDescriptor, driver, registryPath);
}
