// Where the dots of a segment between two markers go.
#include "RxLevelPath.h"

#include <gtest/gtest.h>

namespace {

TEST(RxLevelPathPoints, SplitsTheSegmentIntoEqualParts)
{
    const struct {
        QPointF from, to;
        int n;
        std::vector<QPointF> dots;
    } cases[] = {
        {{0, 0}, {400, 0}, 3, {{100, 0}, {200, 0}, {300, 0}}},
        {{400, 100}, {0, 300}, 3, {{300, 150}, {200, 200}, {100, 250}}},
        {{50, 0}, {50, 300}, 2, {{50, 100}, {50, 200}}},     // one marker exactly above the other
        {{70, 80}, {70, 80}, 3, {{70, 80}, {70, 80}, {70, 80}}}, // both on the same point
        {{0, 0}, {400, 0}, 0, {}},                           // no report: a line and no dot
    };
    for (const auto& c : cases) {
        const std::vector<QPointF> dots = RxLevelPath::DotPoints(c.from, c.to, c.n);
        ASSERT_EQ(dots.size(), c.dots.size());
        for (std::size_t j = 0; j < dots.size(); ++j) {
            EXPECT_DOUBLE_EQ(dots[j].x(), c.dots[j].x()) << j;
            EXPECT_DOUBLE_EQ(dots[j].y(), c.dots[j].y()) << j;
        }
    }
}

} // namespace
