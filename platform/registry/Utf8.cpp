/*
 * Converts between UTF-8 and UTF-16 and checks UTF-8 text. Reading goes through one strict
 * decoder, which both the check and the UTF-16LE writer step along by the byte length it returns.
 * The way back joins surrogate pairs and encodes each code point again. The functions share no
 * state, and the two that append leave what the output already holds.
 */
#include "Utf8.h"

namespace hregistry::utf8 {
namespace {

// Decodes one code point at text[pos]; returns its byte length, 0 when the sequence is invalid
// (overlong forms, surrogates and values past U+10FFFF are invalid).
std::size_t decode(std::string_view text, std::size_t pos, char32_t& cp)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t n;
    // The smallest code point that needs n bytes; a smaller result is an overlong form, such as C0
    // 80, which decodes to 0.
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        // A continuation byte (80 to BF) or F8 to FF cannot start a sequence.
        return 0;
    }
    // Checked before the loop reads on, so a sequence cut off by the end of the text is invalid
    // and never read past.
    if (pos + n > text.size())
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Does not check cp itself: fromUtf16 passes only joined pairs and units outside the surrogate
// range.
void appendUtf8(char32_t cp, std::string& out)
{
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

void appendUnit(char16_t unit, std::vector<std::uint8_t>& out)
{
    // Low byte first: 0x20AC becomes AC 20.
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

} // namespace

bool isValid(std::string_view text)
{
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = decode(text, pos, cp);
        if (n == 0)
            return false;
        pos += n;
    }
    return true;
}

std::size_t length(std::string_view text)
{
    // Counts the bytes that are not continuation bytes, so C3 A9 counts once; nothing is decoded
    // or checked.
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

void appendUtf16le(std::string_view text, std::vector<std::uint8_t>& out)
{
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = decode(text, pos, cp);
        if (n == 0)
            return; // callers pass validated text only
        pos += n;
        if (cp < 0x10000) {
            appendUnit(static_cast<char16_t>(cp), out);
        } else {
            // Above U+FFFF the 20 bits left after the subtraction are split into two halves:
            // U+1F600 gives 0xF600, so D83D and DE00.
            cp -= 0x10000;
            appendUnit(static_cast<char16_t>(0xD800 | (cp >> 10)), out);
            appendUnit(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)), out);
        }
    }
}

std::optional<std::string> fromUtf16(const std::vector<char16_t>& units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate needs a low one right after it; the size test comes first so that a
            // high one at the end reads nothing beyond.
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            appendUtf8(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00), out);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            appendUtf8(u, out);
        }
    }
    return out;
}

} // namespace hregistry::utf8
