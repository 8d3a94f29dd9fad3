// The children's ids and texts: the id templates with their variables, the instance id with
// the descriptor hash, and the answers to QUERY_ID and QUERY_DEVICE_TEXT.
#include "bus/BusDriver.h"

#include "usblib/CountedString.h"
#include "usblib/Format.h"
#include "usblib/Memory.h"
#include "usblib/UsbRequests.h"

// "$," is a zero character: each list is zero-separated and ends with an empty entry.
const PCWSTR VexaCDCBUS_PlainTemplates[3] = {
    HX_WTEXT("USB\\Vid_$VID&Pid_$PID&Mi_$IFC$,"),
    HX_WTEXT("USB\\Vid_$VID&Pid_$PID&Rev_$REV&Mi_$IFC&Os_$OS$,USB\\Vid_$VID&Pid_$PID&Rev_$REV&Mi_$IFC$,"
             "USB\\Vid_$VID&Pid_$PID&Mi_$IFC&Os_$OS$,USB\\Vid_$VID&Pid_$PID&Mi_$IFC$,"
             "USB\\Vid_$VID&Pid_$PID&Class_$CLASS&SubClass_$SUBCLASS&Prot_$PROT&Os_$OS$,"
             "USB\\Vid_$VID&Pid_$PID&Class_$CLASS&SubClass_$SUBCLASS&Prot_$PROT$,"
             "USB\\Vid_$VID&Pid_$PID&Class_$CLASS&SubClass_$SUBCLASS&Os_$OS$,"
             "USB\\Vid_$VID&Pid_$PID&Class_$CLASS&SubClass_$SUBCLASS$,USB\\Vid_$VID&Pid_$PID&Class_$CLASS&Os_$OS$,"
             "USB\\Vid_$VID&Pid_$PID&Class_$CLASS$,$,"),
    HX_WTEXT("USB\\Class_$CLASS&SubClass_$SUBCLASS&Prot_$PROT$,USB\\Class_$CLASS&SubClass_$SUBCLASS$,"
             "USB\\Class_$CLASS$,$,"),
};

// Like the plain set, this holds a single id followed by two lists. Its entries use $LINK and
// $MODE, so a node without usable link and mode values can't expand them: the lookup returns NULL
// and the expansion fails.
const PCWSTR VexaCDCBUS_TaTemplates[3] = {
    HX_WTEXT("USB\\Vid_$VID&Pid_$PID&Mi_$IFC&Link_$LINK&Mode_$MODE$,"),
    HX_WTEXT("USB\\Vid_$VID&Pid_$PID&Mi_$IFC&Link_$LINK&Mode_$MODE&Os_$OS$,"
             "USB\\Vid_$VID&Pid_$PID&Class_$CLASS&SubClass_$SUBCLASS&Prot_$PROT&Link_$LINK&Mode_$MODE&Os_$OS$,"
             "USB\\Vid_$VID&Pid_$PID&Class_$CLASS&SubClass_$SUBCLASS&Link_$LINK&Mode_$MODE&Os_$OS$,$,"),
    HX_WTEXT("USB\\Class_$CLASS&SubClass_$SUBCLASS&Prot_$PROT&Link_$LINK&Mode_$MODE$,"
             "USB\\Class_$CLASS&SubClass_$SUBCLASS&Link_$LINK&Mode_$MODE$,$,"),
};

namespace {

// The longest id text, in characters.
const ULONG kMaxIdChars = 32766;
// A descriptor's length field is one byte, so 255 bytes hold the longest possible one. The
// evenness test in validString makes 254 the largest accepted.
const ULONG kStringBufferBytes = 255;

// The hash's tables: the CRC-16/ARC entries of the bytes i (low) and i * 16 (high), the last
// high entry being 0x4600 as every stored instance id of the system was made with it.
const USHORT kHashLow[16] = {0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
                             0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440};
const USHORT kHashHigh[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                              0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4600};

VOID hex(PWCHAR out, ULONG value, ULONG digits)
{
    static const char kDigits[] = "0123456789abcdef";
    // The highest digit comes first. For 0x5c and 2 digits the shifts are 4 and 0, giving "5c";
    // higher bits beyond the asked digits are dropped. The buffer needs room for digits + 1
    // characters.
    for (ULONG i = 0; i < digits; ++i)
        out[i] = WCHAR(kDigits[(value >> (4 * (digits - 1 - i))) & 0xF]);
    out[digits] = 0;
}

BOOLEAN identifierChar(WCHAR c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

BOOLEAN sameName(PCWSTR name, ULONG length, const char* variable)
{
    ULONG i = 0;
    for (; i < length && variable[i]; ++i)
        if (name[i] != WCHAR(variable[i]))
            return FALSE;
    // Both must end together, so "CLASS" doesn't match the start of a longer name. The name is a
    // piece of the template with no zero after it, hence the explicit length. Case counts.
    return i == length && !variable[i];
}

// Appends to the counted string, which grows to at most kMaxIdChars characters and always keeps
// a zero after its text. Full: the last character is dropped and the append fails.
NTSTATUS append(PUNICODE_STRING s, PCWCH chars, ULONG count)
{
    const ULONG length = s->Length / sizeof(WCHAR);
    ULONG fits = count;
    BOOLEAN full = FALSE;
    // Reaching the limit exactly already counts as full. With 32760 characters present and 6 to
    // add, fits is 6, but the text ends at 32765 and the append fails.
    if (length + count >= kMaxIdChars) {
        fits = kMaxIdChars - length;
        full = TRUE;
    }
    const ULONG needed = (length + fits + 1) * sizeof(WCHAR);
    if (needed > s->MaximumLength) {
        // The room starts at 256 bytes and doubles, or goes straight to what is needed. With 100
        // characters in 256 bytes and 100 more to add, needed is 402 and the new buffer has 512.
        ULONG room = s->MaximumLength ? s->MaximumLength * 2u : 256u;
        if (room < needed)
            room = needed;
        // The cap is 65534 bytes, which still fits the 16-bit MaximumLength.
        if (room > (kMaxIdChars + 1) * sizeof(WCHAR))
            room = (kMaxIdChars + 1) * sizeof(WCHAR);
        NTSTATUS status;
        auto* grown = static_cast<PWCHAR>(VexaUSB_AllocateZeroedPool(&status, room, VEXA_USB_TAG_ZEROED));
        if (!grown)
            return status;
        if (s->Buffer) {
            // The old text is copied before its buffer is freed, and a failed allocation returns
            // earlier, leaving the string as it was.
            RtlCopyMemory(grown, s->Buffer, s->Length);
            ExFreePool(s->Buffer);
        }
        s->Buffer = grown;
        s->MaximumLength = USHORT(room);
    }
    RtlCopyMemory(s->Buffer + length, chars, fits * sizeof(WCHAR));
    ULONG now = length + fits;
    if (full && now > 0 && now >= kMaxIdChars)
        --now;
    s->Length = USHORT(now * sizeof(WCHAR));
    s->Buffer[now] = 0;
    return full ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

PCWSTR variable(const IdVariables* v, PCWSTR name, ULONG length)
{
    const struct {
        const char* name;
        PCWSTR value;
    } table[] = {
        {"VID", v->Vid}, {"PID", v->Pid}, {"REV", v->Rev}, {"OS", v->Os}, {"IFC", v->Ifc},
        {"CLASS", v->Class}, {"SUBCLASS", v->SubClass}, {"PROT", v->Prot},
        {"LINK", v->HasLinkAndMode ? v->Link : NULL}, {"MODE", v->HasLinkAndMode ? v->Mode : NULL},
    };
    for (const auto& t : table)
        if (sameName(name, length, t.name))
            return t.value;
    return NULL;
}

ULONG textLength(PCWSTR text)
{
    ULONG n = 0;
    while (text && text[n])
        ++n;
    return n;
}

// Hands a copy of the bytes out as the request's information, freeing what was there.
NTSTATUS handOut(PIRP irp, const void* bytes, ULONG length)
{
    NTSTATUS status;
    // The extra zeroed character closes the text even if the given length doesn't include a zero.
    auto* copy = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, length + sizeof(WCHAR), VEXA_USB_TAG_ZEROED));
    if (!copy)
        return status;
    RtlCopyMemory(copy, bytes, length);
    // The earlier answer is freed only once the copy exists, so a failed allocation leaves the
    // request as it came.
    if (irp->IoStatus.Information)
        ExFreePool(reinterpret_cast<PVOID>(irp->IoStatus.Information));
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(copy);
    return STATUS_SUCCESS;
}

BOOLEAN validString(const UCHAR* buffer, ULONG transferred)
{
    // The descriptor's own length must agree with the bytes received and be even, as the text
    // consists of 16-bit characters. A truncated reply is refused this way.
    return transferred >= 2 && transferred == buffer[0] && buffer[1] == USB_STRING_DESCRIPTOR_TYPE &&
           (transferred & 1) == 0;
}

NTSTATUS readString(PDEVICE_OBJECT fdo, UCHAR index, USHORT language, PUCHAR buffer)
{
    ULONG transferred = 0;
    // The buffer is used again for the language table and for the string, so bytes of an earlier
    // read are cleared first.
    RtlZeroMemory(buffer, kStringBufferBytes);
    const NTSTATUS status = VexaUSB_GetStringDescriptor(fdo, index, language, kStringBufferBytes, &transferred, buffer);
    if (!NT_SUCCESS(status))
        return status;
    return validString(buffer, transferred) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// The text of a string descriptor of at least 3 bytes, as a zero-terminated pool copy.
NTSTATUS stringText(const USB_STRING_DESCRIPTOR* d, PWSTR* text)
{
    *text = NULL;
    if (!d || d->bLength < 3)
        return STATUS_UNSUCCESSFUL;
    // Two header bytes are taken off: a length of 12 gives 5 characters. The pool copy is one
    // character longer and zeroed, which supplies the closing zero.
    const ULONG chars = (ULONG(d->bLength) - 2) / 2;
    NTSTATUS status;
    auto* out = static_cast<PWSTR>(VexaUSB_AllocateZeroedPool(&status, (chars + 1) * sizeof(WCHAR), VEXA_USB_TAG_ZEROED));
    if (!out)
        return status;
    RtlCopyMemory(out, reinterpret_cast<const UCHAR*>(d) + 2, chars * sizeof(WCHAR));
    *text = out;
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS VexaCDCBUS_BuildIdVariables(const UsbDeviceExtension* x, const FunctionNode* node, IdVariables* v)
{
    RtlZeroMemory(v, sizeof *v);
    const PUSB_DEVICE_DESCRIPTOR d = x ? x->DeviceDescriptor : NULL;
    if (!d || !node || !node->Interface)
        return STATUS_INVALID_PARAMETER;
    hex(v->Vid, d->idVendor, 4);
    hex(v->Pid, d->idProduct, 4);
    hex(v->Rev, d->bcdDevice, 4);
    const ULONG index = VexaCDCBUS_SystemVersion(x);
    // Index 1 gives "95", 4 to 7 give "NT", and the rest, including the 0 of an unknown system,
    // give "9x".
    const char* os = index == 1 ? "95" : index >= 4 && index <= 7 ? "NT" : "9x";
    v->Os[0] = WCHAR(os[0]);
    v->Os[1] = WCHAR(os[1]);
    hex(v->Ifc, node->Interface->InterfaceNumber & 0xFF, 2);
    hex(v->Class, node->Class, 2);
    hex(v->SubClass, node->SubClass, 2);
    hex(v->Prot, node->Protocol, 2);
    // Both values must fit two hex digits. A node of another kind, or one with a value of 256 or
    // more, leaves both texts empty and the flag off.
    v->HasLinkAndMode = node->Kind == VEXA_BUS_NODE_CDC && node->Link < 256 && node->Mode < 256;
    if (v->HasLinkAndMode) {
        hex(v->Link, node->Link, 2);
        hex(v->Mode, node->Mode, 2);
    }
    return STATUS_SUCCESS;
}

NTSTATUS VexaCDCBUS_ExpandIdTemplate(PUNICODE_STRING out, const IdVariables* v, PCWSTR t)
{
    if (!t || !out || !v)
        return STATUS_INVALID_PARAMETER;
    // Appending nothing still allocates the buffer, so even a template without output leaves a
    // zero-terminated string.
    NTSTATUS status = append(out, t, 0); // the zero after the (empty) text
    ULONG at = 0;
    while (NT_SUCCESS(status) && t[at]) {
        ULONG run = 0;
        // Plain text is copied in one piece up to the next "$". With interface 2, "Mi_$IFC$,"
        // becomes "Mi_" from this run, "02" from the variable and then a zero character.
        while (t[at + run] && t[at + run] != '$')
            ++run;
        if (run) {
            status = append(out, t + at, run);
            at += run;
            continue;
        }
        ++at; // the "$"
        const WCHAR c = t[at];
        if (c == '$' || c == ',') {
            const WCHAR one = c == '$' ? WCHAR('$') : WCHAR(0);
            status = append(out, &one, 1);
            ++at;
            continue;
        }
        PCWSTR name = t + at;
        ULONG length = 0;
        // In braces the name ends at "}", so letters or digits can follow it directly. Without
        // them it runs as far as letters and digits go, and "&", "_" or "$" ends it.
        if (c == '{') {
            ++name;
            while (name[length] && name[length] != '}') {
                if (!identifierChar(name[length]))
                    return STATUS_UNSUCCESSFUL;
                ++length;
            }
            if (name[length] != '}')
                return STATUS_UNSUCCESSFUL;
            // The 2 accounts for the two braces.
            at += length + 2;
        } else if (identifierChar(c)) {
            while (identifierChar(name[length]))
                ++length;
            at += length;
        } else {
            // This also catches a "$" at the very end of the template, where c is the closing
            // zero.
            return STATUS_UNSUCCESSFUL;
        }
        // An empty name, as in "${}", is an error like an unknown one. Text appended before the
        // error stays in out, which the caller owns.
        PCWSTR value = length ? variable(v, name, length) : NULL;
        if (!value)
            return STATUS_UNSUCCESSFUL;
        status = append(out, value, textLength(value));
    }
    return status;
}

NTSTATUS VexaCDCBUS_BuildChildIds(PDEVICE_OBJECT fdo, FunctionNode* node)
{
    UsbDeviceExtension* x = VexaUSB_Extension(fdo);
    IdVariables v;
    NTSTATUS status = VexaCDCBUS_BuildIdVariables(x, node, &v);
    if (!NT_SUCCESS(status))
        return status;
    // The expansion appends to what it is given, so texts from an earlier build have to go first.
    VexaUSB_FreeCountedString(&node->DeviceId);
    VexaUSB_FreeCountedString(&node->HardwareIds);
    VexaUSB_FreeCountedString(&node->CompatibleIds);
    const PCWSTR templates[3] = {node->HardwareIdTemplate, node->HardwareIdListTemplate, node->CompatibleIdListTemplate};
    for (PCWSTR t : templates)
        if (!t || !t[0]) {
            // A node lacking one of its templates gets no child, and this is no error: the
            // caller's loop goes on with the next sibling.
            node->NoChild = 1;
            return STATUS_SUCCESS;
        }
    status = VexaCDCBUS_ExpandIdTemplate(&node->DeviceId, &v, templates[0]);
    if (NT_SUCCESS(status)) {
        // The copy handed out includes the zero that follows the device id.
        node->DeviceId.Length = USHORT(node->DeviceId.Length + sizeof(WCHAR));
        status = VexaCDCBUS_ExpandIdTemplate(&node->HardwareIds, &v, templates[1]);
    }
    if (NT_SUCCESS(status))
        status = VexaCDCBUS_ExpandIdTemplate(&node->CompatibleIds, &v, templates[2]);
    return status;
}

USHORT VexaCDCBUS_DescriptorHash(const UCHAR* bytes, ULONG length, USHORT crc)
{
    for (ULONG i = 0; bytes && i < length; ++i) {
        const UCHAR x = UCHAR(bytes[i] ^ (crc & 0xFF));
        // The byte is split into two half-byte lookups. Starting from 0, byte 0x12 gives 0xCC01 ^
        // 0xC181 = 0x0D80; a following 0x01 makes x 0x81 and the result 0xA001 ^ 0xC0C1 ^ 0x000D =
        // 0x60CD.
        crc = USHORT(kHashHigh[(x >> 4) & 0xF] ^ kHashLow[x & 0xF] ^ (crc >> 8));
    }
    return crc;
}

BOOLEAN VexaCDCBUS_UseDescriptorHash(ULONG policy, PCWSTR id)
{
    if (policy == 1)
        return TRUE;
    if (policy != 2 || !id)
        return FALSE;
    // Only the part after the last backslash is tested, or the whole id if it has none.
    PCWSTR last = id;
    for (PCWSTR p = id; *p; ++p)
        if (*p == '\\')
            last = p + 1;
    UNICODE_STRING component;
    RtlInitUnicodeString(&component, last);
    const PCWSTR names[] = {HX_WTEXT("SERIAL NUMBER"), HX_WTEXT("DUMMY")};
    for (PCWSTR name : names) {
        UNICODE_STRING n;
        RtlInitUnicodeString(&n, name);
        // These names must match the whole part, ignoring case. With the prefix test below,
        // "Inst_7" also selects the hash, while "5&1A2B&0&3" doesn't.
        if (RtlEqualUnicodeString(&component, &n, TRUE))
            return TRUE;
    }
    UNICODE_STRING prefix;
    RtlInitUnicodeString(&prefix, HX_WTEXT("INST_"));
    if (component.Length < prefix.Length)
        return FALSE;
    // The copy shares the buffer and is just cut to the prefix's length. The check above makes
    // sure the part is long enough for that.
    UNICODE_STRING head = component;
    head.Length = prefix.Length;
    return RtlEqualUnicodeString(&head, &prefix, TRUE);
}

NTSTATUS VexaCDCBUS_QueryChildId(ChildPdoExtension* c, PIRP irp, BUS_QUERY_ID_TYPE type)
{
    FunctionNode* node = c ? c->Node : NULL;
    // A child without a node keeps the status already in the request, as do id types the switch
    // doesn't handle.
    if (!node)
        return irp->IoStatus.Status;
    switch (type) {
    case BusQueryDeviceID:
        return handOut(irp, node->DeviceId.Buffer, node->DeviceId.Length);
    case BusQueryHardwareIDs:
        return handOut(irp, node->HardwareIds.Buffer, node->HardwareIds.Length);
    case BusQueryCompatibleIDs:
        return handOut(irp, node->CompatibleIds.Buffer, node->CompatibleIds.Length);
    case BusQueryInstanceID: {
        BusExtension* bus = VexaCDCBUS_Bus(c->ParentFdo);
        if (!bus)
            return STATUS_SUCCESS;
        const UsbDeviceExtension* x = bus->DeviceExtension;
        const ULONG number = node->Interface ? node->Interface->InterfaceNumber & 0xFF : 0;
        UNICODE_STRING id = {0, 0, NULL};
        NTSTATUS status;
        if (VexaCDCBUS_UseDescriptorHash(bus->IdDescriptorHashPolicy, bus->InstanceId)) {
            USHORT hash = 0;
            if (x->DeviceDescriptor)
                hash = VexaCDCBUS_DescriptorHash(reinterpret_cast<const UCHAR*>(x->DeviceDescriptor),
                                                 x->DeviceDescriptor->bLength, hash);
            // The configuration hash continues from the device descriptor's result, so both go
            // into one value. wTotalLength covers the interfaces and endpoints as well, not just
            // the header.
            if (x->ConfigurationDescriptor)
                hash = VexaCDCBUS_DescriptorHash(reinterpret_cast<const UCHAR*>(x->ConfigurationDescriptor),
                                                 x->ConfigurationDescriptor->wTotalLength, hash);
            status = VexaUSB_FormatString(&id, TRUE, HX_WTEXT("%ls&Hash_%04x&Ifc_%02x"), bus->InstanceId, ULONG(hash),
                                          number);
        } else {
            // The interface number keeps the children of one parent apart: parent id "ABC" and
            // interface 2 give "ABC_02", or "ABC&Hash_0d80&Ifc_02" with a hash of 0x0d80.
            status = VexaUSB_FormatString(&id, TRUE, HX_WTEXT("%ls_%02x"), bus->InstanceId, number);
        }
        if (!NT_SUCCESS(status)) {
            VexaUSB_FreeCountedString(&id);
            irp->IoStatus.Information = 0;
            return status;
        }
        if (irp->IoStatus.Information)
            ExFreePool(reinterpret_cast<PVOID>(irp->IoStatus.Information));
        // The formatted buffer itself becomes the answer and now belongs to the request, so id is
        // not freed here.
        irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(id.Buffer);
        return STATUS_SUCCESS;
    }
    default:
        return irp->IoStatus.Status;
    }
}

PUSB_STRING_DESCRIPTOR VexaCDCBUS_GetStringDescriptor(PNTSTATUS status, PDEVICE_OBJECT fdo, UCHAR index, USHORT language)
{
    auto* buffer = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(status, kStringBufferBytes, VEXA_USB_TAG_ZEROED));
    if (!buffer)
        return NULL;
    BOOLEAN exactFailed = FALSE;
    // These two language values are first tried as given. If that fails, exactFailed keeps the
    // search below from picking them again, and the first listed language is used.
    if (language == 0 || language == 0xFFFF) {
        if (NT_SUCCESS(readString(fdo, index, language, buffer))) {
            *status = STATUS_SUCCESS;
            return reinterpret_cast<PUSB_STRING_DESCRIPTOR>(buffer);
        }
        exactFailed = TRUE;
    }
    USHORT use = 0;
    if (NT_SUCCESS(readString(fdo, 0, 0, buffer)) && buffer[0] >= 4) {
        // The table's first language is the fallback. With 0x0409 and 0x0407 listed, a request for
        // 0x0407 finds its own entry and one for 0x0411 gets 0x0409. If the table can't be read,
        // language 0 is tried.
        use = USHORT(buffer[2] | buffer[3] << 8);
        for (ULONG at = 2; !exactFailed && at + 1 < buffer[0]; at += 2)
            if (USHORT(buffer[at] | buffer[at + 1] << 8) == language)
                use = language;
    }
    if (NT_SUCCESS(readString(fdo, index, use, buffer))) {
        *status = STATUS_SUCCESS;
        // The buffer passes to the caller, who frees it with ExFreePool.
        return reinterpret_cast<PUSB_STRING_DESCRIPTOR>(buffer);
    }
    ExFreePool(buffer);
    *status = STATUS_UNSUCCESSFUL;
    return NULL;
}

NTSTATUS VexaCDCBUS_QueryChildText(ChildPdoExtension* c, PIRP irp, DEVICE_TEXT_TYPE type, LCID locale)
{
    FunctionNode* node = c ? c->Node : NULL;
    // A request that already carries a text is left alone.
    if (!node || irp->IoStatus.Information)
        return irp->IoStatus.Status;
    PDEVICE_OBJECT fdo = c->ParentFdo;
    const UsbDeviceExtension* x = VexaUSB_Extension(fdo);
    // The low 16 bits of a locale are its language id: 0x00010407 gives 0x0407.
    const USHORT language = USHORT(locale);
    PWSTR text = NULL;
    NTSTATUS status;
    if (type == DeviceTextDescription) {
        if (node->StringIndex) {
            PUSB_STRING_DESCRIPTOR d = VexaCDCBUS_GetStringDescriptor(&status, fdo, node->StringIndex, language);
            if (d) {
                stringText(d, &text);
                ExFreePool(d);
            }
        }
        // The scenario's description is used when the node has no string index, and also when
        // reading or converting the device's string failed. If this fails too, the request keeps
        // its status.
        if (!text) {
            status = VexaCDCBUS_ReadScenarioDescription(fdo, node, locale, &text);
            if (!NT_SUCCESS(status))
                return irp->IoStatus.Status;
        }
    } else if (type == DeviceTextLocationInformation) {
        const UCHAR product = x && x->DeviceDescriptor ? x->DeviceDescriptor->iProduct : 0;
        if (product) {
            PUSB_STRING_DESCRIPTOR d = VexaCDCBUS_GetStringDescriptor(&status, fdo, product, language);
            // Unlike for the description there is no second source, so a failed read is returned
            // as the error.
            if (!d)
                return status;
            status = stringText(d, &text);
            ExFreePool(d);
            if (!NT_SUCCESS(status))
                return status;
        }
    } else {
        return irp->IoStatus.Status;
    }
    // A device without a product string arrives here with text NULL, and the location query then
    // succeeds without a text. Otherwise the pool copy passes to the request.
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(text);
    return STATUS_SUCCESS;
}
