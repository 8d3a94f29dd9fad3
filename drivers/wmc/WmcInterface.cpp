// The WMC/CDC interface layer: the object of a CDC or WMC master interface, the configuration
// of its function, its data pipes and the requests built for its master interface.
#include "wmc/WmcInterface.h"

#include "usblib/Descriptors.h"
#include "usblib/DriverRecord.h"
#include "usblib/Memory.h"
#include "usblib/UsbRequests.h"

namespace {

// bcdCDC 1.00 in binary-coded decimal. findSubordinates refuses a master whose header descriptor
// gives a lower release.
const USHORT kLowestCdc = 0x0100;
const ULONG kMacStringLength = 26; // bLength, type and 12 UTF-16 characters

// One row for each interface subclass that is tied to a single functional descriptor. The flags
// steer VexaCDC_CreateInterfaceObject: whether the descriptor pointer is kept, whether a missing
// subordinate is fatal, and whether a MAC address has to be read.
struct Kind {
    UCHAR SubClass;
    UCHAR Subtype; // the kind's functional descriptor
    UCHAR Stored;  // kept as the object's kind descriptor
    UCHAR UnionRequired;
    UCHAR Ethernet;
};

// Subclasses 0x06 and 0x86 get identical treatment. A subclass that is neither listed here nor
// equal to kMcpcSubClass ends with no kind descriptor, so no object is created for it.
const Kind kKinds[] = {
    {0x02, VEXA_CDC_ACM, 1, 1, 0},
    {0x06, VEXA_CDC_ETHERNET, 1, 1, 1},
    {0x08, VEXA_CDC_WHCM, 1, 1, 0},
    {0x09, VEXA_CDC_DEVICE_MANAGEMENT, 0, 0, 0},
    {0x0B, VEXA_CDC_OBEX, 0, 1, 0},
    {0x86, VEXA_CDC_ETHERNET, 1, 1, 1},
};
// Kept out of kKinds because a row holds one subtype, while this subclass accepts either of two.
const UCHAR kMcpcSubClass = 0x88;

const Kind* kindOf(UCHAR subClass)
{
    for (const Kind& k : kKinds)
        if (k.SubClass == subClass)
            return &k;
    return NULL;
}

// Returns the descriptor as raw bytes because the callers index into it: byte 0 is its length, and
// the payload starts at byte 3. Check byte 0 before reading any later byte.
PUCHAR functional(PUSB_CONFIGURATION_DESCRIPTOR configuration, PUSB_INTERFACE_DESCRIPTOR master, LONG type,
                  UCHAR subtype)
{
    return reinterpret_cast<PUCHAR>(VexaUSB_FindDescriptor(configuration, master, type, subtype));
}

// The MCPC kind takes a WHCM or an MDLM descriptor, vendor-typed first.
PUCHAR mcpcDescriptor(PUSB_CONFIGURATION_DESCRIPTOR configuration, PUSB_INTERFACE_DESCRIPTOR master, BOOLEAN* whcm)
{
    // The first match wins, so WHCM in either typing beats MDLM. With a vendor-typed MDLM and a
    // plain WHCM both present, the second row matches before the third is tried, and *whcm becomes
    // TRUE.
    const struct {
        LONG type;
        UCHAR subtype;
    } order[] = {{VEXA_CDC_CS_INTERFACE_VENDOR, VEXA_CDC_WHCM},
                 {VEXA_CDC_CS_INTERFACE, VEXA_CDC_WHCM},
                 {VEXA_CDC_CS_INTERFACE_VENDOR, VEXA_CDC_MDLM},
                 {VEXA_CDC_CS_INTERFACE, VEXA_CDC_MDLM}};
    for (const auto& o : order)
        if (PUCHAR d = functional(configuration, master, o.type, o.subtype)) {
            *whcm = o.subtype == VEXA_CDC_WHCM;
            return d;
        }
    return NULL;
}

// Searches by bInterfaceNumber and not by list position, since the union descriptor names its
// interfaces by number. The cast from the list entry holds only while the link is the first member
// of InterfaceNode.
InterfaceNode* interfaceByNumber(ConfigurationNode* configuration, ULONG number)
{
    for (PLIST_ENTRY e = configuration->Interfaces.Flink; e != &configuration->Interfaces; e = e->Flink) {
        InterfaceNode* node = reinterpret_cast<InterfaceNode*>(e);
        if (node->InterfaceNumber == number)
            return node;
    }
    return NULL;
}

// Before anything is selected there is no current setting, so the first listed one stands in. The
// result is NULL for an interface with no settings at all, and callers have to test for that.
SettingNode* settingOf(InterfaceNode* node)
{
    if (node->CurrentSetting)
        return node->CurrentSetting;
    return IsListEmpty(&node->Settings) ? NULL : reinterpret_cast<SettingNode*>(node->Settings.Flink);
}

// USBD_INTERFACE_INFORMATION already contains one pipe record, so the macro adds room for pipes -
// 1 more. The request size, and later the walk over the returned entries, both rest on this value.
ULONG entryLength(ULONG pipes)
{
    return static_cast<ULONG>(GET_USBD_INTERFACE_SIZE(pipes));
}

// The header and union of every kind: the subordinates the union names, all of them present in
// the master's configuration (or none and no failure, when the kind needs no union).
NTSTATUS findSubordinates(PUSB_CONFIGURATION_DESCRIPTOR configuration, SettingNode* master, BOOLEAN unionRequired,
                          WmcInterfaceObject* object)
{
    // The header is demanded of every kind, even one that needs no union. The release is
    // little-endian: bytes 0x10 0x01 give 0x0110, which passes.
    const PUCHAR header = functional(configuration, master->Descriptor, VEXA_CDC_CS_INTERFACE, VEXA_CDC_HEADER);
    if (!header || header[0] < 5 || static_cast<USHORT>(header[3] | (header[4] << 8)) < kLowestCdc)
        return STATUS_UNSUCCESSFUL;
    const PUCHAR unionDescriptor =
        functional(configuration, master->Descriptor, VEXA_CDC_CS_INTERFACE, VEXA_CDC_UNION);
    // Length, type, subtype and the master's number take the first four bytes, and each further
    // byte names one subordinate. A length of 5 gives one, while a length of 4 or a missing union
    // gives none and avoids an unsigned wrap.
    ULONG count = unionDescriptor && unionDescriptor[0] >= 4 ? unionDescriptor[0] - 4u : 0;
    if (count > VEXA_CDC_MAX_SUBORDINATES)
        count = VEXA_CDC_MAX_SUBORDINATES; // the others are not used
    if (count == 0)
        return unionRequired ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
    ConfigurationNode* node = master->Interface->Configuration;
    for (ULONG i = 0; i < count; ++i) {
        InterfaceNode* subordinate = interfaceByNumber(node, unionDescriptor[4 + i]);
        // An optional union is used whole or not at all: one unknown number drops the subordinates
        // already recorded and still succeeds.
        if (!subordinate) {
            if (unionRequired)
                return STATUS_UNSUCCESSFUL;
            object->SubordinateCount = 0;
            return STATUS_SUCCESS;
        }
        object->Subordinates[i] = subordinate;
        // Raised with each stored entry, so the count covers only slots that have been filled.
        object->SubordinateCount = i + 1;
    }
    return STATUS_SUCCESS;
}

// The order matters: notification work is stopped while its IRP and buffers still exist, then
// those are released, then the object that holds the lock. It also serves objects that were only
// partly built, whose resource pointers are still NULL from the zeroed allocation.
VOID freeObject(WmcInterfaceObject* object)
{
    VexaCDC_StopNotificationProcessingExGen(object);
    VexaCDC_FreeNotificationResources(object);
    ExFreePool(object);
}

// The device callbacks below find their object through InterfaceContext. NULL covers both a device
// without an extension and one whose object is gone.
WmcInterfaceObject* deviceObject(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    return x ? static_cast<WmcInterfaceObject*>(x->InterfaceContext) : NULL;
}

// Fills the two reserved slots of the operations table, so a call through one of them gets a
// failure status and not a jump through NULL.
NTSTATUS reserved()
{
    return STATUS_UNSUCCESSFUL;
}

// The object goes out only through context. The other device callbacks look for it in
// InterfaceContext, so it has to be stored there before they can work. On failure *context is set
// to NULL.
NTSTATUS createInterface(PDEVICE_OBJECT device, SettingNode* setting, PVOID* context)
{
    WmcInterfaceObject* object = NULL;
    const NTSTATUS status = VexaCDC_CreateInterfaceObject(device, setting, &object);
    if (context)
        *context = object;
    return status;
}

// Can be repeated: once InterfaceContext is cleared, a second call finds no object and still
// returns success. Without the clearing, later callbacks would reach freed memory.
NTSTATUS destroyInterface(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    if (WmcInterfaceObject* object = deviceObject(device))
        VexaCDC_DestroyInterfaceObject(object);
    x->InterfaceContext = NULL;
    return STATUS_SUCCESS;
}

NTSTATUS interfaceConfigured(PDEVICE_OBJECT device)
{
    WmcInterfaceObject* object = deviceObject(device);
    if (!object)
        return STATUS_UNSUCCESSFUL;
    // A failure here destroys the whole object, not just the notification part, so pointers to it
    // must not be used after this callback fails. The caller gets the allocation status, not the
    // result of the cleanup.
    const NTSTATUS status = VexaCDC_AllocateNotificationResources(object);
    if (!NT_SUCCESS(status))
        destroyInterface(device);
    return status;
}

// A device without an object is not an error here: VexaCDC_GetDataPipes accepts NULL and reports
// empty pipes.
NTSTATUS getInterfaceInfo(PDEVICE_OBJECT device, PVOID info)
{
    return VexaCDC_GetDataPipes(deviceObject(device), static_cast<WmcDataPipes*>(info));
}

// The forms that take the object itself; nothing in this system calls them.
NTSTATUS createInterfaceEx(PDEVICE_OBJECT device, SettingNode* setting, PVOID* context, ULONGLONG value)
{
    WmcInterfaceObject* object = NULL;
    const NTSTATUS status = VexaCDC_CreateInterfaceObject(device, setting, &object);
    if (object)
        object->Context = value;
    if (context)
        *context = object;
    return status;
}
NTSTATUS interfaceConfiguredEx(WmcInterfaceObject* object)
{
    return VexaCDC_AllocateNotificationResources(object);
}
NTSTATUS destroyInterfaceEx(WmcInterfaceObject* object)
{
    if (object)
        VexaCDC_DestroyInterfaceObject(object);
    return STATUS_SUCCESS;
}
NTSTATUS getInterfaceInfoEx(WmcInterfaceObject* object, WmcDataPipes* pipes)
{
    return VexaCDC_GetDataPipes(object, pipes);
}

} // namespace

// The initializer is positional, so its order has to follow InterfaceClassOps. The first group of
// callbacks takes the device and looks the object up; the nested group takes the object directly
// and is stored as untyped pointers, so the compiler does not check those signatures.
const InterfaceClassOps VexaCDC_InterfaceOps = {
    VEXA_INTERFACE_OPS_TAG, 2, -1, -1, reinterpret_cast<PVOID>(&reserved), &createInterface, &interfaceConfigured,
    &destroyInterface, &getInterfaceInfo,
    {reinterpret_cast<PVOID>(&reserved), reinterpret_cast<PVOID>(&createInterfaceEx),
     reinterpret_cast<PVOID>(&interfaceConfiguredEx), reinterpret_cast<PVOID>(&destroyInterfaceEx),
     reinterpret_cast<PVOID>(&getInterfaceInfoEx)},
};

// Picks the kind from the master's subclass, builds the object, then resolves subordinates,
// selects the configuration and, for Ethernet kinds, reads the MAC address. Selection uses the
// subordinate list, so it has to follow findSubordinates. *out is set only when all steps succeed;
// otherwise the object is freed and *out stays NULL.
NTSTATUS VexaCDC_CreateInterfaceObject(PDEVICE_OBJECT device, SettingNode* master, WmcInterfaceObject** out)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!out)
        return STATUS_INVALID_PARAMETER;
    *out = NULL;
    if (!x || !master || !master->Descriptor || !master->Interface || !master->Interface->Configuration)
        return STATUS_INVALID_PARAMETER;
    PUSB_CONFIGURATION_DESCRIPTOR configuration = master->Interface->Configuration->Descriptor;
    const UCHAR subClass = master->Descriptor->bInterfaceSubClass;
    const Kind* kind = kindOf(subClass);
    PUCHAR kindDescriptor = NULL;
    BOOLEAN stored = FALSE;
    BOOLEAN unionRequired = FALSE;
    if (kind) {
        kindDescriptor = functional(configuration, master->Descriptor, VEXA_CDC_CS_INTERFACE, kind->Subtype);
        stored = kind->Stored;
        unionRequired = kind->UnionRequired;
    } else if (subClass == kMcpcSubClass) {
        // Here stored comes from the search: TRUE for a WHCM descriptor, FALSE for MDLM.
        // unionRequired stays FALSE, so this kind can do without subordinates.
        kindDescriptor = mcpcDescriptor(configuration, master->Descriptor, &stored);
    }
    if (!kindDescriptor)
        return STATUS_UNSUCCESSFUL;

    NTSTATUS status = STATUS_SUCCESS;
    auto* object = static_cast<WmcInterfaceObject*>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(WmcInterfaceObject), VEXA_USB_TAG_ZEROED));
    if (!object)
        return status;
    object->Device = device;
    object->Master = master->Interface;
    // Only the pointer is kept and freeObject does not release it, so the descriptor memory has to
    // outlive the object. The same goes for EthernetDescriptor below.
    object->KindDescriptor = stored ? kindDescriptor : NULL;
    // Initialized before the first step that can fail, because freeObject takes this lock even
    // when no notification resources were allocated.
    KeInitializeSpinLock(&object->Lock);
    KeInitializeEvent(&object->IdleEvent, NotificationEvent, FALSE);
    if (kind && kind->Ethernet) {
        object->EthernetModel = 1;
        object->EthernetDescriptor = kindDescriptor;
    }
    if (subClass == kMcpcSubClass)
        object->McpcEnabled = 1; // mode not active, link not set

    status = findSubordinates(configuration, master, unionRequired, object);
    if (NT_SUCCESS(status))
        status = VexaCDC_SelectFunctionConfiguration(device, object);
    if (NT_SUCCESS(status) && object->EthernetModel)
        status = VexaCDC_ReadMacAddress(object);
    if (!NT_SUCCESS(status)) {
        freeObject(object);
        return status;
    }
    *out = object;
    return STATUS_SUCCESS;
}

// Prepares one IRP and two zeroed request blocks, and hands them to the object only when all three
// exist. The old pointers are overwritten without being freed, so earlier resources have to be
// released through VexaCDC_FreeNotificationResources first.
NTSTATUS VexaCDC_AllocateNotificationResources(WmcInterfaceObject* object)
{
    if (!object)
        return STATUS_INVALID_PARAMETER;
    UsbDeviceExtension* x = VexaUSB_Extension(object->Device);
    NTSTATUS status = STATUS_SUCCESS;
    // One stack location more than the lower driver asks for, which leaves one for this driver's
    // own use.
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(x->LowerDeviceObject->StackSize + 1), FALSE);
    PURB interrupt = irp ? static_cast<PURB>(VexaUSB_AllocateZeroedPool(&status, VEXA_CDC_REQUEST_BLOCK, VEXA_USB_TAG_ZEROED))
                         : NULL;
    PURB reset = interrupt ? static_cast<PURB>(VexaUSB_AllocateZeroedPool(&status, VEXA_CDC_REQUEST_BLOCK, VEXA_USB_TAG_ZEROED))
                           : NULL;
    // Each allocation is tried only if the one before it worked, so a missing reset block stands
    // for a failure of any of the three. If the IRP was the one that failed, status still says
    // success, hence the substituted error code.
    if (!reset) {
        if (interrupt)
            ExFreePool(interrupt);
        if (irp)
            IoFreeIrp(irp);
        return NT_SUCCESS(status) ? STATUS_INSUFFICIENT_RESOURCES : status;
    }
    KIRQL irql;
    // All three pointers change under the lock, so a holder of the lock sees either none of them
    // or the full set.
    KeAcquireSpinLock(&object->Lock, &irql);
    object->NotificationIrp = irp;
    object->InterruptUrb = interrupt;
    object->ResetUrb = reset;
    KeReleaseSpinLock(&object->Lock, irql);
    KeInitializeEvent(&object->IdleEvent, NotificationEvent, FALSE);
    return STATUS_SUCCESS;
}

// Also releases the receive, reassembly and MCPC buffers, which the allocation routine above does
// not create; whoever stores a block in those fields gives it to the object. The pointers are
// cleared, so a second call frees nothing twice.
VOID VexaCDC_FreeNotificationResources(WmcInterfaceObject* object)
{
    if (!object)
        return;
    // Under the lock, so that a late completion never finds a freed buffer through the object.
    KIRQL irql;
    // The frees run at DISPATCH_LEVEL while the lock is held, so each of these blocks has to come
    // from nonpaged pool.
    KeAcquireSpinLock(&object->Lock, &irql);
    if (object->NotificationIrp)
        IoFreeIrp(object->NotificationIrp);
    PVOID blocks[] = {object->InterruptUrb, object->ResetUrb, object->ReceiveBuffer, object->ReassemblyBuffer,
                      object->McpcBuffer};
    for (PVOID block : blocks)
        if (block)
            ExFreePool(block);
    object->NotificationIrp = NULL;
    object->InterruptUrb = NULL;
    object->ResetUrb = NULL;
    object->ReceiveBuffer = NULL;
    object->ReassemblyBuffer = NULL;
    object->McpcBuffer = NULL;
    KeReleaseSpinLock(&object->Lock, irql);
}

VOID VexaCDC_DestroyInterfaceObject(WmcInterfaceObject* object)
{
    if (object)
        freeObject(object);
}

// Reports the pipes of the first subordinate, as the data interface. Success does not mean that
// pipes were found: with no object, subordinate or setting, the pointers are NULL and Count is
// still 2, so callers have to test each pointer.
NTSTATUS VexaCDC_GetDataPipes(WmcInterfaceObject* object, WmcDataPipes* pipes)
{
    if (!pipes)
        return STATUS_SUCCESS;
    pipes->Count = 2;
    pipes->Interface = NULL;
    pipes->InPipe = NULL;
    pipes->OutPipe = NULL;
    SettingNode* setting = object && object->SubordinateCount ? settingOf(object->Subordinates[0]) : NULL;
    if (!setting)
        return STATUS_SUCCESS;
    pipes->Interface = setting->SavedInformation;
    ULONG taken = 0;
    // Looks at the first two pipe nodes at most; one without pipe information still uses up a
    // turn. Of two pipes with the same direction, the later one stays.
    for (PLIST_ENTRY e = setting->Pipes.Flink; e != &setting->Pipes && taken < 2; e = e->Flink, ++taken) {
        PUSBD_PIPE_INFORMATION pipe = reinterpret_cast<PipeNode*>(e)->PipeInformation;
        if (!pipe)
            continue;
        // Bit 7 of the endpoint address gives the direction: 0x81 becomes the IN pipe, 0x02 the
        // OUT pipe.
        if (pipe->EndpointAddress & 0x80)
            pipes->InPipe = pipe;
        else
            pipes->OutPipe = pipe;
    }
    return STATUS_SUCCESS;
}

// Builds a control request for the master interface but does not send it. The caller owns the
// returned URB, and also its TransferBuffer when it passed no buffer with a nonzero length. On
// NULL, the reason is in *status if that was given.
PURB VexaCDC_BuildInterfaceRequest(WmcInterfaceObject* object, PNTSTATUS status, UCHAR requestType, UCHAR request,
                                   USHORT value, PVOID buffer, ULONG length)
{
    NTSTATUS ignored;
    PNTSTATUS result = status ? status : &ignored;
    if (!object || !object->Master) {
        *result = STATUS_INVALID_PARAMETER;
        return NULL;
    }
    // While the device rejects URBs, no new one is built, and the caller sees STATUS_CANCELLED.
    if (VexaUSB_Extension(object->Device)->RejectUrbs) {
        *result = STATUS_CANCELLED;
        return NULL;
    }
    USHORT function = 0;
    // Bits 5 and 6 of requestType hold the request type. 0xA1 >> 5 is 5, and 5 & 3 is 1, a class
    // request; 0x41 gives 2, a vendor request. Standard requests (0) and the reserved value 3 are
    // refused.
    switch ((requestType >> 5) & 0x3) {
    case 1: function = URB_FUNCTION_CLASS_INTERFACE; break;
    case 2: function = URB_FUNCTION_VENDOR_INTERFACE; break;
    default: *result = STATUS_INVALID_PARAMETER; return NULL;
    }
    PVOID own = NULL;
    // With no buffer and a length of zero nothing is allocated, and the URB carries a NULL buffer
    // for a request without a data stage.
    if (!buffer && length != 0) {
        own = VexaUSB_AllocateZeroedPool(result, length, VEXA_USB_TAG_ZEROED);
        if (!own)
            return NULL;
    }
    auto* urb = static_cast<PURB>(
        VexaUSB_AllocateZeroedPool(result, sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST), VEXA_USB_TAG_ZEROED));
    if (!urb) {
        if (own)
            ExFreePool(own);
        return NULL;
    }
    auto& r = urb->UrbControlVendorClassRequest;
    r.Hdr.Length = sizeof(r);
    r.Hdr.Function = function;
    r.TransferFlags = 0;
    r.Request = request;
    r.Value = value;
    // wIndex of an interface request holds the interface number, and it is the master's, even when
    // the request concerns data moved by a subordinate.
    r.Index = static_cast<USHORT>(object->Master->InterfaceNumber);
    r.TransferBufferLength = length;
    r.TransferBuffer = buffer ? buffer : own;
    *result = STATUS_SUCCESS;
    return urb;
}

// Selects a configuration made up of just the master and its subordinates, then copies the
// returned handles into their nodes. If the device already has a configuration handle, nothing is
// sent, and the call only checks that the master has a current setting with saved information.
NTSTATUS VexaCDC_SelectFunctionConfiguration(PDEVICE_OBJECT device, WmcInterfaceObject* object)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !object || !object->Master)
        return STATUS_INVALID_PARAMETER;
    if (x->ConfigurationHandle) {
        // Another object of this device selected it: the master must be part of it.
        SettingNode* setting = object->Master->CurrentSetting;
        return setting && setting->SavedInformation ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    }
    ConfigurationNode* node = object->Master->Configuration;
    InterfaceNode* interfaces[1 + VEXA_CDC_MAX_SUBORDINATES];
    ULONG count = 0;
    interfaces[count++] = object->Master;
    for (ULONG i = 0; i < object->SubordinateCount; ++i)
        interfaces[count++] = object->Subordinates[i];
    // The interface entries follow one another inside the URB, so the size is the fixed part up to
    // the first entry plus one variable-length entry per interface. The fill and the result walk
    // below have to follow the same order.
    ULONG length = offsetof(struct _URB_SELECT_CONFIGURATION, Interface);
    for (ULONG i = 0; i < count; ++i) {
        SettingNode* setting = settingOf(interfaces[i]);
        if (!setting)
            return STATUS_UNSUCCESSFUL;
        length += entryLength(setting->NumberOfEndpoints);
    }
    PUSB_CONFIGURATION_DESCRIPTOR copy = NULL;
    // Without a driver record the index is 0, which makes the copy keep every descriptor.
    const ULONG index = x->DriverRecord ? x->DriverRecord->SystemVersionIndex : 0;
    NTSTATUS status = node->Descriptor && node->Descriptor->bLength >= 9
                          ? VexaCDC_CopyConfigurationDescriptor(&copy, node->Descriptor, index)
                          : STATUS_INVALID_PARAMETER;
    PURB urb = NT_SUCCESS(status)
                   ? static_cast<PURB>(VexaUSB_AllocateZeroedPool(&status, length, VEXA_USB_TAG_ZEROED))
                   : NULL;
    // The copy routine can fail after it has allocated, so copy is freed here whether the copy or
    // the URB allocation failed.
    if (!urb) {
        if (copy)
            ExFreePool(copy);
        return status;
    }
    auto* entry = &urb->UrbSelectConfiguration.Interface;
    for (ULONG i = 0; i < count; ++i) {
        VexaUSB_FillInterfaceListEntry(x, entry, settingOf(interfaces[i]));
        // The next entry starts where this one's Length ends, so the fill has to leave a Length
        // equal to the size counted for this setting above. Otherwise entries would overlap or run
        // past the block.
        entry = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(entry) + entry->Length);
    }
    urb->UrbHeader.Length = static_cast<USHORT>(length);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = copy;
    status = VexaUSB_CallUSBD_UnStall(device, urb);
    // The call itself can succeed while the URB carries an error, so both have to be checked
    // before the returned handles are used.
    if (NT_SUCCESS(status) && !USBD_SUCCESS(urb->UrbHeader.Status))
        status = static_cast<NTSTATUS>(urb->UrbHeader.Status);
    if (NT_SUCCESS(status)) {
        x->ConfigurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
        x->ConfigurationTree->CurrentConfiguration = node;
        PUCHAR at = reinterpret_cast<PUCHAR>(&urb->UrbSelectConfiguration.Interface);
        const PUCHAR end = reinterpret_cast<PUCHAR>(urb) + length;
        for (ULONG i = 0; i < count && NT_SUCCESS(status); ++i) {
            auto* returned = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(at);
            // The step comes from the size used to build the request, not from the returned
            // Length, so the data handed back cannot shift the walk. It is computed before the
            // update, which works on the same interface node.
            const ULONG size = entryLength(settingOf(interfaces[i])->NumberOfEndpoints);
            status = VexaUSB_UpdateInterfaceInformation(device, interfaces[i], returned, static_cast<ULONG>(end - at));
            at += size;
        }
    }
    ExFreePool(urb);
    ExFreePool(copy);
    return status;
}

// Copies the 9-byte header, then the descriptors after it one by one. If a malformed one is met,
// the call fails but *copy still points to the allocated block, so the caller has to free it on
// failure too.
NTSTATUS VexaCDC_CopyConfigurationDescriptor(PUSB_CONFIGURATION_DESCRIPTOR* copy,
                                             PUSB_CONFIGURATION_DESCRIPTOR configuration, ULONG systemVersionIndex)
{
    if (!copy || !configuration)
        return STATUS_INVALID_PARAMETER;
    *copy = NULL;
    const ULONG total = configuration->wTotalLength;
    // Keeping bLength within the total also keeps total - at from wrapping in the loop below.
    if (configuration->bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE || total <= 8 ||
        configuration->bLength < sizeof(USB_CONFIGURATION_DESCRIPTOR) || configuration->bLength > total)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = STATUS_SUCCESS;
    auto* out = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, total, VEXA_USB_TAG_ZEROED));
    if (!out)
        return status;
    *copy = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(out);
    const PUCHAR in = reinterpret_cast<PUCHAR>(configuration);
    const ULONG header = sizeof(USB_CONFIGURATION_DESCRIPTOR);
    RtlCopyMemory(out, in, header);
    ULONG written = header;
    for (ULONG at = configuration->bLength; at < total;) {
        const ULONG length = in[at];
        // A length below 2 could not hold its own length and type bytes, and 0 would loop forever.
        // The second test keeps the read inside the total, and since no more is written than read,
        // inside the output as well.
        if (length < 2 || length > total - at)
            return STATUS_INVALID_PARAMETER;
        const UCHAR type = in[at + 1];
        // Index 1 keeps only interface and endpoint descriptors. For 9 header bytes followed by
        // descriptors of 8 (association), 9 (interface), 5 (functional) and 7 (endpoint), the
        // total drops from 38 to 25; other indexes keep all 38. wTotalLength is then set to match.
        if (systemVersionIndex != 1 || type == USB_INTERFACE_DESCRIPTOR_TYPE || type == USB_ENDPOINT_DESCRIPTOR_TYPE) {
            RtlCopyMemory(out + written, in + at, length);
            written += length;
        }
        at += length;
    }
    (*copy)->wTotalLength = static_cast<USHORT>(written);
    return STATUS_SUCCESS;
}

// Reads exactly 12 characters and needs no terminator. The result is gathered in a local array, so
// mac is unchanged if any character is refused.
NTSTATUS VexaCDC_ParseMacString(const WCHAR* text, UCHAR mac[6])
{
    if (!text || !mac)
        return STATUS_INVALID_PARAMETER;
    UCHAR bytes[6] = {};
    for (ULONG i = 0; i < 12; ++i) {
        const WCHAR c = text[i];
        UCHAR nibble;
        if (c >= '0' && c <= '9')
            nibble = static_cast<UCHAR>(c - '0');
        else if (c >= 'A' && c <= 'F')
            nibble = static_cast<UCHAR>(c - 'A' + 10);
        else
            return STATUS_UNSUCCESSFUL; // upper-case hexadecimal only
        // Even positions set the high half and odd ones add the low half: for "4F", 4 << 4 gives
        // 0x40, and 0x40 | 0x0F gives 0x4F.
        bytes[i / 2] = static_cast<UCHAR>(i % 2 ? bytes[i / 2] | nibble : nibble << 4);
    }
    RtlCopyMemory(mac, bytes, sizeof(bytes));
    return STATUS_SUCCESS;
}

// Byte 3 of the Ethernet descriptor is the index of the string that holds the address; index 0
// means that there is no such string. Any failure here makes the creation of an Ethernet object
// fail.
NTSTATUS VexaCDC_ReadMacAddress(WmcInterfaceObject* object)
{
    if (!object || !object->EthernetDescriptor || object->EthernetDescriptor[0] < 4)
        return STATUS_UNSUCCESSFUL;
    const UCHAR index = object->EthernetDescriptor[3];
    if (index == 0)
        return STATUS_UNSUCCESSFUL;
    UCHAR buffer[kMacStringLength] = {};
    ULONG transferred = 0;
    const NTSTATUS status =
        VexaUSB_GetStringDescriptor(object->Device, index, 0, kMacStringLength, &transferred, buffer);
    // Only a full string descriptor (type 3) of exactly 12 characters is accepted: 2 + 12 * 2 = 26
    // bytes, both as transferred and as declared in byte 0.
    if (!NT_SUCCESS(status) || transferred != kMacStringLength || buffer[0] != kMacStringLength || buffer[1] != 3)
        return STATUS_UNSUCCESSFUL;
    WCHAR text[12];
    // Joins the little-endian byte pairs after the two header bytes: 0x34 0x00 becomes 0x0034, the
    // character '4'.
    for (ULONG i = 0; i < 12; ++i)
        text[i] = static_cast<WCHAR>(buffer[2 + 2 * i] | (buffer[3 + 2 * i] << 8));
    return VexaCDC_ParseMacString(text, object->MacAddress);
}
