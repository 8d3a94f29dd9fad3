#include "PexlOutput.h"

#include <algorithm>
#include <array>
#include <charconv>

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

void appendNumber(std::string& s, std::int32_t value)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    s.append(digits, result.ptr);
}

} // namespace

void appendWindows1252(std::string& out, std::string_view utf8)
{
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Runs of plain ASCII go across as they are.
        std::size_t run = i;
        while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80 && utf8[run] != ItemStart
               && utf8[run] != ItemEnd)
            ++run;
        out.append(utf8.data() + i, run - i);
        i = run;
        if (i == utf8.size())
            break;
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra <= 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) {
            out.push_back('?');   // a marker byte, or a broken sequence
            ++i;
            continue;
        }
        char32_t c = b & (0x3F >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            valid = valid && (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        out.push_back(valid ? windows1252(c) : '?');
        i += valid ? static_cast<std::size_t>(extra) + 1 : 1;
    }
}

std::string toWindows1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    appendWindows1252(out, utf8);
    return out;
}

bool ItemWriter::field(const DissectedField& field)
{
    item_.clear();
    item_.push_back(static_cast<char>(ItemStart));
    appendWindows1252(item_, field.label);
    for (const std::int32_t number : {field.id, field.parentId, field.offset, field.length}) {
        item_.push_back(static_cast<char>(FieldSeparator));
        appendNumber(item_, number);
    }
    item_.push_back(static_cast<char>(ItemEnd));
    if (item_.size() > out_.size() - written_)
        return false;
    std::copy(item_.begin(), item_.end(), out_.begin() + static_cast<std::ptrdiff_t>(written_));
    written_ += item_.size();
    return true;
}

} // namespace pexl
