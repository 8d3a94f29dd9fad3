// SELECT_CONFIGURATION and SELECT_INTERFACE from the configuration tree, the interface
// information they return, and the generic interface operations (one bulk IN, one bulk OUT pipe).
#include "usblib/ConfigurationTree.h"
#include "usblib/DriverRecord.h"

#include "usblib/Memory.h"
#include "usblib/UsbRequests.h"

namespace {

// The plain cast works only while each node type keeps its LIST_ENTRY as the first member; a field
// placed before it would shift every access made through the lists.
template <class Node> Node* nodeOf(PLIST_ENTRY entry) { return reinterpret_cast<Node*>(entry); }

// The setting an interface is in, or its setting 0 before any was chosen.
SettingNode* currentSetting(InterfaceNode* node)
{
    if (node->CurrentSetting)
        return node->CurrentSetting;
    // The first list entry stands in for setting 0, so the list has to begin with that setting. An
    // empty list gives NULL.
    return IsListEmpty(&node->Settings) ? NULL : nodeOf<SettingNode>(node->Settings.Flink);
}

// The macro counts the fixed header plus one record per pipe, without the one record already
// inside the structure: 0 pipes gives the header alone, 2 pipes the header and two records. Buffer
// sizes, entry lengths and walk steps all come from here and must agree.
ULONG entryLength(ULONG pipes) { return static_cast<ULONG>(GET_USBD_INTERFACE_SIZE(pipes)); }

ConfigurationNode* configurationByValue(ConfigurationTree* root, ULONG value)
{
    if (!root)
        return NULL;
    for (PLIST_ENTRY e = root->Configurations.Flink; e != &root->Configurations; e = e->Flink)
        if (nodeOf<ConfigurationNode>(e)->ConfigurationValue == value)
            return nodeOf<ConfigurationNode>(e);
    return NULL;
}

// Interface numbers are looked up inside one configuration only, so the same number in another
// configuration is never picked up.
InterfaceNode* interfaceByNumber(ConfigurationNode* configuration, ULONG number)
{
    for (PLIST_ENTRY e = configuration->Interfaces.Flink; e != &configuration->Interfaces; e = e->Flink)
        if (nodeOf<InterfaceNode>(e)->InterfaceNumber == number)
            return nodeOf<InterfaceNode>(e);
    return NULL;
}

SettingNode* settingByNumber(InterfaceNode* node, ULONG alternate)
{
    for (PLIST_ENTRY e = node->Settings.Flink; e != &node->Settings; e = e->Flink)
        if (nodeOf<SettingNode>(e)->AlternateSetting == alternate)
            return nodeOf<SettingNode>(e);
    return NULL;
}

// Keeps a copy of the returned interface information in the setting and fills its pipes' records.
NTSTATUS takeInformation(SettingNode* setting, const USBD_INTERFACE_INFORMATION* returned)
{
    const ULONG length = entryLength(setting->NumberOfEndpoints);
    // The copy below reads as many pipe records as the setting has endpoints, so a returned entry
    // with fewer is refused before anything is changed. With 3 endpoints and 2 returned pipes the
    // old saved copy stays in place.
    if (returned->NumberOfPipes < setting->NumberOfEndpoints)
        return STATUS_UNSUCCESSFUL; // a pipe without its record
    NTSTATUS status;
    auto* copy = static_cast<PUSBD_INTERFACE_INFORMATION>(VexaUSB_AllocatePool(&status, length));
    if (!copy)
        return status;
    RtlCopyMemory(copy, returned, length);
    copy->Length = static_cast<USHORT>(length);
    // The old copy is freed only once the new one exists, so a failed allocation leaves the
    // setting as it was.
    if (setting->SavedInformation)
        ExFreePool(setting->SavedInformation);
    setting->SavedInformation = copy;
    ULONG i = 0;
    // Returned pipes are matched to nodes by position, which holds because
    // VexaUSB_FillInterfaceListEntry wrote the request in the same list order. Each node gets its
    // own copy of the record, so a pointer to PipeInformation does not depend on SavedInformation.
    for (PLIST_ENTRY e = setting->Pipes.Flink; e != &setting->Pipes; e = e->Flink, ++i)
        *nodeOf<PipeNode>(e)->PipeInformation = copy->Pipes[i];
    return STATUS_SUCCESS;
}

} // namespace

// Prepares one request entry in place. The caller's buffer has room for NumberOfEndpoints pipe
// records, so the setting's pipe list must not hold more nodes than that.
VOID VexaUSB_FillInterfaceListEntry(const UsbDeviceExtension* x, PUSBD_INTERFACE_INFORMATION entry, SettingNode* setting)
{
    ULONG i = 0;
    for (PLIST_ENTRY e = setting->Pipes.Flink; e != &setting->Pipes; e = e->Flink, ++i) {
        PipeNode* pipe = nodeOf<PipeNode>(e);
        const UCHAR type = pipe->Endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK;
        // With EnableCR3329 set, the raised limit for bulk and isochronous pipes is written into
        // the tree's node as well, so later requests for this setting carry it too. Interrupt and
        // control pipes keep their own limit.
        if (x->EnableCR3329 && pipe->MaximumTransferSize != 0xFFFFFFFF &&
            (type == USB_ENDPOINT_TYPE_BULK || type == USB_ENDPOINT_TYPE_ISOCHRONOUS))
            pipe->MaximumTransferSize = 0xFFFFFFFF;
        entry->Pipes[i].MaximumTransferSize = pipe->MaximumTransferSize;
        entry->Pipes[i].PipeFlags = 0;
    }
    // VexaUSB_SelectConfiguration steps to the next entry by this Length, so it must be set before
    // the caller moves on.
    entry->Length = static_cast<USHORT>(entryLength(setting->NumberOfEndpoints));
    entry->InterfaceNumber = setting->Descriptor->bInterfaceNumber;
    entry->AlternateSetting = setting->Descriptor->bAlternateSetting;
    entry->NumberOfPipes = setting->NumberOfEndpoints;
}

NTSTATUS VexaUSB_UpdateInterfaceInformation(PDEVICE_OBJECT, InterfaceNode* node, const USBD_INTERFACE_INFORMATION* returned,
                                            ULONG room)
{
    // Two checks are needed: the fixed part must fit before AlternateSetting may be read, and only
    // the setting it names tells how many pipe records must fit as well.
    if (room < offsetof(USBD_INTERFACE_INFORMATION, Pipes))
        return STATUS_UNSUCCESSFUL;
    SettingNode* setting = settingByNumber(node, returned->AlternateSetting);
    if (!setting || room < entryLength(setting->NumberOfEndpoints))
        return STATUS_UNSUCCESSFUL;
    // Set before the copy is taken, because VexaUSB_SelectConfiguration measures its step past
    // this entry by the interface's current setting.
    node->CurrentSetting = setting;
    return takeInformation(setting, returned);
}

NTSTATUS VexaUSB_SelectConfiguration(PDEVICE_OBJECT device, PUSB_CONFIGURATION_DESCRIPTOR descriptor)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !descriptor)
        return STATUS_INVALID_PARAMETER;
    ConfigurationNode* node = configurationByValue(x->ConfigurationTree, descriptor->bConfigurationValue);
    if (!node)
        return STATUS_UNSUCCESSFUL;
    // Once a handle is held no second request is sent, so several interfaces can each ask for the
    // configuration while attaching. The lookup above comes first: a value absent from the tree
    // fails even then.
    if (x->ConfigurationHandle)
        return STATUS_SUCCESS;
    // Counting starts at the offset of Interface, since the structure already contains one entry
    // that would otherwise be counted twice. Two interfaces with 2 and 3 endpoints need that
    // offset plus entryLength(2) plus entryLength(3).
    ULONG length = offsetof(struct _URB_SELECT_CONFIGURATION, Interface);
    for (PLIST_ENTRY e = node->Interfaces.Flink; e != &node->Interfaces; e = e->Flink)
        length += entryLength(currentSetting(nodeOf<InterfaceNode>(e))->NumberOfEndpoints);
    NTSTATUS status;
    auto* urb = static_cast<PURB>(VexaUSB_AllocateZeroedPool(&status, length, VEXA_USB_TAG_ZEROED));
    if (!urb)
        return STATUS_NO_MEMORY;
    auto* entry = &urb->UrbSelectConfiguration.Interface;
    for (PLIST_ENTRY e = node->Interfaces.Flink; e != &node->Interfaces; e = e->Flink) {
        VexaUSB_FillInterfaceListEntry(x, entry, currentSetting(nodeOf<InterfaceNode>(e)));
        entry = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(entry) + entry->Length);
    }
    urb->UrbHeader.Length = static_cast<USHORT>(length);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = descriptor;
    status = VexaUSB_CallUSBD_UnStall(device, urb);
    // The call's status and the URB's own status are separate, and both must report success before
    // the returned handle and entries are used.
    if (NT_SUCCESS(status) && !USBD_SUCCESS(urb->UrbHeader.Status))
        status = STATUS_UNSUCCESSFUL; // the device did not take the configuration
    if (NT_SUCCESS(status)) {
        x->ConfigurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
        // VexaUSB_SelectAlternateSetting searches only the current configuration, so it finds no
        // interface until this is set.
        x->ConfigurationTree->CurrentConfiguration = node;
        VexaUSB_FixupLegacyConfiguration(device, x->ConfigurationHandle, descriptor);
        PUCHAR at = reinterpret_cast<PUCHAR>(&urb->UrbSelectConfiguration.Interface);
        const PUCHAR end = reinterpret_cast<PUCHAR>(urb) + length;
        // The returned entries are read in the order they were written, one per interface. The
        // room left shrinks with each step, which keeps the last entry from being read beyond the
        // URB. The first failure ends the walk.
        for (PLIST_ENTRY e = node->Interfaces.Flink; e != &node->Interfaces && NT_SUCCESS(status); e = e->Flink) {
            auto* returned = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(at);
            const ULONG room = static_cast<ULONG>(end - at);
            status = VexaUSB_UpdateInterfaceInformation(device, nodeOf<InterfaceNode>(e), returned, room);
            at += entryLength(currentSetting(nodeOf<InterfaceNode>(e))->NumberOfEndpoints);
        }
    }
    ExFreePool(urb);
    return status;
}

// Acts only for system version index 1, on a configuration with several interfaces whose first
// interface descriptor has no endpoints. It then copies that descriptor into the record behind the
// handle, provided both signatures match and the record asks for it. In every other case it
// returns without a change.
VOID VexaUSB_FixupLegacyConfiguration(PDEVICE_OBJECT device, USBD_CONFIGURATION_HANDLE handle,
                                      PUSB_CONFIGURATION_DESCRIPTOR descriptor)
{
    const UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !x->DriverRecord || x->DriverRecord->SystemVersionIndex != 1 || !handle || !descriptor ||
        descriptor->bNumInterfaces <= 1)
        return;
    // The first interface descriptor of the configuration, within its total length.
    const PUCHAR begin = reinterpret_cast<PUCHAR>(descriptor);
    const PUCHAR end = begin + descriptor->wTotalLength;
    PUCHAR at = begin;
    // Each descriptor starts with its length and type, and the length leads to the next one: a
    // 9-byte configuration descriptor puts the following descriptor at offset 9. A length below 2
    // ends the walk, as a step of 0 would never advance.
    while (at + 2 <= end && at[0] >= 2 && !(at[1] == USB_INTERFACE_DESCRIPTOR_TYPE && at[0] >= 9))
        at += at[0];
    if (at + 9 > end || at[1] != USB_INTERFACE_DESCRIPTOR_TYPE || at[4] != 0) // bNumEndpoints
        return;
    auto* configuration = static_cast<VexaLegacyConfigurationRecord*>(handle);
    if (configuration->Signature != VEXA_LEGACY_CONFIGURATION_SIGNATURE)
        return;
    VexaLegacyInterfaceRecord* record = configuration->Interface;
    if (!record || record->Signature != VEXA_LEGACY_INTERFACE_SIGNATURE || !record->NeedsDescriptor)
        return;
    RtlCopyMemory(record->Descriptor, at, sizeof record->Descriptor);
}

// Looks up interface and setting in the current configuration, so VexaUSB_SelectConfiguration must
// have succeeded first. The tree moves to the new setting only after the device has accepted it
// and its pipe information has been kept.
NTSTATUS VexaUSB_SelectAlternateSetting(PDEVICE_OBJECT device, UCHAR interfaceNumber, UCHAR alternateSetting)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    ConfigurationNode* configuration = x->ConfigurationTree ? x->ConfigurationTree->CurrentConfiguration : NULL;
    InterfaceNode* node = configuration ? interfaceByNumber(configuration, interfaceNumber) : NULL;
    SettingNode* setting = node ? settingByNumber(node, alternateSetting) : NULL;
    if (!setting)
        return STATUS_UNSUCCESSFUL;
    SettingNode* current = currentSetting(node);
    // Nothing is sent when the interface is already in this setting. If no setting was ever
    // chosen, currentSetting falls back to the first one, and the second test makes sure the
    // request still goes out for it.
    if (current == setting && node->CurrentSetting)
        return STATUS_SUCCESS;
    // A pipe in use belongs to the setting being left, and its handle would not survive the
    // change, so the switch is refused before any request is built.
    if (current)
        for (PLIST_ENTRY e = current->Pipes.Flink; e != &current->Pipes; e = e->Flink)
            if (nodeOf<PipeNode>(e)->InUse)
                return STATUS_DEVICE_BUSY;
    const ULONG n = setting->NumberOfEndpoints;
    const ULONG length = offsetof(struct _URB_SELECT_INTERFACE, Interface) + entryLength(n);
    NTSTATUS status;
    auto* urb = static_cast<PURB>(VexaUSB_AllocateZeroedPool(&status, length, VEXA_USB_TAG_ZEROED));
    if (!urb)
        return STATUS_NO_MEMORY;
    urb->UrbHeader.Length = static_cast<USHORT>(length);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
    urb->UrbSelectInterface.ConfigurationHandle = x->ConfigurationHandle;
    VexaUSB_FillInterfaceListEntry(x, &urb->UrbSelectInterface.Interface, setting);
    status = VexaUSB_CallUSBD_UnStall(device, urb);
    if (NT_SUCCESS(status) && !USBD_SUCCESS(urb->UrbHeader.Status))
        status = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(status)) {
        // The select returns the handle to use from now on, so it is stored before the pipe
        // information is examined.
        x->ConfigurationHandle = urb->UrbSelectInterface.ConfigurationHandle;
        status = takeInformation(setting, &urb->UrbSelectInterface.Interface);
        if (NT_SUCCESS(status)) {
            // The old setting's copy describes pipes that are no longer open. When the same
            // setting is selected again, takeInformation has already replaced its copy, and
            // freeing it here would lose the new one.
            if (current && current != setting && current->SavedInformation) {
                ExFreePool(current->SavedInformation);
                current->SavedInformation = NULL;
            }
            node->CurrentSetting = setting;
        }
    }
    ExFreePool(urb);
    return status;
}

// ---- generic interface operations ----

NTSTATUS VexaUSB_GenericAttach(PDEVICE_OBJECT device, SettingNode* setting, PVOID* record)
{
    if (!setting || !record)
        return STATUS_INVALID_PARAMETER;
    // VexaUSB_GenericFindPipes needs one IN and one OUT pipe, so a setting with fewer than two
    // endpoints is turned down before the device is touched.
    if (setting->NumberOfEndpoints < 2)
        return STATUS_UNSUCCESSFUL;
    InterfaceNode* node = setting->Interface;
    // The configuration must be selected before the setting. If that already left the interface in
    // the wanted setting, the second call returns without a request.
    NTSTATUS status = VexaUSB_SelectConfiguration(device, node->Configuration->Descriptor);
    if (NT_SUCCESS(status))
        status = VexaUSB_SelectAlternateSetting(device, setting->Descriptor->bInterfaceNumber,
                                                setting->Descriptor->bAlternateSetting);
    if (!NT_SUCCESS(status))
        return status;
    // The record is handed out through the parameter and not stored in the extension. The other
    // generic operations read it from InterfaceContext, so it has to be placed there before they
    // are called.
    auto* r = static_cast<GenericInterfaceRecord*>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(GenericInterfaceRecord), VEXA_USB_TAG_ZEROED));
    if (!r)
        return status;
    r->DeviceObject = device;
    r->Interface = node;
    *record = r;
    return STATUS_SUCCESS;
}

NTSTATUS VexaUSB_GenericFindPipes(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    auto* r = x ? static_cast<GenericInterfaceRecord*>(x->InterfaceContext) : NULL;
    if (!r)
        return STATUS_INVALID_PARAMETER;
    // Cleared first, so that a failed search leaves no pipes from an earlier setting behind.
    r->InPipe = NULL;
    r->OutPipe = NULL;
    SettingNode* setting = currentSetting(r->Interface);
    PipeNode* in = NULL;
    PipeNode* out = NULL;
    for (PLIST_ENTRY e = setting ? setting->Pipes.Flink : NULL; e && e != &setting->Pipes && !(in && out); e = e->Flink) {
        PipeNode* pipe = nodeOf<PipeNode>(e);
        const BOOLEAN isIn = USB_ENDPOINT_DIRECTION_IN(pipe->Endpoint->bEndpointAddress) != 0;
        const UCHAR type = pipe->Endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK;
        if (isIn) {
            // An interrupt IN pipe taken first gives way to a later bulk IN pipe.
            if (!in || ((in->Endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_INTERRUPT &&
                        type == USB_ENDPOINT_TYPE_BULK))
                in = pipe;
        } else if (!out) {
            // The first OUT pipe is kept whatever its type; only the IN side has a preference.
            out = pipe;
        }
    }
    if (!in || !out)
        return STATUS_NO_SUCH_DEVICE;
    r->Descriptor = setting->Descriptor;
    // This borrows the setting's saved copy, which selecting another setting frees. The search
    // must therefore be run again after a change of setting, before Information is used.
    r->Information = setting->SavedInformation;
    r->InPipe = in->PipeInformation;
    r->OutPipe = out->PipeInformation;
    return STATUS_SUCCESS;
}

// Frees only the record itself, since the descriptor and the pipe information it points to belong
// to the configuration tree. InterfaceContext is cleared, so a repeated call frees nothing.
NTSTATUS VexaUSB_GenericFree(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    if (x->InterfaceContext)
        ExFreePool(x->InterfaceContext);
    x->InterfaceContext = NULL;
    x->MatchedOps = NULL;
    return STATUS_SUCCESS;
}

// Hands out the pointers found by VexaUSB_GenericFindPipes without copying what they point to.
// Before a successful search the pipes are NULL, as the record is allocated zeroed.
NTSTATUS VexaUSB_GenericGetPipes(PDEVICE_OBJECT device, PVOID out)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    auto* r = x ? static_cast<GenericInterfaceRecord*>(x->InterfaceContext) : NULL;
    if (!r || !out)
        return STATUS_INVALID_PARAMETER;
    auto* pipes = static_cast<GenericPipes*>(out);
    pipes->Count = 255;
    pipes->Information = r->Information;
    pipes->InPipe = r->InPipe;
    pipes->OutPipe = r->OutPipe;
    return STATUS_SUCCESS;
}

// The operations share the record from the attach: the pipe search fills it, the getter reads it,
// and the free releases it last.
const InterfaceClassOps VexaUSB_GenericInterfaceOps = {
    VEXA_INTERFACE_OPS_TAG, 0, -1, -1, NULL, &VexaUSB_GenericAttach, &VexaUSB_GenericFindPipes,
    &VexaUSB_GenericFree, &VexaUSB_GenericGetPipes, {NULL, NULL, NULL, NULL, NULL},
};
