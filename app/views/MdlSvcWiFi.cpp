/*
 * Turns WiFi codes and address bytes into display and export text. The name tables and BSSIDChars
 * are shared, so the QString functions and their counterparts for export rows give the same
 * characters.
 */
#include "MdlSvcWiFi.h"

#include "MdlExport.h"

#include <QVarLengthArray>

#include <iterator>

namespace {

// N comes from the array itself, so the range check follows the table when entries are added. A
// negative or too large code gives an empty text.
template <std::size_t N>
QLatin1StringView TableText(const char* const (&texts)[N], std::int32_t code)
{
    return code >= 0 && static_cast<std::size_t>(code) < N ? QLatin1StringView(texts[code]) : QLatin1StringView();
}

// BSSIDText's characters, in a buffer of their own.
QVarLengthArray<char, 32> BSSIDChars(std::span<const std::uint8_t> bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    // Each byte adds three characters at most: 6 bytes take 19, and up to 10 fit in the 32 held
    // without a heap allocation.
    QVarLengthArray<char, 32> text;
    text.append('[');
    for (std::uint8_t b : bytes) {
        // Only the bracket is present before the first pair, so no colon is put there.
        if (text.size() > 1)
            text.append(':');
        text.append(kHex[b >> 4]);
        text.append(kHex[b & 0x0F]);
    }
    text.append(']');
    return text;
}

} // namespace

namespace MdlSvcWiFi {

QString BSSIDText(std::span<const std::uint8_t> bytes)
{
    const auto text = BSSIDChars(bytes);
    return QString::fromLatin1(text.data(), text.size());
}

void AddBSSIDField(std::span<const std::uint8_t> bytes, ExportRowWriter& row)
{
    // The view passed to Field points into this buffer, which must stay alive during the call.
    const auto text = BSSIDChars(bytes);
    row.Field(QLatin1StringView(text.data(), text.size()));
}

QString RateText(std::int32_t code)
{
    return RateName(code);
}

QLatin1StringView RateName(std::int32_t code)
{
    // The code is an index, not a rate: 3 gives "5.5".
    static const char* const kRates[] = {"unknown", "1",  "2",  "5.5", "6",  "9",  "11", "12",
                                         "18",      "22", "24", "33",  "36", "44", "48", "54"};
    return TableText(kRates, code);
}

QString SecurityText(std::int32_t code)
{
    return SecurityName(code);
}

QLatin1StringView SecurityName(std::int32_t code)
{
    static const char* const kPolicies[] = {"none", "WEP 40", "WEP 104", "WPA PSK", "WPA EAP", "WPA2 PSK", "WPA2 EAP"};
    return TableText(kPolicies, code);
}

} // namespace MdlSvcWiFi
