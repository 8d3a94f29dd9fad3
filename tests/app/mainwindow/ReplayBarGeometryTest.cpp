// The replay bar's arithmetic: marker, cursor and knob positions and what a drag gives.
#include "ReplayBarGeometry.h"

#include <gtest/gtest.h>

namespace G = ReplayBarGeometry;

namespace {

TEST(ReplayBarGeometry, MarkersStandOnTheProgressBarByTheirFileTime)
{
    // A file from 10:00:00 to 10:10:00 on a bar 6000 twips wide at 420, images 135 wide.
    const std::int64_t start = 36000, end = 36600;
    const struct {
        std::int64_t start, end;
        double t;
        std::optional<double> left;
    } cases[] = {
        {start, end, 36300, 3352.5},
        {start, end, 36000, 352.5},
        {start, end, 36600, 6352.5},
        {start, end, 36060, 952.5},
        {start, start, 36000, std::nullopt},   // no span: nothing placed
        {end, start, 36300, std::nullopt},     // end before start
        {-1, end, 36300, std::nullopt},        // unknown start
        {start, -1, 36300, std::nullopt},      // unknown end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(G::MarkerLeft(420, 6000, 135, c.start, c.end, c.t), c.left);
    }
}

TEST(ReplayBarGeometry, CursorAndDragFollowTheSpanAndGuardAnEmptyOne)
{
    EXPECT_DOUBLE_EQ(*G::CursorLeft(6000, 165, 90500, 600), 5835.0 * 90500 / 600000);   // 880.1
    EXPECT_EQ(G::CursorLeft(6000, 165, 0, 600), 0.0);
    EXPECT_EQ(G::CursorLeft(6000, 165, 1000, 0), std::nullopt);
    EXPECT_EQ(G::CursorLeft(165, 165, 1000, 600), std::nullopt);   // no travel

    EXPECT_EQ(G::CursorSecond(4500, 12825, 600), 211);   // 210.53
    EXPECT_EQ(G::CursorSecond(12825, 12825, 600), 600);
    EXPECT_EQ(G::CursorMs(4500, 12825, 600), 210526);
    EXPECT_EQ(G::CursorMs(0, 12825, 600), 0);
    EXPECT_EQ(G::CursorMs(12825, 12825, 600), 600000);
    EXPECT_EQ(G::CursorMs(100, 0, 600), std::nullopt);
    EXPECT_EQ(G::CursorMs(100, 12825, 0), std::nullopt);
    // Past the 32-bit milliseconds of a replay: as far as they reach.
    EXPECT_EQ(G::CursorMs(12825, 12825, 4000000000LL), 2147483647);
}

TEST(ReplayBarGeometry, TheKnobPointsAtTheNearestTickHalvesToEven)
{
    EXPECT_EQ(G::KnobLeftOnTick(3), 480);
    EXPECT_EQ(G::KnobLeftOnTick(0), 30);
    EXPECT_EQ(G::KnobLeftOnTick(6), 930);
    const struct {
        double knobLeft, x;
        std::optional<int> slot;
    } cases[] = {
        {480, 0, 3},     // 3.027
        {480, 105, 4},   // 3.689
        {0, 0, 0},
        {555, 0, 4},     // exactly 3.5: to the even neighbour
        {1110, 0, std::nullopt},     // 7: past the last tick
        {0, -100, std::nullopt},     // left of the first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knobLeft + c.x);
        EXPECT_EQ(G::SpeedSlot(c.knobLeft, c.x, 1170), c.slot);
    }
}

} // namespace
