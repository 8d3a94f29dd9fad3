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

// Area covered by the windows, each pixel counted once (in steps of 4 pixels).
long long Covered(const std::vector<QRect>& places, const QSize& area = kArea)
{
    long long covered = 0;
    for (int y = 0; y < area.height(); y += 4)
        for (int x = 0; x < area.width(); x += 4)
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
        const std::vector<QRect> places = WindowArrangement::Tile(c.frames, kArea, c.tiling).places;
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
        const std::vector<QRect> places = WindowArrangement::Tile(frames, kArea, tiling).places;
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
        ExpectEachWhole(frames, WindowArrangement::Tile(frames, kArea, tiling).places, tiling == Tiling::Horizontal ? "horizontal" : "vertical");
}

// The windows a drive tester keeps open with every trace on, at their least usable sizes, in the
// MDI area of a screen of 1600 x 1000: more than the area holds side by side. Those of fixed
// size that free the most room lie under the others, each showing its title bar and first row
// (its place); no window lies over the place of one before it in the stack, and the windows
// cover nearly all the area.
TEST(WindowArrangement, WindowsOfFixedSizeThatDoNotFitBesideTheOthersLieUnderThemShowingTheirFirstRow)
{
    const QSize area(1211, 832);
    const auto fixedShowing = [](int width, int height, int shownHeight) {
        return Frame{QSize(width, height), QSize(width, height), QSize(width, shownHeight)};
    };
    // At least `need`, showing all at `want`; the lists take room first.
    const auto wanting = [](int width, int height, int wantWidth, int wantHeight, bool first = false) {
        return Frame{QSize(width, height), kAny, QSize(), QSize(wantWidth, wantHeight), first};
    };
    const std::vector<Frame> frames = {
        wanting(562, 145, 608, 428, true), wanting(120, 145, 487, 464, true), wanting(222, 96, 222, 228),
        wanting(176, 174, 705, 625), wanting(394, 539, 610, 541), wanting(283, 113, 472, 760), fixedShowing(228, 224, 99),
        fixedShowing(235, 365, 54), wanting(316, 96, 316, 128), wanting(471, 96, 471, 384), fixedShowing(386, 391, 68),
        fixedShowing(476, 461, 108), wanting(192, 96, 192, 100), wanting(162, 149, 848, 241), wanting(186, 168, 186, 451, true),
        {QSize(160, 199), QSize(160, QWIDGETSIZE_MAX), QSize(), QSize(160, 328), true}, wanting(310, 112, 619, 603, true),
        wanting(369, 248, 418, 430, true),
    };
    for (const Tiling tiling : {Tiling::Horizontal, Tiling::Vertical}) {
        const std::string what = tiling == Tiling::Horizontal ? "horizontal" : "vertical";
        const WindowArrangement::Tiled tiled = WindowArrangement::Tile(frames, area, tiling);
        const std::vector<QRect>& places = tiled.places;
        ExpectEachWhole(frames, places, what, area);
        ASSERT_EQ(tiled.stack.size(), frames.size()) << what;
        std::vector<std::size_t> depth(frames.size());
        for (std::size_t k = 0; k < tiled.stack.size(); ++k)
            depth[tiled.stack[k]] = k;
        for (std::size_t i = 0; i < places.size(); ++i) {
            const QRect shown(places[i].topLeft(), frames[i].kept.isValid() ? frames[i].kept : frames[i].need);
            for (std::size_t j = 0; j < places.size(); ++j)
                EXPECT_FALSE(j != i && depth[j] > depth[i] && places[j].intersects(shown))
                    << what << ": window " << j << " at " << Text(places[j]) << " covers what window " << i << " shows at " << Text(shown);
        }
        EXPECT_GE(Covered(places, area), static_cast<long long>(area.width()) * area.height() * 97 / 100) << what;
    }
}

// The room the windows leave goes first to those that take it first, up to the size at which
// each shows whole, then to the others up to theirs, then to every window that takes more.
TEST(WindowArrangement, TheRoomLeftGoesFirstToTheWindowsThatTakeItFirstUpToTheSizeTheyWant)
{
    const auto wanting = [](QSize need, QSize want, bool first) { return Frame{need, kAny, QSize(), want, first}; };
    const struct {
        const char* what;
        Tiling tiling;
    } cases[] = {{"horizontal", Tiling::Horizontal}, {"vertical", Tiling::Vertical}};
    for (const auto& c : cases) {
        // One above the other (side by side), the report and the list each want more than the
        // area holds: the list takes the room left, the report keeps what it needs.
        const std::vector<Frame> frames = {
            wanting(QSize(300, 300), QSize(900, 700), false),
            wanting(QSize(300, 300), QSize(900, 700), true),
        };
        const std::vector<QRect> places = WindowArrangement::Tile(frames, kArea, c.tiling).places;
        ExpectEachWhole(frames, places, c.what);
        EXPECT_EQ(Covered(places), static_cast<long long>(kArea.width()) * kArea.height()) << c.what;
        const bool across = c.tiling == Tiling::Vertical;
        EXPECT_EQ(across ? places[1].width() : places[1].height(), across ? 900 : 500) << c.what << ": " << Text(places[1]);
        EXPECT_EQ(across ? places[0].width() : places[0].height(), 300) << c.what << ": " << Text(places[0]);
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
