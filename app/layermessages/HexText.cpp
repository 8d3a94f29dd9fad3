/*
 * Formats bytes as hexadecimal text in a single allocation.
 */
#include "HexText.h"

namespace HexText {

QString Bytes(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Must come first: for no bytes the length below would come out as -1.
    if (bytes.empty())
        return {};
    // Filled with blanks, so the loop writes digits only: 1F 0A takes 5 characters, and position 2
    // keeps its blank.
    QString text(static_cast<qsizetype>(bytes.size() * 3 - 1), QLatin1Char(' '));
    QChar* out = text.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[3 * i] = QLatin1Char(kDigits[bytes[i] >> 4]);
        out[3 * i + 1] = QLatin1Char(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace HexText
