#include "HexText.h"

#include <algorithm>

namespace HexText {
namespace {

int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

std::optional<std::vector<std::uint8_t>> Octets(const QString& text)
{
    if (text.isEmpty() || text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> octets;
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = digitValue(text[i]);
        const int low = digitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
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
        const int digit = digitValue(c);
        if (digit < 0)
            break;
        value = std::min<std::int64_t>(value * 16 + digit, INT32_MAX);
    }
    return static_cast<std::int32_t>(value);
}

bool IsByte(const QString& text)
{
    return (text.size() == 1 || text.size() == 2) && std::all_of(text.begin(), text.end(), [](QChar c) { return digitValue(c) >= 0; });
}

} // namespace HexText
