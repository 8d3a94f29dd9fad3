// Counted wide strings.
#include "usblib/CountedString.h"

#include "usblib/Memory.h"

namespace {

// The longest text a counted string holds with room for its terminator.
const SIZE_T kMaximumTextBytes = 0xFFFC;

// The byte length of a zero-terminated wide text, or more than kMaximumTextBytes when it is
// longer (the scan stops there).
SIZE_T textBytes(PCWSTR text)
{
    SIZE_T characters = 0;
    // The limit is tested before the character is read, so an overlong text is read no further
    // than the limit. Such a text yields 0xFFFE, two bytes past the limit, which the callers take
    // as the sign to refuse it.
    while (characters * sizeof(WCHAR) <= kMaximumTextBytes && text[characters] != 0)
        ++characters;
    return characters * sizeof(WCHAR);
}

void makeEmpty(PUNICODE_STRING string)
{
    string->Length = 0;
    string->MaximumLength = 0;
    string->Buffer = NULL;
}

} // namespace

NTSTATUS VexaUSB_FreeCountedString(PUNICODE_STRING string)
{
    if (!string)
        return STATUS_INVALID_PARAMETER;
    // An empty string is accepted, and clearing the fields afterwards makes a second call
    // harmless.
    if (string->Buffer)
        ExFreePool(string->Buffer);
    makeEmpty(string);
    return STATUS_SUCCESS;
}

NTSTATUS VexaUSB_CopyCountedString(PUNICODE_STRING string, PCWSTR source)
{
    if (!string)
        return STATUS_INVALID_PARAMETER;
    // The old buffer pointer is overwritten, not freed, so a string that still owns a buffer must
    // go through VexaUSB_FreeCountedString first. Clearing it before the other checks means a
    // failed call leaves an empty string.
    makeEmpty(string);
    const SIZE_T length = source ? textBytes(source) : 0;
    if (length % sizeof(WCHAR) != 0 || length > kMaximumTextBytes)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status;
    // A NULL source still gets a buffer, holding just the terminator.
    auto* buffer = static_cast<PWCH>(VexaUSB_AllocatePool(&status, length + sizeof(WCHAR)));
    if (!buffer)
        return status;
    if (length)
        RtlCopyMemory(buffer, source, length);
    buffer[length / sizeof(WCHAR)] = 0;
    string->Buffer = buffer;
    string->Length = static_cast<USHORT>(length);
    // The longest text, 0xFFFC bytes, gives 0xFFFE here, which still fits 16 bits.
    string->MaximumLength = static_cast<USHORT>(length + sizeof(WCHAR));
    return STATUS_SUCCESS;
}

NTSTATUS VexaUSB_ConcatenateStrings(PUNICODE_STRING string, PCWSTR a, PCWSTR b, PCWSTR c)
{
    if (!string)
        return STATUS_INVALID_PARAMETER;
    makeEmpty(string);
    if (!a || !b || !c)
        return STATUS_INVALID_PARAMETER;
    const PCWSTR parts[] = {a, b, c};
    SIZE_T lengths[3];
    SIZE_T total = 0;
    for (int i = 0; i < 3; ++i) {
        lengths[i] = textBytes(parts[i]);
        total += lengths[i];
    }
    // The size must fit the string's 16-bit maximum length.
    if (total > kMaximumTextBytes)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status;
    auto* buffer = static_cast<PWCH>(
        VexaUSB_AllocateZeroedPool(&status, total + sizeof(WCHAR), VEXA_USB_TAG_ZEROED));
    if (!buffer)
        return status;
    string->Buffer = buffer;
    string->MaximumLength = static_cast<USHORT>(total + sizeof(WCHAR));
    for (int i = 0; i < 3; ++i) {
        // Length doubles as the write offset in bytes: after a part of 8 characters the next one
        // starts at byte 16. The zeroed allocation supplies the terminator.
        RtlCopyMemory(reinterpret_cast<PUCHAR>(buffer) + string->Length, parts[i], lengths[i]);
        string->Length = static_cast<USHORT>(string->Length + lengths[i]);
    }
    return STATUS_SUCCESS;
}
