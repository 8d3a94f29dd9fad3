// Run-time library: strings, memory comparison, debug output, assertions and bug checks.
#include "FaultReport.h"
#include "Pool.h"
#include "Scheduler.h"
#include "Text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

using hkernel::FaultKind;
using hkernel::detail::describeAddress;
using hkernel::detail::fault;
using hkernel::detail::format;
using hkernel::detail::fromUnicode;
using hkernel::detail::Injectable;
using hkernel::detail::kTagString;
using hkernel::detail::makeUnicode;
using hkernel::detail::poolAllocate;
using hkernel::detail::poolFree;
using hkernel::detail::toU16;
using hkernel::detail::toUtf8;
using hkernel::detail::upcase;
using hkernel::detail::upcased;

namespace {

// Length and MaximumLength count bytes and Length leaves out the terminator, so the zero is
// written only if a whole extra character fits. With Length 6 and MaximumLength 8 it goes to
// Buffer[3]; with MaximumLength 6 or 7 the string stays unterminated.
void terminate(PUNICODE_STRING s)
{
    if (s->Length + sizeof(WCHAR) <= s->MaximumLength)
        s->Buffer[s->Length / sizeof(WCHAR)] = 0;
}

// Letters count on past F up to 35 for Z. Any other character gives 99, which is above every base
// the parser accepts, so the caller's single test against the base ends the number.
int digitValue(WCHAR c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    return 99;
}

} // namespace

// The result is the number of leading bytes that match, not an ordering. The blocks are equal
// exactly when it equals length.
SIZE_T RtlCompareMemory(const void* a, const void* b, SIZE_T length)
{
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    SIZE_T i = 0;
    while (i < length && x[i] == y[i])
        ++i;
    return i;
}

// Nothing is copied: Buffer points at the source text, which must outlive the string. A null
// source gives an empty string with no buffer.
void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source)
{
    destination->Buffer = const_cast<PWCH>(source);
    if (!source) {
        destination->Length = destination->MaximumLength = 0;
        return;
    }
    SIZE_T n = 0;
    while (source[n])
        ++n;
    // The cap is even and leaves room for the terminator: 0xFFFC + 2 = 0xFFFE still fits a USHORT,
    // so MaximumLength cannot wrap to a small value.
    if (n * sizeof(WCHAR) > 0xFFFC)
        n = 0xFFFC / sizeof(WCHAR);
    destination->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    destination->MaximumLength = static_cast<USHORT>(destination->Length + sizeof(WCHAR));
}

void RtlInitAnsiString(PANSI_STRING destination, PCSZ source) { RtlInitString(destination, source); }

void RtlInitString(PSTRING destination, PCSZ source)
{
    destination->Buffer = const_cast<PCHAR>(source);
    const SIZE_T n = source ? strlen(source) : 0;
    // Capped one below the USHORT maximum so that MaximumLength, which also counts the terminator,
    // reaches 0xFFFF at most.
    destination->Length = static_cast<USHORT>(n > 0xFFFE ? 0xFFFE : n);
    destination->MaximumLength = source ? static_cast<USHORT>(destination->Length + 1) : 0;
}

// Truncates instead of failing. A 20-byte source copied into a 16-byte buffer leaves Length at 16
// and no terminator. A null source or source buffer just empties the destination and keeps its
// buffer.
void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source)
{
    if (!source || !source->Buffer) {
        destination->Length = 0;
        return;
    }
    const USHORT n = source->Length < destination->MaximumLength ? source->Length : destination->MaximumLength;
    memmove(destination->Buffer, source->Buffer, n);
    destination->Length = n;
    terminate(destination);
}

NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source)
{
    if (!source || source->Length == 0)
        return STATUS_SUCCESS;
    // The sum is computed as int, so two large USHORT lengths cannot wrap past the test. On
    // failure the destination is unchanged; no partial append happens.
    if (destination->Length + source->Length > destination->MaximumLength)
        return STATUS_BUFFER_TOO_SMALL;
    memmove(reinterpret_cast<char*>(destination->Buffer) + destination->Length, source->Buffer, source->Length);
    destination->Length = static_cast<USHORT>(destination->Length + source->Length);
    terminate(destination);
    return STATUS_SUCCESS;
}

// A null source becomes an empty string here, so the append succeeds and changes nothing.
NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source)
{
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, source);
    return RtlAppendUnicodeStringToString(destination, &s);
}

// The first differing character decides, after folding both sides if asked. If one string is the
// start of the other, the lengths decide: "AB" against "ABC" gives 2 - 3 = -1.
LONG RtlCompareUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive)
{
    const USHORT na = a->Length / sizeof(WCHAR), nb = b->Length / sizeof(WCHAR);
    for (USHORT i = 0; i < na && i < nb; ++i) {
        WCHAR x = a->Buffer[i], y = b->Buffer[i];
        if (caseInsensitive) {
            x = upcase(x);
            y = upcase(y);
        }
        if (x != y)
            return static_cast<LONG>(x) - static_cast<LONG>(y);
    }
    return static_cast<LONG>(na) - static_cast<LONG>(nb);
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive)
{
    return a->Length == b->Length && RtlCompareUnicodeString(a, b, caseInsensitive) == 0;
}

BOOLEAN RtlPrefixUnicodeString(PCUNICODE_STRING prefix, PCUNICODE_STRING string, BOOLEAN caseInsensitive)
{
    if (prefix->Length > string->Length)
        return FALSE;
    // A copy of the header alone, sharing the same characters. Shortening it to the prefix's
    // length lets the ordinary comparison do the work without touching the caller's string.
    UNICODE_STRING head = *string;
    head.Length = prefix->Length;
    return RtlCompareUnicodeString(prefix, &head, caseInsensitive) == 0;
}

WCHAR RtlUpcaseUnicodeChar(WCHAR c) { return upcase(c); }

NTSTATUS RtlUpcaseUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source, BOOLEAN allocate)
{
    if (allocate) {
        const NTSTATUS status = makeUnicode(destination, upcased(fromUnicode(source)), kTagString);
        return status;
    }
    // In this branch the caller supplies the buffer, and it is left alone if the text does not
    // fit. Source and destination may share one buffer, since each character is read before the
    // same position is written.
    if (source->Length > destination->MaximumLength)
        return STATUS_BUFFER_OVERFLOW;
    for (USHORT i = 0; i < source->Length / sizeof(WCHAR); ++i)
        destination->Buffer[i] = upcase(source->Buffer[i]);
    destination->Length = source->Length;
    return STATUS_SUCCESS;
}

// Clearing the fields after the free makes a second call on the same string do nothing. The return
// address handed to poolFree is the place that called this function.
void RtlFreeUnicodeString(PUNICODE_STRING string)
{
    if (string->Buffer)
        poolFree(string->Buffer, 0, false, __builtin_return_address(0));
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
}

void RtlFreeAnsiString(PANSI_STRING string)
{
    if (string->Buffer)
        poolFree(string->Buffer, 0, false, __builtin_return_address(0));
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
}

NTSTATUS RtlAnsiStringToUnicodeString(PUNICODE_STRING destination, PCANSI_STRING source, BOOLEAN allocate)
{
    std::u16string text;
    // Each byte becomes the character with the same number. The cast to unsigned char stops sign
    // extension: byte 0xE9 gives 0x00E9, not 0xFFE9.
    for (USHORT i = 0; i < source->Length; ++i)
        text += static_cast<char16_t>(static_cast<unsigned char>(source->Buffer[i]));
    if (allocate)
        return makeUnicode(destination, text, kTagString);
    if (text.size() * sizeof(WCHAR) > destination->MaximumLength)
        return STATUS_BUFFER_OVERFLOW;
    text.copy(reinterpret_cast<char16_t*>(destination->Buffer), text.size());
    destination->Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
    terminate(destination);
    return STATUS_SUCCESS;
}

// Characters below 0x100 keep their number as one byte and the others become '?'. With allocate
// set, the new buffer has n + 1 bytes, so there is room for the terminator; otherwise it is added
// only if the caller's buffer has a spare byte.
NTSTATUS RtlUnicodeStringToAnsiString(PANSI_STRING destination, PCUNICODE_STRING source, BOOLEAN allocate)
{
    const USHORT n = source->Length / sizeof(WCHAR);
    if (allocate) {
        auto* buffer = static_cast<PCHAR>(poolAllocate(n + 1u, kTagString, Injectable::Yes, true,
                                                       __builtin_return_address(0)));
        if (!buffer)
            return STATUS_NO_MEMORY;
        destination->Buffer = buffer;
        destination->MaximumLength = static_cast<USHORT>(n + 1);
    } else if (n > destination->MaximumLength) {
        return STATUS_BUFFER_OVERFLOW;
    }
    for (USHORT i = 0; i < n; ++i) {
        const WCHAR c = source->Buffer[i];
        destination->Buffer[i] = c < 0x100 ? static_cast<CHAR>(c) : '?';
    }
    destination->Length = n;
    if (n < destination->MaximumLength)
        destination->Buffer[n] = 0;
    return STATUS_SUCCESS;
}

// Remainders come out lowest digit first and are then copied in reverse: 26 in base 16 yields 'A',
// then '1', stored as "1A". The buffer must also hold the terminator, or nothing is written. Base
// 0 means 10.
NTSTATUS RtlIntegerToUnicodeString(ULONG value, ULONG base, PUNICODE_STRING string)
{
    if (base == 0)
        base = 10;
    if (base != 2 && base != 8 && base != 10 && base != 16)
        return STATUS_INVALID_PARAMETER;
    // A 32-bit value has at most 32 digits, reached in base 2.
    WCHAR digits[33];
    int n = 0;
    // The body runs before the test so that the value 0 still produces one digit.
    do {
        digits[n++] = u"0123456789ABCDEF"[value % base];
        value /= base;
    } while (value);
    if ((n + 1) * sizeof(WCHAR) > string->MaximumLength)
        return STATUS_BUFFER_OVERFLOW;
    for (int i = 0; i < n; ++i)
        string->Buffer[i] = digits[n - 1 - i];
    string->Buffer[n] = 0;
    string->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    return STATUS_SUCCESS;
}

// Parsing stops at the first character that is no digit of the base and still succeeds, so "12ab"
// in base 10 gives 12 and an empty string gives 0. A minus sign negates modulo 2^32: "-1" gives
// 0xFFFFFFFF.
NTSTATUS RtlUnicodeStringToInteger(PCUNICODE_STRING string, ULONG base, PULONG value)
{
    const WCHAR* p = string->Buffer;
    const WCHAR* end = p + string->Length / sizeof(WCHAR);
    while (p < end && (*p == u' ' || *p == u'\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == u'-' || *p == u'+'))
        negative = *p++ == u'-';
    if (base == 0) {
        base = 10;
        // A prefix is recognised only when base is 0: "0x1F" then selects 16, skips two characters
        // and gives 1 * 16 + 15 = 31. With base 16 passed in, the same text stops at the 'x' and
        // gives 0.
        if (end - p >= 2 && p[0] == u'0') {
            const WCHAR k = upcase(p[1]);
            base = k == u'X' ? 16 : k == u'O' ? 8 : k == u'B' ? 2 : 10;
            if (base != 10)
                p += 2;
        }
    } else if (base != 2 && base != 8 && base != 10 && base != 16) {
        return STATUS_INVALID_PARAMETER;
    }
    ULONG result = 0;
    for (; p < end; ++p) {
        const int d = digitValue(*p);
        if (d >= static_cast<int>(base))
            break;
        result = result * base + static_cast<ULONG>(d);
    }
    *value = negative ? static_cast<ULONG>(-static_cast<LONG>(result)) : result;
    return STATUS_SUCCESS;
}

NTSTATUS RtlStringFromGUID(REFGUID guid, PUNICODE_STRING string)
{
    const std::string text = format("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
                                    guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                                    guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                                    guid.Data4[7]);
    return makeUnicode(string, toU16(text), kTagString);
}

NTSTATUS RtlGUIDFromString(PCUNICODE_STRING string, GUID* guid)
{
    const std::string text = toUtf8(fromUnicode(string));
    unsigned d1, d2, d3, b[8];
    char tail = 0;
    // The length is 32 hex digits, four hyphens and two braces. Exactly 11 conversions must
    // succeed: a field that does not parse gives fewer, and a character after the closing brace
    // would be a twelfth. The GUID is written only after this test.
    if (text.size() != 38 ||
        std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%c", &d1, &d2, &d3, &b[0],
                    &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &tail) != 11)
        return STATUS_INVALID_PARAMETER;
    guid->Data1 = d1;
    guid->Data2 = static_cast<USHORT>(d2);
    guid->Data3 = static_cast<USHORT>(d3);
    for (int i = 0; i < 8; ++i)
        guid->Data4[i] = static_cast<UCHAR>(b[i]);
    return STATUS_SUCCESS;
}

ULONG DbgPrint(PCSTR fmt, ...)
{
    // The environment is read once, at the first call; later changes to the variable have no
    // effect.
    static const bool enabled = std::getenv("HKERNEL_DEBUG") != nullptr;
    if (!enabled)
        return 0;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    return 0;
}

void KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4)
{
    std::fprintf(stderr, "\n*** kernel substitute: bug check %#x (%#lx, %#lx, %#lx, %#lx) from %s\n",
                 code, (unsigned long)p1, (unsigned long)p2, (unsigned long)p3, (unsigned long)p4,
                 describeAddress(__builtin_return_address(0)).c_str());
    // Flushed explicitly because abort() need not write out buffered streams.
    std::fflush(stderr);
    std::abort();
}

void KeBugCheck(ULONG code) { KeBugCheckEx(code, 0, 0, 0, 0); }

// Reported as a usage fault, the same route the scheduler uses for misuse of its calls.
void HxAssertFailed(PCSTR expression, PCSTR file, ULONG line)
{
    fault(FaultKind::Usage, format("assertion failed: %s (%s:%u)", expression, file, line));
}

