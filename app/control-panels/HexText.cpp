/*
 * Converts between hexadecimal text and numbers. Octets is strict and gives nothing on any flaw,
 * while LeadingNumber takes what it can and stops at the first other character.
 */
#include "HexText.h"

#include "FctStdText.h"

#include <algorithm>

namespace HexText {
std::optional<std::vector<std::uint8_t>> Octets(const QString& text)
{
    if (text.isEmpty() || text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> octets;
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = FctStd::HexDigitValue(text[i]);
        const int low = FctStd::HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit of a pair is the high half: "1F" gives 1 << 4 | 15 = 0x1F.
        octets.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return octets;
}

QString FromOctets(std::span<const std::uint8_t> octets)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    for (const std::uint8_t b : octets) {
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 0x0F]);
    }
    return text;
}

std::int32_t LeadingNumber(const QString& text)
{
    std::int64_t value = 0;
    for (const QChar c : text) {
        const int digit = FctStd::HexDigitValue(c);
        if (digit < 0)
            break;
        // Capping at every step keeps the 64-bit product small however long the text is; once at
        // the cap, further digits leave it there.
        value = std::min<std::int64_t>(value * 16 + digit, INT32_MAX);
    }
    return static_cast<std::int32_t>(value);
}

bool IsByte(const QString& text)
{
    return (text.size() == 1 || text.size() == 2) && std::all_of(text.begin(), text.end(), [](QChar c) { return FctStd::HexDigitValue(c) >= 0; });
}

} // namespace HexText
