// The configuration tree: descriptor reads and normalisation, the tree with its checks, the
// descriptor walkers, the match against the function list, the configuration choice and the
// start sequence. Descriptors come from the device: every walk is bounded by the bytes received.
#include "usblib/ConfigurationTree.h"

#include "usblib/DeviceDeletion.h"
#include "usblib/DriverRecord.h"
#include "usblib/PnpDispatch.h"
#include "usblib/Memory.h"
#include "usblib/Registry.h"
#include "usblib/UsbRequests.h"

namespace {

// Byte 2, the interface number, is a placeholder that the normaliser overwrites in a local copy
// for each gap it fills. The endpoint count is zero, so buildSetting accepts the result with an
// empty pipe list.
const UCHAR kFakeInterface[9] = {9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, 0, 0, VEXA_FAKE_INTERFACE_CLASS,
                                 VEXA_FAKE_INTERFACE_SUBCLASS, VEXA_FAKE_INTERFACE_PROTOCOL, 0};
// A bulk IN endpoint, number 15, with a 16-byte maximum packet. It follows an interface whose
// endpoint count was raised from 0 to 1, so that the count and the descriptors agree again.
const UCHAR kLegacyEndpoint[7] = {7, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x8F, USB_ENDPOINT_TYPE_BULK, 0x10, 0, 0};

// Yields 0 when there is no extension or driver record. The normaliser compares the index with 1,
// 4 and 5, so 0 switches off its version-dependent edits.
ULONG systemVersionIndex(const UsbDeviceExtension* x)
{
    return x && x->DriverRecord ? x->DriverRecord->SystemVersionIndex : 0;
}

// A plain cast, not CONTAINING_RECORD: it holds only while the LIST_ENTRY is the first member of
// the node type. Moving that member would break the walks and the frees.
template <class Node> Node* nodeOf(PLIST_ENTRY entry) { return reinterpret_cast<Node*>(entry); }

// ---- normalisation ----

// The copy being built: its capacity, and the bytes written so far.
struct Copy {
    PUCHAR Bytes;
    ULONG Capacity;
    // Stays at or below Capacity. At the end it becomes the wTotalLength of the finished
    // descriptor.
    ULONG Position;
};

// Adds bytes at the end of the copy and moves it to a larger block when they do not fit. On
// allocation failure it frees the copy and leaves Bytes NULL, so a caller must check the status
// before touching Bytes again.
NTSTATUS append(Copy* copy, const UCHAR* descriptor, ULONG length)
{
    if (copy->Position + length > copy->Capacity) {
        // Rounds the needed size up to a multiple of 64. With 60 bytes written and 9 to add, 69 +
        // 63 = 132, masked to 128.
        const ULONG capacity = (copy->Position + length + 63) & ~63u;
        NTSTATUS status;
        auto* grown = static_cast<PUCHAR>(VexaUSB_AllocatePool(&status, capacity));
        if (!grown) {
            ExFreePool(copy->Bytes);
            copy->Bytes = NULL;
            return status;
        }
        RtlZeroMemory(grown, capacity);
        RtlCopyMemory(grown, copy->Bytes, copy->Position);
        ExFreePool(copy->Bytes);
        copy->Bytes = grown;
        copy->Capacity = capacity;
    }
    RtlCopyMemory(copy->Bytes + copy->Position, descriptor, length);
    copy->Position += length;
    return STATUS_SUCCESS;
}

// Whether the raw descriptor (already checked up to `limit`) has interface `number` setting 0.
BOOLEAN hasSettingZero(const UCHAR* raw, ULONG limit, ULONG number)
{
    // Starts behind the configuration descriptor. Each step moves at least two bytes, so the loop
    // ends, and it stops at the first descriptor that would run past the limit.
    for (ULONG at = raw[0]; at + 2 <= limit && raw[at] >= 2 && at + raw[at] <= limit; at += raw[at])
        if (raw[at + 1] == USB_INTERFACE_DESCRIPTOR_TYPE && raw[at] >= 9 && raw[at + 2] == number &&
            raw[at + 3] == 0)
            return TRUE;
    return FALSE;
}

// ---- tree ----

PVOID allocateNode(PNTSTATUS status, SIZE_T size)
{
    // Zeroed memory matters: the free functions test optional pointers such as Descriptor,
    // SavedInformation and ClassRecord, and a half-built node must show NULL there.
    return VexaUSB_AllocateZeroedPool(status, size, VEXA_USB_TAG_ZEROED);
}

// The setting at `descriptor` and the pipes behind it.
NTSTATUS buildSetting(InterfaceNode* interfaceNode, PUSB_CONFIGURATION_DESCRIPTOR copy,
                      PUSB_INTERFACE_DESCRIPTOR descriptor, SettingNode** out)
{
    NTSTATUS status;
    auto* setting = static_cast<SettingNode*>(allocateNode(&status, sizeof(SettingNode)));
    if (!setting)
        return status;
    setting->Interface = interfaceNode;
    setting->Descriptor = descriptor;
    setting->AlternateSetting = descriptor->bAlternateSetting;
    setting->NumberOfEndpoints = descriptor->bNumEndpoints;
    InitializeListHead(&setting->Pipes);
    ULONG pipes = 0;
    // Collects endpoints up to the next interface descriptor, which starts another setting.
    // Class-specific and other descriptors in between are skipped.
    for (auto* d = VexaUSB_NextDescriptor(copy, descriptor, -1); d; d = VexaUSB_NextDescriptor(copy, d, -1)) {
        if (d->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE)
            break;
        if (d->bDescriptorType != USB_ENDPOINT_DESCRIPTOR_TYPE)
            continue;
        // Ends the walk instead of failing at once. The count check below then decides, accepting
        // the setting only if the declared number of endpoints came before the short one.
        if (d->bLength < sizeof(USB_ENDPOINT_DESCRIPTOR))
            break;
        auto* pipe = static_cast<PipeNode*>(allocateNode(&status, sizeof(PipeNode)));
        if (!pipe) {
            // The setting is not yet in any list, so it must be freed here, together with the
            // pipes already linked to it.
            VexaUSB_FreeSettingNode(setting);
            return status;
        }
        pipe->Setting = setting;
        // Points into the configuration copy rather than duplicating it, so that copy must live as
        // long as the pipe node. The same goes for the setting's Descriptor.
        pipe->Endpoint = reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(d);
        pipe->Position = pipes++;
        // Points at storage inside this same node, so a pipe node must not be copied or moved
        // bytewise.
        pipe->PipeInformation = &pipe->Information;
        pipe->MaximumTransferSize = 0xFFFFFFFF;
        InsertTailList(&setting->Pipes, &pipe->Links);
    }
    // An interface that declares two endpoints but carries one or three is rejected, and with it
    // the whole configuration. Zero declared and zero found is valid.
    if (pipes != setting->NumberOfEndpoints) {
        VexaUSB_FreeSettingNode(setting);
        return STATUS_UNSUCCESSFUL;
    }
    *out = setting;
    return STATUS_SUCCESS;
}

// Gathers every alternate setting of one interface number from the whole configuration, even when
// other interfaces lie between them. On failure it frees all it built; on success the caller must
// link the node.
NTSTATUS buildInterface(ConfigurationNode* configuration, const UsbDeviceExtension* x, ULONG number,
                        ULONG position, InterfaceNode** out)
{
    NTSTATUS status;
    auto* node = static_cast<InterfaceNode*>(allocateNode(&status, sizeof(InterfaceNode)));
    if (!node)
        return status;
    node->Configuration = configuration;
    node->InterfaceNumber = number;
    node->Position = position;
    InitializeListHead(&node->Settings);
    PUSB_CONFIGURATION_DESCRIPTOR copy = configuration->Descriptor;
    status = STATUS_SUCCESS;
    for (PUSB_INTERFACE_DESCRIPTOR d = VexaUSB_FindInterfaceDescriptor(copy, NULL, static_cast<LONG>(number), -1);
         d && NT_SUCCESS(status); d = VexaUSB_FindInterfaceDescriptor(copy, d, static_cast<LONG>(number), -1)) {
        // A filler interface is recognised by the class, subclass and protocol that the normaliser
        // writes, and only while the option that inserts fillers is on.
        if (x->FakeMissingInterfaces && d->bInterfaceClass == VEXA_FAKE_INTERFACE_CLASS &&
            d->bInterfaceSubClass == VEXA_FAKE_INTERFACE_SUBCLASS &&
            d->bInterfaceProtocol == VEXA_FAKE_INTERFACE_PROTOCOL)
            node->IsFake = 1;
        SettingNode* setting = NULL;
        status = buildSetting(node, copy, d, &setting);
        if (!NT_SUCCESS(status))
            break;
        // Sorted by alternate setting; a number twice is malformed.
        PLIST_ENTRY before = &node->Settings;
        // Finds the first setting with a higher number. With 0 and 2 in the list, a new 1 stops at
        // 2 and goes in front of it. If none is higher, `before` remains the list head and the
        // setting goes to the end.
        for (PLIST_ENTRY e = node->Settings.Flink; e != &node->Settings; e = e->Flink) {
            const SettingNode* s = nodeOf<SettingNode>(e);
            if (s->AlternateSetting == setting->AlternateSetting) {
                status = STATUS_UNSUCCESSFUL;
                break;
            }
            if (s->AlternateSetting > setting->AlternateSetting) {
                before = e;
                break;
            }
        }
        if (!NT_SUCCESS(status)) {
            // The rejected setting was never linked, so freeing the interface node below would not
            // reach it.
            VexaUSB_FreeSettingNode(setting);
            break;
        }
        InsertTailList(before, &setting->Links); // in front of `before`
        ++node->SettingCount;
    }
    // The list is sorted, so looking at its first entry is enough to prove that the mandatory
    // alternate setting 0 exists.
    if (NT_SUCCESS(status) &&
        (IsListEmpty(&node->Settings) || nodeOf<SettingNode>(node->Settings.Flink)->AlternateSetting != 0))
        status = STATUS_UNSUCCESSFUL;
    if (!NT_SUCCESS(status)) {
        VexaUSB_FreeInterfaceNode(node);
        return status;
    }
    *out = node;
    return STATUS_SUCCESS;
}

// Builds one configuration, with `index` counted from 1. The node is linked to the root before
// anything can fail, so the error returns need no cleanup: the caller frees the whole tree,
// including this partial node.
NTSTATUS buildConfiguration(PDEVICE_OBJECT device, UsbDeviceExtension* x, ConfigurationTree* root, ULONG index)
{
    NTSTATUS status;
    auto* node = static_cast<ConfigurationNode*>(allocateNode(&status, sizeof(ConfigurationNode)));
    if (!node)
        return status;
    node->Root = root;
    InitializeListHead(&node->Interfaces);
    InsertTailList(&root->Configurations, &node->Links);
    status = VexaUSB_ReadConfigurationDescriptor(device, index, &node->Descriptor);
    if (!NT_SUCCESS(status))
        return status;
    node->ConfigurationValue = node->Descriptor->bConfigurationValue;
    node->InterfaceCount = node->Descriptor->bNumInterfaces;
    PUSB_INTERFACE_DESCRIPTOR previous = NULL;
    for (ULONG k = 0; k < node->InterfaceCount; ++k) {
        // Each interface is found by its setting 0, and the search resumes behind the previous
        // hit, so Position follows descriptor order and not interface number. A repeated setting 0
        // for one number is refused by buildInterface as a duplicate.
        previous = VexaUSB_FindInterfaceDescriptor(node->Descriptor, previous, -1, 0);
        if (!previous)
            return STATUS_UNSUCCESSFUL;
        InterfaceNode* interfaceNode = NULL;
        status = buildInterface(node, x, previous->bInterfaceNumber, k, &interfaceNode);
        if (!NT_SUCCESS(status))
            return status;
        InsertTailList(&node->Interfaces, &interfaceNode->Links);
    }
    // With a declared count of zero, `previous` is still NULL and the search covers the whole
    // descriptor, so any interface with a setting 0 is then one too many.
    if (VexaUSB_FindInterfaceDescriptor(node->Descriptor, previous, -1, 0))
        return STATUS_UNSUCCESSFUL; // more interfaces than the configuration says
    return STATUS_SUCCESS;
}

// One read of a descriptor from the device into the buffer.
NTSTATUS readDescriptor(PDEVICE_OBJECT device, UCHAR type, UCHAR index, PVOID buffer, ULONG length, PULONG got)
{
    URB urb;
    RtlZeroMemory(&urb, sizeof urb);
    auto& d = urb.UrbControlDescriptorRequest;
    d.Hdr.Length = VEXA_CONTROL_URB_LENGTH;
    d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    d.DescriptorType = type;
    d.Index = index;
    d.TransferBuffer = buffer;
    d.TransferBufferLength = length;
    // The length handed back is capped at the buffer size and is 0 on failure, so callers can use
    // it as a bound for what they parse.
    const NTSTATUS status = VexaUSB_CallUSBD_UnStall(device, &urb);
    *got = NT_SUCCESS(status) ? (d.TransferBufferLength < length ? d.TransferBufferLength : length) : 0;
    return status;
}

// The class must be equal, while a negative subclass or protocol in the operations accepts any
// value. A missing descriptor is compared as 0/0/0.
BOOLEAN matches(const InterfaceClassOps* ops, const USB_INTERFACE_DESCRIPTOR* d)
{
    const UCHAR c = d ? d->bInterfaceClass : 0, s = d ? d->bInterfaceSubClass : 0, p = d ? d->bInterfaceProtocol : 0;
    return ops->InterfaceClass == c && (ops->InterfaceSubClass < 0 || ops->InterfaceSubClass == s) &&
           (ops->InterfaceProtocol < 0 || ops->InterfaceProtocol == p);
}

// Only forgets the match and releases nothing. VexaUSB_DestroyInterface has to run first, because
// it finds its hook through MatchedOps.
VOID clearMatch(UsbDeviceExtension* x)
{
    x->MatchedEntry = NULL;
    x->MatchedOps = NULL;
}

} // namespace

// The interface context has one owner: the DestroyInterface hook of the operations that made it,
// or, for operations without that hook, the library.
NTSTATUS VexaUSB_DestroyInterface(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = STATUS_SUCCESS;
    if (x->MatchedOps && x->MatchedOps->DestroyInterface)
        status = x->MatchedOps->DestroyInterface(device);
    else if (x->InterfaceContext)
        ExFreePool(x->InterfaceContext);
    // Cleared whatever the hook returned, so the library does not free the same context on a later
    // call. MatchedOps stays set until clearMatch, so until then a second call would run the hook
    // again.
    x->InterfaceContext = NULL;
    return status;
}

// Rebuilds the descriptor in a new pool block, which the caller owns on success; `raw` is left
// unchanged. On the way it can fill gaps in the interface numbers, add an endpoint to interfaces
// without one and raise interrupt intervals. On failure `*out` is NULL.
NTSTATUS VexaUSB_NormalizeConfigurationDescriptor(PUSB_CONFIGURATION_DESCRIPTOR* out,
                                                  const UsbDeviceExtension* x, const UCHAR* raw, ULONG length,
                                                  BOOLEAN fakeMissing)
{
    *out = NULL;
    if (!raw || length < sizeof(USB_CONFIGURATION_DESCRIPTOR) || raw[0] < 9 ||
        raw[1] != USB_CONFIGURATION_DESCRIPTOR_TYPE)
        return STATUS_INVALID_PARAMETER;
    // The length is little-endian: bytes 0x29 and 0x00 give 41.
    const ULONG total = static_cast<ULONG>(raw[2] | raw[3] << 8);
    if (total < sizeof(USB_CONFIGURATION_DESCRIPTOR))
        return STATUS_INVALID_PARAMETER;
    const ULONG limit = total < length ? total : length; // never past what arrived
    const ULONG index = systemVersionIndex(x);
    NTSTATUS status;
    // The declared total is enough when nothing is inserted; append enlarges the block when
    // something is.
    Copy copy = {static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, total, VEXA_USB_TAG_ZEROED)), total, 0};
    if (!copy.Bytes)
        return status;
    // Only the standard nine bytes are kept and bLength is set to match. The walk starts at
    // raw[0], so extra bytes in a longer configuration descriptor are dropped.
    RtlCopyMemory(copy.Bytes, raw, sizeof(USB_CONFIGURATION_DESCRIPTOR));
    copy.Bytes[0] = sizeof(USB_CONFIGURATION_DESCRIPTOR);
    copy.Position = sizeof(USB_CONFIGURATION_DESCRIPTOR);
    ULONG expected = 0; // the lowest interface number not yet passed
    BOOLEAN legacyPending = FALSE;
    status = STATUS_SUCCESS;
    ULONG at = raw[0];
    while (at < limit && NT_SUCCESS(status)) {
        const ULONG size = raw[at];
        // A lone trailing byte, a length below 2 or a descriptor that crosses the limit fails the
        // whole call. A length of 0 would otherwise keep the loop in place for good.
        if (at + 2 > limit || size < 2 || at + size > limit) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        // Edits are made in this scratch copy. 255 bytes hold the longest descriptor a one-byte
        // length can describe.
        UCHAR d[255];
        RtlCopyMemory(d, raw + at, size);
        if (d[1] == USB_INTERFACE_DESCRIPTOR_TYPE && size >= 9) {
            // The previous interface is complete only when the next one begins, so its extra
            // endpoint goes in here, behind any class-specific descriptors it has.
            if (legacyPending) {
                status = append(&copy, kLegacyEndpoint, sizeof kLegacyEndpoint);
                legacyPending = FALSE;
            }
            const ULONG number = d[2];
            // With interfaces 0 and 3, reaching 3 finds `expected` at 1, inserts fillers 1 and 2,
            // raises bNumInterfaces from 2 to 4 and sets `expected` to 4. Further alternate
            // settings of 3 are then below `expected` and add nothing.
            if (fakeMissing && number >= expected) {
                for (ULONG missing = expected; missing < number && NT_SUCCESS(status); ++missing) {
                    // Interfaces may arrive out of order. For the order 1, 0, the 0 is found
                    // further on and gets no filler.
                    if (hasSettingZero(raw, limit, missing))
                        continue;
                    UCHAR fake[9];
                    RtlCopyMemory(fake, kFakeInterface, sizeof fake);
                    fake[2] = static_cast<UCHAR>(missing);
                    status = append(&copy, fake, sizeof fake);
                    if (NT_SUCCESS(status))
                        ++copy.Bytes[4]; // bNumInterfaces
                }
                expected = number + 1;
            }
            // The count is raised now and the endpoint follows later through `legacyPending`.
            // Fillers are appended directly and bypass this step, so they keep zero endpoints.
            if (index == 1 && d[4] == 0) {
                d[4] = 1;
                legacyPending = TRUE;
            }
        } else if (d[1] == USB_ENDPOINT_DESCRIPTOR_TYPE && size >= 7 && (d[3] & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_INTERRUPT) {
            // For index 1, an interrupt interval of 1 becomes 2. For indexes 4 and 5 the
            // configured minimum is a floor: with a minimum of 4, an interval of 1 becomes 4 and 8
            // stays.
            if (index == 1 && d[6] == 1)
                d[6] = 2;
            else if (x && x->MinimumIntPipeInterval && d[6] < x->MinimumIntPipeInterval && (index == 4 || index == 5))
                d[6] = static_cast<UCHAR>(x->MinimumIntPipeInterval);
        }
        // An insertion above may already have failed and left Bytes NULL, so nothing may be
        // appended without this check.
        if (NT_SUCCESS(status))
            status = append(&copy, d, size);
        at += size;
    }
    // The last interface has no successor to trigger its pending endpoint.
    if (NT_SUCCESS(status) && legacyPending)
        status = append(&copy, kLegacyEndpoint, sizeof kLegacyEndpoint);
    if (!NT_SUCCESS(status)) {
        // A failed append has already released the block; a malformed descriptor has not.
        if (copy.Bytes)
            ExFreePool(copy.Bytes);
        return status;
    }
    // wTotalLength must equal the bytes written, because VexaUSB_NextDescriptor bounds its walk by
    // it. A 41-byte original with one filler becomes 50.
    copy.Bytes[2] = static_cast<UCHAR>(copy.Position);
    copy.Bytes[3] = static_cast<UCHAR>(copy.Position >> 8);
    *out = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(copy.Bytes);
    return STATUS_SUCCESS;
}

// Reads the nine-byte header to learn the total length, then the whole descriptor, and returns the
// normalised copy for the caller to free. `number` runs from 1 to 256 and maps to descriptor index
// 0 to 255.
NTSTATUS VexaUSB_ReadConfigurationDescriptor(PDEVICE_OBJECT device, ULONG number, PUSB_CONFIGURATION_DESCRIPTOR* out)
{
    *out = NULL;
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || number == 0 || number > 256)
        return STATUS_INVALID_PARAMETER;
    const UCHAR index = static_cast<UCHAR>(number - 1);
    UCHAR header[sizeof(USB_CONFIGURATION_DESCRIPTOR)];
    ULONG got = 0;
    NTSTATUS status = readDescriptor(device, USB_CONFIGURATION_DESCRIPTOR_TYPE, index, header, sizeof header, &got);
    if (!NT_SUCCESS(status))
        return status;
    const UCHAR* raw = header;
    PUCHAR full = NULL;
    // Fewer than four bytes do not contain the length field. The total is then 0, no second read
    // happens, and the normaliser refuses the short header.
    const ULONG total = got >= 4 ? static_cast<ULONG>(header[2] | header[3] << 8) : 0;
    if (total > sizeof header) {
        full = static_cast<PUCHAR>(VexaUSB_AllocatePool(&status, total));
        if (!full)
            return status;
        status = readDescriptor(device, USB_CONFIGURATION_DESCRIPTOR_TYPE, index, full, total, &got);
        if (!NT_SUCCESS(status)) {
            ExFreePool(full);
            return status;
        }
        raw = full;
    }
    // `got` is the count from the last read, so a device that sends less than it announced is
    // parsed only as far as it delivered.
    status = VexaUSB_NormalizeConfigurationDescriptor(out, x, raw, got, x->FakeMissingInterfaces);
    if (full)
        ExFreePool(full);
    return status;
}

// Reads the descriptor once and keeps it in the extension; later calls return at once. It goes
// through a local buffer, so a failed or short read leaves the pointer NULL and the next call
// tries again.
NTSTATUS VexaUSB_GetDeviceDescriptor(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    if (x->DeviceDescriptor)
        return STATUS_SUCCESS;
    USB_DEVICE_DESCRIPTOR descriptor;
    ULONG got = 0;
    NTSTATUS status = VexaUSB_GetDescriptor(device, USB_DEVICE_DESCRIPTOR_TYPE, &descriptor, sizeof descriptor, &got);
    if (!NT_SUCCESS(status))
        return status;
    if (got < sizeof descriptor)
        return STATUS_UNSUCCESSFUL;
    x->DeviceDescriptor = static_cast<PUSB_DEVICE_DESCRIPTOR>(
        VexaUSB_AllocateZeroedPool(&status, sizeof descriptor, VEXA_USB_TAG_ZEROED));
    if (!x->DeviceDescriptor)
        return status;
    RtlCopyMemory(x->DeviceDescriptor, &descriptor, sizeof descriptor);
    return STATUS_SUCCESS;
}

// All or nothing: one configuration that cannot be read or built discards the whole tree and
// returns NULL, with the reason in `out` if given. The caller stores the tree in the extension.
ConfigurationTree* VexaUSB_BuildConfigurationTree(PDEVICE_OBJECT device, UsbDeviceExtension* x, PNTSTATUS out)
{
    NTSTATUS status;
    auto* root = static_cast<ConfigurationTree*>(allocateNode(&status, sizeof(ConfigurationTree)));
    if (root) {
        InitializeListHead(&root->Configurations);
        root->DeviceObject = device;
        status = VexaUSB_GetDeviceDescriptor(device);
    }
    if (root && NT_SUCCESS(status)) {
        root->DeviceDescriptor = x->DeviceDescriptor;
        root->ConfigurationCount = x->DeviceDescriptor->bNumConfigurations;
        for (ULONG i = 1; i <= root->ConfigurationCount && NT_SUCCESS(status); ++i)
            status = buildConfiguration(device, x, root, i);
    }
    if (out)
        *out = status;
    if (root && !NT_SUCCESS(status)) {
        VexaUSB_FreeConfigurationTree(device, root);
        return NULL;
    }
    return root;
}

// Returns the first descriptor of the given type behind `start`, never `start` itself; -1 accepts
// any type. A NULL `start` means the configuration descriptor. Damage and the normal end both give
// NULL, so callers cannot tell them apart here.
PUSB_COMMON_DESCRIPTOR VexaUSB_NextDescriptor(PUSB_CONFIGURATION_DESCRIPTOR configuration, PVOID start, LONG type)
{
    if (!configuration || configuration->bLength < 9 ||
        configuration->bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE)
        return NULL;
    const PUCHAR base = reinterpret_cast<PUCHAR>(configuration);
    const ULONG_PTR end = configuration->wTotalLength;
    const ULONG_PTR from = start ? reinterpret_cast<ULONG_PTR>(start) : reinterpret_cast<ULONG_PTR>(base);
    // A start in front of the block, or without two readable bytes inside it, is refused before
    // its length byte is used.
    if (from < reinterpret_cast<ULONG_PTR>(base) || from - reinterpret_cast<ULONG_PTR>(base) + 2 > end)
        return NULL;
    ULONG_PTR at = from - reinterpret_cast<ULONG_PTR>(base);
    if (base[at] < 2)
        return NULL;
    for (at += base[at]; at + 2 <= end; at += base[at]) {
        const UCHAR length = base[at];
        if (length < 2 || at + length > end)
            return NULL;
        if (type == -1 || base[at + 1] == type)
            return reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(base + at);
    }
    return NULL;
}

// -1 matches any interface number or alternate setting. Passing the last result as `start`
// continues the search, which is how the tree builders enumerate. An interface descriptor that is
// too short ends the search and is not skipped.
PUSB_INTERFACE_DESCRIPTOR VexaUSB_FindInterfaceDescriptor(PUSB_CONFIGURATION_DESCRIPTOR configuration, PVOID start,
                                                          LONG interfaceNumber, LONG alternateSetting)
{
    for (PUSB_COMMON_DESCRIPTOR d = VexaUSB_NextDescriptor(configuration, start, USB_INTERFACE_DESCRIPTOR_TYPE); d;
         d = VexaUSB_NextDescriptor(configuration, d, USB_INTERFACE_DESCRIPTOR_TYPE)) {
        if (d->bLength < sizeof(USB_INTERFACE_DESCRIPTOR))
            return NULL;
        auto* i = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(d);
        if ((interfaceNumber == -1 || i->bInterfaceNumber == interfaceNumber) &&
            (alternateSetting == -1 || i->bAlternateSetting == alternateSetting))
            return i;
    }
    return NULL;
}

// Does not unlink the setting, so a caller must have removed it from its list or never inserted
// it.
VOID VexaUSB_FreeSettingNode(SettingNode* node)
{
    // The list entry's address is freed as the pipe node itself, so Links must remain the first
    // member of PipeNode.
    while (!IsListEmpty(&node->Pipes))
        ExFreePool(RemoveHeadList(&node->Pipes));
    if (node->SavedInformation)
        ExFreePool(node->SavedInformation);
    ExFreePool(node);
}

VOID VexaUSB_FreeInterfaceNode(InterfaceNode* node)
{
    while (!IsListEmpty(&node->Settings))
        VexaUSB_FreeSettingNode(nodeOf<SettingNode>(RemoveHeadList(&node->Settings)));
    if (node->ClassRecord)
        ExFreePool(node->ClassRecord);
    ExFreePool(node);
}

VOID VexaUSB_FreeConfigurationNode(UsbDeviceExtension* x, ConfigurationNode* node)
{
    while (!IsListEmpty(&node->Interfaces))
        VexaUSB_FreeInterfaceNode(nodeOf<InterfaceNode>(RemoveHeadList(&node->Interfaces)));
    if (node->Descriptor) {
        // The extension may point at this same block as its active descriptor; the alias is
        // cleared before the memory goes.
        if (x && x->ConfigurationDescriptor == node->Descriptor)
            x->ConfigurationDescriptor = NULL;
        ExFreePool(node->Descriptor);
    }
    ExFreePool(node);
}

// Accepts NULL and partly built trees. The device descriptor is left alone because the extension
// holds it and the tree only borrows the pointer.
VOID VexaUSB_FreeConfigurationTree(PDEVICE_OBJECT device, ConfigurationTree* root)
{
    if (!root)
        return;
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    while (!IsListEmpty(&root->Configurations))
        VexaUSB_FreeConfigurationNode(x, nodeOf<ConfigurationNode>(RemoveHeadList(&root->Configurations)));
    // A tree that failed while being built was not stored in the extension yet, so a different
    // pointer there must be kept.
    if (x && x->ConfigurationTree == root)
        x->ConfigurationTree = NULL;
    ExFreePool(root);
}

const FunctionMatchEntry* VexaUSB_MatchFunction(PDEVICE_OBJECT device, SettingNode* setting)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x || !x->Descriptor || !x->Descriptor->FunctionMatchList)
        return NULL;
    const USB_INTERFACE_DESCRIPTOR* d = setting ? setting->Descriptor : NULL;
    // The first accepting entry wins, so specific entries must stand before general ones. An entry
    // with NULL Ops ends the list.
    for (const FunctionMatchEntry* e = x->Descriptor->FunctionMatchList; e->Ops; ++e) {
        // An entry with a probe is decided by the probe alone, where zero or more accepts; its
        // class triple is not compared.
        if (e->Probe) {
            if (e->Probe(x, e, setting) >= 0)
                return e;
        } else if (matches(e->Ops, d)) {
            return e;
        }
    }
    return NULL;
}

// Makes one configuration active and binds the first setting, in list order, that a function entry
// accepts and can create and attach. If none does, the status of the last attempt is returned.
NTSTATUS VexaUSB_SelectNthConfiguration(PDEVICE_OBJECT device, ULONG n)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    ConfigurationTree* root = x->ConfigurationTree;
    if (!root || IsListEmpty(&root->Configurations))
        return STATUS_UNSUCCESSFUL;
    PLIST_ENTRY entry = root->Configurations.Flink;
    // `n` counts from 1. With three configurations, 2 picks the second, while 0 and 7 both pick
    // the last through the check below.
    for (ULONG i = 1; i < n && entry->Flink != &root->Configurations; ++i)
        entry = entry->Flink;
    if (n == 0 || n > root->ConfigurationCount)
        entry = root->Configurations.Blink;
    ConfigurationNode* configuration = nodeOf<ConfigurationNode>(entry);
    if (IsListEmpty(&configuration->Interfaces))
        return STATUS_UNSUCCESSFUL;
    // Set before the hooks run so that they see the candidate configuration, and reset to NULL if
    // no setting is taken.
    x->ConfigurationDescriptor = configuration->Descriptor;
    // Remote wake-up is armed from the configuration actually chosen.
    x->WaitWakeEnabled = x->AllowRemoteWakeup && (configuration->Descriptor->bmAttributes & USB_CONFIG_REMOTE_WAKEUP);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    for (PLIST_ENTRY i = configuration->Interfaces.Flink; i != &configuration->Interfaces; i = i->Flink) {
        InterfaceNode* interfaceNode = nodeOf<InterfaceNode>(i);
        for (PLIST_ENTRY s = interfaceNode->Settings.Flink; s != &interfaceNode->Settings; s = s->Flink) {
            SettingNode* setting = nodeOf<SettingNode>(s);
            const FunctionMatchEntry* match = VexaUSB_MatchFunction(device, setting);
            if (!match) {
                status = STATUS_UNSUCCESSFUL;
                continue;
            }
            PVOID context = NULL;
            status = match->Ops->CreateInterface ? match->Ops->CreateInterface(device, setting, &context)
                                                 : STATUS_SUCCESS;
            if (!NT_SUCCESS(status))
                continue;
            // Recorded before Attach, so Attach can use the context and a failure can be undone
            // through the same operations.
            x->MatchedEntry = match;
            x->MatchedOps = match->Ops;
            x->InterfaceContext = context;
            if (match->Attach)
                status = match->Attach(x, match, setting);
            if (NT_SUCCESS(status)) {
                if (root->CurrentConfiguration)
                    root->CurrentConfiguration->CurrentInterface = interfaceNode;
                return status;
            }
            VexaUSB_DestroyInterface(device);
            clearMatch(x);
        }
    }
    x->ConfigurationDescriptor = NULL;
    return status;
}

// Runs configuration, then the InterfaceConfigured hook, then StartDevice, each only if the step
// before succeeded. A device that is not marked stopped returns success without repeating any of
// it.
NTSTATUS VexaUSB_ConfigureAndStart(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    if (!x->Stopped)
        return STATUS_SUCCESS;
    const ClassDriverDescriptor* d = x->Descriptor;
    NTSTATUS status;
    // A Configure hook replaces the whole default path, including the tree and the registry
    // choice.
    if (d && d->Configure) {
        status = d->Configure(device);
    } else {
        status = STATUS_SUCCESS;
        // A tree left from an earlier start is reused, so the device is not read again.
        if (!x->ConfigurationTree)
            x->ConfigurationTree = VexaUSB_BuildConfigurationTree(device, x, &status);
        if (NT_SUCCESS(status)) {
            if (d && d->ChooseConfiguration) {
                status = d->ChooseConfiguration(x);
            } else {
                ULONG chosen = 0;
                // The registry value is tried first, and a stored 0 selects the last
                // configuration. If the value is absent or its configuration fails, the loop tries
                // each one from 1 upwards until one succeeds.
                status = VexaUSB_ReadRegistryDword(x->PhysicalDeviceObject, 0, HX_WTEXT("Configuration"), &chosen);
                if (NT_SUCCESS(status))
                    status = VexaUSB_SelectNthConfiguration(device, chosen);
                for (ULONG n = 1; !NT_SUCCESS(status) && n <= x->ConfigurationTree->ConfigurationCount; ++n)
                    status = VexaUSB_SelectNthConfiguration(device, n);
            }
        }
    }
    if (NT_SUCCESS(status) && x->MatchedOps && x->MatchedOps->InterfaceConfigured)
        status = x->MatchedOps->InterfaceConfigured(device);
    if (NT_SUCCESS(status) && d && d->StartDevice)
        status = d->StartDevice(device);
    if (!NT_SUCCESS(status)) {
        // The matched interface goes with the failed start (its context is not left behind).
        if (x->MatchedOps)
            VexaUSB_DestroyInterface(device);
        // Follows the destroy call, which still needs MatchedOps, and leaves no stale match for
        // the next attempt.
        clearMatch(x);
        VexaUSB_Deconfigure(device);
        return status;
    }
    // Cleared only after every step has succeeded, so a failed start leaves the device stopped and
    // can be tried again.
    x->Stopped = 0;
    VexaUSB_ArmChildDelay(x);
    return STATUS_SUCCESS;
}
