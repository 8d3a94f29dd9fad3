// The message log window against the real connector and a simulated phone: rows of sent and
// received frames, opening on a full log, scrolling, selection, copy and clear.
#include "FrameLogTestSupport.h"

#include "../RowsInView.h"

#include "ClsLog.h"
#include "FrmMessageLog.h"
#include "ZeloprotService.h"

#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using framelogtest::FrameLogFixture;
using linktest::frame;

// Checks the grid of the log window against the frames in the connector's logger, where a new
// frame becomes row 0 and pushes the others down. Some tests send real commands to the simulated
// phone and let the clock run; others put numbered trace frames straight into the logger, which
// show at once. The number sits in the time stamp and is read back from column 6, so a frame can
// be followed while its row changes. The logger exists only once a host is made, and the helpers
// that read the grid need an open window.
class FrmMessageLogTest : public FrameLogFixture {
protected:
    FrmMessageLog& open()
    {
        // Keeps a host that the test made earlier, along with the frames already in its log.
        if (!host)
            makeHost();
        // The new window is built before the assignment destroys the previous one, so on a second
        // open both exist for a moment.
        window = std::make_unique<FrmMessageLog>(*host);
        window->show();
        return *window;
    }

    // A trace frame of the phone logged as if received, with `n` in its time stamp.
    void logTrace(int n)
    {
        // Each call makes a new frame object, as the log is handed a shared pointer to it.
        auto f = std::make_shared<ClsFrame>();
        // The number fills the low two bytes of the time stamp: 300 becomes 0x01, 0x2C. It reads
        // back correctly from 0 to 65535.
        f->setDataArray(frame(2, 1, 0, 3, {0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}));
        connector->logger().Add(f);
    }

    // The item is used without a null check, so the row must exist; tests assert the row count
    // first where it could be short.
    QString cell(int row, int column) const { return window->GrdMess()->item(row, column)->text(); }
    int rows() const { return window->GrdMess()->rowCount(); }
    // The time of the frame the grid shows at viewport height y.
    std::string timeAt(int y) const
    {
        // A point below the last row has no item, which gives "<no row>" instead of a crash.
        const QTableWidgetItem* item = window->GrdMess()->itemAt(1, y);
        return item ? cell(item->row(), 6).toStdString() : "<no row>";
    }
    // The times of the first and the last frame shown whole.
    std::vector<std::string> inView() const
    {
        // Needs at least one row, since both cells are read unchecked.
        const auto [first, last] = rowsinview::WholeRows(*window->GrdMess());
        return {cell(first, 6).toStdString(), cell(last, 6).toStdString()};
    }
    int rowsInView() const
    {
        // The integer division drops a row that is only partly visible: a height of 205 with rows
        // of 20 gives 10.
        return window->GrdMess()->viewport()->height() / window->GrdMess()->verticalHeader()->defaultSectionSize();
    }

    void TearDown() override
    {
        // The window goes before the host it was built on.
        window.reset();
        FrameLogFixture::TearDown();
    }

    // Empty until open, which the grid helpers above rely on.
    std::unique_ptr<FrmMessageLog> window;
};

TEST_F(FrmMessageLogTest, ShowsTheSentCommandAndThePhonesAcknowledgementWithTheResultTexts)
{
    linktest::TestPhone& phone = connectedPhone();
    // Removes the frames exchanged while connecting, so that the rows below can be counted from
    // zero.
    connector->logger().Reset();
    FrmMessageLog& log = open();
    ASSERT_EQ(log.windowTitle(), QStringLiteral("Message log"));

    ZeloprotService::SendConfigBitmap(2, 0, 0);
    runFor(100);
    // The command, the phone's acknowledgement, then its report of the new configuration.
    ASSERT_EQ(framelogtest::Icons(log), (std::vector<std::string>{"Info", "Ack", "Command"}));
    // Row 2 is the oldest of the three, the command itself; row 1 is the acknowledgement and row 0
    // the report.
    EXPECT_EQ(cell(2, 1), QStringLiteral("2G5"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("0x00 - Command"));
    EXPECT_EQ(cell(2, 3), QStringLiteral("0x00 - Layer message"));
    EXPECT_EQ(cell(2, 4), QStringLiteral("0x1F - Generic"));
    EXPECT_TRUE(cell(2, 5).isEmpty());
    EXPECT_TRUE(cell(2, 6).isEmpty());
    // The last column shows the frame exactly as the phone received it, header included.
    EXPECT_EQ(cell(2, 7).toStdString(), linktest::hex(phone.received.back()));
    EXPECT_EQ(cell(1, 2), QStringLiteral("0x06 - Ack/Nack"));
    EXPECT_EQ(cell(1, 5), QStringLiteral("success"));
    EXPECT_FALSE(cell(1, 6).isEmpty());
    EXPECT_EQ(cell(0, 2), QStringLiteral("0x04 - Information"));
    EXPECT_TRUE(cell(0, 5).isEmpty());

    // The phone refuses the next one: the acknowledgement carries its result code.
    phone.engine().setResultCode(2, 0, 31, 0x30A);
    // Result code 0x30A is family 3 with detail 0x0A, which gives the text checked below.
    ZeloprotService::SendConfigBitmap(2, 0, 0);
    runFor(100);
    // Three rows from before plus the command and its refusal; a refused configuration is not
    // followed by a report.
    ASSERT_EQ(rows(), 5);
    EXPECT_EQ(log.RowIcon(0), QStringLiteral("Nack"));
    EXPECT_EQ(cell(0, 5), QStringLiteral("Command rejected : record in progress"));
    EXPECT_EQ(log.RowIcon(1), QStringLiteral("Command"));
}

TEST_F(FrmMessageLogTest, TheMessageColumnShowsEveryResultTextWhole)
{
    linktest::TestPhone& phone = connectedPhone();
    FrmMessageLog& log = open();
    FrmMessageLogGrid* grid = log.GrdMess();
    const struct {
        std::int32_t code;
        const char* text;
    } cases[] = {
        {0x30A, "Command rejected : record in progress"},
        {0x30F, "Command rejected : media connect already in progress"},
        {0x201, "Parameter error : undefined subtypes in bitmap"},
    };
    for (const auto& c : cases) {
        // The code replaces the one of the round before and applies to the next command of this
        // type and subtype.
        phone.engine().setResultCode(2, 0, 31, c.code);
        ZeloprotService::SendConfigBitmap(2, 0, 0);
        runFor(100);
        ASSERT_EQ(log.RowIcon(0), QStringLiteral("Nack"));
        EXPECT_EQ(cell(0, 5).toStdString(), c.text);
    }
    // Each row's text, the narrow "success" of the others too, fits its cell beside the margins.
    for (int r = 0; r < rows(); ++r)
        EXPECT_GE(grid->columnWidth(5), grid->sizeHintForIndex(grid->model()->index(r, 5)).width() + 1) << cell(r, 5).toStdString();
}

TEST_F(FrmMessageLogTest, OpensOnTheFramesTheLogHoldsNewestOnTopAndHeadsItsColumns)
{
    // Creates the logger, so that frames can be added before there is a window.
    makeHost();
    for (int n = 1; n <= 300; ++n)
        logTrace(n);
    FrmMessageLog& log = open();
    // Of the 300 frames the newest 256 remain, so the bottom row is 300 - 256 + 1 = 45.
    EXPECT_EQ(rows(), 256);
    EXPECT_EQ(cell(0, 6), QStringLiteral("300"));
    EXPECT_EQ(cell(255, 6), QStringLiteral("45"));
    EXPECT_EQ(log.RowIcon(0), QStringLiteral("Empty"));
    EXPECT_TRUE(log.HighLightShown());
    EXPECT_TRUE(log.Scroll());
    QStringList headers;
    for (int c = 0; c < 8; ++c)
        headers << window->GrdMess()->horizontalHeaderItem(c)->text();
    // Column 0 has no heading, hence the leading bar; the blank after "AId" belongs to the text.
    EXPECT_EQ(headers.join(QLatin1Char('|')), QStringLiteral("|AId |Category|Type|Subtype|Message|Timestamp|Content"));
}

TEST_F(FrmMessageLogTest, WithScrollOffTheViewAndTheSelectionStayOnTheirFrames)
{
    makeHost();
    for (int n = 1; n <= 100; ++n)
        logTrace(n);
    FrmMessageLog& log = open();
    FrmMessageLogGrid* grid = log.GrdMess();

    log.setScroll(false);
    EXPECT_EQ(log.ButtonImage(QStringLiteral("Scroll")), QStringLiteral("ScrollOff"));
    // With 100 frames, row r shows frame 100 - r, so row 40 holds frame 60. After one more frame
    // the same frame is in row 41, and the view has to move with it.
    grid->setTopRow(40);
    ASSERT_EQ(grid->TopRow(), 40);
    const QString topFrame = cell(40, 7);
    // Set after the scrolling; row 45 lies near the top row 40. The selection must follow its
    // frame to row 46 just as the view does.
    grid->setCurrentCell(45, 0);
    logTrace(101);
    EXPECT_EQ(grid->TopRow(), 41);
    EXPECT_EQ(cell(grid->TopRow(), 7), topFrame);
    EXPECT_EQ(grid->currentRow(), 46);
    EXPECT_TRUE(grid->item(46, 0)->isSelected());

    // Scrolling on again: the next frame brings the newest row into view.
    log.cTbr_ButtonClick(QStringLiteral("Scroll"));
    EXPECT_TRUE(log.Scroll());
    EXPECT_EQ(log.ButtonImage(QStringLiteral("Scroll")), QStringLiteral("ScrollOn"));
    logTrace(102);
    EXPECT_EQ(grid->TopRow(), 0);
}

TEST_F(FrmMessageLogTest, RowsInViewFollowTheNewestFrameWithScrollOnAndStayWithScrollOff)
{
    makeHost();
    for (const bool scroll : {true, false}) {
        // Without this the window of the second round would open on the frames of the first.
        connector->logger().Reset();
        FrmMessageLog& log = open();
        log.setScroll(scroll);
        // Twice the number of visible rows covers both phases: the grid filling up and the rows
        // running past the view.
        for (int n = 1; n <= 2 * rowsInView(); ++n) {
            // Before the first frame the grid has no cells to read.
            const std::vector<std::string> before = n > 1 ? inView() : std::vector<std::string>{};
            logTrace(n);
            // While every row shows whole, the new frame goes in on top of the others.
            if (scroll || rows() <= rowsInView()) {
                // Height 1 lies in the topmost visible row, which must be the new frame.
                ASSERT_EQ(timeAt(1), std::to_string(n)) << "Scroll " << scroll << ", frame " << n;
            } else {
                // With scrolling off and the view full, the first and last whole rows keep their
                // frames while the new one goes in above.
                ASSERT_EQ(inView(), before) << "frame " << n << ": the rows in view moved";
            }
        }
    }
}

TEST_F(FrmMessageLogTest, AClickWhileFramesArriveSelectsTheFrameUnderThePointer)
{
    makeHost();
    for (int n = 1; n <= 100; ++n)
        logTrace(n);
    FrmMessageLog& log = open();
    FrmMessageLogGrid* grid = log.GrdMess();
    const int y = grid->viewport()->height() / 2;
    int n = 100;
    for (const bool scroll : {true, false}) {
        log.setScroll(scroll);
        // Read before the click, as the frame at this height may change once more arrive.
        const std::string clicked = timeAt(y);
        // The point lies just past column 0, in the application column, at half the height of the
        // view.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(grid->columnWidth(0) + 4, y));
        for (int i = 0; i < 3; ++i)
            logTrace(++n);
        // Three frames have come in on top, so the current row's number has grown by three, but it
        // must still be the clicked frame.
        EXPECT_EQ(cell(grid->currentRow(), 6).toStdString(), clicked) << "Scroll " << scroll;
        EXPECT_TRUE(grid->item(grid->currentRow(), 7)->isSelected()) << "Scroll " << scroll;
        // With scrolling on, the rows move under the pointer by design, so the position is
        // compared only when it is off.
        if (!scroll) {
            EXPECT_EQ(timeAt(y), clicked) << "the rows under the pointer moved";
        }
    }
}

TEST_F(FrmMessageLogTest, CtrlCCopiesTheSelectedRowsBytesNewestFirst)
{
    makeHost();
    for (int n = 1; n <= 8; ++n)
        logTrace(n);
    FrmMessageLog& log = open();
    FrmMessageLogGrid* grid = log.GrdMess();
    // Rows 2 to 4 hold frames 6, 5 and 4; their bytes are joined from the top down with a line
    // break between rows and none at the end.
    const QString expected = cell(2, 7) + QStringLiteral("\r\n") + cell(3, 7) + QStringLiteral("\r\n") + cell(4, 7);
    // The second pair starts from the lower row, as when dragging upwards; the copied order must
    // be the same.
    for (const auto& [from, to] : {std::pair{2, 4}, std::pair{4, 2}}) {
        // A known text makes it visible that pressing the key leaves the clipboard alone and only
        // the release copies.
        clipboardText.SetText(QStringLiteral("before"));
        grid->setCurrentCell(from, 0);
        // Setting the current cell comes first, because it changes the selection that this call
        // then sets to the whole block.
        grid->selectionModel()->select(QItemSelection(grid->model()->index(std::min(from, to), 0),
                                                      grid->model()->index(std::max(from, to), 7)),
                                       QItemSelectionModel::ClearAndSelect);
        grid->setFocus();
        QTest::keyPress(grid, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboardText.GetText(), QStringLiteral("before")) << "copied on the key's press";
        QTest::keyRelease(grid, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboardText.GetText(), expected) << from << " to " << to;
    }
    // Ctrl+C with Shift held copies as well; C alone does not.
    clipboardText.Clear();
    QTest::keyRelease(grid, Qt::Key_C, Qt::NoModifier);
    EXPECT_TRUE(clipboardText.GetText().isEmpty());
    QTest::keyRelease(grid, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clipboardText.GetText(), expected);
}

TEST_F(FrmMessageLogTest, ClearEmptiesTheLogAndTheGridAndTheNextFrameSwitchesTheHighlightOn)
{
    makeHost();
    for (int n = 1; n <= 5; ++n)
        logTrace(n);
    FrmMessageLog& log = open();
    log.cTbr_ButtonClick(QStringLiteral("Clear"));
    // The button clears the connector's log and not just the grid, so a window opened later would
    // not bring the rows back.
    EXPECT_EQ(connector->logger().count(), 0);
    EXPECT_EQ(rows(), 0);
    // The highlight is off while there is no row and returns with the next frame.
    EXPECT_FALSE(log.HighLightShown());
    logTrace(6);
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(cell(0, 6), QStringLiteral("6"));
    EXPECT_TRUE(log.HighLightShown());
}

TEST_F(FrmMessageLogTest, TheGridKeepsAtMostItsRowBoundDroppingTheOldestRows)
{
    makeHost();
    FrmMessageLog& log = open();
    EXPECT_EQ(log.MaxRows(), FrmMessageLog::DefaultMaxRows);
    // Set before any frame arrives, so the fourth and fifth each push out the oldest row, leaving
    // 5, 4 and 3.
    log.setMaxRows(3);
    for (int n = 1; n <= 5; ++n)
        logTrace(n);
    ASSERT_EQ(rows(), 3);
    EXPECT_EQ(cell(0, 6), QStringLiteral("5"));
    EXPECT_EQ(cell(2, 6), QStringLiteral("3"));
}

TEST_F(FrmMessageLogTest, TheTimeStampOptionShowsElapsedTimes)
{
    makeHost();
    // Set before the window opens, which fills its rows from the log.
    options->setTSinMS(true);
    auto f = std::make_shared<ClsFrame>();
    f->setDataArray(frame(2, 1, 0, 3, {0, 0, 0, 1}));
    // 61001 ms is 60000 + 1000 + 1, shown as 00:01:01'001; the frame's own time stamp is 1 and
    // would show as "1" without the option.
    f->setElapsedTime(61001);
    connector->logger().Add(f);
    open();
    EXPECT_EQ(cell(0, 6), QStringLiteral("00:01:01'001"));
}

} // namespace
