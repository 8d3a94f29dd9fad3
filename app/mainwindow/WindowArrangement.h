#pragma once
// Where Window > Cascade and Tile put the windows of the MDI area: every window at least at the
// size it needs (for a tiling its least usable size, for a cascade its whole size) and at most
// at the size it may take (a window of fixed size keeps its size), inside the area. The frames
// come in the order given, the rectangles back in the same order, in the area's coordinates.
#include <QRect>
#include <QSize>

#include <cstddef>
#include <vector>

namespace WindowArrangement {

struct Frame {
    QSize need;   // its least size
    QSize most;   // its largest size
    // The part of it from its top left corner that a tiling keeps in view when the windows do
    // not fit side by side (its title bar and first row); when not valid, all of `need`.
    QSize kept = QSize();
    // The size at which it shows all it holds, which a tiling gives it where the area has the
    // room; when not valid, `need`.
    QSize want = QSize();
    // A tiling gives it room before the others (a window whose list grows with it).
    bool first = false;
};

// Each window at the size it needs, one step (its title bar's height) right of and below the
// one before, from the area's top left corner; one that would run past the area's edge is
// moved back inside it.
std::vector<QRect> Cascade(const std::vector<Frame>& frames, const QSize& area, int step);

enum class Tiling {
    Horizontal,   // windows one above the other, in columns from left to right
    Vertical,     // windows side by side, in rows from top to bottom
};

struct Tiled {
    std::vector<QRect> places;         // in the order of the frames
    std::vector<std::size_t> stack;    // the frames from the one at the back to the one in front
};

// The windows side by side, sharing the whole area: of a few orders of the windows and ways
// of packing them (cutting the free room for each window in turn, or keeping the largest free
// rectangles), the packings that fit the area are laid out over it, the room left given out
// along the bands the windows form: first to the windows that take room first up to the size
// they want, then to every window up to the size it wants, then as far as each takes it. Of
// those the one that covers the most of the area is kept, the first where several cover
// nearly as much (a horizontal tiling tries the windows' columns first, a vertical one their
// rows); the same windows thus always get the same places.
// Where the windows do not fit so, the fewest of those whose kept part is smaller than they are
// that let the others cover nearly all the area get places of that part's size (those of fixed
// size first, those that take room first last): such a window runs on to the right and below
// its place, under the windows in front of it in the stack, and each window shows its place.
// Where even that does not fit, the windows are packed in columns at the sizes they need, the
// columns overlapping by equal steps, each window inside the area.
Tiled Tile(const std::vector<Frame>& frames, const QSize& area, Tiling tiling);

} // namespace WindowArrangement
