#pragma once
// Writes decoded fields as output items, whole items only, within the caller's capacity.
#include "DissectorLibrary.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pexl {

inline constexpr std::uint8_t ItemStart = 0x02;
inline constexpr std::uint8_t ItemEnd = 0x03;
inline constexpr std::uint8_t FieldSeparator = 0xA4;

// UTF-8 text as Windows-1252; characters it lacks, and the item and field markers, become "?".
std::string toWindows1252(std::string_view utf8);
void appendWindows1252(std::string& out, std::string_view utf8);

class ItemWriter final : public FieldSink {
public:
    explicit ItemWriter(std::span<std::uint8_t> out) : out_(out) {}
    bool field(const DissectedField& field) override;
    std::size_t written() const { return written_; }

private:
    std::span<std::uint8_t> out_;
    std::size_t written_ = 0;
    std::string item_;
};

} // namespace pexl
