// Registry access in a device's keys.
#include "usblib/Registry.h"

#include "VexaSupport.h"
#include "usblib/Memory.h"

namespace {

// Full information returns the fixed header, the value name and the data together, so all three
// have to fit in these bytes. A value that does not fit makes the query fail.
const ULONG kDwordQueryBytes = 128;
const ULONG kStringQueryBytes = 512;

// On success the caller owns the handle and closes it with ZwClose. The routine is looked up at
// run time on each call, and a failed lookup is returned unchanged.
NTSTATUS openKey(PDEVICE_OBJECT physicalDevice, ULONG keyType, ACCESS_MASK access, PHANDLE key)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_NONCONTINUABLE_EXCEPTION;
    if (!physicalDevice)
        return STATUS_INVALID_PARAMETER;
    VEXA_IoOpenDeviceRegistryKey_ROUTINE open = NULL;
    const NTSTATUS status = VexaWH_FindIoOpenDeviceRegistryKey(&open);
    if (!NT_SUCCESS(status))
        return status;
    return open(physicalDevice, keyType, access, key);
}

// Queries the full information of a value into `buffer`; on success `data` and `length` give
// its data, checked to lie inside the buffer.
NTSTATUS queryValue(HANDLE key, PCWSTR valueName, PUCHAR buffer, ULONG size, ULONG* type,
                    const UCHAR** data, ULONG* length)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    ULONG resultLength = 0;
    const NTSTATUS status =
        ZwQueryValueKey(key, &name, KeyValueFullInformation, buffer, size, &resultLength);
    // A value too large for the buffer ends here too: STATUS_BUFFER_OVERFLOW is a warning code,
    // which NT_SUCCESS rejects.
    if (!NT_SUCCESS(status))
        return status;
    const auto* info = reinterpret_cast<const KEY_VALUE_FULL_INFORMATION*>(buffer);
    // The offset is tested first so that the subtraction cannot wrap. With size 128 and offset 40,
    // a length of 88 passes and 89 is refused.
    if (info->DataOffset > size || info->DataLength > size - info->DataOffset)
        return STATUS_UNSUCCESSFUL;
    *type = info->Type;
    *data = buffer + info->DataOffset;
    *length = info->DataLength;
    return STATUS_SUCCESS;
}

} // namespace

// The unnamed ULONG is ignored: the driver key is the one opened. `*value` is written only on
// success, so a caller can preset a default.
NTSTATUS VexaUSB_ReadRegistryDword(PDEVICE_OBJECT physicalDevice, ULONG, PCWSTR valueName,
                                   PULONG value)
{
    if (!valueName || !value)
        return STATUS_INVALID_PARAMETER;
    HANDLE key;
    NTSTATUS status = openKey(physicalDevice, PLUGPLAY_REGKEY_DRIVER, KEY_READ, &key);
    if (!NT_SUCCESS(status))
        return status;
    alignas(8) UCHAR buffer[kDwordQueryBytes];
    ULONG type = 0, length = 0;
    const UCHAR* data = NULL;
    status = queryValue(key, valueName, buffer, sizeof buffer, &type, &data, &length);
    ZwClose(key);
    if (!NT_SUCCESS(status))
        return status;
    // Binary data may be shorter than four bytes, but not empty.
    if (!((type == REG_DWORD && length >= 4) || (type == REG_BINARY && length >= 1)))
        return STATUS_UNSUCCESSFUL;
    ULONG result = 0;
    // Bytes are joined lowest first and missing ones count as zero: binary data 34 12 gives
    // 0x1234. Bytes after the fourth are ignored.
    for (ULONG i = 0; i < length && i < 4; ++i)
        result |= ULONG(data[i]) << (8 * i);
    *value = result;
    return STATUS_SUCCESS;
}

// On success the caller owns the returned pool string. Only REG_SZ is accepted.
NTSTATUS VexaUSB_ReadRegistryValue(PDEVICE_OBJECT physicalDevice, ULONG keyType,
                                   PCWSTR valueName, PWSTR* value)
{
    if (!valueName || !value)
        return STATUS_INVALID_PARAMETER;
    HANDLE key;
    NTSTATUS status = openKey(physicalDevice, keyType, KEY_READ, &key);
    if (!NT_SUCCESS(status))
        return status;
    alignas(8) UCHAR buffer[kStringQueryBytes];
    ULONG type = 0, length = 0;
    const UCHAR* data = NULL;
    status = queryValue(key, valueName, buffer, sizeof buffer, &type, &data, &length);
    ZwClose(key);
    if (!NT_SUCCESS(status))
        return status;
    if (type != REG_SZ)
        return STATUS_UNSUCCESSFUL;
    // An odd data length is rounded up so that the terminator is a whole character.
    const ULONG evenLength = (length + 1) & ~1u;
    // The extra zeroed character terminates the text even if the stored data has no terminator. A
    // length of 5 gives 6 + 2 = 8 bytes; a length of 0 gives an empty string.
    auto* text = static_cast<PWSTR>(
        VexaUSB_AllocateZeroedPool(&status, evenLength + sizeof(WCHAR), VEXA_USB_TAG_ZEROED));
    if (!text)
        return status;
    RtlCopyMemory(text, data, length);
    *value = text;
    return STATUS_SUCCESS;
}

// A null `value` deletes the registry value instead of writing it, and deleting one that does not
// exist returns the failure from ZwDeleteValueKey.
NTSTATUS VexaUSB_WriteRegistryDword(PDEVICE_OBJECT physicalDevice, ULONG, PCWSTR valueName,
                                    const ULONG* value)
{
    if (!valueName)
        return STATUS_INVALID_PARAMETER;
    HANDLE key;
    NTSTATUS status = openKey(physicalDevice, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &key);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    if (value) {
        ULONG data = *value;
        status = ZwSetValueKey(key, &name, 0, REG_DWORD, &data, sizeof data);
    } else {
        status = ZwDeleteValueKey(key, &name);
    }
    ZwClose(key);
    return status;
}
