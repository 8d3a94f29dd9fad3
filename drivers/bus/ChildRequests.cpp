// A child's internal IOCTLs and URBs. The child must look like a whole device to the class driver
// above it: the requests that describe the device (device and configuration descriptors, the
// configuration and its selection) are answered for the child alone, the ones that would disturb
// the sibling functions (port reset, cycle and enable, setting descriptors) are refused, the
// terminal-adapter link is arbitrated between the children of one interface, an MTP child's
// class requests are addressed to its own interface, and everything else goes to the parent FDO
// and on to the hub.
#include "bus/BusDriver.h"

#include "usblib/Memory.h"
#include "usblib/UsbRequests.h"

namespace {

#define URB_SERIAL VEXA_BUS_URB_SERIAL
#define URB_NO_CHAIN VEXA_BUS_URB_NO_CHAIN

typedef NTSTATUS UrbHandler(ChildPdoExtension* child, PIRP irp, PURB urb);

struct UrbEntry {
    ULONG MinimumLength;
    ULONG Flags;
    UrbHandler* Handler;
};

UrbHandler selectConfiguration, selectInterface, abortPipe, getDescriptor, setDescriptorOrFeature,
    getConfiguration, arbitrateTa, mtpClassRequest;

#define URB_FUNCTION_LIMIT 0x2A

// Indexed by the URB function; minimum lengths are the sizes of the 64-bit URB structures.
const UrbEntry urbTable[URB_FUNCTION_LIMIT] = {
    {0x28, 0x7, &selectConfiguration},    // 0x00 SELECT_CONFIGURATION
    {0x38, 0x7, &selectInterface},        // 0x01 SELECT_INTERFACE
    {0x28, 0x6, &abortPipe},              // 0x02 ABORT_PIPE
    {0x18, 0x4, NULL},                    // 0x03 TAKE_FRAME_LENGTH_CONTROL
    {0x18, 0x4, NULL},                    // 0x04 RELEASE_FRAME_LENGTH_CONTROL
    {0x20, 0x4, NULL},                    // 0x05 GET_FRAME_LENGTH
    {0x20, 0x4, NULL},                    // 0x06 SET_FRAME_LENGTH
    {0x20, 0x4, NULL},                    // 0x07 GET_CURRENT_FRAME_NUMBER
    {0x88, 0x8, NULL},                    // 0x08 CONTROL_TRANSFER
    {0x80, 0x8, NULL},                    // 0x09 BULK_OR_INTERRUPT_TRANSFER
    {0x98, 0x8, NULL},                    // 0x0A ISOCH_TRANSFER
    {0x88, 0x9, &getDescriptor},          // 0x0B GET_DESCRIPTOR_FROM_DEVICE
    {0x88, 0x9, &setDescriptorOrFeature}, // 0x0C SET_DESCRIPTOR_TO_DEVICE
    {0x88, 0x1, &setDescriptorOrFeature}, // 0x0D SET_FEATURE_TO_DEVICE
    {0x88, 0x1, NULL},                    // 0x0E SET_FEATURE_TO_INTERFACE
    {0x88, 0x1, NULL},                    // 0x0F SET_FEATURE_TO_ENDPOINT
    {0x88, 0x1, NULL},                    // 0x10 CLEAR_FEATURE_TO_DEVICE
    {0x88, 0x1, NULL},                    // 0x11 CLEAR_FEATURE_TO_INTERFACE
    {0x88, 0x1, NULL},                    // 0x12 CLEAR_FEATURE_TO_ENDPOINT
    {0x88, 0x9, NULL},                    // 0x13 GET_STATUS_FROM_DEVICE
    {0x88, 0x9, NULL},                    // 0x14 GET_STATUS_FROM_INTERFACE
    {0x88, 0x9, NULL},                    // 0x15 GET_STATUS_FROM_ENDPOINT
    {0x18, 0x0, NULL},                    // 0x16 reserved
    {0x88, 0x9, NULL},                    // 0x17 VENDOR_DEVICE
    {0x88, 0x9, &arbitrateTa},            // 0x18 VENDOR_INTERFACE
    {0x88, 0x9, NULL},                    // 0x19 VENDOR_ENDPOINT
    {0x88, 0x9, NULL},                    // 0x1A CLASS_DEVICE
    {0x88, 0x9, &mtpClassRequest},        // 0x1B CLASS_INTERFACE
    {0x88, 0x9, NULL},                    // 0x1C CLASS_ENDPOINT
    {0x18, 0x0, NULL},                    // 0x1D reserved
    {0x28, 0x6, NULL},                    // 0x1E SYNC_RESET_PIPE_AND_CLEAR_STALL
    {0x88, 0x9, NULL},                    // 0x1F CLASS_OTHER
    {0x88, 0x9, NULL},                    // 0x20 VENDOR_OTHER
    {0x88, 0x9, NULL},                    // 0x21 GET_STATUS_FROM_OTHER
    {0x88, 0x1, NULL},                    // 0x22 CLEAR_FEATURE_TO_OTHER
    {0x88, 0x1, NULL},                    // 0x23 SET_FEATURE_TO_OTHER
    {0x88, 0x9, NULL},                    // 0x24 GET_DESCRIPTOR_FROM_ENDPOINT
    {0x88, 0x9, NULL},                    // 0x25 SET_DESCRIPTOR_TO_ENDPOINT
    {0x88, 0x9, &getConfiguration},       // 0x26 GET_CONFIGURATION
    {0x88, 0x9, NULL},                    // 0x27 GET_INTERFACE
    {0x88, 0x9, NULL},                    // 0x28 GET_DESCRIPTOR_FROM_INTERFACE
    {0x88, 0x9, NULL},                    // 0x29 SET_DESCRIPTOR_TO_INTERFACE
};

// The link field of the transfer URBs (the same place in each of them).
#define URB_LINK_OFFSET offsetof(struct _URB_BULK_OR_INTERRUPT_TRANSFER, UrbLink)
static_assert(offsetof(struct _URB_CONTROL_DESCRIPTOR_REQUEST, UrbLink) == URB_LINK_OFFSET, "link field");
static_assert(offsetof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST, UrbLink) == URB_LINK_OFFSET, "link field");

NTSTATUS completeWith(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS passToParent(ChildPdoExtension* c, PIRP irp, PUCHAR completeFlag)
{
    *completeFlag = 0;
    if (!c || c->Orphan || !c->ParentFdo)
        return completeWith(irp, STATUS_INVALID_PARAMETER);
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(c->ParentFdo, irp);
}

UsbDeviceExtension* parentOf(ChildPdoExtension* c)
{
    return c && c->ParentFdo ? VexaUSB_Extension(c->ParentFdo) : NULL;
}

// Copies into the URB's transfer buffer or, without one, into the pages of its MDL, at most the
// transfer length; the transfer length becomes the bytes copied.
NTSTATUS copyToTransfer(PURB urb, const void* source, ULONG sourceLength)
{
    struct _URB_CONTROL_DESCRIPTOR_REQUEST& r = urb->UrbControlDescriptorRequest;
    PVOID target = r.TransferBuffer;
    if (!target && r.TransferBufferMDL)
        target = MmGetSystemAddressForMdlSafe(r.TransferBufferMDL, NormalPagePriority);
    if (!target && r.TransferBufferLength) {
        urb->UrbHeader.Status = USBD_STATUS_REQUEST_FAILED;
        return STATUS_INVALID_PARAMETER;
    }
    const ULONG n = r.TransferBufferLength < sourceLength ? r.TransferBufferLength : sourceLength;
    if (n)
        RtlCopyMemory(target, source, n);
    r.TransferBufferLength = n;
    urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
    return STATUS_SUCCESS;
}

TaGroup* taGroupOf(const FunctionNode* node)
{
    if (!node || node->Kind != VEXA_BUS_NODE_CDC || !node->TaChild || !node->Interface)
        return NULL;
    return static_cast<TaGroup*>(node->Interface->ClassRecord);
}

PIO_STACK_LOCATION nextOf(PIRP irp) { return IoGetNextIrpStackLocation(irp); }
FunctionNode*& ownerSlot(PIRP irp) { return reinterpret_cast<FunctionNode*&>(irp->Tail.Overlay.DriverContext[1]); }

// The library's record of an interface of the composite device's current configuration.
InterfaceNode* interfaceRecord(UsbDeviceExtension* x, ULONG number)
{
    ConfigurationNode* configuration = x->ConfigurationTree ? x->ConfigurationTree->CurrentConfiguration : NULL;
    if (!configuration)
        return NULL;
    for (PLIST_ENTRY e = configuration->Interfaces.Flink; e != &configuration->Interfaces; e = e->Flink) {
        auto* i = reinterpret_cast<InterfaceNode*>(e);
        if (i->InterfaceNumber == number)
            return i;
    }
    return NULL;
}

SettingNode* settingRecord(InterfaceNode* i, ULONG alternate)
{
    for (PLIST_ENTRY e = i->Settings.Flink; e != &i->Settings; e = e->Flink) {
        auto* s = reinterpret_cast<SettingNode*>(e);
        if (s->AlternateSetting == alternate)
            return s;
    }
    return NULL;
}

// Selects one interface block of a child's request on the composite device and gives the caller
// the pipe handles: the library's selection (nothing is sent for the current setting), then as
// much of the interface information as fits the caller's block, its length field kept.
NTSTATUS selectChildInterface(ChildPdoExtension* c, PURB urb, PUSBD_INTERFACE_INFORMATION block)
{
    UsbDeviceExtension* x = parentOf(c);
    InterfaceNode* i = x ? interfaceRecord(x, block->InterfaceNumber) : NULL;
    SettingNode* s = i ? settingRecord(i, block->AlternateSetting) : NULL;
    if (!s) {
        urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS status = VexaUSB_SelectAlternateSetting(c->ParentFdo, UCHAR(block->InterfaceNumber), UCHAR(block->AlternateSetting));
    if (!NT_SUCCESS(status))
        return status;
    PUSBD_INTERFACE_INFORMATION saved = s->SavedInformation;
    if (!saved)
        return STATUS_UNSUCCESSFUL;
    const USHORT callerLength = block->Length;
    const ULONG n = callerLength < saved->Length ? callerLength : saved->Length;
    RtlCopyMemory(block, saved, n);
    block->Length = callerLength < saved->Length ? callerLength : saved->Length;
    return STATUS_SUCCESS;
}

NTSTATUS selectConfiguration(ChildPdoExtension* c, PIRP, PURB urb)
{
    UsbDeviceExtension* x = parentOf(c);
    FunctionNode* node = c->Node;
    struct _URB_SELECT_CONFIGURATION& r = urb->UrbSelectConfiguration;
    NTSTATUS status;
    if (!r.ConfigurationDescriptor) {
        // Unconfigure: the child's interfaces go back to their setting 0.
        if (node && node->SelectedConfiguration) {
            ExFreePool(node->SelectedConfiguration);
            node->SelectedConfiguration = NULL;
        }
        status = STATUS_SUCCESS;
        for (FunctionNode* n = node; n && NT_SUCCESS(status);) {
            const PUSB_INTERFACE_DESCRIPTOR d = VexaCDCBUS_NodeDescriptor(n);
            if (d)
                status = VexaUSB_SelectAlternateSetting(c->ParentFdo, d->bInterfaceNumber, 0);
            if (n == node)
                n = node->Children;
            else
                n = n->SiblingNext == node->Children ? NULL : n->SiblingNext;
        }
        r.ConfigurationHandle = NULL;
        urb->UrbHeader.Status = NT_SUCCESS(status) ? USBD_STATUS_SUCCESS : USBD_STATUS_REQUEST_FAILED;
        return status;
    }
    const PUSB_CONFIGURATION_DESCRIPTOR composite = x ? x->ConfigurationDescriptor : NULL;
    if (!composite || r.ConfigurationDescriptor->bConfigurationValue != composite->bConfigurationValue ||
        urb->UrbHeader.Length < 64) {
        if (composite && r.ConfigurationDescriptor->bConfigurationValue != composite->bConfigurationValue)
            r.ConfigurationHandle = NULL;
        urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    }
    if (TaGroup* g = taGroupOf(node)) {
        KIRQL irql;
        KeAcquireSpinLock(&g->Lock, &irql);
        BOOLEAN busy = FALSE;
        if (g->PerTaMode) {
            if (g->Owner && g->Owner != node) {
                busy = TRUE;
            } else if (g->Owner == node) {
                g->LinkState = 3;
            } else if (node->Running) {
                g->LinkState = 3;
                node->TaClaimed = 1;
            } else {
                g->LinkState = 2;
                node->TaClaimed = 0;
            }
        }
        KeReleaseSpinLock(&g->Lock, irql);
        if (busy) {
            urb->UrbHeader.Status = USBD_STATUS_REQUEST_FAILED;
            return STATUS_DEVICE_BUSY;
        }
    }
    const ULONG total = r.ConfigurationDescriptor->wTotalLength;
    auto* copy = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(VexaUSB_AllocatePool(&status, total ? total : 1));
    if (!copy) {
        urb->UrbHeader.Status = USBD_STATUS_REQUEST_FAILED;
        return status;
    }
    RtlCopyMemory(copy, r.ConfigurationDescriptor, total);
    if (node->SelectedConfiguration)
        ExFreePool(node->SelectedConfiguration);
    node->SelectedConfiguration = copy;

    status = STATUS_SUCCESS;
    const ULONG head = offsetof(struct _URB_SELECT_CONFIGURATION, Interface);
    ULONG at = head;
    while (urb->UrbHeader.Length >= at && urb->UrbHeader.Length - at >= 48) {
        auto* block = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(urb) + at);
        if (block->Length == 0 || block->Length > urb->UrbHeader.Length - at) {
            urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
            return STATUS_INVALID_PARAMETER;
        }
        status = selectChildInterface(c, urb, block);
        if (!NT_SUCCESS(status))
            break;
        at += block->Length;
    }
    r.ConfigurationHandle = x->ConfigurationHandle;
    if (NT_SUCCESS(status))
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
    return status;
}

NTSTATUS selectInterface(ChildPdoExtension* c, PIRP, PURB urb)
{
    const ULONG head = offsetof(struct _URB_SELECT_INTERFACE, Interface);
    PUSBD_INTERFACE_INFORMATION block = &urb->UrbSelectInterface.Interface;
    if (urb->UrbHeader.Length < head + block->Length) {
        urb->UrbHeader.Status = USBD_STATUS_REQUEST_FAILED;
        return STATUS_INVALID_PARAMETER;
    }
    const NTSTATUS status = selectChildInterface(c, urb, block);
    if (NT_SUCCESS(status)) {
        urb->UrbSelectInterface.ConfigurationHandle = parentOf(c)->ConfigurationHandle;
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
    }
    return status;
}

NTSTATUS abortPipe(ChildPdoExtension* c, PIRP, PURB urb)
{
    if (urb->UrbPipeRequest.PipeHandle)
        return STATUS_MORE_PROCESSING_REQUIRED;
    // No pipe: every request of this child waiting to reach the device is given up.
    if (BusExtension* bus = VexaCDCBUS_Bus(c->ParentFdo))
        VexaCDCBUS_CancelChildRequests(&bus->RequestQueue, c->Node);
    return STATUS_SUCCESS;
}

NTSTATUS getDescriptor(ChildPdoExtension* c, PIRP, PURB urb)
{
    UsbDeviceExtension* x = parentOf(c);
    const UCHAR type = urb->UrbControlDescriptorRequest.DescriptorType;
    if (type == USB_DEVICE_DESCRIPTOR_TYPE) {
        if (!x || !x->DeviceDescriptor) {
            urb->UrbHeader.Status = USBD_STATUS_REQUEST_FAILED;
            return STATUS_UNSUCCESSFUL;
        }
        // A child is a device of one configuration.
        USB_DEVICE_DESCRIPTOR d = *x->DeviceDescriptor;
        d.bNumConfigurations = 1;
        return copyToTransfer(urb, &d, sizeof d);
    }
    if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE) {
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        PUSB_CONFIGURATION_DESCRIPTOR own = c->Node ? VexaCDCBUS_BuildChildConfiguration(&status, c->Node) : NULL;
        if (!own) {
            urb->UrbHeader.Status = USBD_STATUS_REQUEST_FAILED;
            return status;
        }
        status = copyToTransfer(urb, own, own->wTotalLength);
        ExFreePool(own);
        return status;
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS setDescriptorOrFeature(ChildPdoExtension*, PIRP, PURB urb)
{
    // In a feature request this byte holds the high byte of the feature selector: every standard
    // feature passes, a device or configuration descriptor may not be replaced.
    const UCHAR type = urb->UrbControlDescriptorRequest.DescriptorType;
    if (type == USB_DEVICE_DESCRIPTOR_TYPE || type == USB_CONFIGURATION_DESCRIPTOR_TYPE)
        return STATUS_NOT_SUPPORTED;
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS getConfiguration(ChildPdoExtension* c, PIRP, PURB urb)
{
    const UCHAR value = c->Node && c->Node->SelectedConfiguration ? c->Node->SelectedConfiguration->bConfigurationValue : 0;
    return copyToTransfer(urb, &value, 1);
}

// The terminal-adapter requests that claim, configure and release the link of an interface
// shared by several children in per-TA mode.
#define TA_ACTIVATE_MODE 0x60
#define TA_SET_LINK 0x62
#define TA_CLEAR_LINK 0x63

NTSTATUS arbitrateTa(ChildPdoExtension* c, PIRP, PURB urb)
{
    FunctionNode* node = c->Node;
    TaGroup* g = taGroupOf(node);
    if (!g)
        return STATUS_MORE_PROCESSING_REQUIRED;
    NTSTATUS status = STATUS_MORE_PROCESSING_REQUIRED;
    KIRQL irql;
    KeAcquireSpinLock(&g->Lock, &irql);
    if (g->PerTaMode) {
        switch (urb->UrbControlVendorClassRequest.Request) {
        case TA_ACTIVATE_MODE:
            if (!g->Owner || g->Owner == node) {
                g->Owner = node;
                g->LinkState = g->CurrentMode == 0xFF ? 1 : 5;
            } else {
                status = STATUS_DEVICE_BUSY;
            }
            break;
        case TA_SET_LINK:
            if (g->Owner == node || (!g->Owner && g->LinkState == 3))
                g->LinkState = 4;
            else
                status = STATUS_DEVICE_BUSY;
            break;
        case TA_CLEAR_LINK:
            if (g->Owner == node) {
                g->Owner = NULL;
                node->TaClaimed = 0;
                g->LinkState = 0;
            } else {
                if (!g->Owner)
                    node->TaClaimed = 0;
                status = STATUS_DEVICE_BUSY;
            }
            break;
        default:
            break;
        }
    }
    KeReleaseSpinLock(&g->Lock, irql);
    if (status == STATUS_DEVICE_BUSY)
        urb->UrbHeader.Status = USBD_STATUS_REQUEST_FAILED;
    return status;
}

NTSTATUS mtpClassRequest(ChildPdoExtension* c, PIRP, PURB urb)
{
    const PUSB_INTERFACE_DESCRIPTOR d = c->Node && c->Node->MtpChild ? VexaCDCBUS_NodeDescriptor(c->Node) : NULL;
    if (d && urb->UrbControlVendorClassRequest.Index != d->bInterfaceNumber)
        urb->UrbControlVendorClassRequest.Index = d->bInterfaceNumber;
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// A URB that may appear in a chain: a known function whose structure is all there.
BOOLEAN chainable(const URB* u)
{
    const USHORT f = u->UrbHeader.Function;
    if (f >= URB_FUNCTION_LIMIT || (urbTable[f].Flags & URB_NO_CHAIN))
        return FALSE;
    const USHORT length = u->UrbHeader.Length;
    return length == 0 || (length >= 0x18 && length >= urbTable[f].MinimumLength);
}

PURB linkOf(PURB u)
{
    return *reinterpret_cast<PURB*>(reinterpret_cast<PUCHAR>(u) + URB_LINK_OFFSET);
}

NTSTATUS filterUrb(ChildPdoExtension* c, PIRP irp, PIO_STACK_LOCATION stack, PUCHAR completeFlag)
{
    auto* urb = static_cast<PURB>(stack->Parameters.Others.Argument1);
    if (!urb || urb->UrbHeader.Length < 0x18 || urb->UrbHeader.Function >= URB_FUNCTION_LIMIT ||
        urb->UrbHeader.Length < urbTable[urb->UrbHeader.Function].MinimumLength)
        return passToParent(c, irp, completeFlag);
    const UrbEntry& entry = urbTable[urb->UrbHeader.Function];
    urb->UrbHeader.Status = USBD_STATUS_PENDING;
    ULONG flags = entry.Flags;
    if (!(entry.Flags & URB_NO_CHAIN)) {
        // A chain is bounded by the URBs' own table: a loop ends at the limit.
        ULONG steps = 0;
        for (PURB link = linkOf(urb); link; link = linkOf(link)) {
            if (!chainable(link) || ++steps > 64) {
                urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
                urb->UrbHeader.Status = USBD_STATUS_REQUEST_FAILED;
                return STATUS_NOT_SUPPORTED;
            }
            flags |= urbTable[link->UrbHeader.Function].Flags & URB_SERIAL;
        }
    }
    if (entry.Handler) {
        const NTSTATUS status = entry.Handler(c, irp, urb);
        if (status != STATUS_MORE_PROCESSING_REQUIRED)
            return status;
    }
    if (flags & URB_SERIAL) {
        *completeFlag = 0;
        IoCopyCurrentIrpStackLocationToNext(irp);
        nextOf(irp)->Control = 0;
        ownerSlot(irp) = c->Node;
        return VexaCDCBUS_QueueChildRequest(&VexaCDCBUS_Bus(c->ParentFdo)->RequestQueue, irp);
    }
    return passToParent(c, irp, completeFlag);
}

// ---- the internal IOCTL table ----

typedef NTSTATUS IoctlHandler(ChildPdoExtension* child, PIRP irp, PIO_STACK_LOCATION stack, PUCHAR completeFlag);

NTSTATUS succeed(ChildPdoExtension*, PIRP, PIO_STACK_LOCATION, PUCHAR) { return STATUS_SUCCESS; }
NTSTATUS refuse(ChildPdoExtension*, PIRP, PIO_STACK_LOCATION, PUCHAR) { return STATUS_INVALID_PARAMETER; }
NTSTATUS toParent(ChildPdoExtension* c, PIRP irp, PIO_STACK_LOCATION, PUCHAR completeFlag)
{
    return passToParent(c, irp, completeFlag);
}

// The composite device's port cycle, asked for by a class driver that knows it is a child.
NTSTATUS cyclePort(ChildPdoExtension* c, PIRP irp, PIO_STACK_LOCATION, PUCHAR completeFlag)
{
    *completeFlag = 0;
    if (!c->ParentFdo)
        return completeWith(irp, STATUS_INVALID_PARAMETER);
    IoCopyCurrentIrpStackLocationToNext(irp);
    nextOf(irp)->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_CYCLE_PORT;
    return IoCallDriver(c->ParentFdo, irp);
}

// The composite device's whole configuration descriptor.
NTSTATUS compositeConfiguration(ChildPdoExtension* c, PIRP irp, PIO_STACK_LOCATION stack, PUCHAR)
{
    UsbDeviceExtension* x = parentOf(c);
    const PUSB_CONFIGURATION_DESCRIPTOR d = x ? x->ConfigurationDescriptor : NULL;
    // The code is of the neither-buffered kind: a request built for it carries the caller's
    // buffer as its user buffer, one built by hand may put it in the system buffer.
    PVOID out = irp->AssociatedIrp.SystemBuffer ? irp->AssociatedIrp.SystemBuffer : irp->UserBuffer;
    if (!d || !out)
        return STATUS_INVALID_PARAMETER;
    const ULONG room = stack->Parameters.DeviceIoControl.OutputBufferLength;
    const ULONG n = room < d->wTotalLength ? room : d->wTotalLength;
    RtlCopyMemory(out, d, n);
    irp->IoStatus.Information = n;
    return STATUS_SUCCESS;
}

NTSTATUS idleNotification(ChildPdoExtension* c, PIRP irp, PIO_STACK_LOCATION, PUCHAR completeFlag)
{
    return VexaCDCBUS_ChildIdleNotification(c, irp, completeFlag);
}

struct IoctlEntry {
    ULONG Code;
    IoctlHandler* Handler;
};

// Sorted by code.
const IoctlEntry ioctlTable[] = {
    {0x220003, &filterUrb},              // SUBMIT_URB
    {0x220007, &succeed},                // RESET_PORT: the siblings keep their device
    {0x22000F, &toParent},               // GET_ROOTHUB_PDO
    {0x220013, &toParent},               // GET_PORT_STATUS
    {0x220017, &refuse},                 // ENABLE_PORT
    {0x22001B, &toParent},               // GET_HUB_COUNT
    {0x22001F, &refuse},                 // CYCLE_PORT
    {0x220020, &toParent},               // GET_HUB_NAME
    {0x220027, &idleNotification},       // SUBMIT_IDLE_NOTIFICATION
    {0x220420, &toParent},               // GET_BUS_INFO
    {0x220424, &toParent},               // GET_CONTROLLER_NAME
    {0x220428, &toParent},               // GET_BUSGUID_INFO
    {0x22042C, &toParent},               // GET_PARENT_HUB_INFO
    {0x222807, &cyclePort},              // cycle the composite device's port
    {0x22280B, &compositeConfiguration}, // read the composite configuration
    {0x22280F, &refuse},
    {0x222813, &refuse},
    {0x222817, &refuse},
};

const IoctlEntry* findIoctl(ULONG code)
{
    const ULONG key = code & ~0xC000u;
    ULONG lo = 0, hi = sizeof ioctlTable / sizeof ioctlTable[0];
    while (lo < hi) {
        const ULONG mid = (lo + hi) / 2;
        if ((ioctlTable[mid].Code & ~0xC000u) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < sizeof ioctlTable / sizeof ioctlTable[0] && ioctlTable[lo].Code == code)
        return &ioctlTable[lo];
    return NULL;
}

} // namespace

ULONG VexaCDCBUS_UrbFlags(USHORT function)
{
    return function < URB_FUNCTION_LIMIT ? urbTable[function].Flags : 0;
}

NTSTATUS NTAPI VexaCDCBUS_ChildInternalIoctl(PDEVICE_OBJECT pdo, PIRP irp)
{
    ChildPdoExtension* c = VexaCDCBUS_Child(pdo);
    if (!c || c->Orphan || !c->ParentFdo)
        return completeWith(irp, STATUS_DELETE_PENDING);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const IoctlEntry* e = findIoctl(stack->Parameters.DeviceIoControl.IoControlCode);
    UCHAR completeFlag = 1;
    if (!e)
        return passToParent(c, irp, &completeFlag);
    const NTSTATUS status = e->Handler(c, irp, stack, &completeFlag);
    return completeFlag ? completeWith(irp, status) : status;
}

NTSTATUS NTAPI VexaCDCBUS_ChildDeviceControl(PDEVICE_OBJECT pdo, PIRP irp)
{
    ChildPdoExtension* c = VexaCDCBUS_Child(pdo);
    if (!c || c->Orphan || !c->ParentFdo) {
        IoMarkIrpPending(irp);
        completeWith(irp, STATUS_INVALID_PARAMETER);
        return STATUS_PENDING;
    }
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(c->ParentFdo, irp);
}
