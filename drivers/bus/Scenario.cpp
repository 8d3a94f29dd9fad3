// Scenario overrides from the device's driver key ("Scenarios\..."), and the system registry
// updates with their records of old and new values.
#include "bus/BusDriver.h"
#include "usblib/BuildVariant.h"

#include "VexaSupport.h"
#include "usblib/CountedString.h"
#include "usblib/Format.h"
#include "usblib/Memory.h"
#include "usblib/Registry.h"

namespace {

// Reads per-interface overrides from the device's driver key and applies them to the function
// tree, and changes system registry values while recording what was changed. Scenario reads go
// from a formatted path through the path-splitting reader to a typed value; applying them walks
// the nodes under the root, fills their id templates, flags and link and mode, and lets one node
// take others as children. System updates need the two record keys stored in the bus extension,
// which are opened on demand before anything is written. The TCP window and Media Center fixes are
// callers of that update path, switched on by values of the device.
const ULONG kRecordBytes = 512;
const ULONG kMediaCenterIdentBytes = 30;
// AdditionalIfcs are numbered with four digits.
const ULONG kMaxAdditional = 10000;

const WCHAR kTcpipParameters[] = HX_WTEXT("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Tcpip\\Parameters");
const WCHAR kMstcp[] = HX_WTEXT("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\VxD\\MSTCP");
const WCHAR kMediaCenter[] = HX_WTEXT("\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Media Center");
const WCHAR kMediaCenterService[] =
    HX_WTEXT("\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Service");
const WCHAR kUsers[] = HX_WTEXT("\\Registry\\User");
const WCHAR kUserMediaCenter[] = HX_WTEXT("Software\\Microsoft\\Windows\\CurrentVersion\\Media Center");

// Registry access needs PASSIVE_LEVEL, so a higher IRQL is refused before anything is called. The
// open routine is looked up at run time rather than linked. On success the caller owns the handle
// and closes it with ZwClose.
NTSTATUS openDeviceKey(PDEVICE_OBJECT pdo, ULONG keyType, ACCESS_MASK access, PHANDLE key)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_NONCONTINUABLE_EXCEPTION;
    VEXA_IoOpenDeviceRegistryKey_ROUTINE open = NULL;
    const NTSTATUS status = VexaWH_FindIoOpenDeviceRegistryKey(&open);
    if (!NT_SUCCESS(status))
        return status;
    return open(pdo, keyType, access, key);
}

// With a NULL root the path must be a full registry path, otherwise it is relative to root.
// OBJ_KERNEL_HANDLE keeps the handle valid in whatever process context the thread runs and out of
// reach of user mode.
NTSTATUS openKey(HANDLE root, PUNICODE_STRING path, ACCESS_MASK access, PHANDLE key)
{
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, NULL);
    const NTSTATUS status = ZwOpenKey(key, access, &attributes);
    // A missing key on the way means the value is absent.
    return status == STATUS_OBJECT_PATH_NOT_FOUND ? STATUS_OBJECT_NAME_NOT_FOUND : status;
}

// A value as partial information in a block of its own size ("VUgz"; the caller frees it).
NTSTATUS queryValue(HANDLE key, PUNICODE_STRING name, PKEY_VALUE_PARTIAL_INFORMATION* out)
{
    // The first query only learns the size: a one-byte Data array is too small for nearly every
    // value, so the overflow and too-small statuses are expected here and are not errors.
    ULONG needed = 0;
    KEY_VALUE_PARTIAL_INFORMATION probe;
    NTSTATUS status = ZwQueryValueKey(key, name, KeyValuePartialInformation, &probe, sizeof probe, &needed);
    if (status != STATUS_BUFFER_OVERFLOW && status != STATUS_BUFFER_TOO_SMALL && !NT_SUCCESS(status))
        return status;
    // An empty value needs fewer bytes than the structure itself, so the block is raised to the
    // full structure size and its fixed fields can be read without a length check.
    if (needed < sizeof probe)
        needed = sizeof probe;
    auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(VexaUSB_AllocateZeroedPool(&status, needed, VEXA_USB_TAG_ZEROED));
    if (!info)
        return status;
    ULONG got = 0;
    status = ZwQueryValueKey(key, name, KeyValuePartialInformation, info, needed, &got);
    // The value may change between the two queries. If it grew, the second query fails; the
    // DataLength test also makes sure that callers can trust DataLength as lying inside the block.
    if (!NT_SUCCESS(status) || info->DataLength > needed - offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data)) {
        ExFreePool(info);
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    }
    *out = info;
    return STATUS_SUCCESS;
}

// The path rule of the scenario readers: the text before the last backslash is a subkey path
// below the device key, the rest the value name; the value is required.
NTSTATUS readScenarioValue(PDEVICE_OBJECT pdo, ULONG keyType, PCWSTR path, PKEY_VALUE_PARTIAL_INFORMATION* out)
{
    if (!path)
        return STATUS_INVALID_PARAMETER;
    // split ends up as the index after the last backslash. For "Scenarios\Scenario" the backslash
    // is at 9, so split is 10 and length 18: the subkey is the first 9 characters (18 bytes) and
    // the value name the last 8 (16 bytes). Without a backslash split stays 0 and the value is
    // read from the device key itself.
    ULONG split = 0, length = 0;
    for (; path[length]; ++length)
        if (path[length] == '\\')
            split = length + 1;
    HANDLE deviceKey;
    NTSTATUS status = openDeviceKey(pdo, keyType, KEY_READ, &deviceKey);
    if (!NT_SUCCESS(status))
        return status;
    HANDLE key = deviceKey;
    if (split > 1) {
        // Both strings are counted views into the caller's path, so nothing is copied and no
        // terminator is needed between subkey and value name.
        UNICODE_STRING subkey = {USHORT((split - 1) * sizeof(WCHAR)), USHORT((split - 1) * sizeof(WCHAR)),
                                 const_cast<PWCH>(path)};
        status = openKey(deviceKey, &subkey, KEY_READ, &key);
    }
    if (NT_SUCCESS(status)) {
        UNICODE_STRING name = {USHORT((length - split) * sizeof(WCHAR)), USHORT((length - split) * sizeof(WCHAR)),
                               const_cast<PWCH>(path + split)};
        status = queryValue(key, &name, out);
        // key equals deviceKey when there was no subkey; closing it here as well would close the
        // same handle twice.
        if (key != deviceKey)
            ZwClose(key);
    }
    ZwClose(deviceKey);
    return status;
}

// A REG_DWORD of at least 4 bytes, or the first (up to) 4 bytes of a REG_BINARY, little-endian.
NTSTATUS numberOf(const KEY_VALUE_PARTIAL_INFORMATION* info, PULONG value)
{
    // Binary data may be shorter than a number: the bytes 01 02 give 0x0201, that is 513. Bytes
    // past the fourth are ignored. On failure *value stays untouched.
    if (!((info->Type == REG_DWORD && info->DataLength >= 4) || (info->Type == REG_BINARY && info->DataLength >= 1)))
        return STATUS_UNSUCCESSFUL;
    ULONG result = 0;
    for (ULONG i = 0; i < info->DataLength && i < 4; ++i)
        result |= ULONG(info->Data[i]) << (8 * i);
    *value = result;
    return STATUS_SUCCESS;
}

// "Scenarios\Scenario_<n>\ifc_<nn>\<rest>" read with the reader; a path that cannot be formatted
// fails.
template <typename Reader>
NTSTATUS readInterfaceValue(ULONG scenario, ULONG number, PCWSTR rest, Reader reader)
{
    // Starts empty so that it can be freed on each way out. Scenario 2, interface 10 and rest
    // "HardwareId" give "Scenarios\Scenario_2\ifc_0a\HardwareId": the scenario is decimal, the
    // interface two hex digits. A failed format always becomes STATUS_INSUFFICIENT_RESOURCES, the
    // one status the callers treat as fatal rather than as a missing value.
    UNICODE_STRING path = {0, 0, NULL};
    NTSTATUS status = VexaUSB_FormatString(&path, TRUE, HX_WTEXT("Scenarios\\Scenario_%u\\ifc_%02x\\%ls"), scenario,
                                           number, rest);
    if (NT_SUCCESS(status))
        status = reader(path.Buffer);
    else
        status = STATUS_INSUFFICIENT_RESOURCES;
    VexaUSB_FreeCountedString(&path);
    return status;
}

// Returns a pool copy that the caller owns, so default templates and strings read from the
// registry can be freed in the same way. The templates themselves are constants and must not be
// put into a node directly.
PWSTR copyTemplate(PCWSTR source, PNTSTATUS status)
{
    ULONG length = 0;
    while (source[length])
        ++length;
    // One extra zero after the template's own terminator.
    auto* copy = static_cast<PWSTR>(VexaUSB_AllocateZeroedPool(status, (length + 2) * sizeof(WCHAR), VEXA_USB_TAG_ZEROED));
    if (copy)
        RtlCopyMemory(copy, source, length * sizeof(WCHAR));
    return copy;
}

// Fills only the slots that are still NULL, so a string from the scenario wins over the default.
// The slot order must match the order of the template arrays: device id, hardware-id list,
// compatible-id list. Copies made before a failure stay in the node.
NTSTATUS installDefaults(FunctionNode* n, const PCWSTR defaults[3])
{
    PWSTR* slots[3] = {&n->HardwareIdTemplate, &n->HardwareIdListTemplate, &n->CompatibleIdListTemplate};
    for (ULONG i = 0; i < 3; ++i) {
        if (*slots[i])
            continue;
        NTSTATUS status;
        *slots[i] = copyTemplate(defaults[i], &status);
        if (!*slots[i])
            return status;
    }
    return STATUS_SUCCESS;
}

// Moves the interfaces listed for n below it. The values are named 0000, 0001 and so on, and each
// holds an interface number. The numbering must have no gap: with 0000, 0001 and 0003 the last is
// not read.
NTSTATUS additionalInterfaces(PDEVICE_OBJECT pdo, FunctionNode* root, FunctionNode* n, ULONG scenario)
{
    const ULONG number = n->Interface->InterfaceNumber & 0xFF;
    for (ULONG k = 0; k < kMaxAdditional; ++k) {
        UNICODE_STRING rest = {0, 0, NULL};
        if (!NT_SUCCESS(VexaUSB_FormatString(&rest, TRUE, HX_WTEXT("AdditionalIfcs\\%04u"), k)))
            return STATUS_INSUFFICIENT_RESOURCES;
        ULONG value = 0;
        const NTSTATUS status = readInterfaceValue(scenario, number, rest.Buffer, [&](PCWSTR path) {
            return VexaCDCBUS_ReadScenarioDword(pdo, PLUGPLAY_REGKEY_DRIVER, path, &value);
        });
        VexaUSB_FreeCountedString(&rest);
        // This test has to come before the general failure test, or running out of resources would
        // look like the normal end of the list.
        if (status == STATUS_INSUFFICIENT_RESOURCES)
            return status;
        if (!NT_SUCCESS(status))
            return STATUS_SUCCESS; // the first missing number ends the list
        // Interface numbers are one byte, so a larger value names no interface; it is skipped and
        // the list goes on.
        if (value < 256)
            VexaCDCBUS_MoveUnder(n, VexaCDCBUS_TopLevelNode(root, value));
    }
    return STATUS_SUCCESS;
}

// Applies all overrides of one top-level node, whose Interface must be set. The order matters:
// strings are read before the defaults fill what is left, DisableIfc decides whether the per-TA
// setting is looked at, and that setting decides whether link and mode are read.
NTSTATUS applyToNode(PDEVICE_OBJECT fdo, FunctionNode* root, FunctionNode* n, ULONG scenario)
{
    PDEVICE_OBJECT pdo = VexaUSB_Extension(fdo)->PhysicalDeviceObject;
    const ULONG number = n->Interface->InterfaceNumber & 0xFF;
    NTSTATUS status;
    auto readString = [&](PCWSTR rest, PWSTR* slot) {
        // The old string goes first because the reader stores a pointer only on success. A missing
        // value therefore leaves NULL, which installDefaults later takes as a free slot, and
        // applying the scenario again does not leak.
        if (*slot) {
            ExFreePool(*slot);
            *slot = NULL;
        }
        return readInterfaceValue(scenario, number, rest, [&](PCWSTR path) {
            return VexaCDCBUS_ReadScenarioString(pdo, PLUGPLAY_REGKEY_DRIVER, path, slot);
        });
    };
    auto readNumber = [&](PCWSTR rest, PULONG value) {
        return readInterfaceValue(scenario, number, rest, [&](PCWSTR path) {
            return VexaCDCBUS_ReadScenarioDword(pdo, PLUGPLAY_REGKEY_DRIVER, path, value);
        });
    };
    // Only a path that cannot be formatted ends the pass; missing values are no error.
    auto fatal = [](NTSTATUS s) { return s == STATUS_INSUFFICIENT_RESOURCES; };

    if (fatal(status = readString(HX_WTEXT("HardwareId"), &n->HardwareIdTemplate)))
        return status;
    if (fatal(status = readString(HX_WTEXT("HardwareIdList"), &n->HardwareIdListTemplate)))
        return status;
    static const WCHAR kMtp[] = HX_WTEXT("USB\\MS_COMP_MTP");
    if (n->HardwareIdListTemplate && VexaUSB_BuildHas(VEXA_V4_40)) { // no MTP mark in the i386 build
        // A case-sensitive match on the 15 characters of the mark, so longer ids that begin with
        // it count too. A shorter template stops at its terminator, which differs from the mark,
        // so the loop does not run past its end.
        ULONG i = 0;
        while (i < 15 && n->HardwareIdListTemplate[i] == kMtp[i])
            ++i;
        n->MtpChild = i == 15;
    }
    if (fatal(status = readString(HX_WTEXT("CompatibleIdList"), &n->CompatibleIdListTemplate)))
        return status;

    ULONG disable = 0;
    status = readNumber(HX_WTEXT("DisableIfc"), &disable);
    if (fatal(status))
        return status;
    // Absent and zero differ. A fake interface gets no child unless DisableIfc is present; a
    // present 0 leaves its NoChild as it was. A value such as 2 does not disable the node here,
    // but it does skip the per-TA step below, which wants an absent value or 0.
    const BOOLEAN disableRead = NT_SUCCESS(status);
    if (disableRead && disable == 1)
        n->NoChild = 1;
    else if (!disableRead && n->Interface->IsFake)
        n->NoChild = 1;
    ULONG hide = 0;
    if (VexaUSB_BuildHas(VEXA_V4_44)) { // NoDisplayInUI came with the newest generation
        if (fatal(status = readNumber(HX_WTEXT("NoDisplayInUI"), &hide)))
            return status;
        if (NT_SUCCESS(status) && hide)
            n->NoDisplayInUI = 1;
    }

    auto* g = static_cast<TaGroup*>(n->Interface->ClassRecord);
    if ((!disableRead || disable == 0) && g && VexaUSB_BuildHas(VEXA_V4_40)) {
        ULONG perTa = 0;
        if (fatal(status = readNumber(HX_WTEXT("EnableChildPerTAMode"), &perTa)))
            return status;
        // Only 1 and 0 have an effect; another number or a missing value leaves the group as it
        // was built.
        if (NT_SUCCESS(status) && perTa == 1) {
            g->PerTaModeOverride = g->PerTaMode = 1;
            // The group was built for a single owner, so that arbitration is undone: no owner, and
            // 0xFF for no current link and mode. A group already built per TA needs no such change
            // and is not marked Changed. Clearing NoChild also overrides the mark a fake interface
            // got above.
            if (!g->PerTaModeAtBuild) {
                g->Owner = NULL;
                g->CurrentLink = g->CurrentMode = 0xFF;
                g->Changed = 1;
                n->NoChild = 0;
            }
        } else if (NT_SUCCESS(status) && perTa == 0) {
            g->PerTaModeOverride = g->PerTaMode = 0;
            // The reverse switch: the group was built per TA and now needs one owner. The head
            // node takes it with the default link and mode if the group is valid; otherwise the
            // node exposes no child.
            if (g->PerTaModeAtBuild) {
                g->Changed = 1;
                if (n->TaHead && g->Valid) {
                    g->Owner = n;
                    n->NoChild = 0;
                    g->CurrentLink = g->DefaultLink;
                    g->CurrentMode = g->DefaultMode;
                } else {
                    n->NoChild = 1;
                }
            }
        }
    }

    const PUSB_INTERFACE_DESCRIPTOR d = VexaCDCBUS_NodeDescriptor(n);
    const UCHAR cls = d ? d->bInterfaceClass : 0, sub = d ? d->bInterfaceSubClass : 0;
    // Class 2 with the terminal-adapter subclass. This is the only branch that reads link and mode
    // and uses the terminal-adapter templates.
    if (n->Kind == VEXA_BUS_NODE_CDC && cls == 2 && sub == VEXA_TA_SUBCLASS) {
        if (fatal(status = additionalInterfaces(pdo, root, n, scenario)))
            return status;
        if (g && !g->PerTaMode && !g->PerTaModeOverride) {
            // The node's present values serve as defaults, since a failed read does not touch the
            // variable. Both are read before either is stored, so a fatal status leaves the pair
            // as it was.
            ULONG link = n->Link, mode = n->Mode;
            if (fatal(status = readNumber(HX_WTEXT("link"), &link)))
                return status;
            if (fatal(status = readNumber(HX_WTEXT("mode"), &mode)))
                return status;
            n->Link = link;
            n->Mode = mode;
            // Real links and modes fit one byte. 256 is VEXA_TA_NONE, so a node with no link or
            // mode from either the tree or the scenario gets no child.
            if (link > 255 || mode > 255)
                n->NoChild = 1;
        }
        return installDefaults(n, VexaCDCBUS_TaTemplates);
    }
    if (n->Kind == VEXA_BUS_NODE_CDC) {
        // Zero is below 256, so the LINK and MODE template variables are available for these nodes
        // as well.
        n->Link = n->Mode = 0;
        if (cls == 2 && sub == 8 && d && d->bNumEndpoints == 0)
            n->NoChild = 1;
        additionalInterfaces(pdo, root, n, scenario);
        installDefaults(n, VexaCDCBUS_PlainTemplates);
        return STATUS_SUCCESS;
    }
    // The remaining kinds, plain and audio, have neither link nor mode; they take only additional
    // interfaces and the plain templates.
    if (fatal(status = additionalInterfaces(pdo, root, n, scenario)))
        return status;
    return installDefaults(n, VexaCDCBUS_PlainTemplates);
}

// Writes a value of the update's type: REG_DWORD, or REG_SZ with its decimal digits (no zero).
NTSTATUS writeTyped(ULONG relativeTo, PCWSTR keyPath, PCWSTR valueName, ULONG type, ULONG value)
{
    if (type == REG_DWORD)
        return RtlWriteRegistryValue(relativeTo, keyPath, valueName, REG_DWORD, &value, sizeof value);
    // Twelve places are enough, as the largest ULONG, 4294967295, has ten digits. The digits come
    // out lowest first: 120 is collected as 0, 2, 1 and then turned round. The do loop makes sure
    // that 0 still gives one digit.
    WCHAR digits[12];
    ULONG n = 0;
    WCHAR reversed[12];
    do {
        reversed[n++] = WCHAR('0' + value % 10);
        value /= 10;
    } while (value);
    for (ULONG i = 0; i < n; ++i)
        digits[i] = reversed[n - 1 - i];
    return RtlWriteRegistryValue(relativeTo, keyPath, valueName, REG_SZ, digits, n * sizeof(WCHAR));
}

// RTL_REGISTRY_HANDLE makes the routine take an open key handle in place of the path, hence the
// cast.
NTSTATUS writeRecord(HANDLE key, PCWSTR name, ULONG type, ULONG value)
{
    return writeTyped(RTL_REGISTRY_HANDLE, reinterpret_cast<PCWSTR>(key), name, type, value);
}

} // namespace

// *value is written only on success, so a caller can preset its default and ignore a missing
// value.
NTSTATUS VexaCDCBUS_ReadScenarioDword(PDEVICE_OBJECT pdo, ULONG keyType, PCWSTR path, PULONG value)
{
    PKEY_VALUE_PARTIAL_INFORMATION info = NULL;
    NTSTATUS status = readScenarioValue(pdo, keyType, path, &info);
    if (!NT_SUCCESS(status))
        return status;
    status = numberOf(info, value);
    ExFreePool(info);
    return status;
}

// With a buffer, *length is its size on entry and the number of bytes copied on return; without
// one, it returns the stored size. A value longer than the buffer is cut and still reported as
// success: 10 stored bytes and room for 6 give 6. On failure *length is 0.
NTSTATUS VexaCDCBUS_ReadScenarioBinary(PDEVICE_OBJECT pdo, ULONG keyType, PCWSTR path, PUCHAR buffer, PULONG length)
{
    const ULONG room = buffer ? *length : 0;
    *length = 0;
    PKEY_VALUE_PARTIAL_INFORMATION info = NULL;
    NTSTATUS status = readScenarioValue(pdo, keyType, path, &info);
    if (!NT_SUCCESS(status))
        return status;
    if (info->Type != REG_BINARY || info->DataLength == 0) {
        ExFreePool(info);
        return STATUS_UNSUCCESSFUL;
    }
    if (buffer) {
        // Never more than the caller's buffer holds.
        const ULONG copied = info->DataLength < room ? info->DataLength : room;
        RtlCopyMemory(buffer, info->Data, copied);
        *length = copied;
    } else {
        *length = info->DataLength;
    }
    ExFreePool(info);
    return STATUS_SUCCESS;
}

// On success *value receives a new pool string for the caller to free; an earlier pointer there is
// overwritten, so it must be released first. On failure *value is untouched. The size is rounded
// up to whole characters before the terminator is added: 5 data bytes take 6 + 2 = 8.
NTSTATUS VexaCDCBUS_ReadScenarioString(PDEVICE_OBJECT pdo, ULONG keyType, PCWSTR path, PWSTR* value)
{
    PKEY_VALUE_PARTIAL_INFORMATION info = NULL;
    NTSTATUS status = readScenarioValue(pdo, keyType, path, &info);
    if (!NT_SUCCESS(status))
        return status;
    if (info->Type != REG_SZ) {
        ExFreePool(info);
        return STATUS_UNSUCCESSFUL;
    }
    // The stored bytes and a terminator of our own, whether the data had one or not.
    auto* copy = static_cast<PWSTR>(
        VexaUSB_AllocateZeroedPool(&status, ((info->DataLength + 1) & ~1u) + sizeof(WCHAR), VEXA_USB_TAG_ZEROED));
    if (copy)
        RtlCopyMemory(copy, info->Data, info->DataLength);
    ExFreePool(info);
    if (!copy)
        return status;
    *value = copy;
    return STATUS_SUCCESS;
}

// Absence is not an error: callers then go on with number 0 and read from "Scenarios\Scenario_0".
ULONG VexaCDCBUS_ScenarioNumber(PDEVICE_OBJECT pdo, PBOOLEAN present)
{
    ULONG n = 0;
    *present = NT_SUCCESS(VexaCDCBUS_ReadScenarioDword(pdo, PLUGPLAY_REGKEY_DRIVER, HX_WTEXT("Scenarios\\Scenario"), &n));
    return *present ? n : 0;
}

// The function tree must already be built. A fatal status ends the walk at once, and nodes handled
// before it keep their changes.
NTSTATUS VexaCDCBUS_ApplyScenario(PDEVICE_OBJECT fdo, FunctionNode* first)
{
    BusExtension* bus = VexaCDCBUS_Bus(fdo);
    if (!bus || !first)
        return STATUS_INVALID_PARAMETER;
    BOOLEAN present;
    const ULONG scenario = VexaCDCBUS_ScenarioNumber(VexaUSB_Extension(fdo)->PhysicalDeviceObject, &present);
    FunctionNode* root = bus->FunctionTree;
    // In creation order, each node that is still a function of its own when its turn comes
    // (another's AdditionalIfcs may have taken it): moves never disturb the walk.
    for (FunctionNode* n = root->AllNext; n != root; n = n->AllNext) {
        // If interface 2 lists interface 3 as additional, node 3 has node 2 as its parent when its
        // turn comes, and its own overrides are not read.
        if (n->Parent != root)
            continue;
        const NTSTATUS status = applyToNode(fdo, root, n, scenario);
        if (!NT_SUCCESS(status))
            return status;
    }
    return STATUS_SUCCESS;
}

// Tries the text of the language first, then the default text. Finding neither still returns
// success with *text NULL, so the caller has to test the pointer. The caller frees the text.
NTSTATUS VexaCDCBUS_ReadScenarioDescription(PDEVICE_OBJECT fdo, const FunctionNode* node, LCID locale, PWSTR* text)
{
    *text = NULL;
    PDEVICE_OBJECT pdo = VexaUSB_Extension(fdo)->PhysicalDeviceObject;
    BOOLEAN present;
    const ULONG scenario = VexaCDCBUS_ScenarioNumber(pdo, &present);
    const ULONG number = node->Interface ? node->Interface->InterfaceNumber & 0xFF : 0;
    UNICODE_STRING rest = {0, 0, NULL};
    // Only the low 16 bits, the language identifier, are used: locale 0x0409 reads the value
    // "lang_0409" below Description.
    if (!NT_SUCCESS(VexaUSB_FormatString(&rest, TRUE, HX_WTEXT("Description\\lang_%04x"), ULONG(locale & 0xFFFF))))
        return STATUS_INSUFFICIENT_RESOURCES;
    auto read = [&](PCWSTR path) { return VexaCDCBUS_ReadScenarioString(pdo, PLUGPLAY_REGKEY_DRIVER, path, text); };
    NTSTATUS status = readInterfaceValue(scenario, number, rest.Buffer, read);
    VexaUSB_FreeCountedString(&rest);
    if (status == STATUS_INSUFFICIENT_RESOURCES)
        return status;
    if (!NT_SUCCESS(status)) {
        status = readInterfaceValue(scenario, number, HX_WTEXT("Description\\default"), read);
        if (status == STATUS_INSUFFICIENT_RESOURCES)
            return status;
    }
    return STATUS_SUCCESS;
}

// ---- system updates ----

NTSTATUS VexaCDCBUS_OpenUpdateRecords(PDEVICE_OBJECT fdo)
{
    // Opens or creates both record keys under the driver key. A handle that is already open is
    // kept, so the call can be repeated after one of the two failed.
    BusExtension* bus = VexaCDCBUS_Bus(fdo);
    if (!bus)
        return STATUS_INVALID_PARAMETER;
    HANDLE driverKey;
    NTSTATUS status = openDeviceKey(bus->DeviceExtension->PhysicalDeviceObject, PLUGPLAY_REGKEY_DRIVER,
                                    KEY_CREATE_SUB_KEY, &driverKey);
    if (!NT_SUCCESS(status))
        return status;
    const PCWSTR names[2] = {HX_WTEXT("SystemUpdates_OriginalValues"), HX_WTEXT("SystemUpdates_NewValues")};
    HANDLE* slots[2] = {&bus->OriginalValuesKey, &bus->NewValuesKey};
    for (ULONG i = 0; i < 2 && NT_SUCCESS(status); ++i) {
        if (*slots[i])
            continue;
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, names[i]);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, driverKey, NULL);
        // ZwCreateKey opens the key if it exists, so earlier records are kept, and as a
        // non-volatile key it survives a restart.
        status = ZwCreateKey(slots[i], KEY_ALL_ACCESS, &attributes, 0, NULL, REG_OPTION_NON_VOLATILE, NULL);
        // NULL is what marks a record key as not open, both for the retry and for closing.
        if (!NT_SUCCESS(status))
            *slots[i] = NULL;
    }
    ZwClose(driverKey);
    return status;
}

VOID VexaCDCBUS_CloseUpdateRecords(BusExtension* bus)
{
    // Clearing each handle after closing it makes a second call do nothing and lets a later update
    // open the keys again.
    HANDLE* keys[2] = {&bus->OriginalValuesKey, &bus->NewValuesKey};
    for (HANDLE* key : keys)
        if (*key) {
            ZwClose(*key);
            *key = NULL;
        }
}

// Accepts a number in the forms writeTyped produces, and binary data as well. A string such as
// "65535abc" gives 65535, and one with no leading digit gives 0 with success. If the key or the
// value cannot be read, *value is untouched.
NTSTATUS VexaCDCBUS_ReadSystemValue(PCWSTR keyPath, PCWSTR valueName, PULONG value)
{
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, keyPath);
    HANDLE key;
    NTSTATUS status = openKey(NULL, &path, KEY_READ, &key);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    PKEY_VALUE_PARTIAL_INFORMATION info = NULL;
    status = queryValue(key, &name, &info);
    ZwClose(key);
    if (!NT_SUCCESS(status))
        return status;
    if (info->Type == REG_SZ) {
        // Decimal digits, up to the first other character.
        ULONG result = 0;
        const auto* text = reinterpret_cast<const WCHAR*>(info->Data);
        for (ULONG i = 0; i < info->DataLength / sizeof(WCHAR) && text[i] >= '0' && text[i] <= '9'; ++i)
            result = result * 10 + ULONG(text[i] - '0');
        *value = result;
    } else {
        status = numberOf(info, value);
    }
    ExFreePool(info);
    return status;
}

NTSTATUS VexaCDCBUS_UpdateSystemValue(PDEVICE_OBJECT fdo, PCWSTR keyPath, PCWSTR valueName, ULONG type, ULONG value)
{
    BusExtension* bus = VexaCDCBUS_Bus(fdo);
    if (!bus)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = STATUS_SUCCESS;
    // The record keys are opened before the system value is touched, so a failure here leaves the
    // system unchanged.
    if (!bus->OriginalValuesKey || !bus->NewValuesKey)
        status = VexaCDCBUS_OpenUpdateRecords(fdo);
    if (!NT_SUCCESS(status))
        return status; // nothing is written unrecorded
    ULONG old = 0;
    const NTSTATUS read = VexaCDCBUS_ReadSystemValue(keyPath, valueName, &old);
    // The comparison is by number, so a value already right is neither rewritten nor recorded, and
    // its stored type stays as it is.
    if (NT_SUCCESS(read) && old == value)
        return read;
    status = writeTyped(RTL_REGISTRY_ABSOLUTE, keyPath, valueName, type, value);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING record = {0, 0, NULL};
    // The value name of a record is the full key path and value name joined by a backslash, so a
    // single key can hold records for values from different places.
    status = VexaUSB_FormatString(&record, TRUE, HX_WTEXT("%ls\\%ls"), keyPath, valueName);
    // Length counts bytes without the terminator, so the longest record name is 255 characters;
    // 256 would be 512 bytes and is refused.
    if (NT_SUCCESS(status) && record.Length >= kRecordBytes)
        status = STATUS_BUFFER_TOO_SMALL;
    if (NT_SUCCESS(status)) {
        // With no readable old value there is nothing to keep as the original, and only the new
        // value is recorded.
        if (NT_SUCCESS(read))
            status = writeRecord(bus->OriginalValuesKey, record.Buffer, type, old);
        status = writeRecord(bus->NewValuesKey, record.Buffer, type, value);
    }
    VexaUSB_FreeCountedString(&record);
    return status;
}

NTSTATUS VexaCDCBUS_FixTcpWindowMinimum(PDEVICE_OBJECT fdo)
{
    UsbDeviceExtension* x = VexaUSB_Extension(fdo);
    ULONG minimum = 0;
    VexaUSB_ReadRegistryDword(x->PhysicalDeviceObject, 0, HX_WTEXT("Vexa_TCPWindowSizeFix_MinValue"), &minimum);
    // A missing or zero minimum turns the fix off.
    if (!minimum)
        return STATUS_SUCCESS;
    const ULONG index = VexaCDCBUS_SystemVersion(x);
    PCWSTR key, name;
    ULONG type = REG_DWORD;
    // The version index chooses both the place and the type of the value: 2 and 3 use the MSTCP
    // key, with 2 storing the number as a string, while 4 and 5 use the Tcpip parameters. Other
    // indexes change nothing.
    if (index == 2 || index == 3) {
        key = kMstcp;
        name = HX_WTEXT("DefaultRcvWindow");
        type = index == 2 ? REG_SZ : REG_DWORD;
    } else if (index == 4 || index == 5) {
        key = kTcpipParameters;
        name = HX_WTEXT("GlobalMaxTcpWindowSize");
    } else {
        return STATUS_SUCCESS;
    }
    // Starts at 0 so that an unreadable or missing value counts as too small and is written. With
    // a minimum of 65535, a present 17520 is raised, while 262144 is left alone.
    ULONG current = 0;
    VexaCDCBUS_ReadSystemValue(key, name, &current);
    if (current < minimum)
        return VexaCDCBUS_UpdateSystemValue(fdo, key, name, type, minimum);
    return STATUS_SUCCESS;
}

NTSTATUS VexaCDCBUS_FixMediaCenterCallerId(PDEVICE_OBJECT fdo)
{
    UsbDeviceExtension* x = VexaUSB_Extension(fdo);
    ULONG fix = 0;
    VexaUSB_ReadRegistryDword(x->PhysicalDeviceObject, 0, HX_WTEXT("Vexa_MCECIDFix"), &fix);
    if (!fix)
        return STATUS_SUCCESS;
    // Media Center present: its key opens, and an Ident value fits the 30-byte buffer.
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, kMediaCenter);
    HANDLE key;
    NTSTATUS status = openKey(NULL, &path, KEY_READ, &key);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING ident;
    RtlInitUnicodeString(&ident, HX_WTEXT("Ident"));
    PKEY_VALUE_PARTIAL_INFORMATION info = NULL;
    status = queryValue(key, &ident, &info);
    ZwClose(key);
    // A missing Ident is accepted, since the open key already shows that Media Center is there.
    // Other query errors, and an Ident above 30 bytes, end the fix before anything is changed.
    if (NT_SUCCESS(status)) {
        const BOOLEAN fits = info->DataLength <= kMediaCenterIdentBytes;
        ExFreePool(info);
        if (!fits)
            return STATUS_BUFFER_TOO_SMALL;
    } else if (status != STATUS_OBJECT_NAME_NOT_FOUND) {
        return status;
    }
    status = STATUS_SUCCESS;
    // fix is a set of bits: 2 handles the users' notification values, 4 the service value, and 6
    // does both in this order. The service value is left alone if the user step failed.
    if (fix & 2)
        status = VexaCDCBUS_FixUserTelephonyNotifications(fdo);
    if ((fix & 4) && NT_SUCCESS(status))
        status = VexaCDCBUS_UpdateSystemValue(fdo, kMediaCenterService, HX_WTEXT("UseTelephony"), REG_DWORD, 0);
    return status;
}

// Turns the notifications off under each subkey of the users' root. A failure for one user does
// not stop the others, and the call succeeds if at least one user's value was set or already 0;
// otherwise it returns the status that ended the enumeration.
NTSTATUS VexaCDCBUS_FixUserTelephonyNotifications(PDEVICE_OBJECT fdo)
{
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, kUsers);
    HANDLE users;
    NTSTATUS status = openKey(NULL, &path, KEY_READ, &users);
    if (!NT_SUCCESS(status))
        return status;
    // KEY_BASIC_INFORMATION starts with a 64-bit time, so the byte buffer needs 8-byte alignment.
    alignas(8) UCHAR buffer[kRecordBytes];
    ULONG updated = 0;
    NTSTATUS enumeration = STATUS_SUCCESS;
    for (ULONG index = 0;; ++index) {
        ULONG got = 0;
        enumeration = ZwEnumerateKey(users, index, KeyBasicInformation, buffer, sizeof buffer - sizeof(WCHAR), &got);
        if (!NT_SUCCESS(enumeration))
            break;
        auto* info = reinterpret_cast<PKEY_BASIC_INFORMATION>(buffer);
        // The name comes back without a terminator, so its length is capped to the buffer and
        // passed to the format as a character count. The room is 512 - 2 - 16 = 494 bytes, or 247
        // characters.
        const ULONG room = sizeof buffer - sizeof(WCHAR) - offsetof(KEY_BASIC_INFORMATION, Name);
        const ULONG nameBytes = info->NameLength < room ? info->NameLength : room;
        UNICODE_STRING user = {0, 0, NULL};
        if (NT_SUCCESS(VexaUSB_FormatString(&user, TRUE, HX_WTEXT("%ls\\%lb\\%ls"), kUsers, info->Name,
                                            unsigned(nameBytes / sizeof(WCHAR)), kUserMediaCenter)) &&
            NT_SUCCESS(VexaCDCBUS_UpdateSystemValue(fdo, user.Buffer, HX_WTEXT("EnableTelephonyNotifications"), REG_DWORD, 0)))
            ++updated;
        VexaUSB_FreeCountedString(&user);
    }
    ZwClose(users);
    return updated ? STATUS_SUCCESS : enumeration;
}
