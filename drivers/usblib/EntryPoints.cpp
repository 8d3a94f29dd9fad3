// The IRP entry points and the pass-down default.
#include "usblib/DriverEntry.h"

#include "usblib/CallDriver.h"
#include "usblib/DeviceExtension.h"

namespace {

// The class handler of the slot, or the pass-down when the device or its descriptor lacks one.
template <PDRIVER_DISPATCH ClassDriverDescriptor::*Slot>
NTSTATUS toClassSlot(PDEVICE_OBJECT device, PIRP irp)
{
    const UsbDeviceExtension* extension = VexaUSB_Extension(device);
    if (!extension || !extension->Descriptor || !(extension->Descriptor->*Slot))
        return VexaUSB_PassDown(device, irp);
    return (extension->Descriptor->*Slot)(device, irp);
}

} // namespace

NTSTATUS VexaUSB_PassDown(PDEVICE_OBJECT device, PIRP irp)
{
    const UsbDeviceExtension* extension = VexaUSB_Extension(device);
    if (!extension || !extension->LowerDeviceObject)
        return VexaUSB_CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(extension->LowerDeviceObject, irp);
}

#define VEXA_ENTRY_POINT(slot)                                                              \
    NTSTATUS VexaUSB_Entry##slot(PDEVICE_OBJECT device, PIRP irp)                           \
    {                                                                                       \
        return toClassSlot<&ClassDriverDescriptor::slot>(device, irp);                      \
    }
VEXA_ENTRY_POINT(Create)
VEXA_ENTRY_POINT(Close)
VEXA_ENTRY_POINT(Cleanup)
VEXA_ENTRY_POINT(DeviceControl)
VEXA_ENTRY_POINT(InternalDeviceControl)
VEXA_ENTRY_POINT(Read)
VEXA_ENTRY_POINT(Write)
VEXA_ENTRY_POINT(QueryInformation)
VEXA_ENTRY_POINT(SetInformation)
VEXA_ENTRY_POINT(Power)
VEXA_ENTRY_POINT(PowerLegacy)
VEXA_ENTRY_POINT(Pnp)
VEXA_ENTRY_POINT(PnpLegacy)
VEXA_ENTRY_POINT(SystemControl)
VEXA_ENTRY_POINT(FlushBuffers)
#undef VEXA_ENTRY_POINT
