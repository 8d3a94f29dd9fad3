// Where Window > Cascade and Tile put the windows of an MDI area of 1200 x 800: each at least
// at the size it needs and at most at the size it takes, inside the area; a tiling whose
// windows fit gives each its own place and fills the area, and one whose windows do not puts
// those of fixed size under the others, showing their first rows.
#include "WindowArrangement.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using WindowArrangement::Frame;
using WindowArrangement::Tiling;

namespace {

const QSize kArea(1200, 800);
const QSize kAny(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

Frame Resizable(int width, int height)
{
    return {QSize(width, height), kAny};
}

Frame Fixed(int width, int height)
{
    return {QSize(width, height), QSize(width, height)};
}

std::string Text(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
        + std::to_string(r.height());
}

// Every window inside the area, no smaller than it needs, no larger than it takes.
void ExpectEachWhole(const std::vector<Frame>& frames, const std::vector<QRect>& places, const std::string& what,
                     const QSize& area = kArea)
{
    ASSERT_EQ(places.size(), frames.size()) << what;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QRect& r = places[i];
        EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(r)) << what << ": window " << i << " at " << Text(r);
        EXPECT_GE(r.width(), frames[i].need.width()) << what << ": window " << i << " at " << Text(r);
        EXPECT_GE(r.height(), frames[i].need.height()) << what << ": window " << i << " at " << Text(r);
        EXPECT_LE(r.width(), frames[i].most.width()) << what << ": window " << i;
        EXPECT_LE(r.height(), frames[i].most.height()) << what << ": window " << i;
    }
}

// Area covered by the windows, each pixel counted once.
long long Covered(const std::vector<QRect>& places)
{
    long long covered = 0;
    for (int y = 0; y < kArea.height(); y += 4)
        for (int x = 0; x < kArea.width(); x += 4)
            for (const QRect& r : places)
                if (r.contains(x, y)) {
                    covered += 16;
                    break;
                }
    return covered;
}

TEST(WindowArrangement, ATilingWhoseWindowsFitGivesEachItsOwnPlaceAndFillsTheArea)
{
    const struct {
        const char* what;
        Tiling tiling;
        std::vector<Frame> frames;
    } cases[] = {
        {"one column", Tiling::Horizontal, {Resizable(600, 200), Resizable(300, 300), Resizable(400, 100)}},
        {"three columns", Tiling::Horizontal,
         {Resizable(600, 430), Resizable(200, 220), Resizable(250, 500), Resizable(330, 300), Resizable(150, 150)}},
        {"one row", Tiling::Vertical, {Resizable(300, 600), Resizable(300, 200), Resizable(400, 100)}},
        {"two rows", Tiling::Vertical,
         {Resizable(600, 430), Resizable(500, 220), Resizable(250, 300), Resizable(330, 300), Resizable(150, 150)}},
    };
    for (const auto& c : cases) {
        const std::vector<QRect> places = WindowArrangement::Tile(c.frames, kArea, c.tiling);
        ExpectEachWhole(c.frames, places, c.what);
        for (std::size_t i = 0; i < places.size(); ++i)
            for (std::size_t j = i + 1; j < places.size(); ++j)
                EXPECT_FALSE(places[i].intersects(places[j])) << c.what << ": " << Text(places[i]) << " and " << Text(places[j]);
        EXPECT_EQ(Covered(places), static_cast<long long>(kArea.width()) * kArea.height()) << c.what;
    }
}

TEST(WindowArrangement, ATilingKeepsAWindowOfFixedSizeAtItsSize)
{
    const std::vector<Frame> frames = {Resizable(300, 200), Fixed(230, 220), Resizable(300, 200)};
    for (const Tiling tiling : {Tiling::Horizontal, Tiling::Vertical}) {
        const std::vector<QRect> places = WindowArrangement::Tile(frames, kArea, tiling);
        ExpectEachWhole(frames, places, tiling == Tiling::Horizontal ? "horizontal" : "vertical");
        EXPECT_EQ(places[1].size(), QSize(230, 220));
    }
}

TEST(WindowArrangement, WindowsThatDoNotFitTheAreaStayWholeInsideIt)
{
    // More than the area holds side by side: the last bands lie over the ones before.
    std::vector<Frame> frames;
    for (int i = 0; i < 9; ++i)
        frames.push_back(Resizable(500 + 20 * i, 350));
    frames.push_back(Fixed(1200, 800));
    for (const Tiling tiling : {Tiling::Horizontal, Tiling::Vertical})
        ExpectEachWhole(frames, WindowArrangement::Tile(frames, kArea, tiling), tiling == Tiling::Horizontal ? "horizontal" : "vertical");
}

// The windows a drive tester keeps open with every trace on, at their least usable sizes, in the
// MDI area of a screen of 1600 x 1000: more than the area holds side by side. The four of fixed
// size lie under the others, each showing its title bar and first row; no other window lies
// over another.
TEST(WindowArrangement, WindowsOfFixedSizeThatDoNotFitBesideTheOthersLieUnderThemShowingTheirFirstRow)
{
    const QSize area(1211, 832);
    const auto fixedShowing = [](int width, int height, int shownHeight) {
        return Frame{QSize(width, height), QSize(width, height), QSize(width, shownHeight)};
    };
    const std::vector<Frame> frames = {
        Resizable(220, 147), Resizable(136, 147), Resizable(222, 96), Resizable(176, 174), Resizable(394, 299),
        Resizable(283, 113), fixedShowing(228, 224, 99), fixedShowing(235, 365, 54), Resizable(316, 96),
        Resizable(397, 96), fixedShowing(386, 391, 68), fixedShowing(476, 461, 108), Resizable(192, 96),
        Resizable(162, 149), Resizable(186, 124), {QSize(146, 155), QSize(146, QWIDGETSIZE_MAX)}, Resizable(296, 98),
        Resizable(331, 55),
    };
    for (const Tiling tiling : {Tiling::Horizontal, Tiling::Vertical}) {
        const std::string what = tiling == Tiling::Horizontal ? "horizontal" : "vertical";
        const std::vector<QRect> places = WindowArrangement::Tile(frames, area, tiling);
        ExpectEachWhole(frames, places, what, area);
        const auto under = [&](std::size_t i) { return frames[i].kept.isValid() && frames[i].kept != frames[i].need; };
        for (std::size_t i = 0; i < places.size(); ++i) {
            const QRect shown = under(i) ? QRect(places[i].topLeft(), frames[i].kept) : places[i];
            for (std::size_t j = 0; j < places.size(); ++j) {
                if (j != i && places[j].intersects(shown)) {
                    EXPECT_TRUE(under(j) && !under(i)) << what << ": window " << j << " at " << Text(places[j])
                                                       << " covers what window " << i << " shows at " << Text(shown);
                }
            }
        }
    }
}

TEST(WindowArrangement, ACascadeStepsEachWindowAtTheSizeItNeedsAndKeepsItInsideTheArea)
{
    const std::vector<Frame> frames = {Resizable(600, 400), Fixed(230, 220), Resizable(500, 700), Resizable(1150, 300)};
    const std::vector<QRect> places = WindowArrangement::Cascade(frames, kArea, 24);
    ExpectEachWhole(frames, places, "cascade");
    EXPECT_EQ(Text(places[0]), "0,0 600x400");
    EXPECT_EQ(Text(places[1]), "24,24 230x220");
    EXPECT_EQ(Text(places[2]), "48,48 500x700");
    // Moved back from 72,72 so that it lies inside the area.
    EXPECT_EQ(Text(places[3]), "50,72 1150x300");
}

} // namespace
