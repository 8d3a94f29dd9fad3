#pragma once
// Hexadecimal texts of the layer-message forcing fields: byte strings as two upper-case
// digits per byte, single numbers as typed by the user.
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace HexText {

// The bytes of a text of hexadecimal digit pairs ("0A1f": 0x0A, 0x1F); nothing for an
// empty text, an odd number of digits or any other character.
std::optional<std::vector<std::uint8_t>> Octets(const QString& text);
// Two upper-case digits per byte, no separator.
QString FromOctets(std::span<const std::uint8_t> octets);
// The number of the hexadecimal digits the text begins with (none: 0); capped at 0x7FFFFFFF.
std::int32_t LeadingNumber(const QString& text);
// True for one or two hexadecimal digits and nothing else.
bool IsByte(const QString& text);

} // namespace HexText
