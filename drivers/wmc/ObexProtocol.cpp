// The OBEX class function on the serial framework and the WMC/CDC interface layer.
#include "wmc/ObexProtocol.h"

#include "serial/ModemDriver.h"
#include "serial/RequestQueues.h"
#include "usblib/AddDevice.h"
#include "wmc/CdcProtocol.h"

namespace {

// Runs a CDC function as a serial port over the framework's bulk routines. The descriptor leads
// AddDevice to the match list and so to the protocol table, whose start routine installs the IOCTL
// handlers. Configuring the data interface brings up the bulk pipes, and close normally returns
// that interface to alternate setting 0. The properties, the handler table and the descriptor are
// static, so the devices of this image share them.
const ULONG kCloseKeepsSetting = 0x2; // bit 1 of EnableCloseProcessingHeuristics

// The cast holds because the match list binds this protocol only to VexaCDC_InterfaceOps. The
// context may be null, so callers test the result.
WmcInterfaceObject* objectOf(SerialExtension* s)
{
    return static_cast<WmcInterfaceObject*>(s->UsbExtension->InterfaceContext);
}

// A function without subordinate interfaces carries its data on the master itself. The object must
// not be null.
InterfaceNode* dataInterfaceOf(WmcInterfaceObject* object)
{
    return object->SubordinateCount ? object->Subordinates[0] : object->Master;
}

// Prepares a one-byte bulk OUT transfer. The URB points at the caller's character, which has to
// stay valid until the transfer ends.
VOID buildImmediate(SerialExtension* s, PURB urb, PUCHAR character)
{
    RtlZeroMemory(urb, sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER));
    urb->UrbHeader.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
    urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    const PUSBD_PIPE_INFORMATION pipe = s->OutPipe;
    // A null pipe gives a null handle here, so the builder does not depend on the earlier test in
    // immediateChar still holding.
    urb->UrbBulkOrInterruptTransfer.PipeHandle = pipe ? pipe->PipeHandle : NULL;
    urb->UrbBulkOrInterruptTransfer.TransferFlags = 0;
    urb->UrbBulkOrInterruptTransfer.TransferBuffer = character;
    urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 1;
}

NTSTATUS immediateChar(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete)
{
    if (!VexaMODEM_Extension(device)->OutPipe)
        return STATUS_INVALID_DEVICE_STATE; // no data interface selected: the port is not open
    return VexaMODEM_SendImmediateChar(device, irp, complete, &buildImmediate, STATUS_SUCCESS);
}

NTSTATUS getProperties(PDEVICE_OBJECT, PIRP irp, PUCHAR)
{
    return VexaMODEM_GiveClassProperties(irp, VexaMODEM_ObexProperties());
}

// Open has no device work of its own; the data interface is brought up through the separate
// configure slot of the protocol table.
NTSTATUS openSuccess(PDEVICE_OBJECT, PIRP)
{
    return STATUS_SUCCESS;
}

// Filled once: no global constructors run in a kernel image.
SerialCommProperties properties;
VEXA_SERIAL_IOCTL_HANDLER* ioctls[VEXA_SERIAL_IOCTL_COUNT];
ClassDriverDescriptor descriptor;

const GUID kGuid0 = {0x6BAFC5D1, 0xEDF0, 0x417E, {0x8E, 0x85, 0xEA, 0x89, 0xD1, 0x7F, 0x14, 0xCB}};
const GUID kGuid1 = {0x757BA907, 0xA2B3, 0x48DA, {0x8A, 0x95, 0x2D, 0x6C, 0xED, 0x29, 0x41, 0x26}};
const GUID kGuid2 = {0x876ACA18, 0x8578, 0x406F, {0xAB, 0x92, 0xE6, 0xA1, 0xFE, 0x64, 0x13, 0xA1}};
const GUID kGuid3 = {0x3E5A2E53, 0x00E9, 0x4F72, {0xAD, 0x77, 0xE2, 0x30, 0x97, 0x2F, 0xB4, 0x71}};
const GUID* const kGuids[] = {&kGuid0, &kGuid1, &kGuid2, &kGuid3};
// The count must match the number of entries in kGuids.
const InterfaceGuidList kGuidList = {4, kGuids};
const InterfaceGuidBlock kGuidBlock = {VEXA_INTERFACE_GUIDS_BEGIN_TAG, &kGuidList, VEXA_INTERFACE_GUIDS_END_TAG};

} // namespace

const SerialCommProperties* VexaMODEM_ObexProperties()
{
    // Static storage starts zeroed, so the signature doubles as the mark that the structure has
    // been filled.
    if (properties.Signature != VEXA_CLASS_PROPERTIES_SIGNATURE)
        VexaMODEM_FillClassProperties(&properties, HX_WTEXT("WMC OBEX Serial V1.0"));
    return &properties;
}

// Installs the shared handler table with this protocol's own immediate-character and properties
// handlers. The protocol keeps no private state, hence the null context.
NTSTATUS VexaMODEM_obex_Start(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    s->IoctlTable = VexaMODEM_ClassIoctlTable(ioctls, &immediateChar, &getProperties);
    s->IoctlCount = VEXA_SERIAL_IOCTL_COUNT;
    VexaMODEM_FakeModemLines(s, TRUE);
    s->ProtocolContext = NULL;
    return STATUS_SUCCESS;
}

NTSTATUS VexaMODEM_obex_Close(PDEVICE_OBJECT device, PIRP)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    WmcInterfaceObject* object = objectOf(s);
    // Only bit 1 counts: a value of 2 or 3 leaves the data interface as it is, while 1 still goes
    // back to setting 0.
    if ((s->Parameters.EnableCloseProcessingHeuristics & kCloseKeepsSetting) || !object)
        return STATUS_SUCCESS;
    return VexaUSB_SelectAlternateSetting(device, static_cast<UCHAR>(dataInterfaceOf(object)->InterfaceNumber), 0);
}

// Walks the alternate settings in list order and selects the first with a bulk or isochronous
// pipe. If setting 0 has no pipes and setting 1 has a bulk pair, setting 1 is chosen. Without such
// a pipe nothing is selected and the call fails.
NTSTATUS VexaMODEM_obex_SelectDataAlternateSetting(PDEVICE_OBJECT device)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    WmcInterfaceObject* object = objectOf(s);
    if (!object)
        return STATUS_UNSUCCESSFUL;
    InterfaceNode* data = dataInterfaceOf(object);
    for (PLIST_ENTRY e = data->Settings.Flink; e != &data->Settings; e = e->Flink) {
        // This cast and the one for the pipe below need the list entry to be the first member of
        // its node.
        SettingNode* setting = reinterpret_cast<SettingNode*>(e);
        for (PLIST_ENTRY p = setting->Pipes.Flink; p != &setting->Pipes; p = p->Flink) {
            const UCHAR type = reinterpret_cast<PipeNode*>(p)->Endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK;
            if (type != USB_ENDPOINT_TYPE_BULK && type != USB_ENDPOINT_TYPE_ISOCHRONOUS)
                continue;
            if (object->SubordinateCount > 1) {
                KIRQL irql;
                // RxResetRequest is cleared under the cancel spin lock, and before the new setting
                // is selected.
                IoAcquireCancelSpinLock(&irql);
                s->RxResetRequest = 0;
                IoReleaseCancelSpinLock(irql);
            }
            return VexaUSB_SelectAlternateSetting(device, static_cast<UCHAR>(data->InterfaceNumber),
                                                  static_cast<UCHAR>(setting->AlternateSetting));
        }
    }
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS VexaMODEM_obex_ConfigureDataInterface(PDEVICE_OBJECT device)
{
    // What the modem does at open: the bulk setting, its pipes (looked for again when one is
    // missing, STATUS_NO_SUCH_DEVICE without the pair) and the IN pipe's packet buffer.
    return VexaMODEM_CdcSelectDataInterface(device);
}

// The entries are positional, so a null must stay in place for each slot this protocol leaves
// unused.
const SerialProtocolDescriptor VexaMODEM_ObexProtocol = {
    &VexaMODEM_obex_Start,
    NULL,
    &openSuccess,
    &VexaMODEM_obex_Close,
    NULL,
    NULL,
    NULL, // plain bulk-OUT writes
    NULL,
    &VexaMODEM_FindBulkPipes,
    &VexaMODEM_obex_ConfigureDataInterface,
    &VexaMODEM_StartReceive,
    &VexaMODEM_ReceiveSpaceAvailable,
    &VexaMODEM_KickReceive,
    &VexaMODEM_KillRxIrp,
    NULL,
};

const FunctionMatchEntry VexaMODEM_ObexMatchList[] = {
    {&VexaCDC_InterfaceOps, &VexaMODEM_ObexProtocol, NULL, NULL, NULL, {}},
    {NULL, NULL, NULL, NULL, NULL, {}},
};

// Builds the descriptor at the first call and returns the same one afterwards, with the tag as the
// mark that it is built. It names VexaMODEM_ObexAddDevice, which in turn asks for this descriptor.
const ClassDriverDescriptor* VexaMODEM_ObexDescriptor()
{
    if (descriptor.Tag != VEXA_CLASS_DESCRIPTOR_TAG)
        VexaMODEM_BuildClassDescriptor(&descriptor, HX_WTEXT("\\DosDevices\\sulvarobex###"),
                                       HX_WTEXT("\\Device\\sulvarobex###"), &kGuidBlock, VexaMODEM_ObexMatchList,
                                       &VexaMODEM_ObexAddDevice);
    return &descriptor;
}

NTSTATUS NTAPI VexaMODEM_ObexAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice)
{
    return VexaUSB_AddDevice(VexaMODEM_ObexDescriptor(), driver, physicalDevice);
}
