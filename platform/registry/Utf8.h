#pragma once
// UTF-8 checks and the UTF-16LE conversions of the registry file's hex(2) and hex(7) values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hregistry::utf8 {

bool isValid(std::string_view text);
// Number of code points of valid UTF-8 text.
std::size_t length(std::string_view text);
// Appends the UTF-16LE bytes of valid UTF-8 text.
void appendUtf16le(std::string_view text, std::vector<std::uint8_t>& out);
// UTF-8 of UTF-16LE code units; nullopt for a lone surrogate.
std::optional<std::string> fromUtf16(const std::vector<char16_t>& units);

} // namespace hregistry::utf8
