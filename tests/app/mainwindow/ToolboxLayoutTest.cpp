// The side toolbox's stacking in twips, on a toolbox 6000 high with splitters 60 high.
#include "ToolboxLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One panel as expected: splitter top, panel top and height; hidden panels are skipped.
struct Expect {
    int index;
    int splitter;
    int top;
    int height;
};

// Checks just the panels listed in rows; one left out is not tested here, so a test that needs it
// hidden must assert that itself.
void expectStack(const ToolboxLayout& layout, const std::vector<Expect>& rows)
{
    for (const Expect& e : rows) {
        const ToolboxLayout::Panel& p = layout.panel(e.index);
        EXPECT_TRUE(p.visible) << e.index;
        EXPECT_EQ(p.splitterTop, e.splitter) << "splitter " << e.index;
        EXPECT_EQ(p.top, e.top) << "top " << e.index;
        EXPECT_EQ(p.height, e.height) << "height " << e.index;
    }
}

// Three open panels at height 6000, with splitters at 0, 2000 and 4000 and 1940 for each panel;
// returned by value, so a test can change its copy freely.
ToolboxLayout equalStack()
{
    ToolboxLayout layout;
    layout.setHeight(6000);
    for (int i = 0; i < 3; ++i)
        layout.ShowPanel(i);
    return layout;
}

TEST(ToolboxLayout, OpeningPanelsSharesTheHeightEquallyWithTheFirstSplitterFixed)
{
    ToolboxLayout layout;
    layout.setHeight(6000);
    EXPECT_TRUE(layout.ShowPanel(0));   // the first panel shows the toolbox
    expectStack(layout, {{0, 0, 60, 5940}});
    EXPECT_FALSE(layout.panel(0).splitterEnabled);   // a single panel cannot be dragged
    EXPECT_EQ(layout.panel(1).splitterTop, 6000);    // hidden splitters parked at the bottom
    EXPECT_FALSE(layout.ShowPanel(1));
    // Each open panel gets 6000 / 2 = 3000 including its splitter, which leaves 3000 - 60 = 2940
    // for the panel.
    expectStack(layout, {{0, 0, 60, 2940}, {1, 3000, 3060, 2940}});
    layout.ShowPanel(2);
    expectStack(layout, {{0, 0, 60, 1940}, {1, 2000, 2060, 1940}, {2, 4000, 4060, 1940}});
    EXPECT_FALSE(layout.panel(0).splitterEnabled);
    EXPECT_TRUE(layout.panel(1).splitterEnabled);
    EXPECT_TRUE(layout.panel(2).splitterEnabled);
    // A panel above takes at least 60 + 285 = 345 with its splitter, so splitter 1 stops at 345
    // and splitter 2 at 2 * 345 = 690.
    EXPECT_EQ(layout.panel(1).splitterMin, 345);
    EXPECT_EQ(layout.panel(2).splitterMin, 690);
    EXPECT_EQ(layout.panel(1).splitterMax, 5370);
    EXPECT_EQ(layout.panel(2).splitterMax, 5715);
}

TEST(ToolboxLayout, DroppedSplittersPushNeighboursToTheirMinimum)
{
    ToolboxLayout up = equalStack();
    up.SplitterDropped(2, 1000);
    // Panel 1 shrinks to 285, which pushes splitter 1 up to 1000 - 345 = 655 and leaves panel 0
    // with 655 - 60 = 595.
    expectStack(up, {{0, 0, 60, 595}, {1, 655, 715, 285}, {2, 1000, 1060, 4940}});

    ToolboxLayout down = equalStack();
    down.SplitterDropped(1, 3900);
    // Downwards, panel 1 keeps 285, so splitter 2 moves to 3960 + 285 = 4245 and panel 2 is left
    // with 6000 - 4305 = 1695.
    expectStack(down, {{0, 0, 60, 3840}, {1, 3900, 3960, 285}, {2, 4245, 4305, 1695}});
}

TEST(ToolboxLayout, ClosingAPanelSharesItsHeightAndTheLastOneHidesTheToolbox)
{
    ToolboxLayout layout = equalStack();
    EXPECT_FALSE(layout.HidePanel(1));
    expectStack(layout, {{0, 0, 60, 2940}, {2, 3000, 3060, 2940}});
    EXPECT_FALSE(layout.panel(1).visible);
    EXPECT_TRUE(layout.panel(2).splitterEnabled);
    EXPECT_FALSE(layout.HidePanel(1));   // already hidden: nothing
    EXPECT_FALSE(layout.HidePanel(0));
    // The topmost visible panel takes the fixed splitter at 0, whatever its index.
    expectStack(layout, {{2, 0, 60, 5940}});
    EXPECT_FALSE(layout.panel(2).splitterEnabled);
    EXPECT_TRUE(layout.HidePanel(2));
    EXPECT_EQ(layout.VisibleCount(), 0);
}

TEST(ToolboxLayout, RestoreButtonsGiveTheirPanelAllTheFreeHeight)
{
    ToolboxLayout layout = equalStack();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(layout.RestorePossible(i));
    layout.Restore(2);
    // Three splitters and two panels at 285 leave 6000 - 180 - 570 = 5250 for the restored one.
    expectStack(layout, {{0, 0, 60, 285}, {1, 345, 405, 285}, {2, 690, 750, 5250}});
    EXPECT_FALSE(layout.RestorePossible(2));
    EXPECT_TRUE(layout.RestorePossible(0));
    EXPECT_TRUE(layout.RestorePossible(1));

    layout.Restore(0);
    expectStack(layout, {{0, 0, 60, 5250}, {1, 5310, 5370, 285}, {2, 5655, 5715, 285}});
    layout.Restore(1);
    expectStack(layout, {{0, 0, 60, 285}, {1, 345, 405, 5250}, {2, 5655, 5715, 285}});

    // Two panels, the trace panel restored; opening the third shares equally again.
    ToolboxLayout two;
    two.setHeight(6000);
    two.ShowPanel(0);
    two.ShowPanel(1);
    two.Restore(0);
    expectStack(two, {{0, 0, 60, 5595}, {1, 5655, 5715, 285}});
    two.ShowPanel(2);
    expectStack(two, {{0, 0, 60, 1940}, {1, 2000, 2060, 1940}, {2, 4000, 4060, 1940}});
}

TEST(ToolboxLayout, ResizingTheToolboxChangesTheLastPanelFirst)
{
    ToolboxLayout taller = equalStack();
    taller.setHeight(7000);
    taller.Resized();
    // The splitters stay where they were; the last panel alone takes the extra 1000.
    expectStack(taller, {{0, 0, 60, 1940}, {1, 2000, 2060, 1940}, {2, 4000, 4060, 2940}});

    ToolboxLayout shorter = equalStack();
    shorter.setHeight(4200);
    shorter.Resized();
    // Panel 2 would keep just 4200 - 4060 = 140, so it stops at 285, its splitter moves up to 4200
    // - 345 = 3855 and panel 1 gives up the rest: 3855 - 2060 = 1795.
    expectStack(shorter, {{0, 0, 60, 1940}, {1, 2000, 2060, 1795}, {2, 3855, 3915, 285}});

    // Too low for every panel at its minimum: splitters stop at their limits.
    ToolboxLayout tiny = equalStack();
    tiny.setHeight(600);
    tiny.Resized();
    // The minimum positions win over the height: panel 2 ends at 750 + 285 = 1035, below the
    // toolbox's bottom at 600.
    expectStack(tiny, {{1, 345, 405, 285}, {2, 690, 750, 285}});
}

} // namespace
