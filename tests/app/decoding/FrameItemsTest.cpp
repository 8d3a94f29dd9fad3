/*
 * Checks that FrameItems::Range gives the same bytes as reading a frame item by item, and that it
 * refuses a run outside the items. The start of the items depends on the category in the frame, so
 * Range has to apply the same item base as Item.
 */
#include "FrameItems.h"

#include "AppError.h"

#include <gtest/gtest.h>

namespace frameItemsTest {

// The span must hold exactly what Item returns, for every category's item base.
TEST(FrameItems, RangeHoldsTheItemsOfEveryCategory)
{
    for (std::uint8_t category = 0; category < 8; ++category) {
        std::vector<std::uint8_t> bytes = {0x02, 0x02, 0x00, 0x00, static_cast<std::uint8_t>(0x70 | category), 0x01};
        for (int i = 0; i < 20; ++i)
            bytes.push_back(static_cast<std::uint8_t>(0xA0 + i));
        bytes.push_back(0x5A);
        bytes.push_back(0x03);
        ClsFrame frame;
        frame.setDataArray(bytes);
        const int count = frame.ItemCount();
        ASSERT_GT(count, 0) << int{category};
        const auto all = FrameItems::Range(frame, 0, count);
        ASSERT_EQ(all.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(all[static_cast<std::size_t>(i)], frame.Item(i)) << int{category} << " item " << i;
        // A start other than 0 shows that the offset is added to the item base.
        const auto tail = FrameItems::Range(frame, count - 2, 2);
        EXPECT_EQ(tail[0], frame.Item(count - 2));
        EXPECT_EQ(tail[1], frame.Item(count - 1));
    }
}

TEST(FrameItems, RunOutsideTheFrameRaisesTheFrameIndexError)
{
    ClsFrame frame;
    frame.setDataArray(std::vector<std::uint8_t>{0x02, 0x02, 0x00, 0x07, 0x73, 0x01, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x00, 0x03});
    ASSERT_EQ(frame.ItemCount(), 3);
    // A run of length 0 that starts right at the item count is still valid.
    EXPECT_TRUE(FrameItems::Range(frame, 3, 0).empty());
    struct Case {
        std::int32_t first, length;
    };
    // In the last two cases first + length does not fit in 32 signed bits. 2 + 0x7FFFFFFF would
    // wrap to a negative end, which a plain comparison with the count of 3 would accept.
    for (const Case& c : {Case{0, 4}, {3, 1}, {-1, 2}, {2, 0x7FFFFFFF}, {0x7FFFFFF0, 0x7FFFFFF0}}) {
        try {
            (void)FrameItems::Range(frame, c.first, c.length);
            ADD_FAILURE() << c.first << "+" << c.length;
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), -1000);
            EXPECT_EQ(e.description(), "Index out of bound");
        }
    }
    ClsFrame empty;
    EXPECT_TRUE(FrameItems::Range(empty, 0, 0).empty());
    EXPECT_THROW((void)FrameItems::Range(empty, 0, 1), AppError);
}

} // namespace frameItemsTest
