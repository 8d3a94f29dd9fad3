#include "WindowArrangement.h"

#include <QRegion>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>

namespace WindowArrangement {
namespace {

// Where a length starts so that it lies inside [0, room) when it can, else at 0.
int Inside(int start, int length, int room)
{
    return std::max(0, std::min(start, room - length));
}

QRect Transposed(const QRect& r)
{
    return {r.y(), r.x(), r.height(), r.width()};
}

// A frame's sizes for the tiling, inside the area.
struct Sizes {
    QSize need;
    QSize most;
    QSize want;
    QSize span;   // its place: all of need, or its kept part when it lies under others
    bool first;
};

// The packed area as a tree: a window, room left empty, or parts side by side (across) or one
// above the other.
struct Node {
    enum class Kind { Window, Empty, Split, Cluster };
    Kind kind = Kind::Empty;
    bool across = false;
    std::size_t window = 0;
    std::vector<std::size_t> parts;   // of a split: nodes; of a cluster: windows
    std::vector<QRect> at;            // of a cluster: its windows' places, from its top left corner
};
using Tree = std::vector<Node>;   // its root first

// Which free room a window goes into: the one nearest the area's left edge (then its top),
// nearest its top (then its left edge), or the one it fills best along its shorter leftover
// side, along its longer one, or in area.
enum class Choice { Left, Top, ShortSide, LongSide, Area };
constexpr Choice kChoices[] = {Choice::Left, Choice::Top, Choice::ShortSide, Choice::LongSide, Choice::Area};

// How a window's rating of a free room (the lower the better) for the choice.
std::array<long long, 3> Rate(Choice choice, const QRect& room, const QSize& span)
{
    const long long dw = room.width() - span.width();
    const long long dh = room.height() - span.height();
    switch (choice) {
    case Choice::Left: return {room.x(), room.y(), 0};
    case Choice::Top: return {room.y(), room.x(), 0};
    case Choice::ShortSide: return {std::min(dw, dh), std::max(dw, dh), room.x()};
    case Choice::LongSide: return {std::max(dw, dh), std::min(dw, dh), room.x()};
    case Choice::Area: break;
    }
    return {static_cast<long long>(room.width()) * room.height(), std::min(dw, dh), room.x()};
}

// Whether a window fits a free room: its place inside it and its whole frame inside the area.
bool Fits(const QRect& room, const Sizes& s, const QSize& area)
{
    return s.span.width() <= room.width() && s.span.height() <= room.height() && room.x() + s.need.width() <= area.width()
        && room.y() + s.need.height() <= area.height();
}

// How the room a window goes into is cut, when it leaves room both right of and below it:
// the window's column first (the room right of it as high as the room), its row first (the
// room below it as wide as the room), so that the larger or the smaller of the two parts left
// is the whole, or along the shorter or the longer leftover side.
enum class Cut { Column, Larger, Smaller, ShorterLeft, LongerLeft, Row };
constexpr Cut kCuts[] = {Cut::Column, Cut::Larger, Cut::Smaller, Cut::ShorterLeft, Cut::LongerLeft, Cut::Row};

// Packs the windows, taken in `order` at the sizes of their places, into the area: each goes
// into a free room where it fits, which is cut into the window and the free rooms right of and
// below it. A window that runs on past its place goes only where the area holds all of it.
// Empty when a window fits nowhere.
std::optional<Tree> Pack(const std::vector<Sizes>& sizes, const std::vector<std::size_t>& order, const QSize& area, Choice choice,
                         Cut cut)
{
    Tree tree(1);
    struct Room {
        QRect rect;
        std::size_t node;
    };
    std::vector<Room> rooms{{QRect(QPoint(0, 0), area), 0}};
    const auto add = [&](Node node) {
        tree.push_back(std::move(node));
        return tree.size() - 1;
    };
    const auto empty = [&](const QRect& rect) {
        const std::size_t n = add({});
        rooms.push_back({rect, n});
        return n;
    };
    for (const std::size_t i : order) {
        const QSize span = sizes[i].span;
        std::optional<std::size_t> best;
        for (std::size_t k = 0; k < rooms.size(); ++k)
            if (Fits(rooms[k].rect, sizes[i], area)
                && (!best || Rate(choice, rooms[k].rect, span) < Rate(choice, rooms[*best].rect, span)))
                best = k;
        if (!best)
            return std::nullopt;
        const Room room = rooms[*best];
        rooms.erase(rooms.begin() + static_cast<std::ptrdiff_t>(*best));
        const QRect& r = room.rect;
        const int right = r.width() - span.width();
        const int below = r.height() - span.height();
        const bool column = cut == Cut::Column || (cut == Cut::Larger && right * r.height() > below * r.width())
            || (cut == Cut::Smaller && right * r.height() <= below * r.width()) || (cut == Cut::ShorterLeft && right > below)
            || (cut == Cut::LongerLeft && right <= below);
        const std::size_t window = add({Node::Kind::Window, false, i, {}, {}});
        // The window with the room beside it in its column (or row), then the room the other way.
        std::vector<std::size_t> near{window};
        std::vector<std::size_t> outer;
        if (column) {
            if (below > 0)
                near.push_back(empty(QRect(r.x(), r.y() + span.height(), span.width(), below)));
            if (right > 0)
                outer.push_back(empty(QRect(r.x() + span.width(), r.y(), right, r.height())));
        } else {
            if (right > 0)
                near.push_back(empty(QRect(r.x() + span.width(), r.y(), right, span.height())));
            if (below > 0)
                outer.push_back(empty(QRect(r.x(), r.y() + span.height(), r.width(), below)));
        }
        const std::size_t inner = near.size() == 1 ? window : add({Node::Kind::Split, !column, 0, near, {}});
        if (outer.empty()) {
            tree[room.node] = tree[inner];
            continue;
        }
        tree[room.node] = {Node::Kind::Split, column, 0, {inner, outer.front()}, {}};
    }
    return tree;
}

// Packs the windows, taken in `order` at the sizes of their places, into the area without
// overlap: the free room is kept as the largest free rectangles, and each window goes to the
// top left corner of the one it fits that `choice` rates best. A window that runs on past its
// place goes only where the area holds all of it. Empty when a window fits nowhere.
std::optional<std::vector<QRect>> PackFree(const std::vector<Sizes>& sizes, const std::vector<std::size_t>& order, const QSize& area,
                                           Choice choice)
{
    std::vector<QRect> free{QRect(QPoint(0, 0), area)};
    std::vector<QRect> places(sizes.size());
    for (const std::size_t i : order) {
        const QSize span = sizes[i].span;
        const QRect* best = nullptr;
        for (const QRect& r : free)
            if (Fits(r, sizes[i], area) && (!best || Rate(choice, r, span) < Rate(choice, *best, span)))
                best = &r;
        if (!best)
            return std::nullopt;
        places[i] = QRect(best->topLeft(), span);
        // Each free rectangle the window cuts leaves the parts beside it; none is kept that lies
        // inside another.
        const QRect& place = places[i];
        std::vector<QRect> cut;
        for (const QRect& r : free) {
            if (!r.intersects(place)) {
                cut.push_back(r);
                continue;
            }
            if (place.left() > r.left())
                cut.emplace_back(r.left(), r.top(), place.left() - r.left(), r.height());
            if (place.right() < r.right())
                cut.emplace_back(place.right() + 1, r.top(), r.right() - place.right(), r.height());
            if (place.top() > r.top())
                cut.emplace_back(r.left(), r.top(), r.width(), place.top() - r.top());
            if (place.bottom() < r.bottom())
                cut.emplace_back(r.left(), place.bottom() + 1, r.width(), r.bottom() - place.bottom());
        }
        free.clear();
        for (std::size_t a = 0; a < cut.size(); ++a) {
            bool inside = false;
            for (std::size_t b = 0; b < cut.size() && !inside; ++b)
                inside = b != a && cut[b].contains(cut[a]) && (cut[b] != cut[a] || b < a);
            if (!inside)
                free.push_back(cut[a]);
        }
    }
    return places;
}

// The tree of packed places: the windows cut into the bands no window crosses, side by side
// where they can be, else one above the other, and each band so again; windows that cannot be
// cut apart so make a cluster.
std::size_t Cuts(const std::vector<QRect>& places, std::vector<std::size_t> windows, Tree& tree)
{
    if (windows.size() == 1) {
        tree.push_back({Node::Kind::Window, false, windows.front(), {}, {}});
        return tree.size() - 1;
    }
    for (const bool across : {true, false}) {
        const auto start = [&](std::size_t i) { return across ? places[i].left() : places[i].top(); };
        const auto end = [&](std::size_t i) { return across ? places[i].right() : places[i].bottom(); };
        std::stable_sort(windows.begin(), windows.end(), [&](std::size_t a, std::size_t b) { return start(a) < start(b); });
        std::vector<std::vector<std::size_t>> bands;
        int reach = std::numeric_limits<int>::min();
        for (const std::size_t i : windows) {
            if (bands.empty() || start(i) > reach)
                bands.emplace_back();
            bands.back().push_back(i);
            reach = std::max(reach, end(i));
        }
        if (bands.size() == 1)
            continue;
        Node split{Node::Kind::Split, across, 0, {}, {}};
        for (const std::vector<std::size_t>& band : bands)
            split.parts.push_back(Cuts(places, band, tree));
        tree.push_back(std::move(split));
        return tree.size() - 1;
    }
    // Windows that no band parts (each one's side against another's): they keep their places
    // beside each other.
    QRect bounds;
    for (const std::size_t i : windows)
        bounds |= places[i];
    Node cluster{Node::Kind::Cluster, false, 0, windows, {}};
    for (const std::size_t i : windows)
        cluster.at.push_back(places[i].translated(-bounds.topLeft()));
    tree.push_back(std::move(cluster));
    return tree.size() - 1;
}

// The packed places as a tree whose root comes first.
Tree TreeOf(const std::vector<QRect>& places)
{
    std::vector<std::size_t> windows(places.size());
    std::iota(windows.begin(), windows.end(), std::size_t{0});
    Tree tree(1);
    const std::size_t root = Cuts(places, windows, tree);
    tree.front() = tree[root];
    return tree;
}

// Takes the parts of a split that are split the same way into it.
void Flatten(Tree& tree, std::size_t n)
{
    if (tree[n].kind != Node::Kind::Split)
        return;
    std::vector<std::size_t> parts;
    for (const std::size_t p : tree[n].parts) {
        Flatten(tree, p);
        if (tree[p].kind == Node::Kind::Split && tree[p].across == tree[n].across)
            parts.insert(parts.end(), tree[p].parts.begin(), tree[p].parts.end());
        else
            parts.push_back(p);
    }
    tree[n].parts = std::move(parts);
}

// What a window or a part of the tree asks of the room left along one length: it grows from
// `base`, up to `want` (the length at which its windows show whole), up to `full` (the length
// all its windows take) and up to `most` (the length any of them takes); each at least `base`.
struct Claim {
    int base;
    int want;
    int full;
    int most;
    bool first;
};

// Gives `room` out among the claims in equal steps: first to those that come first up to what
// they want, then to all up to what they want, then up to what all their windows take, then up
// to what any takes. What no claim takes stays unused.
std::vector<int> GiveOut(int room, const std::vector<Claim>& claims)
{
    std::vector<int> sizes;
    for (const Claim& c : claims)
        sizes.push_back(c.base);
    const auto fill = [&](int Claim::*limit, bool firstOnly) {
        while (room > 0) {
            const auto open = [&](std::size_t i) { return (!firstOnly || claims[i].first) && sizes[i] < claims[i].*limit; };
            int count = 0;
            for (std::size_t i = 0; i < claims.size(); ++i)
                count += open(i) ? 1 : 0;
            if (count == 0)
                return;
            const int share = std::max(1, room / count);
            for (std::size_t i = 0; i < claims.size() && room > 0; ++i)
                if (open(i)) {
                    const int give = std::min({share, claims[i].*limit - sizes[i], room});
                    sizes[i] += give;
                    room -= give;
                }
        }
    };
    fill(&Claim::want, true);
    fill(&Claim::want, false);
    fill(&Claim::full, false);
    fill(&Claim::most, false);
    return sizes;
}

// A window's claim in one dimension (`length` reads it), from the length of its place.
Claim Single(const Sizes& s, int (QSize::*length)() const)
{
    const int base = (s.span.*length)();
    const int most = std::max((s.most.*length)(), base);
    return {base, std::max((s.want.*length)(), base), most, most, s.first};
}

// What a part of the tree asks of the room left along x (`across`) or y: a window its own
// claim, parts side by side along that length the sum of theirs, parts that share the length
// the one that wants most, the least of what they all take, the most any takes. Empty room
// asks for nothing and may shrink to nothing.
std::optional<Claim> ClaimOf(const Tree& tree, std::size_t n, const std::vector<Sizes>& sizes, bool across)
{
    const Node& node = tree[n];
    if (node.kind == Node::Kind::Empty)
        return std::nullopt;
    if (node.kind == Node::Kind::Window)
        return Single(sizes[node.window], across ? &QSize::width : &QSize::height);
    if (node.kind == Node::Kind::Cluster) {
        QRect bounds;
        for (const QRect& r : node.at)
            bounds |= r;
        const int base = across ? bounds.right() + 1 : bounds.bottom() + 1;
        return Claim{base, base, base, base, false};
    }
    const bool summed = node.across == across;
    std::optional<Claim> c;
    for (const std::size_t p : node.parts) {
        const std::optional<Claim> part = ClaimOf(tree, p, sizes, across);
        if (!part)
            continue;
        if (!c) {
            c = part;
        } else if (summed) {
            c->base += part->base;
            c->want += part->want;
            c->full += part->full;
            c->most += part->most;
        } else {
            c->base = std::max(c->base, part->base);
            c->want = std::max(c->want, part->want);
            c->full = std::min(c->full, part->full);
            c->most = std::max(c->most, part->most);
        }
        c->first = c->first || part->first;
    }
    if (c)
        c->full = std::max(c->full, c->base);
    return c;
}

// Lays a part of the tree out over `rect`, giving out the room left: each window at the size
// of its place, as far as it takes, and at least the size it needs.
void Lay(const Tree& tree, std::size_t n, const std::vector<Sizes>& sizes, const QRect& rect, Tiled& tiled, std::vector<QRect>& cells)
{
    const Node& node = tree[n];
    if (node.kind == Node::Kind::Empty)
        return;
    if (node.kind == Node::Kind::Window) {
        const std::size_t i = node.window;
        tiled.places[i] = QRect(rect.topLeft(), rect.size().boundedTo(sizes[i].most).expandedTo(sizes[i].need));
        cells[i] = rect;
        tiled.stack.push_back(i);
        return;
    }
    if (node.kind == Node::Kind::Cluster) {
        for (std::size_t k = 0; k < node.parts.size(); ++k) {
            const std::size_t i = node.parts[k];
            cells[i] = node.at[k].translated(rect.topLeft());
            tiled.places[i] = QRect(cells[i].topLeft(), cells[i].size().boundedTo(sizes[i].most).expandedTo(sizes[i].need));
            tiled.stack.push_back(i);
        }
        return;
    }
    std::vector<Claim> claims;
    int base = 0;
    for (const std::size_t p : node.parts) {
        const Claim c = ClaimOf(tree, p, sizes, node.across).value_or(Claim{0, 0, 0, 0, false});
        claims.push_back(c);
        base += c.base;
    }
    const std::vector<int> lengths = GiveOut((node.across ? rect.width() : rect.height()) - base, claims);
    int at = node.across ? rect.x() : rect.y();
    for (std::size_t k = 0; k < node.parts.size(); ++k) {
        const QRect part = node.across ? QRect(at, rect.y(), lengths[k], rect.height()) : QRect(rect.x(), at, rect.width(), lengths[k]);
        Lay(tree, node.parts[k], sizes, part, tiled, cells);
        at += lengths[k];
    }
}

// The windows laid out over `area`, the ones that run on past their places at the back, each
// behind those whose places it runs over; false when one runs out of the area or two run over
// each other's places.
bool Spread(const Tree& tree, const std::vector<Sizes>& sizes, const QSize& area, Tiled& tiled)
{
    tiled.places.assign(sizes.size(), QRect());
    tiled.stack.clear();
    std::vector<QRect> cells(sizes.size());
    Lay(tree, 0, sizes, QRect(QPoint(0, 0), area), tiled, cells);
    std::vector<std::size_t> under;
    std::vector<std::size_t> over;
    for (const std::size_t i : tiled.stack) {
        if (!QRect(QPoint(0, 0), area).contains(tiled.places[i]))
            return false;
        (cells[i].contains(tiled.places[i]) ? over : under).push_back(i);
    }
    // Behind first: a window whose frame runs over the place another shows goes behind it.
    const auto runsOver = [&](std::size_t a, std::size_t b) { return a != b && tiled.places[a].intersects(cells[b] & tiled.places[b]); };
    std::vector<std::size_t> stack;
    while (!under.empty()) {
        const auto next = std::find_if(under.begin(), under.end(), [&](std::size_t a) {
            return std::none_of(under.begin(), under.end(), [&](std::size_t b) { return runsOver(b, a); });
        });
        if (next == under.end())
            return false;
        stack.push_back(*next);
        under.erase(next);
    }
    stack.insert(stack.end(), over.begin(), over.end());
    tiled.stack = std::move(stack);
    return true;
}

long long Covered(const std::vector<QRect>& places, const QSize& area)
{
    QRegion covered;
    for (const QRect& r : places)
        covered += r & QRect(QPoint(0, 0), area);
    long long sum = 0;
    for (const QRect& r : covered)
        sum += static_cast<long long>(r.width()) * r.height();
    return sum;
}

// The frames' sizes for a tiling of the area, each window in a place of all it needs.
std::vector<Sizes> SizesOf(const std::vector<Frame>& frames, const QSize& area)
{
    std::vector<Sizes> sizes;
    for (const Frame& f : frames) {
        const QSize most = f.most.expandedTo(f.need).boundedTo(area).expandedTo(f.need);
        const QSize want = (f.want.isValid() ? f.want : f.need).expandedTo(f.need).boundedTo(most);
        sizes.push_back({f.need, most, want, f.need, f.first});
    }
    return sizes;
}

// The orders the windows are packed in: the widest, the highest or the largest places first,
// and the same with the windows that run on past their places ahead of the others (they have
// the most room near the area's top left corner).
std::vector<std::vector<std::size_t>> Orders(const std::vector<Sizes>& sizes)
{
    using Key = std::function<long long(const QSize&)>;
    const Key keys[] = {
        [](const QSize& s) { return static_cast<long long>(s.width()); },
        [](const QSize& s) { return static_cast<long long>(s.height()); },
        [](const QSize& s) { return static_cast<long long>(s.width()) * s.height(); },
    };
    const auto runsOn = [&](std::size_t i) { return sizes[i].span != sizes[i].need; };
    const bool any = std::any_of(sizes.begin(), sizes.end(), [](const Sizes& s) { return s.span != s.need; });
    std::vector<std::vector<std::size_t>> orders;
    for (const bool ahead : {false, true})
        for (const Key& key : keys) {
            if (ahead && !any)
                continue;
            std::vector<std::size_t> order(sizes.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                if (ahead && runsOn(a) != runsOn(b))
                    return runsOn(a);
                return key(sizes[a].span) > key(sizes[b].span);
            });
            orders.push_back(std::move(order));
        }
    return orders;
}

// How much of the area, in percent, the windows cover when they cover nearly all of it.
constexpr long long kNearlyAll = 97;

// The horizontal tiling of the windows that fit the area: with the fewest windows lying under
// others that covers nearly all the area, else the one that covers the most; false when none
// fits.
bool Shared(const std::vector<Frame>& frames, const QSize& area, Tiled& best)
{
    std::vector<Sizes> sizes = SizesOf(frames, area);
    // The windows that may lie under others, those that keep a part of them in view.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].kept.isValid() && frames[i].kept.boundedTo(frames[i].need) != frames[i].need)
            candidates.push_back(i);
    // Those of fixed size first (they could not take the room given out), those that take room
    // first last (their lists would hide); of each kind, those that free the most room first.
    const auto fixed = [&](std::size_t i) { return sizes[i].most == sizes[i].need; };
    const auto rank = [&](std::size_t i) { return fixed(i) ? 0 : frames[i].first ? 2 : 1; };
    const auto freed = [&](std::size_t i) {
        const QSize kept = frames[i].kept.boundedTo(frames[i].need);
        return static_cast<long long>(frames[i].need.width()) * frames[i].need.height() - static_cast<long long>(kept.width()) * kept.height();
    };
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : freed(a) > freed(b);
    });
    std::optional<std::pair<Tiled, long long>> chosen;
    for (std::size_t under = 0; under <= candidates.size(); ++under) {
        if (under > 0) {
            const std::size_t i = candidates[under - 1];
            sizes[i].span = frames[i].kept.boundedTo(frames[i].need);
        }
        // The packings in the order tried, with the area each covers: the room cut for each
        // window in turn, then the windows packed into the largest free rectangles.
        std::vector<std::pair<Tiled, long long>> tried;
        const auto lay = [&](std::optional<Tree> tree) {
            Tiled tiled;
            if (!tree)
                return;
            Flatten(*tree, 0);
            if (!Spread(*tree, sizes, area, tiled))
                return;
            const long long covered = Covered(tiled.places, area);
            tried.emplace_back(std::move(tiled), covered);
        };
        const std::vector<std::vector<std::size_t>> orders = Orders(sizes);
        for (const Cut cut : kCuts)
            for (const std::vector<std::size_t>& order : orders)
                for (const Choice choice : kChoices)
                    lay(Pack(sizes, order, area, choice, cut));
        for (const std::vector<std::size_t>& order : orders)
            for (const Choice choice : kChoices)
                if (const std::optional<std::vector<QRect>> places = PackFree(sizes, order, area, choice))
                    lay(TreeOf(*places));
        if (tried.empty())
            continue;
        // The first that covers nearly as much as the best or nearly all the area: the windows
        // in columns where that does as well as in rows.
        long long most = 0;
        for (const auto& t : tried)
            most = std::max(most, t.second);
        const long long whole = static_cast<long long>(area.width()) * area.height();
        const long long enough = std::min(most - whole / 100, whole * kNearlyAll / 100);
        auto& first = *std::find_if(tried.begin(), tried.end(), [&](const auto& t) { return t.second >= enough; });
        if (!chosen || first.second > chosen->second)
            chosen = std::move(first);
        if (chosen->second * 100 >= whole * kNearlyAll)
            break;
    }
    if (!chosen)
        return false;
    best = std::move(chosen->first);
    return true;
}

// Where the windows do not fit the area even with some under others: columns of windows at
// the sizes they need (of the orders tried, the narrowest packing) laid out on an area as wide
// as they are, then moved left in proportion so that the columns that do not fit side by side
// overlap, the last ones ending at the area's right edge, each window inside the area.
Tiled Overlapping(const std::vector<Frame>& frames, const QSize& area)
{
    const std::vector<Sizes> sizes = SizesOf(frames, area);
    QSize wide(0, area.height());
    for (const Sizes& s : sizes) {
        wide.rwidth() += s.need.width();
        wide.setHeight(std::max(wide.height(), s.need.height()));
    }
    std::optional<Tree> narrowest;
    int breadth = 0;
    for (const std::vector<std::size_t>& order : Orders(sizes)) {
        std::optional<Tree> tree = Pack(sizes, order, wide, Choice::Left, Cut::Column);
        if (!tree)
            continue;
        Flatten(*tree, 0);
        const int b = ClaimOf(*tree, 0, sizes, true).value_or(Claim{0, 0, 0, 0, false}).base;
        if (!narrowest || b < breadth) {
            narrowest = std::move(tree);
            breadth = b;
        }
    }
    Tiled tiled;
    tiled.places.assign(sizes.size(), QRect());
    std::vector<QRect> cells(sizes.size());
    if (narrowest)
        Lay(*narrowest, 0, sizes, QRect(0, 0, std::max(breadth, area.width()), wide.height()), tiled, cells);
    for (QRect& place : tiled.places) {
        place.setSize(place.size().boundedTo(area));
        const int left = breadth <= area.width() || breadth <= place.width()
            ? place.x()
            : static_cast<int>(static_cast<long long>(place.x()) * std::max(0, area.width() - place.width()) / (breadth - place.width()));
        place.moveTo(Inside(left, place.width(), area.width()), Inside(place.y(), place.height(), area.height()));
    }
    return tiled;
}

Tiled Horizontal(const std::vector<Frame>& frames, const QSize& area)
{
    Tiled tiled;
    if (!Shared(frames, area, tiled))
        tiled = Overlapping(frames, area);
    return tiled;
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

Tiled Tile(const std::vector<Frame>& frames, const QSize& area, Tiling tiling)
{
    if (frames.empty())
        return {};
    if (tiling == Tiling::Horizontal)
        return Horizontal(frames, area);
    // A vertical tiling is the horizontal one with the axes swapped.
    const auto swap = [](const QSize& s) { return s.isValid() ? s.transposed() : s; };
    std::vector<Frame> swapped;
    for (const Frame& f : frames)
        swapped.push_back({swap(f.need), swap(f.most), swap(f.kept), swap(f.want), f.first});
    Tiled tiled = Horizontal(swapped, area.transposed());
    std::transform(tiled.places.begin(), tiled.places.end(), tiled.places.begin(), Transposed);
    return tiled;
}

} // namespace WindowArrangement
