/*
 * Computes where the stacked panels and their splitters sit within h_, as plain numbers. ShowPanel
 * and HidePanel lay the visible panels out from the top, while SplitterDropped moves one splitter
 * and fits its neighbours around it; HidePanel and Restore reuse that step. Resized works upward
 * from the bottom edge instead. The new height has to be set through setHeight before Resized is
 * called, since the methods only read h_.
 */
#include "ToolboxLayout.h"

#include <cmath>

void ToolboxLayout::adjust(int i, std::int32_t top, std::int32_t height)
{
    p(i).top = top;
    p(i).height = height > MinHeight ? height : MinHeight;
}

void ToolboxLayout::updateLimits()
{
    std::int32_t m = 0;
    for (Panel& panel : panels_)
        if (panel.visible) {
            // Leaves each visible panel above its header and splitter: with splitters of 60, three
            // visible panels get 0, 345 and 690.
            panel.splitterMin = m;
            m += hs_ + MinHeight;
        }
    std::int32_t x = h_;
    for (int i = Panels - 1; i >= 0; --i)
        if (p(i).visible) {
            x -= MinHeight;
            p(i).splitterMax = x;
            x -= hs_;
        }
}

bool ToolboxLayout::ShowPanel(int i)
{
    if (p(i).visible)
        return false;
    const bool first = n_ == 0;
    // Counted before the share is worked out, so the divisor is at least 1. A second panel in a
    // height of 3000 gives (3000 - 120) / 2 = 1440.
    ++n_;
    p(i).visible = true;
    // The equal share is rounded down.
    const std::int32_t h = (h_ - n_ * hs_) / n_;
    std::int32_t t = 0;
    bool firstVisible = true;
    for (Panel& panel : panels_) {
        if (!panel.visible) {
            panel.splitterTop = h_;
            continue;
        }
        panel.splitterEnabled = !firstVisible;
        firstVisible = false;
        panel.splitterTop = t;
        t += hs_;
        panel.top = t;
        panel.height = h > MinHeight ? h : MinHeight;
        t += h;
    }
    updateLimits();
    return first;
}

bool ToolboxLayout::HidePanel(int i)
{
    if (!p(i).visible)
        return false;
    --n_;
    p(i).visible = false;
    if (n_ == 0)
        return true;   // the positions stay as they are
    // The closed panel frees its splitter as well as its height: 60 + 940 shared by two gives each
    // 500 more. The return above keeps n_ from being zero here.
    const auto s = static_cast<std::int32_t>(std::nearbyint(double(hs_ + p(i).height) / n_));
    std::int32_t t = 0;
    bool firstVisible = true;
    for (int j = 0; j < Panels; ++j) {
        Panel& panel = p(j);
        if (!panel.visible) {
            panel.splitterTop = h_;
            continue;
        }
        panel.splitterEnabled = !firstVisible;
        firstVisible = false;
        panel.splitterTop = t;
        t += hs_;
        panel.top = t;
        panel.height += s;
        t += panel.height;
        // Refits the visible panel above so that it ends at this splitter.
        SplitterDropped(j, panel.splitterTop);
    }
    updateLimits();
    return false;
}

void ToolboxLayout::SplitterDropped(int k, std::int32_t T)
{
    // The panels above, nearest first, until one absorbs the move.
    std::int32_t r = T;
    for (int j = k - 1; j >= 0 && T > 0; --j) {
        if (!p(j).visible)
            continue;
        // The height panel j would have if it ended just above r. Dragging splitter 2 from 2000 to
        // 1200 with splitter 1 at 1000 leaves 140, so panel 1 shrinks to 285 and its splitter
        // moves to 855; panel 0 then absorbs the rest with 795.
        const std::int32_t e = r - p(j).splitterTop - hs_;
        if (e >= MinHeight) {
            adjust(j, p(j).top, e);
            break;
        }
        adjust(j, r - MinHeight, MinHeight);
        r = r - MinHeight - hs_;
        p(j).splitterTop = r;
    }
    // The dragged panel keeps its bottom edge.
    std::int32_t d = (p(k).top + p(k).height) - (hs_ + T);
    if (d < MinHeight)
        d = MinHeight;
    adjust(k, T + hs_, d);
    p(k).splitterTop = T;
    const std::int32_t b = T + hs_ + d;
    if (b >= h_)
        return;
    // The first visible panel below moves down by what panel k grew beyond its room.
    for (int j = k + 1; j < Panels; ++j) {
        if (!p(j).visible)
            continue;
        // The room panel k had before panel j's splitter. With 40 left, k still takes 285, so j
        // starts 245 lower and loses 245 of height, which keeps its bottom edge in place.
        const std::int32_t g = (p(j).top - hs_) - (hs_ + T);
        if (g < MinHeight) {
            p(j).splitterTop = b;
            adjust(j, b + hs_, p(j).height + g - MinHeight);
        }
        break;
    }
}

void ToolboxLayout::Resized()
{
    // Must come first: the loop reads splitterMin.
    updateLimits();
    // Bottom-up: the last visible panel takes or gives the height; panels at their minimum
    // are pushed upward one by one, never above their splitter's limit.
    std::int32_t a = h_;
    for (int i = Panels - 1; i >= 0 && a > 0; --i) {
        Panel& panel = p(i);
        if (!panel.visible)
            continue;
        const std::int32_t room = a - panel.splitterTop;
        if (room > hs_ + MinHeight) {
            adjust(i, panel.top, room - hs_);
            break;
        }
        // When 3000 shrinks to 2000 with splitters at 0, 1000 and 2000, the last panel goes to
        // 1655 at header height, and the middle one ends there with 595.
        std::int32_t top = a - MinHeight - hs_;
        if (top < panel.splitterMin)
            top = panel.splitterMin;
        panel.splitterTop = top;
        adjust(i, top + hs_, MinHeight);
        a = a - MinHeight - hs_;
    }
}

void ToolboxLayout::Restore(int i)
{
    const std::int32_t minimised = hs_ + MinHeight;
    if (i == 0) {
        std::int32_t b = h_;
        if (p(2).visible) {
            // The lowest panel is parked first, because panel 1 is then stacked on top of it: in
            // 3000 the splitters land at 2655 and 2310.
            b = h_ - minimised;
            p(2).splitterTop = b;
            SplitterDropped(2, b);
        }
        if (p(1).visible) {
            p(1).splitterTop = b - minimised;
            SplitterDropped(1, p(1).splitterTop);
        }
    } else if (i == 1) {
        if (p(0).visible) {
            p(1).splitterTop = minimised;
            SplitterDropped(1, p(1).splitterTop);
        }
        if (p(2).visible) {
            p(2).splitterTop = h_ - minimised;
            SplitterDropped(2, p(2).splitterTop);
        }
    } else {
        std::int32_t a = 0;
        if (p(0).visible) {
            a = minimised;
            // Panel 0 shrinks only when the splitter directly below it moves, which is panel 2's
            // when panel 1 is hidden.
            const int next = p(1).visible ? 1 : 2;
            p(next).splitterTop = a;
            SplitterDropped(next, a);
        }
        if (p(1).visible) {
            p(2).splitterTop = hs_ + a + MinHeight;
            SplitterDropped(2, p(2).splitterTop);
        }
    }
}

bool ToolboxLayout::RestorePossible(int i) const
{
    if (!panel(i).visible)
        return false;
    for (int j = 0; j < Panels; ++j)
        if (j != i && panel(j).visible && panel(j).height > MinHeight)
            return true;
    return false;
}
