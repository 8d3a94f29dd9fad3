#include "MdlSvcWiFi.h"

#include "PhoneText.h"

#include <iterator>

namespace {

template <std::size_t N>
QString TableText(const char* const (&texts)[N], std::int32_t code)
{
    return code >= 0 && static_cast<std::size_t>(code) < N ? QString::fromLatin1(texts[code]) : QString();
}

} // namespace

namespace MdlSvcWiFi {

QString HexBytesText(std::span<const std::uint8_t> bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size() * 3));
    for (std::uint8_t b : bytes) {
        text += QLatin1Char(' ');
        text += QLatin1Char(kHex[b >> 4]);
        text += QLatin1Char(kHex[b & 0x0F]);
    }
    return text;
}

QString BSSIDText(const QString& hexText)
{
    QString joined = PhoneText::TrimBlanks(hexText).toString();
    joined.replace(QLatin1Char(' '), QLatin1Char(':'));
    return QLatin1Char('[') + joined + QLatin1Char(']');
}

QString RateText(std::int32_t code)
{
    static const char* const kRates[] = {"unknown", "1",  "2",  "5.5", "6",  "9",  "11", "12",
                                         "18",      "22", "24", "33",  "36", "44", "48", "54"};
    return TableText(kRates, code);
}

QString SecurityText(std::int32_t code)
{
    static const char* const kPolicies[] = {"none", "WEP 40", "WEP 104", "WPA PSK", "WPA EAP", "WPA2 PSK", "WPA2 EAP"};
    return TableText(kPolicies, code);
}

} // namespace MdlSvcWiFi
