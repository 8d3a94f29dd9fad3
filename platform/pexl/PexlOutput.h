#pragma once
// Writes decoded fields as output items straight into the caller's buffer, whole items only,
// within the caller's capacity.
#include "DissectorLibrary.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pexl {

inline constexpr std::uint8_t ItemStart = 0x02;
inline constexpr std::uint8_t ItemEnd = 0x03;
inline constexpr std::uint8_t FieldSeparator = 0xA4;

// UTF-8 text as Windows-1252; characters it lacks, and the item and field markers, become "?".
std::string toWindows1252(std::string_view utf8);
// The same written at `out`, which has room for `utf8.size()` bytes (a character never takes
// more bytes in Windows-1252 than in UTF-8); returns the end of what it wrote.
char* writeWindows1252(std::string_view utf8, char* out);

class ItemWriter final : public FieldSink {
public:
    explicit ItemWriter(std::span<std::uint8_t> out) : out_(out) {}
    bool field(const DissectedField& field) override;
    std::size_t written() const { return written_; }

private:
    std::span<std::uint8_t> out_;
    std::size_t written_ = 0;
    std::vector<char> aside_;   // an item near the end of the capacity, until it is known to fit
};

} // namespace pexl
