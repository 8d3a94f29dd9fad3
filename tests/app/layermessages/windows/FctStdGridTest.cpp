// The row look-up by value in grids whose column decreases from the top row down.
#include "FctStdGrid.h"

#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// One look-up: the column from the top row down, the value sought, the mode (0 compares numbers, 1
// compares times) and the expected row. An empty optional means that no row may be reported.
struct Case {
    std::vector<const char*> column;
    const char* value;
    int asTime;
    std::optional<int> row;
};

TEST(GridFindRow, BisectsDescendingNumbersAndTimes)
{
    // The values 500 and 300 sit in the first and the last row, the two places a bisection misses
    // when a bound is off by one. The value 600 lies above the range and 350 falls between two
    // rows.
    const Case cases[] = {
        {{"500", "400", "300"}, "400", 0, 1},
        {{"500", "400", "300"}, "350", 0, std::nullopt},
        {{"500", "400", "300"}, "500", 0, 0},
        {{"500", "400", "300"}, "300", 0, 2},
        {{"500", "400", "300"}, "600", 0, std::nullopt},
        {{"500", "400", "300"}, "abc", 0, std::nullopt},
        {{}, "400", 0, std::nullopt},
        {{"9", "10"}, "10", 0, std::nullopt},   // compared as numbers, not as texts
        {{"01:00:00'000", "00:59:59'999", "00:00:10'005"}, "00:59:59'999", 1, 1},
        {{"01:00:00'000", "00:59:59'999", "00:00:10'005"}, "00:00:10'005", 1, 2},
        {{"01:00:00'000", "00:59:59'999", "00:00:10'005"}, "00:00:10'006", 1, std::nullopt},
        {{"01:00:00'000", "00:59:59'999"}, "3600000", 1, std::nullopt},   // not a time text
        {{"00:00:02'000", "00:00:01'000"}, "00:00:02'000", 0, std::nullopt},   // a time read as number
    };
    for (const Case& c : cases) {
        // The row text is fetched through a callback, so the look-up runs without a widget. For
        // the empty column the callback must not be called, because c.column[r] would then read
        // past the end.
        const auto row = FctStd::FindDescendingRow(
            static_cast<int>(c.column.size()), [&](int r) { return QString::fromLatin1(c.column[r]); },
            QString::fromLatin1(c.value), c.asTime);
        EXPECT_EQ(row, c.row) << c.value << " in mode " << c.asTime;
    }
}

TEST(GridFindRow, SelectsTheMatchingRowWholeAndLeavesTheGridAloneWithoutOne)
{
    QStandardItemModel model(3, 4);
    const char* times[] = {"500", "400", "300"};
    for (int r = 0; r < 3; ++r)
        model.setItem(r, 0, new QStandardItem(QString::fromLatin1(times[r])));
    QTableView grid;
    grid.setModel(&model);
    // Starts on row 2, which neither search aims at: an unchanged cursor still reads 2, a found
    // 400 reads 1.
    grid.setCurrentIndex(model.index(2, 1));

    FctStd::GridFindRow(&grid, 0, QStringLiteral("350"), 0);
    EXPECT_EQ(grid.currentIndex(), model.index(2, 1));

    FctStd::GridFindRow(&grid, 0, QStringLiteral("400"), 0);
    EXPECT_EQ(grid.currentIndex().row(), 1);
    const QModelIndexList selected = grid.selectionModel()->selectedIndexes();
    // The model has four columns with items in column 0 alone, so four selected indexes mean that
    // the whole row was taken, its empty cells included.
    EXPECT_EQ(selected.size(), 4);
    for (const QModelIndex& index : selected)
        EXPECT_EQ(index.row(), 1);
}

} // namespace
