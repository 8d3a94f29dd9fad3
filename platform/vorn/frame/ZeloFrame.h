#pragma once
// The connector server's own Zelo frame codec. It is written apart from the program's frame
// record on purpose: the server and the simulated phones are an independent peer of the
// program, so a fault shared by both sides cannot hide behind a shared implementation.
//
//   offset 0      0x02
//   offset 1      application id
//   offset 2-3    length N - 6, big-endian (type byte up to the last content byte)
//   offset 4      type << 4 | category (bit 3 ignored when read)
//   offset 5      subtype in bits 4-0 (bits 7-5 ignored when read)
//   offset 6..    content (categories 2-7 begin with the 32-bit time stamp)
//   offset N - 2  checksum
//   offset N - 1  0x03
#include <cstdint>
#include <span>
#include <vector>

namespace vorn {

using Bytes = std::vector<std::uint8_t>;

namespace zelo {

inline constexpr std::uint8_t StartByte = 0x02;
inline constexpr std::uint8_t EndByte = 0x03;
inline constexpr std::size_t MinFrameSize = 8;       // a frame without content
inline constexpr std::size_t MaxFrameSize = 0xFFFF + 6;

// Frame categories.
inline constexpr std::uint8_t Command = 0;
inline constexpr std::uint8_t Request = 1;
inline constexpr std::uint8_t Reply = 2;
inline constexpr std::uint8_t Trace = 3;
inline constexpr std::uint8_t Information = 4;
inline constexpr std::uint8_t Error = 5;
inline constexpr std::uint8_t Acknowledge = 6;
inline constexpr std::uint8_t StoredTrace = 7;

// The checksum the server puts into every frame it frames: the XOR of every byte from the
// application id up to the last content byte (offsets 1 to N - 3).
std::uint8_t checksum(std::span<const std::uint8_t> frame);

// Frames `body` (the type byte, the subtype byte and the content) for application `aid`,
// with the checksum above. The body must hold 2 to 65535 bytes.
Bytes frameBody(std::uint8_t aid, std::span<const std::uint8_t> body);

// Builds a whole frame from its header values and content (offset 6 onwards).
Bytes build(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::uint8_t category,
            std::span<const std::uint8_t> content);

// True when `frame` is one whole frame: at least 8 bytes, 0x02 first, 0x03 last, and a
// length field equal to its size minus 6.
bool isWholeFrame(std::span<const std::uint8_t> frame);

// The four header values a search matches on, read as the program reads them.
struct Header {
    std::uint8_t aid = 0;
    std::uint8_t type = 0;
    std::uint8_t subtype = 0;
    std::uint8_t category = 0;
    bool operator==(const Header&) const = default;
};

// Header values of a frame of at least 6 bytes.
Header headerOf(std::span<const std::uint8_t> frame);

// The content: offsets 6 to N - 3 (empty for a frame shorter than 8 bytes).
std::span<const std::uint8_t> contentOf(std::span<const std::uint8_t> frame);

// The 32-bit big-endian time stamp at offsets 6-9 (0 when the frame is too short).
std::uint32_t timeStampOf(std::span<const std::uint8_t> frame);

} // namespace zelo
} // namespace vorn
