#pragma once
// Trace frames of the layer-message trace type (application 2, type 0, category 3) as the
// phone sends them: a four-byte time stamp, then the content items.
#include "ClsFrame.h"

#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline ClsFrame TraceFrame(int subtype, const Bytes& items, std::uint32_t timeStamp = 0x00012345)
{
    std::vector<std::int32_t> content = {
        static_cast<std::int32_t>(timeStamp >> 24), static_cast<std::int32_t>(timeStamp >> 16 & 0xFF),
        static_cast<std::int32_t>(timeStamp >> 8 & 0xFF), static_cast<std::int32_t>(timeStamp & 0xFF)};
    content.insert(content.end(), items.begin(), items.end());
    ClsFrame frame;
    frame.Create(2, 0, subtype, 3, content);
    return frame;
}

// A layer message: header byte, 16-bit length, the message, then `trailer` (the BCCH bytes).
inline ClsFrame LayerMessageFrame(int subtype, std::uint8_t header, const Bytes& message, const Bytes& trailer = {})
{
    Bytes items = {header, static_cast<std::uint8_t>(message.size() >> 8), static_cast<std::uint8_t>(message.size())};
    items.insert(items.end(), message.begin(), message.end());
    items.insert(items.end(), trailer.begin(), trailer.end());
    return TraceFrame(subtype, items);
}

// The same frame with its last `n` content items removed (checksum and end byte kept).
inline ClsFrame Truncated(const ClsFrame& frame, std::size_t n)
{
    Bytes bytes = frame.bytes();
    bytes.erase(bytes.end() - 2 - static_cast<std::ptrdiff_t>(n), bytes.end() - 2);
    ClsFrame cut;
    cut.setDataArray(bytes);
    return cut;
}
