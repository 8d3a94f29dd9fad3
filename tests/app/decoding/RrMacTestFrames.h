#pragma once
// Frames and row helpers for the tests of the RR and MAC layer-state reports.
#include "AppError.h"
#include "ClsFrame.h"
#include "NasTestSupport.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace rrmac_test {

using nas_test::Bytes;
using nas_test::Concat;

// A received layer-state trace frame (application 2, type 2, category 3, time stamp 123456)
// whose content items are exactly `content`.
inline ClsFrame LayerStateFrame(std::uint8_t subtype, const Bytes& content)
{
    return nas_test::TraceFrame(2, subtype, content, 123456);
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
