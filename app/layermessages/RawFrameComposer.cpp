/*
 * Builds the choice lists for composing a raw frame and converts typed hexadecimal digits into
 * byte values. The type and subtype lists depend on the application identifier, and the subtype
 * list also on the type, so they have to be built again when those change.
 */
#include "RawFrameComposer.h"

#include "DefMessageType.h"
#include "FctStdText.h"

namespace RawFrameComposer {

QStringList ApplicationEntries(bool aid4Supported)
{
    QStringList entries{QStringLiteral("Zelo2G5"), QStringLiteral("DVB-H")};
    if (aid4Supported)
        entries << QStringLiteral("4");
    return entries;
}

QStringList CategoryEntries()
{
    QStringList entries;
    for (int code = 0; code < CategoryCount; ++code)
        entries << DefMessageType::CategoryText(code, false);
    return entries;
}

QStringList TypeEntries(std::int32_t aid)
{
    QStringList entries;
    // Codes are added in ascending order from 0, so an entry's position in the list is its code.
    for (int code = 0; code < CodeCount; ++code) {
        if (aid == 2)
            entries << DefMessageType::TypeText2G5(code, false, false);
        else if (aid == 3)
            entries << DefMessageType::TypeTextDVBH(code, false, false);
        else
            entries << DefMessageType::PrefixedText(code, QString());
    }
    return entries;
}

QStringList SubtypeEntries(std::int32_t aid, std::int32_t type)
{
    QStringList entries;
    for (int code = 0; code < CodeCount; ++code) {
        if (aid == 2)
            entries << DefMessageType::MessageTypeText(type, code, false, false);
        else if (aid == 3)
            entries << DefMessageType::SubtypeTextDVBH(type, code, false, false);
        else
            entries << DefMessageType::PrefixedText(code, QString());
    }
    return entries;
}

std::optional<std::vector<std::int32_t>> ContentBytes(const QString& digits)
{
    QString text = digits;
    // An odd last digit is read as a byte of its own: "ABC" becomes "AB0C" and gives 0xAB and
    // 0x0C. This also makes text[i + 1] below valid at every step.
    if (text.size() % 2 != 0)
        text.insert(text.size() - 1, QLatin1Char('0'));
    std::vector<std::int32_t> bytes;
    bytes.reserve(static_cast<std::size_t>(text.size() / 2));
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = FctStd::HexDigitValue(text[i]);
        const int low = FctStd::HexDigitValue(text[i + 1]);
        // One bad digit rejects the whole text. Empty input is not an error and gives an empty
        // vector.
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(high * 16 + low);
    }
    return bytes;
}

} // namespace RawFrameComposer
