// The driver's own COM numbers, claimed from and released to its private copy of the system's
// COM port bitmap (value "ComDB" of the service key; bit b of byte i is COM 8i + b + 1).
#include "AcmDriver.h"

namespace {

constexpr ULONG kLocalBytes = 16;

struct Bitmap {
    HANDLE key = NULL;
    PKEY_VALUE_PARTIAL_INFORMATION record = NULL; // in `local` or in pool
    UCHAR local[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + kLocalBytes + 1];

    ~Bitmap()
    {
        if (record && reinterpret_cast<UCHAR*>(record) != local)
            ExFreePoolWithTag(record, ACM_POOL_TAG);
        if (key)
            ZwClose(key);
    }
};

// Opens the service key and reads the bitmap; `spare` bytes more are kept after the data.
bool readBitmap(Bitmap& b, ULONG spare)
{
    UNICODE_STRING path = AcmDriver.ServiceKeyPath;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    if (!path.Buffer || !NT_SUCCESS(ZwOpenKey(&b.key, KEY_QUERY_VALUE | KEY_SET_VALUE, &attributes)))
        return false;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, HX_WTEXT("ComDB"));
    ULONG needed = 0;
    const ULONG localSize = sizeof(KEY_VALUE_PARTIAL_INFORMATION) + kLocalBytes;
    NTSTATUS status = ZwQueryValueKey(b.key, &name, KeyValuePartialInformation, b.local, localSize, &needed);
    if (NT_SUCCESS(status)) {
        b.record = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(b.local);
        return true;
    }
    if (status != STATUS_BUFFER_OVERFLOW && status != STATUS_BUFFER_TOO_SMALL)
        return false;
    b.record = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(
        ExAllocatePoolWithTag(NonPagedPool, needed + spare, ACM_POOL_TAG));
    if (!b.record)
        return false;
    status = ZwQueryValueKey(b.key, &name, KeyValuePartialInformation, b.record, needed, &needed);
    return NT_SUCCESS(status);
}

bool writeBitmap(Bitmap& b, ULONG length)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, HX_WTEXT("ComDB"));
    return NT_SUCCESS(ZwSetValueKey(b.key, &name, 0, REG_BINARY, b.record->Data, length));
}

} // namespace

// The first clear bit, testing only COM6-COM8 in byte 0 (COM1-COM5 are left to the system);
// numbers from 100 on are never handed out. With every tested bit set, one byte is appended.
LONG AcmClaimComNumber()
{
    Bitmap b;
    if (!readBitmap(b, 1))
        return -1;
    UCHAR* data = b.record->Data;
    const ULONG length = b.record->DataLength;
    for (ULONG i = 0; i < length; ++i)
        for (ULONG bit = i == 0 ? 5 : 0; bit < 8; ++bit) {
            if (data[i] & (1u << bit))
                continue;
            const LONG n = static_cast<LONG>(8 * i + bit + 1);
            if (n >= 100)
                return -1;
            data[i] = static_cast<UCHAR>(data[i] | (1u << bit));
            return writeBitmap(b, length) ? n : -1;
        }
    const LONG n = static_cast<LONG>(8 * length + 1);
    if (n > 98)
        return -1;
    data[length] = 0x01;
    return writeBitmap(b, length + 1) ? n : -1;
}

void AcmReleaseComNumber(LONG number)
{
    Bitmap b;
    if (number <= 0 || !readBitmap(b, 0))
        return;
    const ULONG length = b.record->DataLength;
    if (static_cast<ULONG>(number) > 8 * length)
        return;
    const ULONG bit = static_cast<ULONG>(number - 1);
    b.record->Data[bit / 8] = static_cast<UCHAR>(b.record->Data[bit / 8] & ~(1u << (bit % 8)));
    writeBitmap(b, length);
}
