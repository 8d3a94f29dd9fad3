#pragma once
// Frames and locale set-up for the marker and GPS report tests.
#include "ClsFrame.h"
#include "LocaleGuard.h"

#include <cstdint>
#include <vector>

namespace location_test {

using Bytes = std::vector<std::uint8_t>;

// A received information frame (category 4) of application 2: content item 0 is frame byte 11.
inline ClsFrame InformationFrame(int type, int subtype, const Bytes& items, std::uint32_t timeStamp = 0)
{
    const std::size_t length = 2 + 4 + 1 + items.size();
    Bytes bytes = {0x02, 0x02, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                   static_cast<std::uint8_t>(type << 4 | 4), static_cast<std::uint8_t>(subtype),
                   static_cast<std::uint8_t>(timeStamp >> 24), static_cast<std::uint8_t>(timeStamp >> 16),
                   static_cast<std::uint8_t>(timeStamp >> 8), static_cast<std::uint8_t>(timeStamp), 0x00};
    bytes.insert(bytes.end(), items.begin(), items.end());
    bytes.push_back(0x00); // checksum
    bytes.push_back(0x03);
    ClsFrame frame;
    frame.setDataArray(bytes);
    return frame;
}

using testsupport::LocaleGuard;

} // namespace location_test
