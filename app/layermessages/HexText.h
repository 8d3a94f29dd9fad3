#pragma once
// Bytes as the layer-message and block-header texts show them.
#include <QString>

#include <cstdint>
#include <span>

namespace HexText {

// Each byte as two upper-case hexadecimal digits, joined by single blanks ("0A 1F 00");
// no bytes give the empty text.
QString Bytes(std::span<const std::uint8_t> bytes);

} // namespace HexText
