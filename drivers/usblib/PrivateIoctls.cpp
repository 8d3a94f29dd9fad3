// The private device-control requests of every library device: descriptors, the USB stack
// version, interfaces and pipes, control transfers, port cycling, pipe requests, the request
// time-out and the instance bitmaps. Every length comes from user mode and is checked.
#include "usblib/PrivateIoctls.h"
#include "usblib/BuildVariant.h"

#include "VexaSupport.h"
#include "usblib/CallDriver.h"
#include "usblib/ConfigurationTree.h"
#include "usblib/DriverRecord.h"
#include "usblib/Memory.h"
#include "usblib/UsbRequests.h"

namespace {

// What one request hands to its handler, and what the handler gives back.
struct Request {
    PDEVICE_OBJECT Device;
    UsbDeviceExtension* X;
    PIRP Irp;
    // Input and output share this buffer, so a handler must take what it needs from the input
    // before writing its answer.
    PUCHAR Buffer;
    ULONG InLength;
    ULONG OutLength;
    // Bytes written so far, which is also the offset of the next put and in the end the IRP's
    // Information.
    ULONG_PTR Information;
};

// Valid only for nodes whose list entry is their first member, since the entry's address is taken
// as the node's.
template <class Node> Node* nodeOf(PLIST_ENTRY entry) { return reinterpret_cast<Node*>(entry); }

ConfigurationNode* currentConfiguration(const UsbDeviceExtension* x)
{
    return x->ConfigurationTree ? x->ConfigurationTree->CurrentConfiguration : NULL;
}

// Room-limited copy at the request's running Information.
VOID put(Request& r, const void* data, ULONG length)
{
    // Successive calls line up without gaps: two 24-byte records leave Information at 48. A full
    // buffer shortens the answer instead of failing the request.
    r.Information += VexaUSB_CopyToBuffer(r.Buffer, r.OutLength, static_cast<ULONG>(r.Information), data, length);
}

// Widens single-byte text to little-endian UTF-16 by writing a zero after each byte. The count
// includes the terminator, which is not written, so the record must be zeroed beforehand. A field
// of 16 takes at most 15 characters; longer text is cut.
VOID putWide(PUCHAR record, ULONG offset, ULONG characters, const char* text)
{
    for (ULONG i = 0; i + 1 < characters && text[i]; ++i) {
        record[offset + 2 * i] = static_cast<UCHAR>(text[i]);
        record[offset + 2 * i + 1] = 0;
    }
}

NTSTATUS deviceCount(Request& r)
{
    const LONG count = r.X->DriverRecord ? r.X->DriverRecord->DeviceCount : 0;
    put(r, &count, sizeof count);
    return STATUS_SUCCESS;
}

NTSTATUS descriptor(Request& r, UCHAR type, ULONG least)
{
    if (r.OutLength < least)
        return STATUS_BUFFER_TOO_SMALL;
    ULONG got = 0;
    const NTSTATUS status = VexaUSB_GetDescriptor(r.Device, type, r.Buffer, r.OutLength, &got);
    r.Information = got;
    return status;
}

NTSTATUS usbdVersion(Request& r)
{
    if (r.OutLength < sizeof(USBD_VERSION_INFORMATION))
        return STATUS_BUFFER_TOO_SMALL;
    USBD_VERSION_INFORMATION version;
    USBD_GetUSBDIVersion(&version);
    put(r, &version, sizeof version);
    return STATUS_SUCCESS;
}

NTSTATUS interfaceInformation(Request& r)
{
    ConfigurationNode* c = currentConfiguration(r.X);
    // An unconfigured device is not an error: the request succeeds with no data.
    if (!c)
        return STATUS_SUCCESS;
    for (PLIST_ENTRY e = c->Interfaces.Flink; e != &c->Interfaces; e = e->Flink) {
        const SettingNode* s = nodeOf<InterfaceNode>(e)->CurrentSetting;
        if (s && s->SavedInformation)
            put(r, s->SavedInformation, s->SavedInformation->Length);
    }
    return STATUS_SUCCESS;
}

NTSTATUS statusRecord(Request& r)
{
    // The first element is the size of the record itself, four ULONGs or 16 bytes.
    const ULONG record[4] = {16, r.X->RejectUrbs, 0, r.X->DeletePending};
    put(r, record, sizeof record);
    return STATUS_SUCCESS;
}

NTSTATUS identification(Request& r)
{
    // A 12-byte head, then wide text fields whose offsets follow from their sizes in characters:
    // 12 + 2 * 32 = 76, 76 + 2 * 16 = 108, 108 + 2 * 32 = 172, 172 + 2 * 80 = 332. Resizing one
    // field moves the offsets after it and the record size.
    UCHAR record[332];
    RtlZeroMemory(record, sizeof record);
    const ULONG head[3] = {sizeof record, 0, 2};
    RtlCopyMemory(record, head, sizeof head);
    putWide(record, 12, 32, "Vexa(r) USB Driver Library");
    putWide(record, 76, 16, VexaUSB_LibraryVersionText());
    putWide(record, 108, 32, __DATE__ " " __TIME__);
    putWide(record, 172, 80, "USB driver library of the Halvex4 drivers");
    put(r, record, sizeof record);
    return STATUS_SUCCESS;
}

// Cycles the port of target, or the device's own port when target is null, and waits for the
// result. The completion record and its event live in this stack frame, so the function must not
// return between submission and completion. The wait is also why it refuses to run above
// PASSIVE_LEVEL.
NTSTATUS cycle(PDEVICE_OBJECT target, PDEVICE_OBJECT device, PCSTR label)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_NONCONTINUABLE_EXCEPTION;
    UrbCompletionRecord record;
    RtlZeroMemory(&record, sizeof record);
    record.IoStatus.Status = STATUS_PENDING;
    record.DeviceObject = device;
    KeInitializeEvent(&record.Event, NotificationEvent, FALSE);
    if (VexaUSB_Extension(device)->RejectUrbs)
        return STATUS_DEVICE_BUSY;
    if (target)
        VexaUSB_SubmitInternalIoctlToDevice(target, device, IOCTL_INTERNAL_USB_CYCLE_PORT, NULL,
                                            &VexaUSB_SyncIoctlComplete, &record);
    else
        VexaUSB_SubmitInternalIoctlAsync(device, IOCTL_INTERNAL_USB_CYCLE_PORT, NULL, &VexaUSB_SyncIoctlComplete,
                                         &record);
    return VexaUSB_WaitForCompletion(&record, NULL, label);
}

NTSTATUS interfaceList(Request& r)
{
    ConfigurationNode* c = currentConfiguration(r.X);
    if (!c)
        return STATUS_SUCCESS;
    // Lists each alternate setting of the current configuration's interfaces, not just the
    // selected ones. A 24-byte interface record is followed by 24-byte pipe records.
    for (PLIST_ENTRY i = c->Interfaces.Flink; i != &c->Interfaces; i = i->Flink) {
        InterfaceNode* node = nodeOf<InterfaceNode>(i);
        for (PLIST_ENTRY s = node->Settings.Flink; s != &node->Settings; s = s->Flink) {
            const SettingNode* setting = nodeOf<SettingNode>(s);
            const USB_INTERFACE_DESCRIPTOR* d = setting->Descriptor;
            UCHAR record[24];
            RtlZeroMemory(record, sizeof record);
            // Bytes for this setting with its pipes: two endpoints give 24 * 3 = 72. The largest
            // count, 255, gives 6144 and still fits a USHORT.
            const USHORT length = static_cast<USHORT>(24 * (d->bNumEndpoints + 1));
            RtlCopyMemory(record, &length, 2);
            record[2] = d->bInterfaceNumber;
            record[3] = d->bAlternateSetting;
            record[4] = d->bInterfaceClass;
            record[5] = d->bInterfaceSubClass;
            record[6] = d->bInterfaceProtocol;
            const ULONG pipes = d->bNumEndpoints;
            RtlCopyMemory(record + 16, &pipes, 4);
            put(r, record, sizeof record);
            ULONG written = 0;
            // Stops at bNumEndpoints even if the list holds more nodes, so the pipe records cannot
            // exceed the length stored in the interface record.
            for (PLIST_ENTRY p = setting->Pipes.Flink; p != &setting->Pipes && written < pipes; p = p->Flink, ++written) {
                const USB_ENDPOINT_DESCRIPTOR* e = nodeOf<PipeNode>(p)->Endpoint;
                UCHAR pipe[24];
                RtlZeroMemory(pipe, sizeof pipe);
                RtlCopyMemory(pipe, &e->wMaxPacketSize, 2);
                pipe[2] = e->bEndpointAddress;
                pipe[3] = e->bInterval;
                const ULONG attributes = e->bmAttributes;
                RtlCopyMemory(pipe + 4, &attributes, 4);
                put(r, pipe, sizeof pipe);
            }
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS readTimeout(Request& r)
{
    // The value is 8 bytes: the input length must be exactly that, the output length at least
    // that.
    if (r.InLength != sizeof(LONGLONG) || r.OutLength < sizeof(LONGLONG))
        return STATUS_INVALID_PARAMETER;
    RtlCopyMemory(r.Buffer, &r.X->UrbTimeout, sizeof(LONGLONG));
    r.Information = sizeof(LONGLONG);
    return STATUS_SUCCESS;
}

NTSTATUS setTimeout(Request& r)
{
    if (r.InLength < sizeof(LONGLONG) || r.OutLength != sizeof(LONGLONG))
        return STATUS_INVALID_PARAMETER;
    // The buffer is left as it came in, so reporting 8 bytes returns the new value to the caller.
    RtlCopyMemory(&r.X->UrbTimeout, r.Buffer, sizeof(LONGLONG));
    r.Information = sizeof(LONGLONG);
    return STATUS_SUCCESS;
}

// Bit n of the bitmap for every device of the driver whose removal state is `removing`.
NTSTATUS instanceBitmap(Request& r, BOOLEAN removing)
{
    DriverRecord* record = r.X->DriverRecord;
    if (!record)
        return STATUS_SUCCESS;
    ULONG highest = 0;
    for (PLIST_ENTRY e = record->DeviceList.Flink; e != &record->DeviceList; e = e->Flink) {
        const UsbDeviceExtension* x = CONTAINING_RECORD(e, UsbDeviceExtension, DeviceListEntry);
        if (x->InstanceNumber > highest)
            highest = x->InstanceNumber;
    }
    // Bytes needed for bits 0 to highest: highest 7 gives 1 and highest 8 gives 2. A smaller
    // output buffer cuts the bitmap short without an error.
    ULONG length = (highest + 8) / 8;
    if (length > r.OutLength)
        length = r.OutLength;
    if (length)
        RtlZeroMemory(r.Buffer, length);
    for (PLIST_ENTRY e = record->DeviceList.Flink; e != &record->DeviceList; e = e->Flink) {
        const UsbDeviceExtension* x = CONTAINING_RECORD(e, UsbDeviceExtension, DeviceListEntry);
        // Instance 10 goes to byte 1, bit 2. Instances beyond a shortened bitmap are skipped,
        // which keeps the write inside the buffer. The state tested is RejectUrbs, which a system
        // shutdown sets as well.
        if ((x->RejectUrbs != 0) == (removing != 0) && x->InstanceNumber / 8 < length)
            r.Buffer[x->InstanceNumber / 8] |= static_cast<UCHAR>(1u << (x->InstanceNumber % 8));
    }
    r.Information = length;
    return STATUS_SUCCESS;
}

// Cycling another device's port by name: a user-mode caller must be allowed to open it.
NTSTATUS cycleByName(Request& r)
{
    // The division drops an odd last byte. The scan stops at the end of the input, so a name
    // without a terminator is refused; the look-up below gets a bare pointer and no length.
    const ULONG characters = r.InLength / sizeof(WCHAR);
    const auto* name = reinterpret_cast<PCWSTR>(r.Buffer);
    ULONG length = 0;
    while (length < characters && name[length])
        ++length;
    if (length == characters || length == 0)
        return STATUS_INVALID_PARAMETER; // no terminator inside the input
    if (r.Irp->RequestorMode == UserMode) {
        UNICODE_STRING target;
        target.Buffer = const_cast<PWCH>(name);
        target.Length = static_cast<USHORT>(length * sizeof(WCHAR));
        target.MaximumLength = target.Length;
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &target, OBJ_KERNEL_HANDLE | OBJ_FORCE_ACCESS_CHECK, NULL, NULL);
        HANDLE handle = NULL;
        IO_STATUS_BLOCK iosb;
        // The open serves as an access check alone and its handle is closed at once.
        // OBJ_FORCE_ACCESS_CHECK makes it test the caller's rights, which a Zw call from kernel
        // mode would otherwise bypass.
        const NTSTATUS opened = ZwCreateFile(&handle, GENERIC_READ | GENERIC_WRITE, &attributes, &iosb, NULL, 0, 0,
                                             FILE_OPEN, 0, NULL, 0);
        // An unknown name is reported as such; other failures become STATUS_ACCESS_DENIED.
        if (!NT_SUCCESS(opened))
            return opened == STATUS_OBJECT_NAME_NOT_FOUND ? opened : STATUS_ACCESS_DENIED;
        ZwClose(handle);
    }
    PDEVICE_OBJECT target = NULL;
    PFILE_OBJECT file = NULL;
    PVOID extra = NULL;
    NTSTATUS status = VexaWH_FindPDOByReference(NULL, name, &target, &file, &extra);
    if (!NT_SUCCESS(status))
        return status;
    if (!target)
        status = STATUS_OBJECT_NAME_NOT_FOUND;
    else
        status = cycle(target, r.Device, "VexaUSB_CyclePortEx");
    // Dropped after the cycle, so the file object is still referenced while target is in use.
    if (file)
        ObDereferenceObject(file);
    return status;
}

NTSTATUS dispatch(Request& r, ULONG code)
{
    switch (code) {
    case VEXA_IOCTL_DEVICE_COUNT:
        return deviceCount(r);
    case VEXA_IOCTL_DEVICE_DESCRIPTOR:
        return descriptor(r, USB_DEVICE_DESCRIPTOR_TYPE, sizeof(USB_DEVICE_DESCRIPTOR));
    case VEXA_IOCTL_CONFIGURATION_DESCRIPTOR:
        return descriptor(r, USB_CONFIGURATION_DESCRIPTOR_TYPE, sizeof(USB_CONFIGURATION_DESCRIPTOR));
    case VEXA_IOCTL_USBD_VERSION:
        return usbdVersion(r);
    case VEXA_IOCTL_INTERFACE_INFORMATION:
        return interfaceInformation(r);
    case VEXA_IOCTL_CONTROL_OUT: {
        const NTSTATUS status = VexaUSB_ControlTransferOut(r.Device, r.Irp, NULL);
        // Copied back because VexaUSB_DispatchPrivateIoctl stores r.Information in the IRP at
        // completion and would otherwise replace the transfer's byte count with 0. The IN case
        // does the same.
        r.Information = r.Irp->IoStatus.Information;
        return status;
    }
    case VEXA_IOCTL_CONTROL_IN: {
        const NTSTATUS status = VexaUSB_ControlTransferIn(r.Device, r.Irp, NULL);
        r.Information = r.Irp->IoStatus.Information;
        return status;
    }
    case VEXA_IOCTL_STATUS:
        return statusRecord(r);
    case VEXA_IOCTL_IDENTIFICATION:
        return identification(r);
    case VEXA_IOCTL_CYCLE_PORT:
        return cycle(NULL, r.Device, "VexaUSB_CyclePort");
    case VEXA_IOCTL_ISOCH_READ:
        // No handle of this system carries a pipe binding.
        return r.Buffer && r.OutLength ? STATUS_INVALID_DEVICE_REQUEST : STATUS_INVALID_PARAMETER;
    case VEXA_IOCTL_INTERFACE_LIST:
        return interfaceList(r);
    case VEXA_IOCTL_GET_TIMEOUT:
        return readTimeout(r);
    case VEXA_IOCTL_SET_TIMEOUT:
        return setTimeout(r);
    case VEXA_IOCTL_REMOVING_INSTANCES:
        return instanceBitmap(r, TRUE);
    case VEXA_IOCTL_LIVE_INSTANCES:
        return instanceBitmap(r, FALSE);
    case VEXA_IOCTL_ABORT_PIPE:
    case VEXA_IOCTL_RESET_PIPE: {
        URB urb;
        return VexaUSB_PipeRequest(r.Device, &urb,
                                   code == VEXA_IOCTL_ABORT_PIPE ? URB_FUNCTION_ABORT_PIPE
                                                                 : URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL,
                                   NULL);
    }
    case VEXA_IOCTL_RESET_AND_CLEAR:
        return VexaUSB_ResetPipe(r.Device, NULL);
    case VEXA_IOCTL_CYCLE_BY_DEVICE_NODE: {
        if (r.InLength != 4)
            return STATUS_INVALID_PARAMETER;
        // The value from user mode is never used as an object pointer: the look-up is not
        // implemented and its failure is the answer.
        ULONG found = 0;
        return VexaWH_FindPDOByDevNode(NULL, &found);
    }
    case VEXA_IOCTL_CYCLE_BY_NAME:
        return cycleByName(r);
    default: // the named-table codes included: no driver of this system has a table
        return STATUS_INVALID_PARAMETER;
    }
}

} // namespace

NTSTATUS VexaUSB_DispatchPrivateIoctl(PDEVICE_OBJECT device, PIRP irp)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    Request r = {device, x, irp, static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer),
                 stack->Parameters.DeviceIoControl.InputBufferLength,
                 stack->Parameters.DeviceIoControl.OutputBufferLength, 0};
    // Cleared before the handler runs, so the control-transfer cases cannot read back a stale
    // count.
    irp->IoStatus.Information = 0;
    NTSTATUS status;
    if (stack->MajorFunction != IRP_MJ_DEVICE_CONTROL)
        status = STATUS_INVALID_PARAMETER;
    else if (x->Stopped)
        status = STATUS_DEVICE_BUSY;
    else if ((r.InLength || r.OutLength) && !r.Buffer)
        status = STATUS_INVALID_PARAMETER;
    else
        status = dispatch(r, stack->Parameters.DeviceIoControl.IoControlCode);
    // A pending IRP is completed by whoever holds it now, so its status and Information must not
    // be written here.
    if (status == STATUS_PENDING)
        return status;
    irp->IoStatus.Status = status;
    // Stored for failures too, so a handler that fails after setting Information still reports
    // that count.
    irp->IoStatus.Information = r.Information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}
