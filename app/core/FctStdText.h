#pragma once
// Text helpers shared by the decoders and the settings readers.
#include <QLocale>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace FctStd {

// Phone texts are 8-bit Windows-1252: Latin-1 but for 0x80-0x9F; its five unassigned
// codes map to the control characters of the same value.
QString Windows1252Text(std::span<const std::uint8_t> bytes);
// The other way, for texts sent to the phone: one byte per character, "?" for a character
// the code page lacks.
std::vector<std::uint8_t> Windows1252Bytes(const QString& text);
// Octets as two upper-case hexadecimal digits each, separated by single blanks (how
// identities and keys are shown).
QString HexOctets(std::span<const std::uint8_t> octets);
// The same characters written into `out`, which has room for HexOctetsLength of them.
constexpr qsizetype HexOctetsLength(std::size_t count) { return count ? static_cast<qsizetype>(count) * 3 - 1 : 0; }
template <typename Char> void WriteHexOctets(std::span<const std::uint8_t> octets, Char* out)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < octets.size(); ++i) {
        if (i)
            *out++ = Char(' ');
        *out++ = Char(kHex[octets[i] >> 4]);
        *out++ = Char(kHex[octets[i] & 0x0F]);
    }
}
// The value of an ASCII hexadecimal digit (either case), -1 for any other character (the
// decimal digits of other scripts included).
int HexDigitValue(QChar c);
// The decimal number at the start of `text`: leading blanks skipped, an optional sign,
// digits with an optional fraction and exponent, stopping at the first character that cannot continue
// the number; no digits read 0.
double LeadingNumber(const QString& text);
// The user's locale as the report texts and export fields write numbers with it: its decimal
// mark, and no digit grouping whatever the locale (a grouped "2,049.0" or "2 049,0" reads as
// two fields, or as no number, in a spreadsheet that imports the export file).
QLocale NumberLocale();

} // namespace FctStd
