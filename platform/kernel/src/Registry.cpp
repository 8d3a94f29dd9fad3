// The drivers' registry: the store instance, the wire form of values, and the Zw and Rtl
// registry routines with their Windows status codes.
#include "RegistryValues.h"

#include "FaultReport.h"
#include "Objects.h"
#include "Pool.h"
#include "Scheduler.h"
#include "Session.h"
#include "Text.h"

#include <algorithm>
#include <map>
#include <mutex>

using namespace hkernel;
using namespace hkernel::detail;

namespace {

// One armed failure: reads of the value return `status` until `count` has been used up. An entry
// whose count has reached 0 stays in the map but no longer has any effect.
struct Injection {
    NTSTATUS status;
    std::size_t count;
};

// Holds the armed failures only. The mutex guards `failures` and nothing else; calls on the store
// are made without it.
struct RegistryState {
    std::mutex mutex;
    // Keyed by value name alone, so an armed failure hits that name under whichever key it is
    // read.
    std::map<std::u16string, Injection> failures; // by upper-cased value name
};

// Allocated once and not deleted, so it remains usable while other static objects are being
// destroyed at process exit.
RegistryState& state()
{
    static RegistryState* s = new RegistryState;
    return *s;
}

hregistry::Store& store() { return driverRegistry(); }

#define STATUS_CANNOT_DELETE ((NTSTATUS)0xC0000121)

// Translates a store result to the NTSTATUS a driver would see. The return after the switch
// catches a value outside the enumerators, so an unknown result counts as a failure rather than as
// success.
NTSTATUS fromStore(hregistry::Status s)
{
    switch (s) {
    case hregistry::Status::Ok: return STATUS_SUCCESS;
    case hregistry::Status::NotFound: return STATUS_OBJECT_NAME_NOT_FOUND;
    case hregistry::Status::NoMoreItems: return STATUS_NO_MORE_ENTRIES;
    case hregistry::Status::InvalidName: return STATUS_OBJECT_NAME_INVALID;
    case hregistry::Status::InvalidValue: return STATUS_INVALID_PARAMETER;
    // Deleting a key that still has subkeys is refused with this status, which is how ZwDeleteKey
    // reports it.
    case hregistry::Status::HasSubkeys: return STATUS_CANNOT_DELETE;
    case hregistry::Status::AccessDenied: return STATUS_ACCESS_DENIED;
    case hregistry::Status::IoError: return STATUS_UNSUCCESSFUL;
    }
    return STATUS_UNSUCCESSFUL;
}

// Turns generic rights into specific key rights. The Zw routines test only specific bits such as
// KEY_QUERY_VALUE or DELETE, so a handle opened with just GENERIC_READ would fail those tests
// without this step.
ACCESS_MASK mapAccess(ACCESS_MASK access)
{
    // Drops the top byte, where the generic bits and MAXIMUM_ALLOWED live; they are added back
    // below as the rights they stand for. GENERIC_READ alone leaves 0 here and ends up as
    // KEY_READ.
    ACCESS_MASK out = access & 0x00FFFFFF;
    if (access & GENERIC_READ)
        out |= KEY_READ;
    if (access & GENERIC_WRITE)
        out |= KEY_WRITE;
    if (access & GENERIC_EXECUTE)
        out |= KEY_EXECUTE;
    if (access & (GENERIC_ALL | MAXIMUM_ALLOWED))
        out |= KEY_ALL_ACCESS;
    return out;
}

// Writes each UTF-16 unit low byte first, whatever the host's byte order: "A" with a terminator
// becomes 41 00 00 00. The result is the raw data layout of a REG_SZ value.
std::vector<std::uint8_t> utf16Bytes(std::u16string_view text, bool terminator)
{
    std::vector<std::uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (terminator)
        out.insert(out.end(), {0, 0});
    return out;
}

// Copies rather than casts, so `data` needs no alignment. An odd last byte is dropped: 5 bytes
// give 2 units. Callers for which that matters check the size first, as fromWire does.
std::u16string utf16Text(const void* data, ULONG size)
{
    std::u16string out(size / 2, u'\0');
    memcpy(out.data(), data, out.size() * 2);
    return out;
}

// The store keeps text as UTF-8. Text that does not come back identical, as may happen with an
// unpaired surrogate, must not be stored as text, or a driver would read back something other than
// what it wrote.
bool roundTrips(const std::u16string& text) { return toU16(toUtf8(text)) == text; }

// Reverse of registryStorePath: "HKEY_LOCAL_MACHINE\Software" becomes
// "\Registry\Machine\Software". The comparison is exact, which works because registryStorePath
// writes the root names in this very spelling. The numbers 18 and 10 are the lengths of the two
// root names and must change with them.
std::string kernelPathOf(const std::string& storePath)
{
    if (storePath.rfind("HKEY_LOCAL_MACHINE", 0) == 0)
        return "\\Registry\\Machine" + storePath.substr(18);
    if (storePath.rfind("HKEY_USERS", 0) == 0)
        return "\\Registry\\User" + storePath.substr(10);
    return storePath;
}

// The key's own name, as the basic and node records report it. A path without a separator is
// returned whole.
std::string lastComponent(const std::string& path)
{
    const std::size_t sep = path.rfind('\\');
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The path up to the last separator, or an empty string for a root. Expects a path without a
// trailing backslash, since "A\B\" would give "A\B" and not "A"; pathOf and rtlPath strip those
// beforehand.
std::string parentOf(const std::string& path)
{
    const std::size_t sep = path.rfind('\\');
    return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

// Fills `entry` from a key handle, or sets `status` and returns false. `status` is left untouched
// on success, so callers may read it only after a false result.
bool lookupKey(HANDLE handle, HandleEntry& entry, NTSTATUS& status)
{
    if (!handleLookup(handle, entry) || entry.kind != HandleKind::Key) {
        status = STATUS_INVALID_HANDLE;
        return false;
    }
    // A handle holds a path, not a reference to a key, so existence is checked again on each use.
    // If the key was deleted after it was opened, the handle is still known but reports
    // STATUS_KEY_DELETED; if the path has been created again, the handle works again.
    if (!store().keyExists(entry.keyPath)) {
        status = STATUS_KEY_DELETED;
        return false;
    }
    return true;
}

// Reports a fault when the current thread runs above PASSIVE_LEVEL. The false result lets the
// caller stop with STATUS_INVALID_DEVICE_STATE before it touches the store.
bool requirePassive(const char* routine)
{
    const KIRQL irql = currentThread().irql;
    if (irql == PASSIVE_LEVEL)
        return true;
    fault(FaultKind::Irql, format("%s at IRQL %d (registry routines run at PASSIVE_LEVEL)", routine, irql));
    return false;
}

// The store path an OBJECT_ATTRIBUTES names (absolute, or relative to its root handle).
NTSTATUS pathOf(POBJECT_ATTRIBUTES attributes, std::string& path)
{
    if (!attributes || !attributes->ObjectName || !attributes->ObjectName->Buffer)
        return STATUS_INVALID_PARAMETER;
    std::string name = toUtf8(fromUnicode(attributes->ObjectName));
    // Trailing separators go first, so that "Foo\" and "Foo" name the same key and parentOf later
    // cuts at the right place.
    while (!name.empty() && name.back() == '\\')
        name.pop_back();
    if (attributes->RootDirectory) {
        HandleEntry root;
        NTSTATUS status;
        if (!lookupKey(attributes->RootDirectory, root, status))
            return status;
        // With a root handle the name has to be relative; a leading backslash would make it
        // absolute and is refused.
        if (!name.empty() && name[0] == '\\')
            return STATUS_OBJECT_PATH_SYNTAX_BAD;
        // An empty name reopens the root key itself. Otherwise root "HKEY_LOCAL_MACHINE\Software"
        // and name "Foo" give "HKEY_LOCAL_MACHINE\Software\Foo".
        path = name.empty() ? root.keyPath : root.keyPath + "\\" + name;
        return STATUS_SUCCESS;
    }
    path = registryStorePath(name);
    return path.empty() ? STATUS_OBJECT_PATH_SYNTAX_BAD : STATUS_SUCCESS;
}

// Builds one value record in the caller's buffer. A first switch works out the sizes, a second
// fills in the record. There are three outcomes: too small for the fixed part, nothing is written;
// too small for the rest, only the fixed fields are written and the status is
// STATUS_BUFFER_OVERFLOW; otherwise the whole record.
NTSTATUS valueRecord(KEY_VALUE_INFORMATION_CLASS infoClass, const std::u16string& name,
                     const RegistryValue& v, PVOID buffer, ULONG length, PULONG resultLength)
{
    const ULONG nameBytes = static_cast<ULONG>(name.size() * 2);
    const ULONG dataBytes = static_cast<ULONG>(v.data.size());
    // `fixed` is the offset of the variable part, `needed` the full size. For the name "Port" with
    // a 4-byte value, the full record has fixed 20 and needed 20 + 8 + 4 = 32, the partial one
    // fixed 12 and needed 16.
    ULONG fixed, needed;
    switch (infoClass) {
    case KeyValueBasicInformation:
        fixed = offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
        needed = fixed + nameBytes;
        break;
    case KeyValueFullInformation:
        fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
        needed = fixed + nameBytes + dataBytes;
        break;
    case KeyValuePartialInformation:
        fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
        needed = fixed + dataBytes;
        break;
    default:
        return STATUS_INVALID_INFO_CLASS;
    }
    // Set before the size checks, so a driver can call once with no buffer, learn the size,
    // allocate and call again.
    if (resultLength)
        *resultLength = needed;
    if (length < fixed || !buffer)
        return STATUS_BUFFER_TOO_SMALL;
    auto* out = static_cast<std::uint8_t*>(buffer);
    switch (infoClass) {
    case KeyValueBasicInformation: {
        auto* r = static_cast<PKEY_VALUE_BASIC_INFORMATION>(buffer);
        r->TitleIndex = 0;
        r->Type = v.type;
        r->NameLength = nameBytes;
        // The fixed fields are already in place, so even a short buffer tells the caller the type
        // and the lengths.
        if (length < needed)
            return STATUS_BUFFER_OVERFLOW;
        memcpy(out + fixed, name.data(), nameBytes);
        break;
    }
    case KeyValueFullInformation: {
        auto* r = static_cast<PKEY_VALUE_FULL_INFORMATION>(buffer);
        r->TitleIndex = 0;
        r->Type = v.type;
        // The data follows the name directly, without padding: for "Port" that is 20 + 8 = 28.
        r->DataOffset = fixed + nameBytes;
        r->DataLength = dataBytes;
        r->NameLength = nameBytes;
        if (length < needed)
            return STATUS_BUFFER_OVERFLOW;
        memcpy(out + fixed, name.data(), nameBytes);
        // An empty value has no data to copy, and its vector may return a null pointer, which
        // memcpy must not be given.
        if (dataBytes)
            memcpy(out + fixed + nameBytes, v.data.data(), dataBytes);
        break;
    }
    // Only KeyValuePartialInformation gets here, as the first switch has turned away the other
    // classes. This record carries no name.
    default: {
        auto* r = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
        r->TitleIndex = 0;
        r->Type = v.type;
        r->DataLength = dataBytes;
        if (length < needed)
            return STATUS_BUFFER_OVERFLOW;
        if (dataBytes)
            memcpy(out + fixed, v.data.data(), dataBytes);
        break;
    }
    }
    return STATUS_SUCCESS;
}

// Counts and longest lengths for the full key record. The three maxima are in bytes, not
// characters.
struct KeyFacts {
    std::size_t subkeys = 0, values = 0, maxName = 0, maxValueName = 0, maxValueData = 0;
};

// Walks the subkeys and values by index until the store returns something other than Ok. Nothing
// is cached, so the cost grows with the size of the key on each call.
KeyFacts factsOf(const std::string& path)
{
    KeyFacts f;
    std::string name;
    for (std::size_t i = 0; store().enumSubkey(path, i, name) == hregistry::Status::Ok; ++i) {
        ++f.subkeys;
        // Names are measured as UTF-16 bytes, the unit drivers size buffers in: "Port" counts as
        // 8. Terminators are not included.
        f.maxName = std::max(f.maxName, toU16(name).size() * 2);
    }
    hregistry::Value value;
    for (std::size_t i = 0; store().enumValue(path, i, name, value) == hregistry::Status::Ok; ++i) {
        ++f.values;
        f.maxValueName = std::max(f.maxValueName, toU16(name).size() * 2);
        // Measured in wire form, terminators included, so it matches what a query returns: the
        // string "ab" counts as 6 bytes.
        f.maxValueData = std::max(f.maxValueData, toWire(value).data.size());
    }
    return f;
}

// Key counterpart of valueRecord, with the same three outcomes for short buffers. `path` is a
// store path; ZwQueryKey passes the handle's own key and ZwEnumerateKey one of its subkeys.
NTSTATUS keyRecord(KEY_INFORMATION_CLASS infoClass, const std::string& path, PVOID buffer, ULONG length,
                   PULONG resultLength)
{
    // KeyNameInformation reports the full kernel path, the other classes just the last component.
    const std::u16string name = toU16(infoClass == KeyNameInformation ? kernelPathOf(path) : lastComponent(path));
    const ULONG nameBytes = static_cast<ULONG>(name.size() * 2);
    ULONG fixed, needed;
    switch (infoClass) {
    case KeyBasicInformation: fixed = offsetof(KEY_BASIC_INFORMATION, Name); needed = fixed + nameBytes; break;
    case KeyNodeInformation: fixed = offsetof(KEY_NODE_INFORMATION, Name); needed = fixed + nameBytes; break;
    // Keys have no class string here, so the full record is of fixed size and its name length
    // plays no part.
    case KeyFullInformation: fixed = offsetof(KEY_FULL_INFORMATION, Class); needed = fixed; break;
    case KeyNameInformation: fixed = offsetof(KEY_NAME_INFORMATION, Name); needed = fixed + nameBytes; break;
    default: return STATUS_INVALID_INFO_CLASS;
    }
    if (resultLength)
        *resultLength = needed;
    if (length < fixed || !buffer)
        return STATUS_BUFFER_TOO_SMALL;
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Zeroes the fields not set below, such as the last write time and the class length. Only the
    // fixed part is cleared, which the check above has shown to fit.
    memset(buffer, 0, fixed);
    switch (infoClass) {
    case KeyBasicInformation:
        static_cast<PKEY_BASIC_INFORMATION>(buffer)->NameLength = nameBytes;
        break;
    case KeyNodeInformation: {
        auto* r = static_cast<PKEY_NODE_INFORMATION>(buffer);
        // An offset of all ones means that the key has no class string.
        r->ClassOffset = 0xFFFFFFFF;
        r->NameLength = nameBytes;
        break;
    }
    case KeyFullInformation: {
        const KeyFacts f = factsOf(path);
        auto* r = static_cast<PKEY_FULL_INFORMATION>(buffer);
        r->ClassOffset = 0xFFFFFFFF;
        r->SubKeys = static_cast<ULONG>(f.subkeys);
        r->MaxNameLen = static_cast<ULONG>(f.maxName);
        r->Values = static_cast<ULONG>(f.values);
        r->MaxValueNameLen = static_cast<ULONG>(f.maxValueName);
        r->MaxValueDataLen = static_cast<ULONG>(f.maxValueData);
        // Returns early because this record ends with its fixed part; the copy below would append
        // a name it has no room for.
        return STATUS_SUCCESS;
    }
    default:
        static_cast<PKEY_NAME_INFORMATION>(buffer)->NameLength = nameBytes;
        break;
    }
    if (length < needed)
        return STATUS_BUFFER_OVERFLOW;
    memcpy(out + fixed, name.data(), nameBytes);
    return STATUS_SUCCESS;
}

// Shared by ZwQueryValueKey and the named entries of RtlQueryRegistryValues, so armed failures
// reach both. Reading by index does not pass through here and is unaffected.
NTSTATUS readValue(const std::string& path, const std::u16string& name, RegistryValue& out)
{
    // Asked before the store, so a failure is used up even when the value does not exist. If the
    // armed status is itself a success code, the read simply goes on.
    const NTSTATUS injected = injectedValueFailure(toUtf8(name));
    if (!NT_SUCCESS(injected))
        return injected;
    hregistry::Value value;
    const hregistry::Status s = store().queryValue(path, toUtf8(name), value);
    if (s != hregistry::Status::Ok)
        return fromStore(s);
    out = toWire(value);
    return STATUS_SUCCESS;
}

// `data` must hold `size` readable bytes; null is acceptable only with size 0.
NTSTATUS writeValue(const std::string& path, const std::u16string& name, ULONG type, const void* data,
                    ULONG size)
{
    return fromStore(store().setValue(path, toUtf8(name), fromWire(type, data, size)));
}

// ---- Rtl paths ----

NTSTATUS rtlPath(ULONG relativeTo, PCWSTR path, std::string& storePath)
{
    // With this flag `path` is not a string at all but a key handle passed in its place, so it
    // must not be read as text.
    if (relativeTo & RTL_REGISTRY_HANDLE) {
        HandleEntry entry;
        NTSTATUS status;
        if (!lookupKey(const_cast<PWSTR>(path), entry, status))
            return status;
        storePath = entry.keyPath;
        return STATUS_SUCCESS;
    }
    // Indexed by the RTL_REGISTRY_ number, so the order has to follow those constants. The first
    // slot, for absolute paths, is not used as a prefix.
    static const char* const roots[] = {
        "",
        "\\Registry\\Machine\\System\\CurrentControlSet\\Services",
        "\\Registry\\Machine\\System\\CurrentControlSet\\Control",
        "\\Registry\\Machine\\Software\\Microsoft\\Windows NT\\CurrentVersion",
        "\\Registry\\Machine\\Hardware\\DeviceMap",
        "\\Registry\\User\\CurrentUser",
    };
    // The optional flag only affects how a missing key is reported, so it is removed before the
    // rest serves as an index. The range check that follows keeps that index inside `roots`.
    const ULONG base = relativeTo & ~RTL_REGISTRY_OPTIONAL;
    if (base >= RTL_REGISTRY_MAXIMUM)
        return STATUS_INVALID_PARAMETER;
    std::string relative = toUtf8(fromWide(path));
    std::string kernel;
    if (base == RTL_REGISTRY_ABSOLUTE) {
        kernel = relative;
    } else {
        // Leading separators are dropped because one is added when joining. For the services root,
        // "\Foo" and "Foo" both end in "Services\Foo".
        while (!relative.empty() && relative[0] == '\\')
            relative.erase(0, 1);
        kernel = std::string(roots[base]) + (relative.empty() ? "" : "\\" + relative);
    }
    while (!kernel.empty() && kernel.back() == '\\')
        kernel.pop_back();
    storePath = registryStorePath(kernel);
    return storePath.empty() ? STATUS_OBJECT_PATH_SYNTAX_BAD : STATUS_SUCCESS;
}

// Size in bytes of a null-terminated string, terminator included: "ab" gives 6. Needed for table
// entries that leave DefaultLength at 0.
ULONG stringLength(const void* data)
{
    const auto* p = static_cast<const WCHAR*>(data);
    ULONG n = 0;
    while (p[n])
        ++n;
    return (n + 1) * sizeof(WCHAR);
}

// RTL_QUERY_REGISTRY_DIRECT: the value goes into the entry's context.
NTSTATUS storeDirect(PRTL_QUERY_REGISTRY_TABLE entry, ULONG type, const void* data, ULONG size)
{
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        auto* s = static_cast<PUNICODE_STRING>(entry->EntryContext);
        ULONG bytes = size;
        // A UNICODE_STRING length does not count the terminator, so one is taken off: "COM1"
        // arrives as 10 bytes and is stored with Length 8. A multi-string keeps its terminators,
        // as they separate its parts.
        if (type != REG_MULTI_SZ && bytes >= 2 && static_cast<const WCHAR*>(data)[bytes / 2 - 1] == 0)
            bytes -= 2;
        // A null Buffer asks for a new one, made under the string tag. Otherwise the caller's
        // buffer is filled, and its MaximumLength must have room for the text plus the terminator
        // written below.
        if (!s->Buffer) {
            return makeUnicode(s, std::u16string(static_cast<const char16_t*>(data), bytes / 2), kTagString);
        }
        if (bytes + sizeof(WCHAR) > s->MaximumLength)
            return STATUS_BUFFER_TOO_SMALL;
        memcpy(s->Buffer, data, bytes);
        s->Length = static_cast<USHORT>(bytes);
        s->Buffer[bytes / 2] = 0;
        return STATUS_SUCCESS;
    }
    // Small non-string data goes straight to the context, and no length is read from it. Only
    // `size` bytes are written, so for shorter data the rest of the caller's variable keeps its
    // old content.
    if (size <= sizeof(ULONG)) {
        memcpy(entry->EntryContext, data, size);
        return STATUS_SUCCESS;
    }
    auto* header = static_cast<LONG*>(entry->EntryContext);
    // For larger data the caller states the buffer size in its first LONG, and the sign picks the
    // layout. It has to be read before anything is written, because the data overwrites it.
    const LONG room = *header;
    const ULONG capacity = static_cast<ULONG>(room < 0 ? -room : room);
    // Negative: the bare data is stored from the start of the buffer. With -16, up to 16 bytes
    // fit.
    if (room < 0) {
        if (size > capacity)
            return STATUS_BUFFER_TOO_SMALL;
        memcpy(header, data, size);
        return STATUS_SUCCESS;
    }
    // Positive: size and type come first, 8 bytes in all, then the data. With 24, up to 16 bytes
    // of data fit.
    if (size + 2 * sizeof(ULONG) > capacity)
        return STATUS_BUFFER_TOO_SMALL;
    reinterpret_cast<ULONG*>(header)[0] = size;
    reinterpret_cast<ULONG*>(header)[1] = type;
    memcpy(header + 2, data, size);
    return STATUS_SUCCESS;
}

// Hands one value to a table entry, either by storing it directly or by calling the entry's
// routine. A failure status from the routine is returned and ends the whole query.
NTSTATUS deliver(PRTL_QUERY_REGISTRY_TABLE entry, const std::u16string& name, ULONG type, const void* data,
                 ULONG size, PVOID context)
{
    if (entry->Flags & RTL_QUERY_REGISTRY_TYPECHECK) {
        // The expected type sits in the top byte of DefaultType. It is compared with the type as
        // stored, before REG_EXPAND_SZ is turned into REG_SZ below.
        const ULONG expected = entry->DefaultType >> RTL_QUERY_REGISTRY_TYPECHECK_SHIFT;
        if (expected != type)
            return STATUS_OBJECT_TYPE_MISMATCH;
    }
    if (entry->Flags & RTL_QUERY_REGISTRY_DIRECT)
        return storeDirect(entry, type, data, size);
    // The routine takes a writable name, so it gets a copy. That copy is gone once this function
    // returns, so the routine must not keep the pointer.
    std::u16string valueName = name;
    PWSTR namePtr = reinterpret_cast<PWSTR>(valueName.data());
    // A multi-string is split into one REG_SZ call per string. "ab", "c" and the final terminator
    // make 6 units: the first call gets 6 bytes, the second 4, and the empty string at index 5
    // ends the loop. An empty list makes no call and still succeeds.
    if (type == REG_MULTI_SZ && !(entry->Flags & RTL_QUERY_REGISTRY_NOEXPAND)) {
        const auto* p = static_cast<const WCHAR*>(data);
        const ULONG n = size / 2;
        for (ULONG i = 0; i < n && p[i];) {
            ULONG j = i;
            while (j < n && p[j])
                ++j;
            const NTSTATUS s = entry->QueryRoutine(namePtr, REG_SZ, const_cast<WCHAR*>(p + i),
                                                   (j - i + 1) * 2, context, entry->EntryContext);
            if (!NT_SUCCESS(s))
                return s;
            i = j + 1;
        }
        return STATUS_SUCCESS;
    }
    if (type == REG_EXPAND_SZ && !(entry->Flags & RTL_QUERY_REGISTRY_NOEXPAND))
        type = REG_SZ; // nothing to expand in the substitute's environment
    return entry->QueryRoutine(namePtr, type, const_cast<void*>(data), size, context, entry->EntryContext);
}

} // namespace

namespace hkernel {

// The single store behind drivers and tests alike. It is not deleted, so the reference stays valid
// until the process ends.
hregistry::Store& driverRegistry()
{
    static hregistry::Store* s = new hregistry::Store;
    return *s;
}

// Maps "\Registry\Machine\..." and "\Registry\User\..." to store paths; the part after the root
// keeps the caller's spelling. An empty result means the path lies under neither root, which
// pathOf and rtlPath report as STATUS_OBJECT_PATH_SYNTAX_BAD.
std::string registryStorePath(std::string_view kernelPath)
{
    const std::u16string path = toU16(kernelPath);
    static const std::pair<std::u16string, std::string> roots[] = {
        {u"\\Registry\\Machine", "HKEY_LOCAL_MACHINE"},
        {u"\\Registry\\User", "HKEY_USERS"},
    };
    for (const auto& [prefix, root] : roots)
        if (path.size() >= prefix.size() && sameText(std::u16string_view(path).substr(0, prefix.size()), prefix) &&
            (path.size() == prefix.size() || path[prefix.size()] == u'\\'))
            return root + std::string(kernelPath.substr(prefix.size()));
    return {};
}

// Sets a value without a handle, access rights or an IRQL check, creating the key if needed. The
// data goes through fromWire just like a driver's write, so both are stored in the same form.
void setRegistryValue(std::string_view keyPath, std::string_view name, ULONG type, std::vector<std::uint8_t> data)
{
    const std::string path = registryStorePath(keyPath);
    store().createKey(path);
    store().setValue(path, name, fromWire(type, data.data(), static_cast<ULONG>(data.size())));
}

void setRegistryDword(std::string_view keyPath, std::string_view name, std::uint32_t value)
{
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    setRegistryValue(keyPath, name, REG_DWORD,
                     {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

void setRegistryString(std::string_view keyPath, std::string_view name, std::string_view text, ULONG type)
{
    // The terminator is part of the data, as drivers expect. Without it fromWire would keep the
    // value as raw bytes instead of text.
    setRegistryValue(keyPath, name, type, utf16Bytes(toU16(text), true));
}

// Reads the store directly, so an armed failure is neither returned nor used up. Any store error
// gives an empty result.
std::optional<RegistryValue> registryValue(std::string_view keyPath, std::string_view name)
{
    hregistry::Value value;
    if (store().queryValue(registryStorePath(keyPath), name, value) != hregistry::Status::Ok)
        return std::nullopt;
    return toWire(value);
}

std::optional<std::uint32_t> registryDword(std::string_view keyPath, std::string_view name)
{
    const auto v = registryValue(keyPath, name);
    // The size is checked too, because a driver may write a REG_DWORD of another length, and
    // fromWire keeps such a value as it came.
    if (!v || v->type != REG_DWORD || v->data.size() != 4)
        return std::nullopt;
    return static_cast<std::uint32_t>(v->data[0] | v->data[1] << 8 | v->data[2] << 16 | v->data[3] << 24);
}

std::optional<std::string> registryString(std::string_view keyPath, std::string_view name)
{
    const auto v = registryValue(keyPath, name);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ))
        return std::nullopt;
    std::u16string text = utf16Text(v->data.data(), static_cast<ULONG>(v->data.size()));
    // Strips any number of terminators, including none, so a string a driver wrote without one can
    // still be read.
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return toUtf8(text);
}

// Arms a failure for the next `count` reads of this name. A second call for the same name replaces
// the first rather than adding to it, and a count of 0 disarms it.
void failRegistryValue(std::string_view name, NTSTATUS status, std::size_t count)
{
    std::lock_guard lock(state().mutex);
    state().failures[upcased(toU16(name))] = Injection{status, count};
}

} // namespace hkernel

namespace hkernel::detail {

// Turns a stored value into the bytes a driver sees; fromWire does the reverse. Together they must
// give back exactly the type and bytes that were written.
RegistryValue toWire(const hregistry::Value& value)
{
    using hregistry::ValueType;
    RegistryValue out;
    const auto type = static_cast<std::uint32_t>(value.type);
    switch (value.type) {
    case ValueType::Sz:
    case ValueType::ExpandSz:
        // Relies on the store numbering its string types as Windows does, so the number can be
        // passed on unchanged.
        out.type = type;
        out.data = utf16Bytes(toU16(value.text), true);
        return out;
    case ValueType::MultiSz:
        out.type = REG_MULTI_SZ;
        for (const std::string& s : value.strings) {
            const auto bytes = utf16Bytes(toU16(s), true);
            out.data.insert(out.data.end(), bytes.begin(), bytes.end());
        }
        // The list ends with an extra terminator: "a" and "b" give 4 + 4 + 2 = 10 bytes, and an
        // empty list gives 2.
        out.data.insert(out.data.end(), {0, 0});
        return out;
    case ValueType::Dword:
        out.type = REG_DWORD;
        out.data = {static_cast<std::uint8_t>(value.dword), static_cast<std::uint8_t>(value.dword >> 8),
                    static_cast<std::uint8_t>(value.dword >> 16), static_cast<std::uint8_t>(value.dword >> 24)};
        return out;
    default:
        // Removes the mark fromWire puts on data it could not store in typed form. A 3-byte REG_SZ
        // is kept under its type plus the mark, misses the string cases above, and comes back here
        // as REG_SZ with the same 3 bytes.
        out.type = type & ~kExactTypeBit;
        out.data = value.bytes;
        return out;
    }
}

// Chooses the typed form only when toWire would rebuild the same bytes from it; everything else is
// kept raw. That way malformed data a driver writes is not quietly repaired.
hregistry::Value fromWire(ULONG type, const void* data, ULONG size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> raw(bytes, bytes + size);
    // Keeps the bytes as they are under the type plus the mark. It reads `raw` by reference, so it
    // must not be called after `raw` has been moved from.
    const auto exact = [&] { return hregistry::Value::raw(static_cast<hregistry::ValueType>(type | kExactTypeBit), raw); };
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        if (size < 2 || size % 2)
            return exact();
        std::u16string text = utf16Text(data, size);
        if (text.back() != u'\0')
            return exact();
        // Takes off the one terminator toWire will add back. A further null in the text, as in
        // "a", null, null, would be lost in typed form, so it forces the raw one.
        text.pop_back();
        if (text.find(u'\0') != std::u16string::npos || !roundTrips(text))
            return exact();
        return type == REG_SZ ? hregistry::Value::sz(toUtf8(text)) : hregistry::Value::expandSz(toUtf8(text));
    }
    case REG_MULTI_SZ: {
        if (size < 2 || size % 2)
            return exact();
        const std::u16string text = utf16Text(data, size);
        std::vector<std::string> strings;
        std::size_t i = 0;
        // Each pass takes one terminated string. For "a", "b" and the final null, 5 units, `i`
        // goes 0, 2, 4 and stops at the empty string, and 4 + 1 equals the size. With the final
        // null left out, `i` reaches the end at 4 and the check below fails.
        while (i < text.size() && text[i] != u'\0') {
            const std::size_t end = text.find(u'\0', i);
            if (end == std::u16string::npos)
                return exact();
            const std::u16string s = text.substr(i, end - i);
            if (!roundTrips(s))
                return exact();
            strings.push_back(toUtf8(s));
            i = end + 1;
        }
        if (i + 1 != text.size())
            return exact(); // not exactly one final terminator
        return hregistry::Value::multiSz(std::move(strings));
    }
    case REG_DWORD:
        if (size != 4)
            return exact();
        return hregistry::Value::fromDword(static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                                                      bytes[3] << 24));
    case REG_BINARY:
        return hregistry::Value::binary(std::move(raw));
    // Types without a form of their own keep their number and bytes, and need no mark since toWire
    // has no case for them.
    default:
        return hregistry::Value::raw(static_cast<hregistry::ValueType>(type), std::move(raw));
    }
}

// Returns the armed status and counts it down, or STATUS_SUCCESS when nothing is armed. Each call
// uses up one failure, so it should be called once per read.
NTSTATUS injectedValueFailure(std::string_view name)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().failures.find(upcased(toU16(name)));
    if (it == state().failures.end() || it->second.count == 0)
        return STATUS_SUCCESS;
    --it->second.count;
    return it->second.status;
}

// Does not check that the key exists; the Zw routines do that first. The rights are mapped here,
// once, so later checks can test the stored mask directly.
HANDLE openKeyHandle(const std::string& storePath, ACCESS_MASK access)
{
    HandleEntry entry;
    entry.kind = HandleKind::Key;
    entry.keyPath = storePath;
    entry.access = mapAccess(access);
    return handleCreate(entry);
}

void registryReset()
{
    // Empties the store before adding the standard keys, so nothing set up by an earlier session
    // remains. Values must therefore be set after this call.
    store().clear();
    // Keys every installed system has, which drivers open without creating them.
    for (const char* key : {"HKEY_LOCAL_MACHINE\\Hardware\\DeviceMap\\SERIALCOMM",
                            "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\COM Name Arbiter",
                            "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Ports"})
        store().createKey(key);
    std::lock_guard lock(state().mutex);
    state().failures.clear();
}

} // namespace hkernel::detail

// ---- Zw routines ----

NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes)
{
    if (!requirePassive("ZwOpenKey"))
        return STATUS_INVALID_DEVICE_STATE;
    std::string path;
    const NTSTATUS status = pathOf(attributes, path);
    if (!NT_SUCCESS(status))
        return status;
    // A missing last component and a missing parent give different statuses, so a driver can tell
    // whether creating the key could succeed.
    if (!store().keyExists(path))
        return store().keyExists(parentOf(path)) ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_OBJECT_PATH_NOT_FOUND;
    *keyHandle = openKeyHandle(path, access);
    return STATUS_SUCCESS;
}

NTSTATUS ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG,
                     PUNICODE_STRING, ULONG, PULONG disposition)
{
    if (!requirePassive("ZwCreateKey"))
        return STATUS_INVALID_DEVICE_STATE;
    std::string path;
    NTSTATUS status = pathOf(attributes, path);
    if (!NT_SUCCESS(status))
        return status;
    // The parent must already exist, so one call adds at most the last component of the path.
    if (!store().keyExists(parentOf(path)))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    bool created = false;
    status = fromStore(store().createKey(path, &created));
    if (!NT_SUCCESS(status))
        return status;
    // The disposition is optional; an existing key is opened, not treated as an error.
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *keyHandle = openKeyHandle(path, access);
    return STATUS_SUCCESS;
}

NTSTATUS ZwDeleteKey(HANDLE keyHandle)
{
    HandleEntry entry;
    NTSTATUS status;
    if (!lookupKey(keyHandle, entry, status))
        return status;
    // DELETE is included in KEY_ALL_ACCESS, so a handle opened with GENERIC_ALL passes, while one
    // opened with KEY_READ does not.
    if (!(entry.access & DELETE))
        return STATUS_ACCESS_DENIED;
    return fromStore(store().deleteKey(entry.keyPath));
}

// Only validates the handle; there is no flush to perform on the store.
NTSTATUS ZwFlushKey(HANDLE keyHandle)
{
    HandleEntry entry;
    NTSTATUS status;
    return lookupKey(keyHandle, entry, status) ? STATUS_SUCCESS : status;
}

NTSTATUS ZwQueryKey(HANDLE keyHandle, KEY_INFORMATION_CLASS infoClass, PVOID buffer, ULONG length,
                    PULONG resultLength)
{
    HandleEntry entry;
    NTSTATUS status;
    if (!lookupKey(keyHandle, entry, status))
        return status;
    return keyRecord(infoClass, entry.keyPath, buffer, length, resultLength);
}

NTSTATUS ZwEnumerateKey(HANDLE keyHandle, ULONG index, KEY_INFORMATION_CLASS infoClass, PVOID buffer,
                        ULONG length, PULONG resultLength)
{
    HandleEntry entry;
    NTSTATUS status;
    if (!lookupKey(keyHandle, entry, status))
        return status;
    if (!(entry.access & KEY_ENUMERATE_SUB_KEYS))
        return STATUS_ACCESS_DENIED;
    std::string name;
    // An index past the last subkey becomes STATUS_NO_MORE_ENTRIES, the signal on which a driver
    // ends its loop. Deleting subkeys while counting upwards shifts the ones that follow.
    status = fromStore(store().enumSubkey(entry.keyPath, index, name));
    if (!NT_SUCCESS(status))
        return status;
    // The record describes the subkey, so a full record counts the subkey's own contents.
    return keyRecord(infoClass, entry.keyPath + "\\" + name, buffer, length, resultLength);
}

NTSTATUS ZwEnumerateValueKey(HANDLE keyHandle, ULONG index, KEY_VALUE_INFORMATION_CLASS infoClass,
                             PVOID buffer, ULONG length, PULONG resultLength)
{
    HandleEntry entry;
    NTSTATUS status;
    if (!lookupKey(keyHandle, entry, status))
        return status;
    if (!(entry.access & KEY_QUERY_VALUE))
        return STATUS_ACCESS_DENIED;
    std::string name;
    hregistry::Value value;
    // Reads by index straight from the store, so armed failures do not apply here.
    status = fromStore(store().enumValue(entry.keyPath, index, name, value));
    if (!NT_SUCCESS(status))
        return status;
    return valueRecord(infoClass, toU16(name), toWire(value), buffer, length, resultLength);
}

NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, KEY_VALUE_INFORMATION_CLASS infoClass,
                         PVOID buffer, ULONG length, PULONG resultLength)
{
    if (!requirePassive("ZwQueryValueKey"))
        return STATUS_INVALID_DEVICE_STATE;
    HandleEntry entry;
    NTSTATUS status;
    if (!lookupKey(keyHandle, entry, status))
        return status;
    if (!(entry.access & KEY_QUERY_VALUE))
        return STATUS_ACCESS_DENIED;
    const std::u16string name = fromUnicode(valueName);
    RegistryValue value;
    status = readValue(entry.keyPath, name, value);
    if (!NT_SUCCESS(status))
        return status;
    // The record carries the name as the caller spelled it, not as the store holds it.
    return valueRecord(infoClass, name, value, buffer, length, resultLength);
}

NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG, ULONG type, PVOID data, ULONG size)
{
    if (!requirePassive("ZwSetValueKey"))
        return STATUS_INVALID_DEVICE_STATE;
    HandleEntry entry;
    NTSTATUS status;
    if (!lookupKey(keyHandle, entry, status))
        return status;
    if (!(entry.access & KEY_SET_VALUE))
        return STATUS_ACCESS_DENIED;
    // Rejected here because fromWire would read `size` bytes from the null pointer. A null pointer
    // with size 0 writes an empty value.
    if (size && !data)
        return STATUS_INVALID_PARAMETER;
    return writeValue(entry.keyPath, fromUnicode(valueName), type, data, size);
}

NTSTATUS ZwDeleteValueKey(HANDLE keyHandle, PUNICODE_STRING valueName)
{
    if (!requirePassive("ZwDeleteValueKey"))
        return STATUS_INVALID_DEVICE_STATE;
    HandleEntry entry;
    NTSTATUS status;
    if (!lookupKey(keyHandle, entry, status))
        return status;
    if (!(entry.access & KEY_SET_VALUE))
        return STATUS_ACCESS_DENIED;
    return fromStore(store().deleteValue(entry.keyPath, toUtf8(fromUnicode(valueName))));
}

// ---- Rtl routines ----

NTSTATUS RtlQueryRegistryValues(ULONG relativeTo, PCWSTR path, PRTL_QUERY_REGISTRY_TABLE table, PVOID context,
                                PVOID)
{
    if (!requirePassive("RtlQueryRegistryValues"))
        return STATUS_INVALID_DEVICE_STATE;
    std::string base;
    NTSTATUS status = rtlPath(relativeTo, path, base);
    if (!NT_SUCCESS(status))
        return status;
    // A missing key counts as success when the caller marked it optional; no routine is called and
    // no default is delivered.
    if (!store().keyExists(base))
        return (relativeTo & RTL_REGISTRY_OPTIONAL) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
    // `key` carries over from entry to entry: a subkey entry moves it, and it stays there until
    // another subkey entry or a TOPKEY flag. Subkeys are resolved from `base`, so they do not
    // nest.
    std::string key = base;
    // The table ends at the first entry with neither a routine nor a name. Direct entries may have
    // no routine and are recognised by their name.
    for (PRTL_QUERY_REGISTRY_TABLE entry = table; entry->QueryRoutine || entry->Name; ++entry) {
        if (entry->Flags & RTL_QUERY_REGISTRY_TOPKEY)
            key = base;
        if (entry->Flags & RTL_QUERY_REGISTRY_SUBKEY) {
            key = base + "\\" + toUtf8(fromWide(entry->Name));
            if (!store().keyExists(key))
                return STATUS_OBJECT_NAME_NOT_FOUND;
            // Without a routine the entry only changes the current key for the entries after it.
            if (!entry->QueryRoutine)
                continue;
        }
        if ((entry->Flags & RTL_QUERY_REGISTRY_NOVALUE) ||
            ((entry->Flags & RTL_QUERY_REGISTRY_SUBKEY) && !entry->Name)) {
            // The routine is called once with no name and no data, so that it can act at this
            // point of the table.
            status = entry->QueryRoutine(nullptr, REG_NONE, nullptr, 0, context, entry->EntryContext);
            if (!NT_SUCCESS(status))
                return status;
            continue;
        }
        // For a subkey entry the name was the key's, not a value's, so all values of that key are
        // delivered.
        if (!entry->Name || (entry->Flags & RTL_QUERY_REGISTRY_SUBKEY)) {
            // Every value of the key.
            std::string name;
            hregistry::Value value;
            for (std::size_t i = 0; store().enumValue(key, i, name, value) == hregistry::Status::Ok; ++i) {
                const RegistryValue wire = toWire(value);
                status = deliver(entry, toU16(name), wire.type, wire.data.data(),
                                 static_cast<ULONG>(wire.data.size()), context);
                if (!NT_SUCCESS(status))
                    return status;
            }
            continue;
        }
        const std::u16string name = fromWide(entry->Name);
        RegistryValue value;
        status = readValue(key, name, value);
        if (NT_SUCCESS(status)) {
            status = deliver(entry, name, value.type, value.data.data(), static_cast<ULONG>(value.data.size()),
                             context);
            if (!NT_SUCCESS(status))
                return status;
            // Deleted only after successful delivery, so a value the driver could not take is
            // still there.
            if (entry->Flags & RTL_QUERY_REGISTRY_DELETE)
                store().deleteValue(key, toUtf8(name));
            continue;
        }
        // Only a missing value falls back to the default. An armed failure with this same status
        // therefore tests the default path, and any other one ends the query.
        if (status != STATUS_OBJECT_NAME_NOT_FOUND)
            return status;
        if (entry->Flags & RTL_QUERY_REGISTRY_REQUIRED)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        // The top byte may hold the type expected by the type check, so it is masked off to leave
        // the default's own type.
        const ULONG defaultType = entry->DefaultType & 0x00FFFFFF;
        // No default is given: the entry is skipped without calling its routine, and the query
        // continues.
        if (defaultType == REG_NONE || !entry->DefaultData)
            continue;
        ULONG size = entry->DefaultLength;
        if (size == 0 && (defaultType == REG_SZ || defaultType == REG_EXPAND_SZ))
            size = stringLength(entry->DefaultData);
        // The default takes the same way as a stored value, including the type check and direct
        // storage.
        status = deliver(entry, name, defaultType, entry->DefaultData, size, context);
        if (!NT_SUCCESS(status))
            return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS RtlWriteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName, ULONG type, PVOID data,
                               ULONG size)
{
    if (!requirePassive("RtlWriteRegistryValue"))
        return STATUS_INVALID_DEVICE_STATE;
    std::string key;
    NTSTATUS status = rtlPath(relativeTo, path, key);
    if (!NT_SUCCESS(status))
        return status;
    if (!store().keyExists(key)) {
        // Creates the key when only the last component is missing; with the parent missing too,
        // the write fails and nothing is created.
        if (!store().keyExists(parentOf(key)))
            return STATUS_OBJECT_NAME_NOT_FOUND;
        store().createKey(key);
    }
    return writeValue(key, fromWide(valueName), type, data, size);
}

NTSTATUS RtlDeleteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName)
{
    if (!requirePassive("RtlDeleteRegistryValue"))
        return STATUS_INVALID_DEVICE_STATE;
    std::string key;
    const NTSTATUS status = rtlPath(relativeTo, path, key);
    if (!NT_SUCCESS(status))
        return status;
    // A missing key or value is reported through the store's status, so the key is not checked
    // separately.
    return fromStore(store().deleteValue(key, toUtf8(fromWide(valueName))));
}

NTSTATUS RtlCheckRegistryKey(ULONG relativeTo, PWSTR path)
{
    std::string key;
    const NTSTATUS status = rtlPath(relativeTo, path, key);
    if (!NT_SUCCESS(status))
        return status;
    // Existence is the whole answer: no handle is opened and nothing is created.
    return store().keyExists(key) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS RtlCreateRegistryKey(ULONG relativeTo, PWSTR path)
{
    std::string key;
    const NTSTATUS status = rtlPath(relativeTo, path, key);
    if (!NT_SUCCESS(status))
        return status;
    // Unlike ZwCreateKey it does not ask for an existing parent, and it does not say whether the
    // key was new.
    return fromStore(store().createKey(key));
}
