#include "WindowArrangement.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <numeric>

namespace WindowArrangement {
namespace {

// Share k of `total` split into `count` nearly equal shares.
int Share(int total, int count, int k)
{
    return total / count + (k < total % count ? 1 : 0);
}

// Where a length starts so that it lies inside [0, room) when it can, else at 0.
int Inside(int start, int length, int room)
{
    return std::max(0, std::min(start, room - length));
}

QRect Transposed(const QRect& r)
{
    return {r.y(), r.x(), r.height(), r.width()};
}

// A row of windows side by side in a column, as high as its highest.
struct Shelf {
    std::vector<std::size_t> windows;
    int width = 0;
    int height = 0;
};

struct Column {
    int width = 0;   // its first, widest window's
    std::vector<Shelf> shelves;
    int height() const
    {
        return std::accumulate(shelves.begin(), shelves.end(), 0, [](int sum, const Shelf& s) { return sum + s.height; });
    }
};

// Packs the windows, taken in `order`, into columns: each goes into the first column where it
// fits, beside the windows of a shelf or on a shelf of its own below them; a window that fits
// nowhere starts a column.
std::vector<Column> Pack(const std::vector<Frame>& frames, const std::vector<std::size_t>& order, int height)
{
    std::vector<Column> columns;
    for (const std::size_t i : order) {
        const QSize need = frames[i].need;
        bool placed = false;
        for (Column& column : columns) {
            if (need.width() > column.width)
                continue;
            const int used = column.height();
            for (Shelf& shelf : column.shelves)
                if (shelf.width + need.width() <= column.width && used - shelf.height + std::max(shelf.height, need.height()) <= height) {
                    shelf.windows.push_back(i);
                    shelf.width += need.width();
                    shelf.height = std::max(shelf.height, need.height());
                    placed = true;
                    break;
                }
            if (!placed && used + need.height() <= height) {
                column.shelves.push_back({{i}, need.width(), need.height()});
                placed = true;
            }
            if (placed)
                break;
        }
        if (!placed)
            columns.push_back({need.width(), {{{i}, need.width(), need.height()}}});
    }
    return columns;
}

int Breadth(const std::vector<Column>& columns)
{
    return std::accumulate(columns.begin(), columns.end(), 0, [](int sum, const Column& c) { return sum + c.width; });
}

// The horizontal tiling: columns of windows one above the other.
std::vector<QRect> Columns(const std::vector<Frame>& frames, const QSize& area)
{
    // The widest windows head the columns; of the orders tried, the narrowest packing wins.
    using Before = std::function<bool(const QSize&, const QSize&)>;
    const Before orders[] = {
        [](const QSize& a, const QSize& b) { return a.width() > b.width(); },
        [](const QSize& a, const QSize& b) { return a.height() > b.height(); },
        [](const QSize& a, const QSize& b) { return a.width() * a.height() > b.width() * b.height(); },
    };
    std::vector<Column> columns;
    for (const Before& before : orders) {
        std::vector<std::size_t> order(frames.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return before(frames[a].need, frames[b].need); });
        std::vector<Column> packed = Pack(frames, order, area.height());
        if (columns.empty() || Breadth(packed) < Breadth(columns))
            columns = std::move(packed);
    }

    const int breadth = Breadth(columns);
    const int count = static_cast<int>(columns.size());
    const int spare = std::max(0, area.width() - breadth);
    // Columns that do not fit side by side overlap by equal steps, the last one ending at the
    // area's right edge.
    const int lastWidth = columns.back().width;
    const auto left = [&](int before) {
        if (breadth <= area.width() || count == 1)
            return before;
        return static_cast<int>(static_cast<long long>(before) * std::max(0, area.width() - lastWidth) / (breadth - lastWidth));
    };
    std::vector<QRect> rects(frames.size());
    int x = 0;
    for (int k = 0; k < count; ++k) {
        const Column& column = columns[static_cast<std::size_t>(k)];
        const int width = column.width + Share(spare, count, k);
        const int columnLeft = Inside(left(x), std::min(width, area.width()), area.width());
        const int shelves = static_cast<int>(column.shelves.size());
        const int spareHeight = std::max(0, area.height() - column.height());
        int y = 0;
        for (int s = 0; s < shelves; ++s) {
            const Shelf& shelf = column.shelves[static_cast<std::size_t>(s)];
            const int height = shelf.height + Share(spareHeight, shelves, s);
            const int beside = static_cast<int>(shelf.windows.size());
            const int spareWidth = std::max(0, width - shelf.width);
            int at = columnLeft;
            for (int j = 0; j < beside; ++j) {
                const std::size_t i = shelf.windows[static_cast<std::size_t>(j)];
                const int w = frames[i].need.width() + Share(spareWidth, beside, j);
                rects[i] = QRect(at, Inside(y, std::min(height, area.height()), area.height()),
                                 std::min({w, frames[i].most.width(), area.width()}),
                                 std::min({height, frames[i].most.height(), area.height()}));
                at += w;
            }
            y += height;
        }
        x += width;
    }
    return rects;
}

// Packs the windows into the area without overlap, each in a place of its own that stays
// free of the others: the free room is kept as the largest free rectangles, and each window
// goes where `fit` rates best among their top left corners. A window whose place is smaller
// than its size (its slot, the part it keeps in view) lies under the others there: its whole
// frame lies inside the area and over no other such window's place.
class Packing {
public:
    enum class Fit { Columns, Rows, ShortSide, Area };

    Packing(const QSize& area, Fit fit) : area_(area), fit_(fit), free_{QRect(QPoint(0, 0), area)} {}

    bool place(const QSize& slot, const QSize& size, QRect& at)
    {
        const bool under = slot != size;
        bool found = false;
        std::array<long long, 4> best{};
        for (const QRect& room : free_) {
            if (slot.width() > room.width() || slot.height() > room.height())
                continue;
            // The corner of the room, and for a window that lies under the others the points
            // beside and below the frames of those that do too.
            std::vector<QPoint> corners{room.topLeft()};
            if (under)
                for (const QRect& frame : underFrames_) {
                    corners.emplace_back(room.x(), frame.bottom() + 1);
                    corners.emplace_back(frame.right() + 1, room.y());
                }
            for (const QPoint& corner : corners) {
                const QRect place(corner, slot);
                const QRect frame(corner, size);
                if (!room.contains(place) || !QRect(QPoint(0, 0), area_).contains(frame) || (under && coversUnder(frame, place)))
                    continue;
                const std::array<long long, 4> rate = rating(room, place);
                if (!found || rate < best) {
                    found = true;
                    best = rate;
                    at = place;
                }
            }
        }
        if (!found)
            return false;
        take(at);
        if (under) {
            underFrames_.emplace_back(at.topLeft(), size);
            underPlaces_.push_back(at);
        }
        return true;
    }

private:
    // Whether a window that lies under the others would cover a place of another such window,
    // or have its own place covered by one.
    bool coversUnder(const QRect& frame, const QRect& place) const
    {
        for (std::size_t k = 0; k < underFrames_.size(); ++k)
            if (underFrames_[k].intersects(place) || frame.intersects(underPlaces_[k]))
                return true;
        return false;
    }

    std::array<long long, 4> rating(const QRect& room, const QRect& place) const
    {
        const long long dw = room.width() - place.width();
        const long long dh = room.height() - place.height();
        switch (fit_) {
        case Fit::Columns:
            return {place.x(), place.y(), 0, 0};
        case Fit::Rows:
            return {place.y(), place.x(), 0, 0};
        case Fit::ShortSide:
            return {std::min(dw, dh), std::max(dw, dh), place.y(), place.x()};
        case Fit::Area:
            break;
        }
        return {static_cast<long long>(room.width()) * room.height() - static_cast<long long>(place.width()) * place.height(),
                std::min(dw, dh), place.y(), place.x()};
    }

    // Takes the place out of the free rectangles: each one it cuts leaves the parts beside it,
    // and none is kept that lies inside another.
    void take(const QRect& place)
    {
        std::vector<QRect> cut;
        for (const QRect& room : free_) {
            if (!room.intersects(place)) {
                cut.push_back(room);
                continue;
            }
            if (place.left() > room.left())
                cut.emplace_back(room.left(), room.top(), place.left() - room.left(), room.height());
            if (place.right() < room.right())
                cut.emplace_back(place.right() + 1, room.top(), room.right() - place.right(), room.height());
            if (place.top() > room.top())
                cut.emplace_back(room.left(), room.top(), room.width(), place.top() - room.top());
            if (place.bottom() < room.bottom())
                cut.emplace_back(room.left(), place.bottom() + 1, room.width(), room.bottom() - place.bottom());
        }
        free_.clear();
        for (std::size_t i = 0; i < cut.size(); ++i) {
            bool inside = false;
            for (std::size_t j = 0; j < cut.size() && !inside; ++j)
                inside = j != i && cut[j].contains(cut[i]) && (cut[j] != cut[i] || j < i);
            if (!inside)
                free_.push_back(cut[i]);
        }
    }

    QSize area_;
    Fit fit_;
    std::vector<QRect> free_;
    std::vector<QRect> underFrames_;
    std::vector<QRect> underPlaces_;
};

// Grows each window that lies over the others, to the side of each edge in `edges` in turn, as
// far as the area, its largest size and the places of the others let it: the room left goes to
// the windows beside it.
void Grow(std::vector<QRect>& places, const std::vector<Frame>& frames, const std::vector<bool>& under, const QSize& area,
          const std::array<Qt::Edge, 4>& edges)
{
    for (const Qt::Edge edge : edges)
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (under[i])
                continue;
            QRect& r = places[i];
            const bool across = edge == Qt::LeftEdge || edge == Qt::RightEdge;
            // How far it may grow: to the area's edge, to its largest size, to the next window.
            int room = across ? frames[i].most.width() - r.width() : frames[i].most.height() - r.height();
            room = std::min(room, edge == Qt::LeftEdge ? r.left()
                                  : edge == Qt::RightEdge ? area.width() - 1 - r.right()
                                  : edge == Qt::TopEdge ? r.top()
                                                        : area.height() - 1 - r.bottom());
            for (std::size_t j = 0; j < places.size(); ++j) {
                const QRect& o = places[j];
                if (j == i || (across ? o.bottom() < r.top() || o.top() > r.bottom() : o.right() < r.left() || o.left() > r.right()))
                    continue;
                if (edge == Qt::LeftEdge && o.right() < r.left())
                    room = std::min(room, r.left() - 1 - o.right());
                else if (edge == Qt::RightEdge && o.left() > r.right())
                    room = std::min(room, o.left() - 1 - r.right());
                else if (edge == Qt::TopEdge && o.bottom() < r.top())
                    room = std::min(room, r.top() - 1 - o.bottom());
                else if (edge == Qt::BottomEdge && o.top() > r.bottom())
                    room = std::min(room, o.top() - 1 - r.bottom());
            }
            if (room <= 0)
                continue;
            switch (edge) {
            case Qt::LeftEdge: r.setLeft(r.left() - room); break;
            case Qt::RightEdge: r.setRight(r.right() + room); break;
            case Qt::TopEdge: r.setTop(r.top() - room); break;
            case Qt::BottomEdge: r.setBottom(r.bottom() + room); break;
            }
        }
}

// The packing of the windows without overlap: each in a place of its size, or (`keptOnly`) of
// the part it keeps in view; of the fits and orders tried, the first that places them all.
bool Packed(const std::vector<Frame>& frames, const QSize& area, Tiling tiling, bool keptOnly, std::vector<QRect>& places,
            std::vector<bool>& under)
{
    std::vector<QSize> spans;
    under.assign(frames.size(), false);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QSize kept = frames[i].kept.isValid() ? frames[i].kept.boundedTo(frames[i].need) : frames[i].need;
        under[i] = keptOnly && kept != frames[i].need;
        spans.push_back(under[i] ? kept : frames[i].need);
    }
    if (keptOnly && std::none_of(under.begin(), under.end(), [](bool u) { return u; }))
        return false;
    using Key = std::function<long long(std::size_t)>;
    const Key keys[] = {
        [&](std::size_t i) { return static_cast<long long>(spans[i].width()) * spans[i].height(); },
        [&](std::size_t i) { return static_cast<long long>(spans[i].height()); },
        [&](std::size_t i) { return static_cast<long long>(spans[i].width()); },
        [&](std::size_t i) { return static_cast<long long>(frames[i].need.width()) * frames[i].need.height(); },
    };
    const Packing::Fit along = tiling == Tiling::Horizontal ? Packing::Fit::Columns : Packing::Fit::Rows;
    const Packing::Fit across = tiling == Tiling::Horizontal ? Packing::Fit::Rows : Packing::Fit::Columns;
    for (const Packing::Fit fit : {along, across, Packing::Fit::ShortSide, Packing::Fit::Area})
        for (const Key& key : keys) {
            std::vector<std::size_t> order(frames.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) > key(b); });
            Packing packing(area, fit);
            places.assign(frames.size(), QRect());
            bool all = true;
            for (const std::size_t i : order)
                if (!packing.place(spans[i], frames[i].need, places[i])) {
                    all = false;
                    break;
                }
            if (all)
                return true;
        }
    return false;
}

} // namespace

std::vector<QRect> Cascade(const std::vector<Frame>& frames, const QSize& area, int step)
{
    std::vector<QRect> rects;
    int offset = 0;
    for (const Frame& frame : frames) {
        const QSize size = frame.need;
        rects.emplace_back(Inside(offset, size.width(), area.width()), Inside(offset, size.height(), area.height()),
                           size.width(), size.height());
        offset += step;
    }
    return rects;
}

std::vector<QRect> Tile(const std::vector<Frame>& frames, const QSize& area, Tiling tiling)
{
    if (frames.empty())
        return {};
    std::vector<QRect> places;
    std::vector<bool> under;
    for (const bool keptOnly : {false, true})
        if (Packed(frames, area, tiling, keptOnly, places, under)) {
            // A horizontal tiling gives the room first to the windows above and below, a
            // vertical one to those beside.
            using E = Qt::Edge;
            Grow(places, frames, under, area,
                 tiling == Tiling::Horizontal ? std::array<E, 4>{E::BottomEdge, E::TopEdge, E::RightEdge, E::LeftEdge}
                                              : std::array<E, 4>{E::RightEdge, E::LeftEdge, E::BottomEdge, E::TopEdge});
            for (std::size_t i = 0; i < places.size(); ++i)
                if (under[i])
                    places[i].setSize(frames[i].need);
            return places;
        }
    if (tiling == Tiling::Horizontal)
        return Columns(frames, area);
    // A vertical tiling is the horizontal one with the axes swapped.
    std::vector<Frame> swapped;
    for (const Frame& frame : frames)
        swapped.push_back({frame.need.transposed(), frame.most.transposed()});
    std::vector<QRect> rects = Columns(swapped, area.transposed());
    std::transform(rects.begin(), rects.end(), rects.begin(), Transposed);
    return rects;
}

} // namespace WindowArrangement
