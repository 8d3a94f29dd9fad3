// The block-header window and the time look-up between it and the layer-message window, in
// the running main window fed by a simulated phone.
#include "ReportWindowFixture.h"

#include "../TestFrames.h"
#include "ClsLM.h"
#include "FrmLM.h"
#include "FrmLM2G5RLCBlockHeaders.h"
#include "RegisterLayerMessageWindows.h"

#include <QAction>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using reportwindowtest::ReportWindowFixture;

// Fixture for tests that feed block-header reports and read the grid back. Type 0, subtype 4 is
// used both to open the window and to send the reports.
class BlockHeaderWindow : public ReportWindowFixture {
protected:
    void RegisterWindows() override { RegisterLayerMessageWindows(windows); }

    FrmLM2G5RLCBlockHeaders* openHeaders()
    {
        // The cast gives null when no form opened or when it is of another class, so callers
        // assert the result before they use it.
        return qobject_cast<FrmLM2G5RLCBlockHeaders*>(open("FrmLM2G5RLCBlockHeaders", 0, 4));
    }
    // A block-header report: an unused octet, the record count, the base frame number, the
    // record-length table, then the records (type, offset, header octets).
    void headers(int records, std::uint32_t base, const linktest::Bytes& octets)
    {
        // The base goes out with its high octet first: 1000 is 0x3E8 and becomes 00 00 03 E8. The
        // record count is cut to one octet.
        linktest::Bytes items = {0x5A, static_cast<std::uint8_t>(records), std::uint8_t(base >> 24),
                                 std::uint8_t(base >> 16), std::uint8_t(base >> 8), std::uint8_t(base)};
        // Indexed by record type, each length counts the type and offset octets too. Type 0 takes
        // 5 octets (type, offset, three header octets), type 4 takes 3 and type 5 takes 7. The
        // records passed by the tests must keep to these lengths, or the records behind them would
        // be read from the wrong place.
        const std::uint8_t lengths[] = {5, 5, 6, 4, 3, 7, 6, 6, 7, 6, 6};
        items.insert(items.end(), std::begin(lengths), std::end(lengths));
        items.insert(items.end(), octets.begin(), octets.end());
        report(0, 4, items);
    }
    static std::vector<std::string> gridRows() { return rows("FrmLM2G5RLCBlockHeaders", "GrdMess"); }
    // A report of one downlink data header at frame `time`.
    void header(std::uint32_t time) { headers(1, time, {0, 0, 0x16, 0x06, 0x22}); }
    // The time of the header the grid shows at viewport height y.
    static std::string timeAt(QTableWidget* grid, int y)
    {
        // The item at x = 1 lies in the first column and serves to find the row. The lookup gives
        // null below the last row, which becomes a readable text instead of a crash.
        const QTableWidgetItem* item = grid->itemAt(1, y);
        return item ? grid->item(item->row(), 0)->text().toStdString() : "<no row>";
    }
};

// Checks a row's time as base plus offset: the record at offset 6 after base 1000 is listed as
// 1006, and offset 15 after 2000 as 2015. Later records go above earlier ones, also within one
// report.
TEST_F(BlockHeaderWindow, EachHeaderAddsARowOnTopWithItsFieldsColourAndDirection)
{
    FrmLM2G5RLCBlockHeaders* w = openHeaders();
    ASSERT_NE(w, nullptr);
    // A report with a record count of zero is valid and must leave the grid empty.
    headers(0, 1000, {});
    EXPECT_EQ(w->GrdMess()->rowCount(), 0);
    // In the first record 0x06 shifted right by one bit gives TFI 3 and 0x22 shifted the same way
    // gives BSN 17, as the lowest row expected below shows.
    headers(3, 1000, {0, 0, 0x16, 0x06, 0x22, 2, 6, 0x8F, 0x01, 0x4B, 0x28, 3, 9, 0x40, 0x04});
    headers(2, 2000, {4, 12, 0x7A, 5, 15, 0x93, 0x35, 0x12, 0x0B, 0xA3});
    window->Freeze();
    // Sent while the views are frozen, this header would be listed as 3012. It is missing from the
    // rows below even after the unfreeze, so frozen headers are dropped and not held back.
    headers(1, 3000, {4, 12, 0x7A});
    window->Unfreeze();
    EXPECT_THAT(gridRows(), ElementsAre("2015|        DL MCS7, MCS8, MCS9|TFI:11, BSN:1096, BSN2: 389|93 35 12 0B A3", "2012|        Access BURST||7A",
                                        "1009|        UL control||40 04", "1006|        DL control|TFI:5|8F 01 4B 28",
                                        "1000|        DL data|TFI:3, BSN:17|16 06 22"));
    QTableWidget* grid = w->GrdMess();
    // Row 4 is downlink data and has black text, row 2 is uplink control and has blue text.
    EXPECT_EQ(grid->item(4, 0)->foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(grid->item(2, 3)->foreground().color(), QColor(0, 0, 255));
    for (int r = 0; r < grid->rowCount(); ++r)
        EXPECT_FALSE(grid->item(r, 1)->icon().isNull()) << r;
    EXPECT_EQ(grid->currentRow(), 0);
    // Every cell shows its text whole: every EGPRS header type and the largest numbers.
    headers(5, 4000, {6, 1, 0xFF, 0xFF, 0xFF, 0xFF, 7, 2, 0xFF, 0xFF, 0xFF, 0xFF, 8, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 9, 4, 0xFF, 0xFF, 0xFF, 0xFF, 10, 5, 0xFF, 0xFF, 0xFF, 0xFF});
    // The size hint covers the cell's content, and the extra pixel leaves room for the grid line.
    // A narrower column would cut the text off.
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            EXPECT_GE(grid->columnWidth(c), grid->sizeHintForIndex(grid->model()->index(r, c)).width() + 1)
                << grid->item(r, c)->text().toStdString();

    w->findChild<QAction*>(QStringLiteral("Clear"))->trigger();
    EXPECT_EQ(grid->rowCount(), 0);
}

TEST_F(BlockHeaderWindow, NewHeadersLeaveTheTopRowInViewAloneAndSelectTheNewestAlone)
{
    FrmLM2G5RLCBlockHeaders* w = openHeaders();
    QTableWidget* grid = w->GrdMess();
    // Three viewports full of rows, so that the grid must scroll whatever height the window opens
    // with.
    const int count = 3 * grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize();
    for (int n = 0; n < count; ++n) {
        // One report at a time with a check after each, so a view that drifts from the top fails
        // at the first header that causes it.
        header(1000 + n);
        ASSERT_EQ(timeAt(grid, 1), std::to_string(1000 + n)) << "a view at the top shows the newest";
    }
    EXPECT_EQ(grid->currentRow(), 0);
    // As many selected cells as there are columns can still be spread over several rows, so the
    // loop below also checks that they lie in row 0.
    EXPECT_EQ(grid->selectedItems().size(), FrmLM2G5RLCBlockHeaders::ColumnCount) << "the newest row alone is selected";
    for (int c = 0; c < FrmLM2G5RLCBlockHeaders::ColumnCount; ++c)
        EXPECT_TRUE(grid->item(0, c)->isSelected()) << c;

    // Scrolled down, the view keeps its top row number while the cursor goes to each new header.
    grid->verticalScrollBar()->setValue(5);
    // With the bar at 5 the top row in view is row 5. The new header takes row 0 and moves the
    // others down by one, so row 5 now holds time 1000 + count - 5; with a count of 60 that is
    // 1055.
    header(1000 + count);
    EXPECT_EQ(grid->verticalScrollBar()->value(), 5);
    EXPECT_EQ(timeAt(grid, 1), std::to_string(1000 + count - 5));
    EXPECT_EQ(grid->currentRow(), 0);

    // A click selects the header under the pointer.
    const int y = grid->viewport()->height() / 2;
    // Read before the click, so the comparison also fails if the click itself scrolls the grid.
    const std::string clicked = timeAt(grid, y);
    // Four pixels past the first column puts the pointer into column 1, the cell that must be
    // selected afterwards.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(grid->columnWidth(0) + 4, y));
    EXPECT_EQ(grid->item(grid->currentRow(), 0)->text().toStdString(), clicked);
    EXPECT_TRUE(grid->item(grid->currentRow(), 1)->isSelected());
    EXPECT_EQ(grid->verticalScrollBar()->value(), 5);
}

// Closing by the user and unloading by the program both remove the window, but just the first may
// send a new configuration to the phone.
TEST_F(BlockHeaderWindow, OnlyTheUsersCloseSwitchesSubtypeFourOff)
{
    ASSERT_NE(openHeaders(), nullptr);
    frameOf("FrmLM2G5RLCBlockHeaders")->close();
    runFor(100);
    // The last four octets carry the subtype mask, one bit for each subtype. With subtype 4 off
    // and nothing else on, it is zero.
    EXPECT_THAT(phone->takeSent(), ElementsAre("00 1F 00 00 00 00"));

    ASSERT_NE(openHeaders(), nullptr);
    trace().ChangeConfig(0, 4, false);
    // Takes away whatever the configuration change itself sent, so the check at the end sees what
    // the unloading of the window adds.
    phone->takeSent();
    runFor(100);
    EXPECT_EQ(form("FrmLM2G5RLCBlockHeaders"), nullptr);
    EXPECT_THAT(phone->takeSent(), IsEmpty());
}

// Both windows open: block headers at frames 300, 400 and 500, layer messages stamped 300,
// 350, 400 and 500 (column 0 compared as numbers).
class TimeLookUp : public BlockHeaderWindow {
protected:
    void SetUp() override
    {
        BlockHeaderWindow::SetUp();
        // Switching subtype 0 on makes the main window open the layer-message window by itself,
        // which is why the form is fetched below and not opened by name.
        trace().ChangeConfig(0, 0, true);
        runFor(100);
        headersWindow = openHeaders();
        lm = qobject_cast<FrmLM*>(form("FrmLM"));
        ASSERT_NE(headersWindow, nullptr);
        ASSERT_NE(lm, nullptr);
        headersWindow->CLear();
        lm->CLear();
        // The offsets 0, 100 and 200 on base 300 give the times 300, 400 and 500. The newest is on
        // top, so 500 is row 0 and 300 is row 2.
        headers(3, 300, {0, 0, 0x16, 0x06, 0x22, 0, 100, 0x16, 0x06, 0x22, 0, 200, 0x16, 0x06, 0x22});
        // Cleared once more after the report, so that the message rows are exactly the four added
        // next and their row numbers are known.
        lm->CLear();
        // Handed straight to the window's slot, since the look-up needs plain numbers as time
        // texts. Afterwards row 0 is 500, row 1 is 400, row 2 is 350 and row 3 is 300.
        for (const char* time : {"300", "350", "400", "500"}) {
            ClsLM message;
            message.Decode(LayerMessageFrame(2, 0x00, {0x05, 0x08}));
            message.setTimeStamp(QString::fromLatin1(time));
            lm->oTrace2G5_LayerMessageChange(message);
        }
    }
    void doubleClickLM(int row, int column)
    {
        // Emitting the signal moves no cursor, as a real double click would have done before it.
        // The selection is therefore set first.
        lm->setSelection({row, column}, {row, column});
        emit lm->GrdMess()->doubleClicked(lm->Rows().index(row, column));
    }
    void doubleClickHeaders(int row)
    {
        // Sets the cell first for the same reason: the emitted signal alone leaves the current row
        // where it was.
        headersWindow->GrdMess()->setCurrentCell(row, 0);
        emit headersWindow->GrdMess()->cellDoubleClicked(row, 0);
    }

    FrmLM2G5RLCBlockHeaders* headersWindow = nullptr;
    FrmLM* lm = nullptr;
};

TEST_F(TimeLookUp, AMessageFindsTheBlockHeaderOfItsTimeAndBack)
{
    ASSERT_EQ(headersWindow->GrdMess()->rowCount(), 3);
    // Puts the cursor on a row that is not the answer, so that row 1 afterwards can come from the
    // look-up alone.
    headersWindow->GrdMess()->setCurrentCell(2, 2);
    doubleClickLM(1, 0);   // 400
    EXPECT_EQ(headersWindow->GrdMess()->currentRow(), 1);
    doubleClickLM(2, 0);   // 350: no header of that time
    // Still row 1 from the look-up before: a time without a header leaves the cursor where it is
    // and does not go to the nearest one.
    EXPECT_EQ(headersWindow->GrdMess()->currentRow(), 1);
    headersWindow->GrdMess()->setCurrentCell(2, 2);
    doubleClickLM(0, 2);   // not the time column: no look-up
    EXPECT_EQ(headersWindow->GrdMess()->currentRow(), 2);

    // Header row 2 is 300, which is row 3 among the messages because these have an extra entry at
    // 350. The look-up therefore goes by time and not by row number.
    doubleClickHeaders(2);   // 300
    EXPECT_EQ(lm->GrdMess()->currentIndex().row(), 3);
    doubleClickHeaders(0);   // 500
    EXPECT_EQ(lm->GrdMess()->currentIndex().row(), 0);
}

TEST_F(TimeLookUp, TheBlockHeadersLookNothingUpWhileOnlyTheirSubtypeIsOn)
{
    trace().ChangeConfig(0, 0, false);
    runFor(100);
    // Bit 4 alone is left, the bit of the block-header subtype.
    ASSERT_EQ(trace().Config(0), 0x10);
    EXPECT_EQ(form("FrmLM"), nullptr);   // the main window unloaded it
    // The message window is gone, so `lm` must not be used from here on. The double click has no
    // partner to search and must leave its own grid on the clicked row.
    doubleClickHeaders(2);
    EXPECT_EQ(headersWindow->GrdMess()->currentRow(), 2);
}

} // namespace
