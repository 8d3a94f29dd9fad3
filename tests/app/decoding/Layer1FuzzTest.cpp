// Random, mutated and truncated layer-1 frames: a decode either gives a whole report (all
// records of its mode, a row of the mode's shape) or raises an AppError and leaves the report
// as created, with no records.
#include "Layer1TestFrames.h"

#include <gtest/gtest.h>

namespace layer1FuzzTest {

using namespace l1_test;

namespace {

struct Counts {
    int decoded = 0;
    int failed = 0;
};

void CheckOne(const ClsFrame& frame, const MobileInfo* phone, Counts& counts)
{
    Cls2G5L1 report;
    try {
        report.Decode(frame, phone);
    } catch (const AppError&) {
        ++counts.failed;
        EXPECT_EQ(report.ReportFormat(), 0);
        EXPECT_EQ(report.Serving(), nullptr);
        EXPECT_EQ(report.CellSelectionParam(), nullptr);
        EXPECT_EQ(report.FormatToExport().split(';').size(), 3);
        return;
    }
    ++counts.decoded;
    const int format = report.ReportFormat();
    ASSERT_GE(format, 0);
    ASSERT_LE(format, 15);
    const bool hasCells = format <= 2;
    EXPECT_EQ(report.Serving() != nullptr, hasCells);
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(report.Neighbour(k) != nullptr, hasCells);
    EXPECT_EQ(report.CellSelectionParam() != nullptr, format == 2);
    const int expectedFields = format <= 1 ? 129 : format == 2 ? 4 : 3;
    EXPECT_EQ(report.FormatToExport(phone).split(';').size(), expectedFields);
    // Every member text can be built from whatever the frame held.
    if (const auto* idle = report.ServingAs<Cls2G5L1IdleServing>()) {
        EXPECT_FALSE(idle->PLMN().isEmpty());
    }
    if (const auto* packet = report.ServingAs<Cls2G5L1PckServing>()) {
        EXPECT_FALSE(packet->C32().isEmpty() || packet->HcsThr().isEmpty());
    }
    if (const auto* neighbour = report.NeighbourAs<Cls2G5L1PckNeighbour>(6)) {
        EXPECT_FALSE(neighbour->GPRSReselOffset().isEmpty() || neighbour->FN().isEmpty());
    }
}

} // namespace

TEST(Layer1Fuzz, ReportIsWholeOrAbsent)
{
    const nas_test::FakeMobileInfo later(QStringLiteral("4.10.00"));
    struct Seed { Bytes content; const MobileInfo* phone; };
    const Seed seeds[] = {
        {IdleContent(), nullptr},
        {IdleContent(true), &later},
        {DedicatedContent(), nullptr},
        {DedicatedContent(true), &later},
        {PacketContent(), nullptr},
    };
    Counts counts;
    for (const Seed& seed : seeds)
        nas_test::FuzzFrames(7, 0, seed.content, 200,
                             [&](const ClsFrame& frame) { CheckOne(frame, seed.phone, counts); });
    // Both outcomes are exercised, so the checks above are not vacuous.
    EXPECT_GT(counts.decoded, 1000);
    EXPECT_GT(counts.failed, 1000);
}

TEST(Layer1Fuzz, LengthBytesAtTheirExtremes)
{
    // S, N, X and Y of 0, 1 and 255: the shortest content that decodes gives a whole report, one
    // byte less gives the frame error and no report.
    Counts counts;
    for (std::uint8_t format : {0, 1, 2}) {
        for (int first : {0, 1, 255}) {
            for (int second : {0, 1, 255}) {
                Bytes content(2000, 0xFF);
                content[0] = format;
                content[1] = static_cast<std::uint8_t>(first);
                content[static_cast<std::size_t>(first) + 2] = static_cast<std::uint8_t>(second);
                if (format == 2) // N of the packet neighbours
                    content[static_cast<std::size_t>(first + second) + 3] = 255;
                auto prefix = [&](std::size_t n) {
                    return L1Frame(Bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(n)));
                };
                auto decodes = [&](std::size_t n) {
                    try {
                        Cls2G5L1().Decode(prefix(n));
                        return true;
                    } catch (const AppError&) {
                        return false;
                    }
                };
                std::size_t needed = 1;
                while (needed < content.size() && !decodes(needed))
                    ++needed;
                ASSERT_LT(needed, content.size());
                CheckOne(prefix(needed), nullptr, counts);
                CheckOne(prefix(needed - 1), nullptr, counts);
            }
        }
    }
    EXPECT_EQ(counts.decoded, 27);
    EXPECT_EQ(counts.failed, 27);
}

} // namespace layer1FuzzTest
