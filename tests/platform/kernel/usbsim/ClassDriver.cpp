/*
 * Runs a USB device's bulk pipes by sending URBs to the driver below. DriverEntry installs the
 * dispatch routines and addDevice joins the device stack; the start request then makes configure()
 * read the descriptors, select an interface and keep its pipe handles in the extension. Reads and
 * writes need `started` and the handle for their direction, and go down asynchronously as the
 * caller's own IRP, finished in transferDone. Descriptor, configuration and pipe-reset requests go
 * through submitUrb instead, which blocks and so needs PASSIVE_LEVEL.
 */
#include "ClassDriver.h"

#include "hkernel/UsbApi.h"

namespace classdriver {

namespace {

Extension* extensionOf(PDEVICE_OBJECT device) { return static_cast<Extension*>(device->DeviceExtension); }

// STATUS_MORE_PROCESSING_REQUIRED stops the completion here, so the IRP belongs to this driver
// again and whoever called forwardAndWait must complete it.
NTSTATUS signalEvent(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the IRP down and waits for it to come back.
NTSTATUS forwardAndWait(Extension* x, PIRP irp)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // Copied rather than skipped, because the completion routine needs a next stack location of
    // its own.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, &signalEvent, &done, TRUE, TRUE, TRUE);
    // On any other result the completion routine has already run. Either way `done` is no longer
    // in use when this function returns, which is why it may live on the stack.
    if (IoCallDriver(x->lower, irp) == STATUS_PENDING) {
        HX_WAIT_LABEL("classdriver forwardAndWait");
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    return irp->IoStatus.Status;
}

// Doesn't return until the lower driver has finished with the URB, so callers may keep it on their
// stack. The I/O manager owns the IRP built here: on completion it fills `io`, sets `done` and
// frees the IRP.
NTSTATUS submitUrb(Extension* x, PURB urb)
{
    KEVENT done;
    IO_STATUS_BLOCK io;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, x->lower, nullptr, 0, nullptr, 0, TRUE,
                                             &done, &io);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The lower driver looks for the URB in its own stack location, which is the next one seen
    // from here.
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
    NTSTATUS status = IoCallDriver(x->lower, irp);
    // Without STATUS_PENDING the returned value is already final and `io` isn't needed.
    if (status == STATUS_PENDING) {
        HX_WAIT_LABEL("classdriver submitUrb");
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = io.Status;
    }
    return status;
}

NTSTATUS getDescriptor(Extension* x, UCHAR type, PVOID buffer, ULONG length, ULONG* returned)
{
    // Zeroing leaves the descriptor index at 0, so a request for a configuration descriptor gets
    // the first one.
    URB urb{};
    auto& d = urb.UrbControlDescriptorRequest;
    d.Hdr.Length = sizeof(d);
    d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    d.DescriptorType = type;
    d.TransferBuffer = buffer;
    d.TransferBufferLength = length;
    // The USB stack overwrites TransferBufferLength with the number of bytes moved, so the count
    // is taken only after this call.
    const NTSTATUS status = submitUrb(x, &urb);
    *returned = d.TransferBufferLength;
    return status;
}

// Reads the configuration descriptor twice, first its fixed head for the total size and then the
// whole. A short answer counts as STATUS_DEVICE_DATA_ERROR even when the request itself succeeded.
NTSTATUS configure(Extension* x)
{
    USB_DEVICE_DESCRIPTOR device;
    USB_CONFIGURATION_DESCRIPTOR head;
    ULONG got = 0;
    NTSTATUS status = getDescriptor(x, USB_DEVICE_DESCRIPTOR_TYPE, &device, sizeof device, &got);
    if (!NT_SUCCESS(status) || got != sizeof device)
        return NT_SUCCESS(status) ? STATUS_DEVICE_DATA_ERROR : status;
    status = getDescriptor(x, USB_CONFIGURATION_DESCRIPTOR_TYPE, &head, sizeof head, &got);
    // wTotalLength covers the head and everything after it: one interface with two endpoints gives
    // 9 + 9 + 7 + 7 = 32. A total below the head's own size would make the buffer too small to
    // parse.
    if (!NT_SUCCESS(status) || got != sizeof head || head.wTotalLength < sizeof head)
        return NT_SUCCESS(status) ? STATUS_DEVICE_DATA_ERROR : status;
    const ULONG total = head.wTotalLength;
    auto* config = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(ExAllocatePoolWithTag(NonPagedPool, total, kDescriptorTag));
    if (!config)
        return STATUS_INSUFFICIENT_RESOURCES;
    status = getDescriptor(x, USB_CONFIGURATION_DESCRIPTOR_TYPE, config, total, &got);
    if (NT_SUCCESS(status) && got != total)
        status = STATUS_DEVICE_DATA_ERROR;
    // The -1 arguments match anything, so this finds the first interface with alternate setting 0,
    // whatever its number or class. The result points into `config`, which must therefore outlive
    // its use.
    PUSB_INTERFACE_DESCRIPTOR interface =
        NT_SUCCESS(status) ? USBD_ParseConfigurationDescriptorEx(config, config, -1, 0, -1, -1, -1) : nullptr;
    if (NT_SUCCESS(status) && !interface)
        status = STATUS_DEVICE_DATA_ERROR;
    if (NT_SUCCESS(status)) {
        // The entry with a null interface ends the list.
        USBD_INTERFACE_LIST_ENTRY list[2] = {{interface, nullptr}, {nullptr, nullptr}};
        // Also points list[0].Interface at the interface data inside the new URB, where the lower
        // driver puts the pipe handles. They must be copied out before the URB is freed.
        PURB urb = USBD_CreateConfigurationRequestEx(config, list);
        if (!urb) {
            status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            status = submitUrb(x, urb);
            PUSBD_INTERFACE_INFORMATION info = list[0].Interface;
            // The status is part of the condition because the handles are filled in only if the
            // request succeeded.
            for (ULONG i = 0; NT_SUCCESS(status) && i < info->NumberOfPipes; ++i) {
                if (info->Pipes[i].PipeType != UsbdPipeTypeBulk)
                    continue;
                // The top bit of the address gives the direction: 0x81 is an IN endpoint, 0x02 an
                // OUT one. With several bulk pipes in one direction, the last is kept.
                if (USB_ENDPOINT_DIRECTION_IN(info->Pipes[i].EndpointAddress))
                    x->inPipe = info->Pipes[i].PipeHandle;
                else
                    x->outPipe = info->Pipes[i].PipeHandle;
            }
            ExFreePool(urb);
        }
    }
    ExFreePool(config);
    return status;
}

// Finishes what readWrite started, possibly at DISPATCH_LEVEL. The count is taken from the URB
// before it is freed: a read of 512 bytes that the device answers with 13 reports 13, and a failed
// transfer reports 0.
NTSTATUS transferDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* urb = static_cast<PURB>(context);
    irp->IoStatus.Information = NT_SUCCESS(irp->IoStatus.Status) ? urb->UrbBulkOrInterruptTransfer.TransferBufferLength : 0;
    ExFreePoolWithTag(urb, kUrbTag);
    // readWrite returns the lower driver's status as its own, so a pending result has to be marked
    // in this driver's stack location too.
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    return STATUS_SUCCESS; // let the completion go on
}

NTSTATUS readWrite(PDEVICE_OBJECT device, PIRP irp)
{
    Extension* x = extensionOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const bool in = stack->MajorFunction == IRP_MJ_READ;
    PVOID pipe = in ? x->inPipe : x->outPipe;
    // The handle is null before the first start, or if no bulk pipe was found for this direction.
    if (!x->started || !pipe) {
        irp->IoStatus.Status = STATUS_DEVICE_NOT_READY;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_DEVICE_NOT_READY;
    }
    // From nonpaged pool, not the stack: readWrite returns while the transfer may still be
    // running, and transferDone may free the URB at DISPATCH_LEVEL.
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(URB), kUrbTag));
    if (!urb) {
        irp->IoStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(urb, sizeof(URB));
    auto& t = urb->UrbBulkOrInterruptTransfer;
    t.Hdr.Length = sizeof(t);
    t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    t.PipeHandle = pipe;
    // A device may answer a read with less than was asked for; the flag keeps that from being an
    // error.
    t.TransferFlags = in ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : USBD_TRANSFER_DIRECTION_OUT;
    t.TransferBufferLength = in ? stack->Parameters.Read.Length : stack->Parameters.Write.Length;
    // The MDL describes the caller's buffer because addDevice sets DO_DIRECT_IO.
    t.TransferBufferMDL = irp->MdlAddress;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, &transferDone, urb, TRUE, TRUE, TRUE);
    // From here on the IRP and the URB may already be completed and freed, so neither is touched
    // again.
    return IoCallDriver(x->lower, irp);
}

NTSTATUS deviceControl(PDEVICE_OBJECT device, PIRP irp)
{
    Extension* x = extensionOf(device);
    NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
    // Any other code is completed with STATUS_INVALID_DEVICE_REQUEST and not passed down.
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode == kIoctlResetInPipe) {
        URB urb{};
        urb.UrbPipeRequest.Hdr.Length = sizeof(urb.UrbPipeRequest);
        urb.UrbPipeRequest.Hdr.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
        urb.UrbPipeRequest.PipeHandle = x->inPipe;
        status = submitUrb(x, &urb);
    }
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS pnp(PDEVICE_OBJECT device, PIRP irp)
{
    Extension* x = extensionOf(device);
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    if (minor == IRP_MN_START_DEVICE) {
        // The drivers below must have started before configure() can send them URBs;
        // forwardAndWait hands the IRP back so that it can be completed here with the final
        // status.
        NTSTATUS status = forwardAndWait(x, irp);
        if (NT_SUCCESS(status))
            status = configure(x);
        // Set before the IRP completes, so that a read sent as soon as the start has succeeded is
        // accepted.
        x->started = NT_SUCCESS(status);
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    // Cleared before the request goes down, so that reads and writes arriving from then on are
    // refused.
    if (minor == IRP_MN_SURPRISE_REMOVAL || minor == IRP_MN_STOP_DEVICE)
        x->started = FALSE;
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = IoCallDriver(x->lower, irp);
    // Only after the lower drivers have handled the removal. Deleting the device also frees the
    // extension behind `x`, so it comes last.
    if (minor == IRP_MN_REMOVE_DEVICE) {
        IoDetachDevice(x->lower);
        IoDeleteDevice(device);
    }
    return status;
}

void devicePowerDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
}

NTSTATUS power(PDEVICE_OBJECT device, PIRP irp)
{
    Extension* x = extensionOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // A system power request makes this driver ask for a matching device power request, which
    // comes back through this same function and takes the other branch. The system request is held
    // until that one has finished.
    if (stack->MinorFunction == IRP_MN_SET_POWER) {
        if (stack->Parameters.Power.Type == SystemPowerState) {
            // The device follows the system: D0 in S0, D3 in every sleeping state.
            POWER_STATE target;
            target.DeviceState =
                stack->Parameters.Power.State.SystemState == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
            KEVENT done;
            KeInitializeEvent(&done, NotificationEvent, FALSE);
            // Waits only if the request was accepted, as devicePowerDone would otherwise never set
            // the event.
            if (NT_SUCCESS(PoRequestPowerIrp(x->pdo, IRP_MN_SET_POWER, target, &devicePowerDone, &done, nullptr))) {
                HX_WAIT_LABEL("classdriver device power");
                KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
            }
        } else {
            PoSetPowerState(device, DevicePowerState, stack->Parameters.Power.State);
        }
    }
    // Has to come before the stack location is skipped, while the IRP still points at this
    // driver's own.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(x->lower, irp);
}

// Opens and closes succeed here without reaching the lower driver; whatever else has no routine of
// its own goes down unchanged.
NTSTATUS passDown(PDEVICE_OBJECT device, PIRP irp)
{
    const UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    if (major == IRP_MJ_CREATE || major == IRP_MJ_CLOSE || major == IRP_MJ_CLEANUP) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(extensionOf(device)->lower, irp);
}

NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    // The name is fixed, so a second device can't be created while the first exists:
    // IoCreateDevice fails on the collision.
    static const WCHAR name[] = HX_WTEXT("\\Device\\usbsimclass0");
    UNICODE_STRING unicode;
    RtlInitUnicodeString(&unicode, name);
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), &unicode, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    Extension* x = extensionOf(device);
    // Leaves `started` false and both pipe handles null, so that readWrite refuses transfers until
    // the device has been started.
    RtlZeroMemory(x, sizeof *x);
    x->self = device;
    x->pdo = pdo;
    x->lower = IoAttachDeviceToDeviceStack(device, pdo);
    // DO_POWER_PAGABLE has power requests delivered at PASSIVE_LEVEL, which the wait in power()
    // relies on.
    device->Flags |= DO_DIRECT_IO | DO_POWER_PAGABLE;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

// Has nothing to free, as pnp deletes each device on its removal, but a driver without an unload
// routine could not be unloaded.
void unload(PDRIVER_OBJECT) {}

} // namespace

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    // Fills the whole table first; the assignments below then replace single entries, so they must
    // come after the loop.
    for (PDRIVER_DISPATCH& d : driver->MajorFunction)
        d = &passDown;
    driver->MajorFunction[IRP_MJ_READ] = &readWrite;
    driver->MajorFunction[IRP_MJ_WRITE] = &readWrite;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &deviceControl;
    driver->MajorFunction[IRP_MJ_PNP] = &pnp;
    driver->MajorFunction[IRP_MJ_POWER] = &power;
    driver->DriverExtension->AddDevice = &addDevice;
    driver->DriverUnload = &unload;
    return STATUS_SUCCESS;
}

} // namespace classdriver
