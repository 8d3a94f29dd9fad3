/*
 * Turns values into the bytes that frames carry, with numbers most significant byte first.
 */
#include "phone/PhoneContext.h"

#include <algorithm>

namespace vorn::phonevalue {

Bytes lengthPrefixed(std::span<const std::uint8_t> value)
{
    Bytes out(value.size() + 1);
    // The length has one byte, so it holds at most 255.
    out[0] = static_cast<std::uint8_t>(value.size());
    std::copy(value.begin(), value.end(), out.begin() + 1);
    return out;
}

Bytes text(const QString& value)
{
    const QByteArray latin1 = value.toLatin1();
    return Bytes(latin1.begin(), latin1.end());
}

Bytes imeiBcd(const QString& imei)
{
    Bytes out;
    // The first digit of a pair takes the low half: "123" gives 0x21, 0xF3, with 0xF filling the
    // missing digit.
    for (qsizetype i = 0; i < imei.size(); i += 2) {
        const int low = imei[i].digitValue();
        const int high = i + 1 < imei.size() ? imei[i + 1].digitValue() : 0xF;
        out.push_back(static_cast<std::uint8_t>((high & 0x0F) << 4 | (low & 0x0F)));
    }
    return out;
}

Bytes u32(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

} // namespace vorn::phonevalue
