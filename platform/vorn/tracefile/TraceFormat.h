#pragma once
// The ".zf2" trace file layout (docs/trace-file.md): a fixed header, then one record per
// frame. Every number is big-endian, like the frames themselves.
//
// Header, 48 bytes in version 1:
//   0   4  magic 'Z' 'F' '2' 0x1A
//   4   2  format version (1)
//   6   2  header size in bytes; records start there (48 in version 1)
//   8   4  source kind: 1 recorded trace, 2 limited stored trace, 3 full stored trace
//   12  8  start time, signed seconds since 1970-01-01 00:00:00 on the phone's clock, -1 unknown
//   20  8  end time, the same way
//   28  1  IMEI length, 0 to 19
//   29  19 IMEI characters (printable ASCII), zero-padded
// Record:
//   0   4  elapsed milliseconds since the start of the trace, signed, -1 unknown
//   4   4  frame length N, 8 to 65541
//   8   N  the whole frame, 0x02 up to 0x03
#include "frame/ZeloFrame.h"

#include <QString>

#include <array>
#include <cstdint>

namespace vorn::tracefile {

inline constexpr std::array<std::uint8_t, 4> Magic{'Z', 'F', '2', 0x1A};
inline constexpr std::uint16_t Version = 1;
inline constexpr std::size_t HeaderSize = 48;
inline constexpr std::size_t RecordHeaderSize = 8;
inline constexpr std::size_t MaxImeiLength = 19;
inline constexpr std::int64_t UnknownTime = -1;
inline constexpr std::int32_t UnknownElapsed = -1;

// Offsets inside the header that the writer patches or the reader checks.
inline constexpr std::size_t EndTimeOffset = 20;

// Source kinds, as the replay object reports them.
enum SourceKind : std::uint32_t {
    RecordedTrace = 1,
    LimitedStoredTrace = 2,
    FullStoredTrace = 3,
};

struct Header {
    std::uint32_t sourceKind = RecordedTrace;
    std::int64_t startTime = UnknownTime;
    std::int64_t endTime = UnknownTime;
    QString imei;
    bool operator==(const Header&) const = default;
};

// The header bytes of `header`; an IMEI longer than 19 characters or with characters
// outside printable ASCII is refused with InvalidArgument.
Bytes encodeHeader(const Header& header);

// Appends one record to `out`; a frame that is not whole is refused with InvalidArgument,
// so that nothing written here is refused when read back.
void appendRecord(Bytes& out, std::int32_t elapsedMs, std::span<const std::uint8_t> frame);

// Reads a header; `error` says what is wrong when it returns false.
bool decodeHeader(std::span<const std::uint8_t> bytes, Header& header, std::size_t& headerSize, QString& error);

// Big-endian helpers shared by the reader and writer.
inline std::uint32_t readU32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline void putU32(Bytes& out, std::uint32_t v)
{
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}
void putI64(Bytes& out, std::int64_t v);

} // namespace vorn::tracefile
