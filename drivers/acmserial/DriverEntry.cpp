// Driver entry and unload: the service key path, the service parameters with their write-back,
// the clean-up of stale port registrations, the private COM port bitmap's refresh from the
// system's, and the operating-system version code.
#include "AcmPort.h"

AcmDriverState AcmDriver;
// The build names the prefix as a narrow literal; widened here as the kernel's strings are.
#define ACM_WIDE(text) HX_WTEXT(text)
const WCHAR AcmNamePrefix[] = ACM_WIDE(ACM_NAME_PREFIX);

namespace {

// The default of the five values that are written back when absent.
constexpr ULONG kSentinel = 1234567;

const WCHAR kArbiterKey[] = HX_WTEXT("\\Registry\\Machine\\System\\CurrentControlSet\\Control\\COM Name Arbiter");
const WCHAR kVersionKey[] = HX_WTEXT("\\Registry\\Machine\\Software\\Microsoft\\Windows NT\\CurrentVersion");

void unload(PDRIVER_OBJECT)
{
    if (AcmDriver.ServiceKeyPath.Buffer)
        ExFreePoolWithTag(AcmDriver.ServiceKeyPath.Buffer, ACM_POOL_TAG);
    AcmDriver.ServiceKeyPath.Buffer = NULL;
}

NTSTATUS openKey(PCWSTR path, ACCESS_MASK access, HANDLE* key)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    return ZwOpenKey(key, access, &attributes);
}

// One table query of the service key; the five FIFO and share values still at the sentinel
// afterwards get their defaults, which are also written to the key.
void readParameters()
{
    AcmDriverDefaults& d = AcmDriver.Defaults;
    ULONG zero = 0, sentinel = kSentinel;
    struct Entry {
        PCWSTR name;
        ULONG* value;
        ULONG* initial;
        bool writeBack; // when absent: `written` goes to the key, `kept` into memory
        ULONG written;
        ULONG kept;
    } entries[] = {
        {HX_WTEXT("BreakOnEntry"), &d.BreakOnEntry, &zero, false, 0, 0},
        {HX_WTEXT("DebugLevel"), &d.DebugLevel, &zero, false, 0, 0},
        {HX_WTEXT("ForceFifoEnable"), &d.ForceFifoEnable, &sentinel, true, 1, 1},
        {HX_WTEXT("RxFIFO"), &d.RxFIFO, &sentinel, true, 8, 8},
        {HX_WTEXT("TxFIFO"), &d.TxFIFO, &sentinel, true, 14, 14},
        {HX_WTEXT("PermitShare"), &d.PermitShare, &sentinel, true, 0, 0},
        {HX_WTEXT("LogFifo"), &d.LogFifo, &sentinel, true, 0, 1},
    };
    constexpr ULONG count = sizeof(entries) / sizeof(entries[0]);
    RTL_QUERY_REGISTRY_TABLE table[count + 1];
    RtlZeroMemory(table, sizeof(table));
    for (ULONG i = 0; i < count; ++i) {
        *entries[i].value = 0;
        table[i].Flags = RTL_QUERY_REGISTRY_DIRECT;
        table[i].Name = const_cast<PWSTR>(entries[i].name);
        table[i].EntryContext = entries[i].value;
        table[i].DefaultType = REG_DWORD;
        table[i].DefaultData = entries[i].initial;
        table[i].DefaultLength = sizeof(ULONG);
    }
    const NTSTATUS status = RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE | RTL_REGISTRY_OPTIONAL,
                                                   AcmDriver.ServiceKeyPath.Buffer, table, NULL, NULL);
    if (!NT_SUCCESS(status)) {
        for (ULONG i = 0; i < count; ++i)
            *entries[i].value = 0;
        return;
    }
    for (ULONG i = 0; i < count; ++i) {
        if (!entries[i].writeBack || *entries[i].value != kSentinel)
            continue;
        ULONG value = entries[i].written;
        RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, AcmDriver.ServiceKeyPath.Buffer, entries[i].name, REG_DWORD,
                              &value, sizeof(value));
        *entries[i].value = entries[i].kept;
    }
}

// "\Device\<prefix><index>" into `buffer` (at least 40 characters).
void deviceName(ULONG index, PWCHAR buffer, USHORT capacity)
{
    UNICODE_STRING name;
    name.Buffer = buffer;
    name.Length = 0;
    name.MaximumLength = capacity;
    RtlAppendUnicodeToString(&name, HX_WTEXT("\\Device\\"));
    RtlAppendUnicodeToString(&name, AcmNamePrefix);
    WCHAR digits[12];
    UNICODE_STRING number;
    number.Buffer = digits;
    number.Length = 0;
    number.MaximumLength = sizeof(digits);
    RtlIntegerToUnicodeString(index, 10, &number);
    RtlAppendUnicodeStringToString(&name, &number);
    buffer[name.Length / sizeof(WCHAR)] = 0;
}

// Registrations of the indexes 0-99 left by an earlier load. The private bitmap is not touched
// here: step 4 replaces it from the system's bitmap, and the number a registration held is not
// the bit of its index.
void removeStaleRegistrations()
{
    WCHAR name[64];
    for (ULONG i = 0; i < 100; ++i) {
        deviceName(i, name, sizeof(name) - sizeof(WCHAR));
        RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, HX_WTEXT("SERIALCOMM"), name);
    }
}

// A value's data as partial information, in pool when it does not fit the 16-byte buffer.
// Returns the record (the caller frees it when it is not `local`) or NULL.
PKEY_VALUE_PARTIAL_INFORMATION queryBinary(HANDLE key, PCWSTR valueName, UCHAR* local, ULONG localSize)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    ULONG needed = 0;
    NTSTATUS status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, local, localSize, &needed);
    if (NT_SUCCESS(status))
        return reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(local);
    if (status != STATUS_BUFFER_OVERFLOW && status != STATUS_BUFFER_TOO_SMALL)
        return NULL;
    auto* record = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(ExAllocatePoolWithTag(NonPagedPool, needed, ACM_POOL_TAG));
    if (!record)
        return NULL;
    status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, record, needed, &needed);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(record, ACM_POOL_TAG);
        return NULL;
    }
    return record;
}

// The private bitmap becomes a copy of the system's; when either cannot be reached the previous
// copy stays.
void refreshPrivateBitmap()
{
    HANDLE arbiter = NULL;
    if (!NT_SUCCESS(openKey(kArbiterKey, KEY_READ, &arbiter)))
        return;
    UCHAR local[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 16];
    PKEY_VALUE_PARTIAL_INFORMATION db = queryBinary(arbiter, HX_WTEXT("ComDB"), local, sizeof(local));
    ZwClose(arbiter);
    if (!db)
        return;
    HANDLE service = NULL;
    if (NT_SUCCESS(openKey(AcmDriver.ServiceKeyPath.Buffer, KEY_QUERY_VALUE | KEY_SET_VALUE, &service))) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, HX_WTEXT("ComDB"));
        ZwSetValueKey(service, &name, 0, REG_BINARY, db->Data, db->DataLength);
        ZwClose(service);
    }
    if (reinterpret_cast<UCHAR*>(db) != local)
        ExFreePoolWithTag(db, ACM_POOL_TAG);
}

// 60 for "6...", 50 for "5.0", 51 for any other version; 0 when the value cannot be read or
// does not fit the 8-byte buffer.
ULONG osVersionCode()
{
    HANDLE key = NULL;
    if (!NT_SUCCESS(openKey(kVersionKey, KEY_READ, &key)))
        return 0;
    UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 8];
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, HX_WTEXT("CurrentVersion"));
    ULONG needed = 0;
    const NTSTATUS status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof(buffer), &needed);
    ZwClose(key);
    auto* record = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
    if (!NT_SUCCESS(status) || record->DataLength < sizeof(WCHAR))
        return 0;
    WCHAR text[4] = {0, 0, 0, 0};
    RtlCopyMemory(text, record->Data, record->DataLength < sizeof(text) ? record->DataLength : sizeof(text));
    if (text[0] == '6')
        return 60;
    if (text[0] == '5' && text[2] == '0')
        return 50;
    return 51;
}

} // namespace

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    RtlZeroMemory(&AcmDriver, sizeof(AcmDriver));
    const USHORT bytes = static_cast<USHORT>(registryPath->Length + sizeof(WCHAR));
    AcmDriver.ServiceKeyPath.Buffer = static_cast<PWCH>(ExAllocatePoolWithTag(NonPagedPool, bytes, ACM_POOL_TAG));
    if (!AcmDriver.ServiceKeyPath.Buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlCopyMemory(AcmDriver.ServiceKeyPath.Buffer, registryPath->Buffer, registryPath->Length);
    AcmDriver.ServiceKeyPath.Buffer[registryPath->Length / sizeof(WCHAR)] = 0;
    AcmDriver.ServiceKeyPath.Length = registryPath->Length;
    AcmDriver.ServiceKeyPath.MaximumLength = bytes;
    AcmDriver.Defaults.DriverObject = driver;

    readParameters();
    removeStaleRegistrations();
    refreshPrivateBitmap();

    const struct {
        UCHAR major;
        PDRIVER_DISPATCH routine;
    } routes[] = {{IRP_MJ_CREATE, &AcmDispatchCreate},
                  {IRP_MJ_CLOSE, &AcmDispatchClose},
                  {IRP_MJ_CLEANUP, &AcmDispatchCleanup},
                  {IRP_MJ_READ, &AcmDispatchRead},
                  {IRP_MJ_WRITE, &AcmDispatchWrite},
                  {IRP_MJ_FLUSH_BUFFERS, &AcmDispatchFlush},
                  {IRP_MJ_QUERY_INFORMATION, &AcmDispatchQueryInformation},
                  {IRP_MJ_SET_INFORMATION, &AcmDispatchSetInformation},
                  {IRP_MJ_DEVICE_CONTROL, &AcmDispatchDeviceControl},
                  {IRP_MJ_INTERNAL_DEVICE_CONTROL, &AcmDispatchInternalControl}};
    for (const auto& r : routes)
        driver->MajorFunction[r.major] = r.routine;
    driver->MajorFunction[IRP_MJ_PNP] = &AcmDispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = &AcmDispatchPower;
    driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = &AcmDispatchPassDown;
    driver->DriverExtension->AddDevice = &AcmAddDevice;
    driver->DriverUnload = &unload;
    AcmDriver.OsVersionCode = osVersionCode();
    return STATUS_SUCCESS;
}
