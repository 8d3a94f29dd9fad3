#pragma once
// Where Window > Cascade and Tile put the windows of the MDI area: every window at least at the
// size it needs (for a tiling its least usable size, for a cascade its whole size) and at most
// at the size it may take (a window of fixed size keeps its size), inside the area. The frames
// come in the order given, the rectangles back in the same order, in the area's coordinates.
#include <QRect>
#include <QSize>

#include <vector>

namespace WindowArrangement {

struct Frame {
    QSize need;   // its least size
    QSize most;   // its largest size
    // The part of it from its top left corner that a tiling keeps in view when the windows do
    // not fit side by side (for a window of fixed size, its title bar and first row); when not
    // valid, all of `need`.
    QSize kept = QSize();
};

// Each window at the size it needs, one step (its title bar's height) right of and below the
// one before, from the area's top left corner; one that would run past the area's edge is
// moved back inside it.
std::vector<QRect> Cascade(const std::vector<Frame>& frames, const QSize& area, int step);

enum class Tiling {
    Horizontal,   // windows one above the other, in columns from left to right
    Vertical,     // windows side by side, in rows from top to bottom
};

// The windows side by side, each in a place of its own and none over another, each at least at
// the size it needs: packed into the free room of the area (filled by columns for a horizontal
// tiling, by rows for a vertical one, else by the best fit of a few rules and orders), then
// each grows into the room left beside it (first upwards and downwards for a horizontal
// tiling, first sideways for a vertical one). Where they do not fit so, the windows whose kept
// part is smaller than they are get places of that part's size: each still lies whole in the
// area, covers no kept part of another of them and shows its own, under the other windows (the
// caller puts it there). Where even that does not fit, the windows go into columns (a horizontal tiling; rows
// for a vertical one): the widest head the columns, and each goes into the first column where
// it fits, beside the windows of a shelf or on a shelf of its own below them, a window that
// fits nowhere starting a column; of a few orders of the windows (by width, by height, by
// area) the packing that takes the least breadth is kept, the room left is shared out between
// the columns, shelves and windows, and columns that do not fit the area side by side overlap
// by equal steps, each window still at the size it needs, inside the area.
std::vector<QRect> Tile(const std::vector<Frame>& frames, const QSize& area, Tiling tiling);

} // namespace WindowArrangement
