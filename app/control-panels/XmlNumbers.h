#pragma once
// Numbers read from the texts of user parameter files.
#include <QString>

#include <cstdint>
#include <optional>

namespace XmlNumbers {

// A decimal number (blanks around it allowed, a fraction rounded ties to even) that fits a
// signed 32-bit integer; nothing for any other text.
std::optional<std::int32_t> Integer(const QString& text);

} // namespace XmlNumbers
