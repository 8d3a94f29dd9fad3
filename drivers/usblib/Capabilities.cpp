// The device's capabilities, queried from the bus driver below.
#include "usblib/AddDevice.h"

#include "usblib/CallDriver.h"

namespace {

// IRP_MN_QUERY_CAPABILITIES into the record, which the caller has prepared.
NTSTATUS sendQuery(PDEVICE_OBJECT lower, PDEVICE_CAPABILITIES capabilities)
{
    PIRP irp = IoAllocateIrp(lower->StackSize, FALSE);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_QUERY_CAPABILITIES;
    next->Parameters.DeviceCapabilities.Capabilities = capabilities;
    const NTSTATUS status = VexaUSB_IoCallDriverSynch(lower, irp);
    IoFreeIrp(irp);
    return status;
}

VOID prepare(PDEVICE_CAPABILITIES capabilities, USHORT size)
{
    RtlZeroMemory(capabilities, sizeof *capabilities);
    capabilities->Size = size;
    capabilities->Version = 1;
    capabilities->Address = 0xFFFFFFFF;
    capabilities->UINumber = 0xFFFFFFFF;
}

} // namespace

NTSTATUS VexaUSB_QueryCapabilities(PDEVICE_OBJECT device, PDEVICE_CAPABILITIES capabilities)
{
    const UsbDeviceExtension* extension = VexaUSB_Extension(device);
    if (!extension || !capabilities || !extension->LowerDeviceObject)
        return STATUS_INVALID_PARAMETER;
    if (extension->DriverRecord->SystemVersionIndex == 1)
        return STATUS_UNSUCCESSFUL;
    prepare(capabilities, sizeof(DEVICE_CAPABILITIES));
    return sendQuery(extension->LowerDeviceObject, capabilities);
}

// The legacy generation's query: a record that claims the older 32-byte layout (the block has
// the full size, so that a bus driver writing more stays inside it).
NTSTATUS VexaUSB_QueryLegacyCapabilities(UsbDeviceExtension* extension)
{
    prepare(extension->LegacyCapabilities, 32);
    return sendQuery(extension->LowerDeviceObject, extension->LegacyCapabilities);
}
