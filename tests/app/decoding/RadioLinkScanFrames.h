#pragma once
// Trace frames for the radio-link and scan-result tests: a category-3 frame of application 2
// whose content items are exactly the given bytes.
#include "ClsFrame.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace radio_test {

inline ClsFrame TraceFrame(std::uint8_t type, std::uint8_t subtype, const std::vector<std::uint8_t>& items,
                           std::uint32_t timeStamp = 123)
{
    std::vector<std::uint8_t> bytes = {0x02, 0x02, 0, 0, static_cast<std::uint8_t>(type << 4 | 3), subtype,
                                       static_cast<std::uint8_t>(timeStamp >> 24),
                                       static_cast<std::uint8_t>(timeStamp >> 16),
                                       static_cast<std::uint8_t>(timeStamp >> 8),
                                       static_cast<std::uint8_t>(timeStamp)};
    bytes.insert(bytes.end(), items.begin(), items.end());
    bytes.push_back(0x00); // checksum, not checked by the decoders
    bytes.push_back(0x03);
    const std::size_t length = bytes.size() - 6;
    bytes[2] = static_cast<std::uint8_t>(length >> 8);
    bytes[3] = static_cast<std::uint8_t>(length);
    ClsFrame frame;
    frame.setDataArray(bytes);
    return frame;
}

inline ClsFrame RadioLinkFrame(std::uint8_t subtype, const std::vector<std::uint8_t>& items)
{
    return TraceFrame(7, subtype, items);
}

inline ClsFrame ScanFrame(std::uint8_t subtype, const std::vector<std::uint8_t>& items)
{
    return TraceFrame(5, subtype, items);
}

// The ";"-separated fields of a header or row.
inline QStringList Fields(const QString& line)
{
    return line.split(QLatin1Char(';'));
}

} // namespace radio_test
