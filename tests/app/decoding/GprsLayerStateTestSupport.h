#pragma once
// Checks shared by the tests of the RLC, LLC, SNDCP, service-state and GAN reports.
#include "NasTestSupport.h"

#include <gtest/gtest.h>

namespace gprs_test {

using nas_test::Bytes;

// The number of fields of an export row or header: separators inside a quoted field do not count.
inline int FieldCount(const QString& row)
{
    int fields = 1;
    bool quoted = false;
    for (QChar c : row) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(';') && !quoted)
            ++fields;
    }
    return fields;
}

// Random, truncated and mutated contents of `valid`, each decoded into a report that
// already holds `valid`: the decode either succeeds with a row as wide as the header, or
// raises the frame's AppError and leaves the earlier report untouched. Returns how many of
// the frames decoded, so that a test can check the run was not all failures.
template <class Report>
int FuzzWholeOrUntouched(int subtype, const Bytes& valid, std::size_t maxLength)
{
    const ClsFrame validFrame = nas_test::TraceFrame(2, subtype, valid);
    int decoded = 0;
    nas_test::FuzzFrames(2, subtype, valid, maxLength, [&](const ClsFrame& frame) {
        Report report;
        report.Decode(validFrame);
        const QString before = report.FormatToExport();
        try {
            report.Decode(frame);
        } catch (const AppError&) {
            EXPECT_EQ(report.FormatToExport(), before);
            throw;
        }
        ++decoded;
        EXPECT_EQ(FieldCount(report.FormatToExport()), FieldCount(report.TraceColumnHeader()));
    });
    return decoded;
}

// Every proper truncation of `valid` raises the frame's index error and leaves a report that
// held `valid` as it was.
template <class Report>
void ExpectTruncationsRefused(int subtype, const Bytes& valid)
{
    Report report;
    report.Decode(nas_test::TraceFrame(2, subtype, valid));
    const QString row = report.FormatToExport();
    for (std::size_t n = 0; n < valid.size(); ++n) {
        const Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
        nas_test::ExpectFrameError([&] { report.Decode(nas_test::TraceFrame(2, subtype, cut)); },
                                   "length " + std::to_string(n));
        EXPECT_EQ(report.FormatToExport(), row) << n;
    }
}

} // namespace gprs_test
