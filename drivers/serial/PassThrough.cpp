// The life-cycle hooks of a serial function that only pass requests on: device relations and
// internal device controls go to the USB stack unchanged, and the set-power notice needs nothing
// of the serial protocols.
#include "serial/Protocol.h"

#include "usblib/DeviceExtension.h"

NTSTATUS VexaMODEM_QueryDeviceRelations(UsbDeviceExtension* x, PIRP irp, PIO_STACK_LOCATION, PUCHAR complete)
{
    *complete = 0; // the lower driver completes it
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(x->LowerDeviceObject, irp);
}

NTSTATUS NTAPI VexaMODEM_InternalDeviceControl(PDEVICE_OBJECT device, PIRP irp)
{
    irp->IoStatus.Information = 0;
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (x && IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL) {
        IoCopyCurrentIrpStackLocationToNext(irp);
        return IoCallDriver(x->LowerDeviceObject, irp);
    }
    irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_PARAMETER;
}

VOID VexaMODEM_SetPowerSeen(PDEVICE_OBJECT, PIRP)
{
    // No serial protocol of this driver watches system power changes.
}
