#pragma once
// The registry-export text format of docs/registry-file.md, between text and a flat list of
// key sections. Names and values are checked against the store's rules by the Store itself.
#include "RegistryStore.h"

#include <string>
#include <string_view>
#include <vector>

namespace hregistry::text {

struct ValueRecord {
    std::string name;
    Value value;
    std::size_t line = 0;
};

struct KeyRecord {
    std::string path;
    std::vector<ValueRecord> values;
    std::size_t line = 0;
};

inline constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kEndMarker = "; end of registry file";

std::string format(const std::vector<KeyRecord>& keys);
// False, with `error` filled, on the first line that breaks the format; a text without the end
// marker is refused as truncated.
bool parse(std::string_view text, std::vector<KeyRecord>& keys, ParseError& error);

} // namespace hregistry::text
