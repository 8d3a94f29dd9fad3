#pragma once
// A run of a frame's content items as one checked span, for decoders of many records: one
// bounds check per record instead of one per byte.
#include "ClsFrame.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

namespace FrameItems {

// Items `first` to `first + length - 1` of `frame` (element i is `frame.Item(first + i)`), after
// checking that the frame holds them all; otherwise the frame's own index error is raised.
inline std::span<const std::uint8_t> Range(const ClsFrame& frame, std::int32_t first, std::int32_t length)
{
    const std::int64_t count = frame.ItemCount();
    const std::int64_t end = std::int64_t{first} + length;
    if (first < 0 || end > count) {
        // Item raises the index error for the first position of the run outside the frame.
        const std::int64_t outside = first < 0 ? first : std::min<std::int64_t>(end - 1, std::numeric_limits<int>::max());
        (void)frame.Item(static_cast<int>(outside));
    }
    if (length <= 0)
        return {};
    // Items end at the last content byte, two bytes before the frame's end (checksum, 0x03).
    const std::vector<std::uint8_t>& bytes = frame.bytes();
    const std::size_t base = bytes.size() - 2 - static_cast<std::size_t>(count);
    return std::span<const std::uint8_t>(bytes).subspan(base + static_cast<std::size_t>(first),
                                                        static_cast<std::size_t>(length));
}

} // namespace FrameItems
