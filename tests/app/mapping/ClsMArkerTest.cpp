/*
 * Checks what a ClsMArker reads from a marker frame and what it keeps when the frame is too short.
 * The tests build content items with MarkerItems, wrap them as a type 6, subtype 2 frame that
 * carries its own time stamp, decode that and compare the getters. The marker's time comes from
 * the content items, while TimeStamp comes from the frame header, so the two are set and checked
 * separately.
 */
#include "ClsMArker.h"

#include "LocationTestSupport.h"
#include "NasTestSupport.h"

#include <gtest/gtest.h>

using location_test::Bytes;
using location_test::InformationFrame;

namespace {

// Content items of a marker frame: item 0 is not read, then type, id and the 32-bit time.
Bytes MarkerItems(std::uint8_t type, std::uint8_t id, Bytes time)
{
    // The time goes in high byte first: 00 01 51 7F is 86399. at() throws if a case gives fewer
    // than four bytes.
    return {0xA5, type, id, time.at(0), time.at(1), time.at(2), time.at(3)};
}

} // namespace

TEST(ClsMArker, NewRecordReadsAsANumericMarkerAtMidnight)
{
    const ClsMArker marker;
    EXPECT_EQ(marker.MarkerType(), 0);
    EXPECT_EQ(marker.sMarkerType(), "Numeric");
    EXPECT_EQ(marker.ID(), 0);
    EXPECT_EQ(marker.lTime(), 0);
    EXPECT_EQ(marker.sTime(), "00:00:00");
    EXPECT_EQ(marker.TimeStamp(), 0u);
}

TEST(ClsMArker, DecodesTypeIdAndTime)
{
    struct Case {
        std::uint8_t type, id;
        Bytes time;
        std::int32_t markerType;
        const char* typeText;
        double lTime;
        const char* timeText;
    };
    // The type is the low four bits, so 0x11 reads as 1 and 0xFF as 15. The text shows only the
    // time within the day: 1234567890 leaves 84690 seconds after whole days of 86400, which is
    // 23:31:30. The last two times exceed a signed 32-bit integer, hence the double.
    const Case cases[] = {
        {0x00, 0x01, {0x00, 0x00, 0x00, 0x00}, 0, "Numeric", 0, "00:00:00"},
        {0x01, 0x07, {0x00, 0x01, 0x51, 0x7F}, 1, "Vocal", 86399, "23:59:59"},
        {0x11, 0xFF, {0x49, 0x96, 0x02, 0xD2}, 1, "Vocal", 1234567890, "23:31:30"}, // upper nibble ignored
        {0x02, 0x80, {0xFF, 0xFF, 0xFF, 0xFF}, 2, "***", 4294967295.0, "06:28:15"},
        {0xFF, 0x00, {0x80, 0x00, 0x00, 0x00}, 15, "***", 2147483648.0, "03:14:08"},
    };
    for (const Case& c : cases) {
        ClsMArker marker;
        marker.Decode(InformationFrame(6, 2, MarkerItems(c.type, c.id, c.time), 0x0012D687));
        EXPECT_EQ(marker.MarkerType(), c.markerType) << c.timeText;
        EXPECT_EQ(marker.sMarkerType(), c.typeText) << c.timeText;
        EXPECT_EQ(marker.ID(), c.id) << c.timeText;
        EXPECT_EQ(marker.lTime(), c.lTime) << c.timeText;
        EXPECT_EQ(marker.sTime(), c.timeText);
        EXPECT_EQ(marker.TimeStamp(), 0x0012D687u) << c.timeText;
    }
}

TEST(ClsMArker, TimeStampsFrom2To31StayUnsigned)
{
    // Both values have the top bit set and would turn negative in a signed 32-bit integer.
    for (const std::uint32_t stamp : {0x80000000u, 0xFFFFFFFFu}) {
        ClsMArker marker;
        marker.Decode(InformationFrame(6, 2, MarkerItems(0x01, 3, {0, 0, 0, 1}), stamp));
        EXPECT_EQ(marker.TimeStamp(), stamp);
    }
}

TEST(ClsMArker, SameIdAtTwoTimesGivesTwoIndependentRecords)
{
    ClsMArker first, second;
    first.Decode(InformationFrame(6, 2, MarkerItems(0x01, 4, {0x00, 0x00, 0x0E, 0x10}), 100));
    second.Decode(InformationFrame(6, 2, MarkerItems(0x01, 4, {0x00, 0x00, 0x1C, 0x20}), 200));
    EXPECT_EQ(first.sTime(), "01:00:00");
    EXPECT_EQ(first.TimeStamp(), 100u);
    EXPECT_EQ(second.sTime(), "02:00:00");
    EXPECT_EQ(second.TimeStamp(), 200u);
}

TEST(ClsMArker, ShortFrameRaisesTheIndexErrorAndKeepsTheRecord)
{
    const Bytes valid = MarkerItems(0x01, 9, {0x00, 0x01, 0x51, 0x7F});
    // Tries each length from 0 to 6 of the seven items.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        ClsMArker marker;
        // These values all differ from those in the cut frame. At length 3 its type and id are
        // present, yet neither may reach the record.
        marker.Decode(InformationFrame(6, 2, MarkerItems(0x00, 42, {0, 0, 0x0E, 0x10}), 77));
        const Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
        nas_test::ExpectFrameError([&] { marker.Decode(InformationFrame(6, 2, cut, 99)); },
                                   "marker of " + std::to_string(length) + " items");
        EXPECT_EQ(marker.MarkerType(), 0);
        EXPECT_EQ(marker.ID(), 42);
        EXPECT_EQ(marker.sTime(), "01:00:00");
        EXPECT_EQ(marker.TimeStamp(), 77u);
    }
}

TEST(ClsMArker, RandomFramesDecodeOrRaiseWithoutChangingTheRecord)
{
    nas_test::FuzzFrames(6, 2, MarkerItems(0x01, 9, {0x49, 0x96, 0x02, 0xD2}), 12, [](const ClsFrame& frame) {
        ClsMArker marker;
        try {
            marker.Decode(frame);
        } catch (const AppError&) {
            // The record was new before the failed call, so it must still hold its initial zeros.
            EXPECT_EQ(marker.ID(), 0);
            EXPECT_EQ(marker.lTime(), 0);
            throw;
        }
        EXPECT_GE(marker.MarkerType(), 0);
        EXPECT_LE(marker.MarkerType(), 15);
        // Days are dropped from the text, so even the largest time keeps the form hh:mm:ss.
        EXPECT_EQ(marker.sTime().size(), 8);
    });
}
