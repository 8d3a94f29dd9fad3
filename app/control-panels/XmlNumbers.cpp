/*
 * Reads a 32-bit integer from text by way of a double.
 */
#include "XmlNumbers.h"

#include "FctStd.h"

#include <cmath>
#include <cstdint>

namespace XmlNumbers {

std::optional<std::int32_t> Integer(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    const double rounded = FctStd::RoundHalfEven(value);
    // Tested after rounding: 2147483647.4 still fits, 2147483647.5 becomes 2147483648 and is
    // refused.
    if (rounded < INT32_MIN || rounded > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

} // namespace XmlNumbers
