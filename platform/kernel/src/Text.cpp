/*
 * Converts text between UTF-8 and UTF-16, compares it without regard to ASCII case, and moves it
 * in and out of counted kernel strings. Input that cannot be decoded becomes U+FFFD instead of an
 * error, so the conversions have no failure result. Only makeUnicode() can fail, and it writes its
 * output string only once the buffer exists.
 */
#include "Text.h"

#include "Pool.h"

namespace hkernel::detail {

std::u16string toU16(std::string_view s)
{
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        // A byte that starts no sequence, or one whose sequence is cut off by the end of the text,
        // uses up one byte and yields U+FFFD.
        std::size_t n = 1;
        if (c < 0x80)
            cp = c;
        else if ((c >> 5) == 0x6 && i + 1 < s.size())
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F), n = 2;
        else if ((c >> 4) == 0xE && i + 2 < s.size())
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F), n = 3;
        else if ((c >> 3) == 0x1E && i + 3 < s.size())
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                 (s[i + 3] & 0x3F),
            n = 4;
        i += n;
        // Code points above the 16-bit range become a surrogate pair: U+1F600 leaves 0xF600, which
        // gives 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // A high surrogate joins the low one after it, and ++i skips that second unit; a surrogate
        // without its partner turns into U+FFFD.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::u16string fromUnicode(const UNICODE_STRING* string)
{
    if (!string || !string->Buffer)
        return {};
    // Length counts bytes, so 6 means three characters; no terminator is needed and embedded zeros
    // are kept.
    return std::u16string(string->Buffer, string->Length / sizeof(WCHAR));
}

std::u16string fromWide(PCWSTR text)
{
    return text ? std::u16string(text) : std::u16string();
}

char16_t upcase(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

std::u16string upcased(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out)
        c = upcase(c);
    return out;
}

bool sameText(std::u16string_view a, std::u16string_view b)
{
    // Equal sizes also keep b[i] in range in the loop.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upcase(a[i]) != upcase(b[i]))
            return false;
    return true;
}

NTSTATUS makeUnicode(PUNICODE_STRING out, std::u16string_view text, ULONG tag)
{
    const std::size_t bytes = text.size() * sizeof(WCHAR);
    // Both lengths must fit a USHORT, terminator included: 32766 characters need 65534 bytes and
    // pass, 32767 need 65536 and are refused.
    if (bytes + sizeof(WCHAR) > 0xFFFF)
        return STATUS_INVALID_PARAMETER;
    auto* buffer = static_cast<PWCH>(poolAllocate(bytes + sizeof(WCHAR), tag, Injectable::Yes, true,
                                                  __builtin_return_address(0)));
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    text.copy(reinterpret_cast<char16_t*>(buffer), text.size());
    out->Buffer = buffer;
    out->Length = static_cast<USHORT>(bytes);
    out->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
    return STATUS_SUCCESS;
}

} // namespace hkernel::detail
