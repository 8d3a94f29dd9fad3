#pragma once
// Where Window > Cascade and Tile put the windows of the MDI area: every window at least at the
// size it needs (the least size of its frame, the size it opened at) and at most at the size it
// may take (a window of fixed size keeps its size), inside the area. The frames come in the
// order given, the rectangles back in the same order, in the area's coordinates.
#include <QRect>
#include <QSize>

#include <vector>

namespace WindowArrangement {

struct Frame {
    QSize need;   // its least size
    QSize most;   // its largest size
};

// Each window at the size it needs, one step (its title bar's height) right of and below the
// one before, from the area's top left corner; one that would run past the area's edge is
// moved back inside it.
std::vector<QRect> Cascade(const std::vector<Frame>& frames, const QSize& area, int step);

enum class Tiling {
    Horizontal,   // windows one above the other, in columns from left to right
    Vertical,     // windows side by side, in rows from top to bottom
};

// The windows in bands (the columns of a horizontal tiling, the rows of a vertical one): a band
// takes windows in order while their needed lengths fit the area, and is as broad as its
// broadest window; the room left is shared out between the bands and, in each band, between
// its windows. Bands that do not fit the area side by side are moved back inside it, over the
// bands before them.
std::vector<QRect> Tile(const std::vector<Frame>& frames, const QSize& area, Tiling tiling);

} // namespace WindowArrangement
