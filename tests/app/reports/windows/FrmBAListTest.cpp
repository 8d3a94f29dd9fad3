// The BA list window against the simulated phone: each report replaces the list, "Clear"
// empties it, frozen views keep the last list, and the window is as wide as its grid, whose
// scroll bar leaves its columns whole.
#include "ReportWindowFixture.h"

#include "MDI.h"

#include <QAction>
#include <QScrollBar>
#include <QTableWidget>

using namespace reportwindowtest;

namespace {

// A BA list content: entry size 3, the count, then per entry its channel and its level byte
// (bit 7 set: valid, bits 0-6 the level + 110 dBm).
Bytes BAList(std::initializer_list<std::array<std::uint8_t, 3>> entries)
{
    Bytes content = {0x03, static_cast<std::uint8_t>(entries.size())};
    for (const auto& entry : entries)
        content.insert(content.end(), entry.begin(), entry.end());
    return content;
}

const Bytes kThree = BAList({{0x00, 1, 0x80 | 40}, {0x00, 62, 0x00}, {0x00, 124, 0x80 | 15}});
const std::vector<std::string> kThreeRows = {"  N°  |   Ch.   | Rx lev", "1|1|-70", "2|62|***", "3|124|-95"};

class BAListWindow : public ReportWindowFixture {
protected:
    void SetUp() override
    {
        ReportWindowFixture::SetUp();
        ASSERT_NE(open("FrmBAList", 7, 2), nullptr);
    }
    std::vector<std::string> shown() { return rows("FrmBAList", "GrdBAList"); }
};

TEST_F(BAListWindow, EachReportReplacesTheWholeList)
{
    struct Case {
        const char* what;
        Bytes content;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"three entries, one level not valid", kThree, kThreeRows},
        {"a shorter list leaves nothing of the longer", BAList({{0x01, 0x02, 0x80 | 60}}),
         {kThreeRows[0], "1|258|-50"}},
        {"no entries", BAList({}), {kThreeRows[0]}},
    };
    for (const Case& c : cases) {
        report(7, 2, c.content);
        EXPECT_EQ(shown(), c.rows) << c.what;
    }
}

TEST_F(BAListWindow, ClearEmptiesTheListUntilTheNextReport)
{
    report(7, 2, kThree);
    form("FrmBAList")->findChild<QAction*>(QStringLiteral("Clear"))->trigger();
    EXPECT_EQ(shown(), std::vector<std::string>{kThreeRows[0]});
    report(7, 2, kThree);
    EXPECT_EQ(shown(), kThreeRows);
}

TEST_F(BAListWindow, FrozenViewsKeepTheLastListAndTheNextReportReplacesIt)
{
    report(7, 2, kThree);
    window->Freeze();
    report(7, 2, BAList({}));
    EXPECT_EQ(shown(), kThreeRows);
    window->Unfreeze();
    report(7, 2, BAList({{0x00, 5, 0x80 | 50}}));
    EXPECT_EQ(shown(), (std::vector<std::string>{kThreeRows[0], "1|5|-60"}));
}

TEST_F(BAListWindow, TheWindowIsAsWideAsItsGridWithEqualMargins)
{
    QWidget* f = form("FrmBAList");
    auto* grid = f->findChild<QTableWidget*>(QStringLiteral("GrdBAList"));
    EXPECT_EQ(f->width(), 2 * grid->x() + grid->width());
    EXPECT_GT(grid->height(), 0);
    EXPECT_LE(grid->y() + grid->height(), f->height());
}

// A list longer than the grid shows: the scroll bar that reaches its other rows leaves every
// column whole beside it.
TEST_F(BAListWindow, ALongListKeepsEveryColumnWholeBesideItsScrollBar)
{
    std::vector<std::uint8_t> entries = {0x03, 32};
    for (std::uint8_t n = 1; n <= 32; ++n)
        entries.insert(entries.end(), {0x00, n, static_cast<std::uint8_t>(0x80 | n)});
    report(7, 2, entries);
    settle();
    auto* grid = form("FrmBAList")->findChild<QTableWidget*>(QStringLiteral("GrdBAList"));
    ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
    for (int column = 0; column < grid->columnCount(); ++column)
        EXPECT_LE(grid->columnViewportPosition(column) + grid->columnWidth(column), grid->viewport()->width()) << "column " << column;
}

} // namespace
