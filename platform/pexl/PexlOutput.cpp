#include "PexlOutput.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>

namespace pexl {
namespace {

// Code points of the bytes 0x80-0x9F of Windows-1252 (0: unassigned).
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

char windows1252(char32_t c)
{
    if (c == ItemStart || c == ItemEnd || c == FieldSeparator)
        return '?';
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    const auto* found = std::find(kHighControls.begin(), kHighControls.end(), static_cast<char16_t>(c));
    if (c <= 0xFFFF && found != kHighControls.end())
        return static_cast<char>(0x80 + (found - kHighControls.begin()));
    return '?';
}

// `b` in each of the eight bytes of a word.
constexpr std::uint64_t everyByte(std::uint8_t b)
{
    return 0x0101010101010101ull * b;
}

// Eight bytes of ASCII without an item marker (0x02, 0x03), which go across as they are.
bool plainAscii(const char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    // With the low bit cleared, both markers read 0x02; a byte equal to it leaves a zero.
    const std::uint64_t v = (w & ~everyByte(0x01)) ^ everyByte(ItemStart);
    const bool marker = ((v - everyByte(0x01)) & ~v & everyByte(0x80)) != 0;
    return (w & everyByte(0x80)) == 0 && !marker;
}

// The most bytes an item takes whose label has `labelSize` bytes: its two markers, the
// brackets, the label and four numbers of up to 11 characters, each after its separator.
constexpr std::size_t mostItemBytes(std::size_t labelSize)
{
    return 2 + 2 + labelSize + 4 * (1 + 11);
}

// Writes the item of `field` at `out`, which has room for mostItemBytes; returns its end.
char* writeItem(const DissectedField& field, char* out)
{
    *out++ = static_cast<char>(ItemStart);
    if (field.generated)
        *out++ = '[';
    out = writeWindows1252(field.label, out);
    if (field.generated)
        *out++ = ']';
    for (const std::int32_t number : {field.id, field.parentId, field.offset, field.length}) {
        *out++ = static_cast<char>(FieldSeparator);
        out = std::to_chars(out, out + 11, number).ptr;
    }
    *out++ = static_cast<char>(ItemEnd);
    return out;
}

} // namespace

char* writeWindows1252(std::string_view utf8, char* out)
{
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end) {
        while (end - p >= 8 && plainAscii(p)) {
            std::memcpy(out, p, 8);
            p += 8;
            out += 8;
        }
        if (p == end)
            break;
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x80 && b != ItemStart && b != ItemEnd) {
            *out++ = *p++;
            continue;
        }
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra <= 0 || end - p <= extra) {
            *out++ = '?';   // a marker byte, or a broken sequence
            ++p;
            continue;
        }
        char32_t c = b & (0x3F >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(p[k]);
            valid = valid && (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        *out++ = valid ? windows1252(c) : '?';
        p += valid ? extra + 1 : 1;
    }
    return out;
}

std::string toWindows1252(std::string_view utf8)
{
    std::string out(utf8.size(), '\0');
    out.resize(static_cast<std::size_t>(writeWindows1252(utf8, out.data()) - out.data()));
    return out;
}

bool ItemWriter::field(const DissectedField& field)
{
    const std::size_t room = out_.size() - written_;
    char* at = reinterpret_cast<char*>(out_.data()) + written_;
    const std::size_t most = mostItemBytes(field.label.size());
    if (most <= room) {
        written_ += static_cast<std::size_t>(writeItem(field, at) - at);
        return true;
    }
    // Near the end of the capacity the item is made aside, so that the bytes after the last
    // whole item stay as they were when it does not fit.
    aside_.resize(most);
    const auto size = static_cast<std::size_t>(writeItem(field, aside_.data()) - aside_.data());
    if (size > room)
        return false;
    std::memcpy(at, aside_.data(), size);
    written_ += size;
    return true;
}

} // namespace pexl
