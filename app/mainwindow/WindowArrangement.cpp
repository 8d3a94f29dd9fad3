#include "WindowArrangement.h"

#include <algorithm>
#include <cstddef>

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

// The horizontal tiling: columns of windows one above the other.
std::vector<QRect> Columns(const std::vector<Frame>& frames, const QSize& area)
{
    struct Band {
        std::size_t first = 0, end = 0;
        int breadth = 0;   // its broadest window
        int length = 0;    // its windows' heights together
    };
    std::vector<Band> bands;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QSize need = frames[i].need;
        if (bands.empty() || bands.back().length + need.height() > area.height())
            bands.push_back({i, i, 0, 0});
        Band& band = bands.back();
        band.end = i + 1;
        band.breadth = std::max(band.breadth, need.width());
        band.length += need.height();
    }
    int used = 0;
    for (const Band& band : bands)
        used += band.breadth;
    const int spare = std::max(0, area.width() - used);
    std::vector<QRect> rects(frames.size());
    int x = 0;
    for (std::size_t k = 0; k < bands.size(); ++k) {
        const Band& band = bands[k];
        const int breadth = band.breadth + Share(spare, static_cast<int>(bands.size()), static_cast<int>(k));
        const int left = Inside(x, breadth, area.width());
        const int count = static_cast<int>(band.end - band.first);
        const int spareLength = std::max(0, area.height() - band.length);
        int y = 0;
        for (int j = 0; j < count; ++j) {
            const Frame& frame = frames[band.first + static_cast<std::size_t>(j)];
            const int height = frame.need.height() + Share(spareLength, count, j);
            rects[band.first + static_cast<std::size_t>(j)] =
                QRect(left, y, std::min(breadth, frame.most.width()), std::min(height, frame.most.height()));
            y += height;
        }
        x += breadth;
    }
    return rects;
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
