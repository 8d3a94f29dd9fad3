#pragma once
// Frames and row helpers for the tests of the RR and MAC layer-state reports.
#include "AppError.h"
#include "ClsFrame.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace rrmac_test {

using Bytes = std::vector<std::uint8_t>;

// A received layer-state trace frame (application 2, type 2, category 3) whose content items
// are exactly `content`.
inline ClsFrame LayerStateFrame(std::uint8_t subtype, const Bytes& content)
{
    const std::size_t length = 2 + 4 + content.size();
    Bytes bytes = {0x02, 0x02, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                   0x23, subtype, 0x00, 0x01, 0xE2, 0x40};
    bytes.insert(bytes.end(), content.begin(), content.end());
    bytes.push_back(0x00); // checksum
    bytes.push_back(0x03);
    ClsFrame frame;
    frame.setDataArray(bytes);
    return frame;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// `count` copies of `field` joined by ";".
inline QString Repeated(const QString& field, int count)
{
    QStringList fields;
    for (int i = 0; i < count; ++i)
        fields << field;
    return fields.join(QLatin1Char(';'));
}

// Runs `decode` and checks that it raised the frame's "Index out of bound" error.
inline void ExpectIndexOutOfBound(const std::function<void()>& decode, const std::string& what)
{
    try {
        decode();
        ADD_FAILURE() << what << ": decoded without error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code(), -1000) << what;
        EXPECT_EQ(e.source(), "ClsFrame") << what;
        EXPECT_EQ(e.description(), "Index out of bound") << what;
    }
}

} // namespace rrmac_test
