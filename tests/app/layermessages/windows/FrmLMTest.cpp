// The layer-message window in the running main window, fed by a simulated phone.
#include "ReportWindowFixture.h"

#include "ClipboardService.h"
#include "ClsFrame.h"
#include "ClsLM.h"
#include "FrmLM.h"
#include "FrmLMDecoder.h"
#include "FrmLMFilter.h"
#include "FrmLMSearch.h"
#include "ScriptedDialogs.h"
#include "OleColor.h"
#include "RegisterLayerMessageWindows.h"
#include "RowsInView.h"
#include "UniformRowTableView.h"
#include "cOptionsMAnager.h"

#include <QAction>
#include <QComboBox>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTableView>
#include <QToolBar>

#include <gmock/gmock.h>

#include <functional>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using reportwindowtest::ReportWindowFixture;
using linktest::Bytes;

// A layer message as the phone traces it: header byte, length, message, then the BCCH bytes.
Bytes LmItems(std::uint8_t header, const Bytes& message, const Bytes& trailer = {})
{
    // The length takes two octets, high one first: a message of two octets gives header, 00, 02
    // and then its bytes. The trailer is not counted in the length.
    Bytes items = {header, static_cast<std::uint8_t>(message.size() >> 8), static_cast<std::uint8_t>(message.size())};
    items.insert(items.end(), message.begin(), message.end());
    items.insert(items.end(), trailer.begin(), trailer.end());
    return items;
}

// Fixture that sends messages and markers through the simulated phone and reads the rows back,
// either from the window's own rows or as the grid shows them. Throughout, a QPoint for a cell
// holds the row in x and the column in y.
class FrmLMWindow : public ReportWindowFixture {
protected:
    void RegisterWindows() override { RegisterLayerMessageWindows(windows); }

    // Opens the window through one of its subtypes; the result is null if no such form came up.
    FrmLM* openLM(std::int32_t subtype = 0)
    {
        return qobject_cast<FrmLM*>(open("FrmLM", 0, subtype));
    }
    void message(int subtype, std::uint8_t header, const Bytes& bytes, const Bytes& trailer = {})
    {
        report(0, subtype, LmItems(header, bytes, trailer));
    }
    // Type 0 is a numeric marker and type 1 a vocal one. The time is in seconds since midnight,
    // high octet first: 36005 is 10 * 3600 + 5 and is shown as 10:00:05. Settling afterwards lets
    // the row reach the grid before the test reads it.
    void marker(std::uint8_t type, std::uint8_t id, std::uint32_t time)
    {
        // Item 0 (the byte before the marker type) is not read.
        phone->engine().inform(2, 6, 2, Bytes{0x00, type, id, std::uint8_t(time >> 24), std::uint8_t(time >> 16),
                                              std::uint8_t(time >> 8), std::uint8_t(time)});
        settle();
    }
    // Joins the cells of a row with bars so that one comparison covers them all, empty cells
    // included.
    static std::string cells(FrmLM* lm, int row)
    {
        QStringList out;
        for (int c = 0; c < LayerMessageModel::ColumnCount; ++c)
            out << lm->Rows().at(row).cells[c];
        return out.join(QLatin1Char('|')).toStdString();
    }
    static bool decoderEnabled(FrmLM* lm) { return lm->findChild<QAction*>(QStringLiteral("Decoder"))->isEnabled(); }

    // Message n of a stream, told apart from the others by its content: "05 08 hh ll".
    void streamed(int n) { message(2, 0x00, {0x05, 0x08, std::uint8_t(n >> 8), std::uint8_t(n)}); }
    static std::string contentOf(int n)
    {
        // Message 300 is 0x012C and gives "05 08 01 2C". The hex digits come out in lower case and
        // are raised to match the grid.
        return QStringLiteral("05 08 %1 %2").arg(n >> 8, 2, 16, QLatin1Char('0')).arg(n & 0xFF, 2, 16, QLatin1Char('0')).toUpper().toStdString();
    }
    // The content of the message the grid shows at viewport height y, read as the view has it
    // (the rows waiting for the grid are not shown yet).
    static std::string contentAt(FrmLM* lm, int y)
    {
        // Taken at x = 1, in the first column; the content is then read from column 4 of the same
        // row. Below the last row the index is invalid.
        const QModelIndex index = lm->GrdMess()->indexAt(QPoint(1, y));
        return index.isValid() ? content(index) : "<no row>";
    }
    // Reads through the index's own model, so it gives what the grid displays; the overload below
    // goes by row number in the window's rows.
    static std::string content(const QModelIndex& index) { return index.siblingAtColumn(4).data().toString().toStdString(); }
    static std::string content(FrmLM* lm, int row) { return lm->Rows().cell(row, 4).toStdString(); }
    // The contents of the first and the last row in view, and of the row under the middle.
    static std::vector<std::string> inView(FrmLM* lm)
    {
        const QAbstractItemModel* rows = lm->GrdMess()->model();
        // First and last count rows that are wholly in view. Together with the row under the
        // middle they show whether the view moved or rows were slipped in between.
        const auto [first, last] = rowsinview::WholeRows(*lm->GrdMess());
        return {content(rows->index(first, 0)), content(rows->index(last, 0)),
                contentAt(lm, lm->GrdMess()->viewport()->height() / 2)};
    }
    static int rowsInView(FrmLM* lm)
    {
        auto* grid = qobject_cast<UniformRowTableView*>(lm->GrdMess());
        // The integer division drops a row that is cut off at the bottom edge.
        return grid->viewport()->height() / grid->uniformRowHeight();
    }
    static void clickButton(FrmLM* lm, const char* key)
    {
        auto* toolbar = lm->findChild<QToolBar*>(QStringLiteral("cTbrLM"));
        // Clicks the tool button that belongs to the action, so the test goes through the same
        // path as the user and not just through the action's trigger.
        QTest::mouseClick(toolbar->widgetForAction(lm->findChild<QAction*>(QString::fromLatin1(key))), Qt::LeftButton);
    }
    // A click on the cell of the row under viewport height y.
    static void clickAt(FrmLM* lm, int y)
    {
        // Four pixels into the second column, clear of the column border.
        QTest::mouseClick(lm->GrdMess()->viewport(), Qt::LeftButton, {}, QPoint(lm->GrdMess()->columnWidth(0) + 4, y));
    }
};

TEST_F(FrmLMWindow, EachMessageKindAddsItsRowOnTop)
{
    FrmLM* lm = openLM();
    ASSERT_NE(lm, nullptr);
    struct Case {
        int subtype;
        std::uint8_t header;
        Bytes message, trailer;
        std::int32_t data;
    };
    // The stored value is the subtype, plus 256 for uplink, which the lowest header bit marks:
    // header 0x21 with subtype 0 gives 256, header 0x02 with subtype 3 gives 3. The trailer 00 2D
    // is 45, the number shown in the fourth column.
    const Case cases[] = {
        {0, 0x21, {0x06, 0x2E}, {0x00, 0x2D}, 0 + 256},
        {2, 0x00, {0x05, 0x08}, {}, 2},
        {3, 0x02, {0x01, 0x3F}, {}, 3},
        {7, 0x01, {0x01, 0x02, 0x03, 0x04}, {}, 7 + 256},
    };
    for (const Case& c : cases)
        message(c.subtype, c.header, c.message, c.trailer);
    ASSERT_EQ(lm->Rows().rowCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[3 - i];   // newest on top
        EXPECT_EQ(lm->Rows().at(i).data, c.data) << i;
        EXPECT_EQ(lm->Rows().at(i).pictureKey(), (c.data & 256) ? "Uplink" : "Downlink") << i;
        EXPECT_TRUE(lm->Rows().at(i).cells[2].startsWith(QStringLiteral("    "))) << i;
    }
    const char* texts[] = {
        "|    GA-CSR :***||01 02 03 04",
        "RACH|    RR CHANNEL REQUEST||01 3F",
        "|    MM : LOCATION AREA UPDATE REQUEST||05 08",
        "|    RR : ASSIGNMENT COMMAND|45|06 2E",
    };
    // The first cell holds the time of the report, which the test does not fix, so everything up
    // to the first bar is cut off before comparing.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cells(lm, i).substr(cells(lm, i).find('|') + 1), texts[i]) << i;
}

TEST_F(FrmLMWindow, EveryCellShowsItsDirectionPictureAndTextWhole)
{
    FrmLM* lm = openLM();
    ASSERT_NE(lm, nullptr);
    struct Case {
        int subtype;
        std::uint8_t header;
        Bytes message, trailer;
        const char* type;
    };
    // The suppressed message has the longest type text, and the last case has 31 octets of
    // content. Both must fit without being shortened.
    const Case cases[] = {
        {2, 0x00, {0x05, 0x08}, {}, "    MM : LOCATION AREA UPDATE REQUEST"},
        {0, 0x21, {0x06, 0x2E}, {0x00, 0x2D}, "    RR : ASSIGNMENT COMMAND"},
        {2, 0x80, {0x05, 0x08}, {}, "    MM : LOCATION AREA UPDATE REQUEST (Suppressed)"},
        // Content of the column's 23 octets, and a longer one, which widens it.
        {0, 0x01, {0x06, 0x2E, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB,
                   0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
         {}, "    RR : ASSIGNMENT COMMAND"},
        {2, 0x00, {0x05, 0x08, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
                   0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D},
         {}, "    MM : LOCATION AREA UPDATE REQUEST"},
    };
    for (const Case& c : cases)
        message(c.subtype, c.header, c.message, c.trailer);
    ASSERT_EQ(lm->Rows().rowCount(), int(std::size(cases)));
    QTableView* grid = lm->GrdMess();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // The list is walked from its end because rows are in the opposite order to the sending.
        const Case& c = cases[std::size(cases) - 1 - i];   // newest on top
        ASSERT_EQ(lm->Rows().at(i).cells[2], c.type) << i;
        // Measured after all messages have arrived, so a column widened for the long content must
        // also still fit the other rows. The extra pixel is for the grid line.
        for (int column = 0; column < LayerMessageModel::ColumnCount; ++column)
            EXPECT_GE(grid->columnWidth(column), grid->sizeHintForIndex(lm->Rows().index(i, column)).width() + 1)
                << c.type << " column " << column;
    }
}

TEST_F(FrmLMWindow, ABurstOfMessagesReachesTheGridInOneInsertion)
{
    FrmLM* lm = openLM();
    std::vector<std::pair<int, int>> inserted;
    // Each signal from the model adds one pair, so the list shows both how many insertions took
    // place and which rows they covered.
    QObject::connect(lm->GrdMess()->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
    // Three messages within one pass of the event loop, as a replay at "Max" delivers them.
    for (int i = 0; i < 3; ++i) {
        ClsFrame frame;
        // The items are four octets of time, header 00, length 00 02 and the message 05 08.
        frame.setDataArray(linktest::frame(2, 0, 2, 3, {0, 0, 0, 0, 0x00, 0x00, 0x02, 0x05, 0x08}));
        ClsLM message;
        message.Decode(frame);
        // Replaces the decoded time by 0, 1 and 2, so that the order of the rows can be checked
        // afterwards.
        message.setTimeStamp(QString::number(i));
        lm->oTrace2G5_LayerMessageChange(message);
    }
    // The slot just collects the messages. The rows are inserted when control returns to the event
    // loop, which happens in the next line.
    EXPECT_THAT(inserted, IsEmpty());
    QCoreApplication::processEvents();
    EXPECT_THAT(inserted, ElementsAre(std::pair(0, 2)));
    ASSERT_EQ(lm->Rows().rowCount(), 3);
    EXPECT_EQ(lm->Rows().at(0).cells[0], QStringLiteral("2"));
    EXPECT_EQ(lm->Rows().at(2).cells[2], QStringLiteral("    MM : LOCATION AREA UPDATE REQUEST"));
    // The cursor settles on the first message. The two newer ones push it down to row 2, and the
    // selection has to follow.
    EXPECT_EQ(lm->CurrentCell(), QPoint(2, 2));
    EXPECT_TRUE(lm->GrdMess()->selectionModel()->isSelected(lm->Rows().index(2, 4)));
}

TEST_F(FrmLMWindow, TheCursorStaysOnItsMessagesAndMarkersKeepItsRowNumbers)
{
    FrmLM* lm = openLM();
    message(2, 0x00, {0x05, 0x08});
    // The first message is selected from column 2 to column 4, and this block stays with it when
    // the next message moves it to row 1.
    EXPECT_EQ(lm->CurrentCell(), QPoint(0, 2));
    EXPECT_EQ(lm->SelectionEnd(), QPoint(0, 4));
    EXPECT_TRUE(lm->GrdMess()->selectionModel()->isSelected(lm->Rows().index(0, 4)));
    message(2, 0x00, {0x05, 0x08});
    EXPECT_EQ(lm->CurrentCell(), QPoint(1, 2));
    EXPECT_EQ(lm->SelectionEnd(), QPoint(1, 4));
    marker(0, 7, 36005);
    // A marker is treated differently from a message: the row number stays 1, while the first
    // message has moved on to row 2.
    EXPECT_EQ(lm->CurrentCell(), QPoint(1, 2));
    EXPECT_EQ(lm->SelectionEnd(), QPoint(1, 4));
    EXPECT_EQ(lm->Rows().rowCount(), 3);
}

TEST_F(FrmLMWindow, WithAutoScrollTheTopRowInViewIsLeftAloneAndTheCursorMovesWithoutScrolling)
{
    FrmLM* lm = openLM();
    QScrollBar* bar = lm->GrdMess()->verticalScrollBar();
    // Three views full of rows, so that the oldest ones lie well out of sight.
    const int count = 3 * rowsInView(lm);
    for (int n = 0; n < count; ++n) {
        streamed(n);
        // Checked after each message: neither the insertion nor the cursor far below may pull the
        // view from the top.
        ASSERT_EQ(contentAt(lm, 1), contentOf(n)) << "message " << n << ": a view at the top shows the newest";
    }
    // The cursor stayed on the first message, far below the view.
    EXPECT_EQ(content(lm, lm->CurrentCell().x()), contentOf(0));
    // A marker leaves the cursor on its row number, which then holds the next newer message.
    marker(0, 1, 36005);
    // Message 0 has moved down one row for the marker while the cursor has not, so the cursor's
    // row number now holds message 1.
    EXPECT_EQ(content(lm, lm->CurrentCell().x()), contentOf(1));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(lm->Rows().cell(0, 2), "   Numeric ID#1 10:00:05");

    // Scrolled down, the view keeps its top row number: it shows newer entries. From the top:
    // the marker, message `count`, the first marker, then message `count` - 1 onwards.
    bar->setValue(5);
    streamed(count);
    marker(1, 2, 36006);
    EXPECT_EQ(bar->value(), 5);
    // Row 5 from the top: marker, message count, marker, count - 1, count - 2, count - 3.
    EXPECT_EQ(contentAt(lm, 1), contentOf(count - 3));
}

TEST_F(FrmLMWindow, WithScrollOffTheRowsInViewStayTheSameEntries)
{
    FrmLM* lm = openLM();
    const int count = 3 * rowsInView(lm);
    for (int n = 0; n < count; ++n)
        streamed(n);
    clickButton(lm, "Scroll");
    ASSERT_FALSE(lm->AutoScroll());
    int n = count;
    // At the top, one view down, and close to the end. Each pass adds five messages and one
    // marker, so by the third pass there are twelve more rows than at the start and the last
    // position is within the scroll range.
    for (const int top : {0, rowsInView(lm), 2 * rowsInView(lm) + 3}) {
        lm->GrdMess()->verticalScrollBar()->setValue(top);
        // Taken after scrolling and before the first new entry. From then on, the view may change
        // its row numbers but not the entries it shows.
        const std::vector<std::string> before = inView(lm);
        for (int i = 0; i < 5; ++i) {
            // Mixes a marker in among the messages, since markers reach the grid by a route of
            // their own and must hold the view still as well.
            if (i == 2)
                marker(0, std::uint8_t(top), 36005);
            streamed(n++);
            EXPECT_EQ(inView(lm), before) << "scrolled to " << top << ", entry " << i;
        }
    }
    // Scroll on again: a view at the top shows each new message.
    clickButton(lm, "Scroll");
    ASSERT_TRUE(lm->AutoScroll());
    // Goes back to the top first, because the view follows new messages there and nowhere else.
    lm->GrdMess()->verticalScrollBar()->setValue(0);
    streamed(n);
    EXPECT_EQ(contentAt(lm, 1), contentOf(n));
}

TEST_F(FrmLMWindow, WithScrollOffAMarkerLeavesTheSelectionOnTheMessageTheUserPicked)
{
    FrmLM* lm = openLM();
    clickButton(lm, "Scroll");
    ASSERT_FALSE(lm->AutoScroll());
    // Rows that all show, and more than show.
    for (const int count : {3, 3 * rowsInView(lm)}) {
        lm->CLear();
        int n = 0;
        for (; n < count; ++n)
            streamed(n);
        // The second row in view.
        const int y = qobject_cast<UniformRowTableView*>(lm->GrdMess())->uniformRowHeight() * 3 / 2;
        const std::string picked = contentAt(lm, y);
        clickAt(lm, y);
        ASSERT_EQ(content(lm, lm->CurrentCell().x()), picked);
        // Marker, message, marker: each inserts a row above the picked one, so its row number
        // grows by three while its content must stay the same.
        marker(0, 1, 36005);
        streamed(n++);
        marker(1, 2, 36006);
        EXPECT_EQ(content(lm, lm->CurrentCell().x()), picked) << count << " messages: the message \"D\" decodes";
        EXPECT_EQ(content(lm, lm->SelectionEnd().x()), picked) << count << " messages";
        // The window's own cursor and the grid's current index are separate values, and both must
        // point to the picked message.
        EXPECT_EQ(content(lm->GrdMess()->currentIndex()), picked) << count << " messages: the highlighted row";
        EXPECT_TRUE(lm->GrdMess()->selectionModel()->isSelected(lm->GrdMess()->currentIndex()));
    }
}

TEST_F(FrmLMWindow, AClickWhileMessagesWaitForTheGridSelectsTheMessageUnderThePointer)
{
    FrmLM* lm = openLM();
    for (const bool autoScroll : {true, false}) {
        lm->CLear();
        int n = 0;
        for (; n < 2 * rowsInView(lm); ++n)
            streamed(n);
        // Clicked just when the state differs, because the button toggles.
        if (lm->AutoScroll() != autoScroll)
            clickButton(lm, "Scroll");
        const int y = lm->GrdMess()->viewport()->height() / 3;
        std::string clicked;
        // The click comes while the message just received waits for the next pass of the
        // event loop to reach the grid.
        const QMetaObject::Connection during = QObject::connect(&trace(), &c2G5TRC::LayerMessageChange, lm, [&] {
            // Acts on the first message alone; the second one then arrives after the click and
            // must not move the selection off its message either.
            if (!clicked.empty())
                return;
            // What the user sees at that height right now, before the waiting row comes in.
            clicked = contentAt(lm, y);
            clickAt(lm, y);
        });
        streamed(n++);
        streamed(n++);
        // The handler refers to variables of this loop pass and must not be called once they are
        // gone.
        QObject::disconnect(during);
        ASSERT_FALSE(clicked.empty());
        EXPECT_EQ(content(lm, lm->CurrentCell().x()), clicked) << "auto-scroll " << autoScroll;
        EXPECT_EQ(content(lm, lm->SelectionEnd().x()), clicked) << "auto-scroll " << autoScroll;
        EXPECT_TRUE(lm->GrdMess()->selectionModel()->isSelected(lm->GrdMess()->currentIndex()));
        EXPECT_EQ(content(lm->GrdMess()->currentIndex()), clicked) << "auto-scroll " << autoScroll;
        // With auto-scroll the rows slide on under the pointer and just the selection follows the
        // message. Without it, the rows in view have to stay too.
        if (!autoScroll) {
            EXPECT_EQ(contentAt(lm, y), clicked) << "the rows under the pointer stay the same messages";
        }
    }
}

TEST_F(FrmLMWindow, RowsTakeTheSubtypeColourRedWhenForcedAndTheHighlightWhenTheirTypeMatches)
{
    FrmLM* lm = openLM();
    // Set before the messages arrive, since a row gets its colours when it is listed.
    window->AppOptions()->setLMColor(2, static_cast<std::int32_t>(OleColor::Rgb(1, 2, 3)));
    lm->Filter().setExpression(QStringLiteral("ASSIGNMENT"));
    constexpr std::uint32_t red = OleColor::Rgb(255, 0, 0), white = OleColor::Rgb(255, 255, 255);
    struct Case {
        int subtype;
        std::uint8_t header;
        Bytes message;
        std::uint32_t fore, back;
    };
    // The subtype colour applies first, red for a forced message replaces it, and a matching type
    // text replaces both and sets the background as well. A row without a match has no background
    // colour of its own.
    const Case cases[] = {
        {2, 0x00, {0x05, 0x08}, OleColor::Rgb(1, 2, 3), LayerMessageModel::NoColour},
        {2, 0xC0, {0x05, 0x08}, red, LayerMessageModel::NoColour},   // modified by forcing
        {0, 0x01, {0x06, 0x2E}, white, red},                        // ASSIGNMENT COMMAND
        {0, 0xC1, {0x06, 0x2E}, white, red},                        // the highlight wins over red
    };
    for (const Case& c : cases) {
        message(c.subtype, c.header, c.message);
        EXPECT_EQ(lm->Rows().at(0).fore, c.fore) << cells(lm, 0);
        EXPECT_EQ(lm->Rows().at(0).back, c.back) << cells(lm, 0);
    }
    // The comparison respects upper and lower case, so "Assignment" finds nothing. An empty
    // expression must highlight no row, although an empty text is contained in any other.
    for (const char* expression : {"Assignment", ""}) {
        lm->Filter().setExpression(QString::fromLatin1(expression));
        message(0, 0x01, {0x06, 0x2E});
        EXPECT_EQ(lm->Rows().at(0).back, LayerMessageModel::NoColour) << expression;
    }
}

TEST_F(FrmLMWindow, FrozenViewsDropMessagesButListMarkers)
{
    FrmLM* lm = openLM();
    window->Freeze();
    message(2, 0x00, {0x05, 0x08});
    // The message sent while frozen is lost; after the unfreeze below, the two markers are still
    // the only rows.
    EXPECT_EQ(lm->Rows().rowCount(), 0);
    marker(0, 7, 36005);
    marker(1, 3, 50709);
    window->Unfreeze();
    ASSERT_EQ(lm->Rows().rowCount(), 2);
    // The numeric marker came first and therefore lies below the vocal one.
    const LayerMessageModel::Row& numeric = lm->Rows().at(1);
    // A marker fills the time and the type cell; channel, number and content stay empty.
    EXPECT_EQ(cells(lm, 1).substr(cells(lm, 1).find('|') + 1), "|   Numeric ID#7 10:00:05||");
    EXPECT_FALSE(numeric.cells[0].isEmpty());
    EXPECT_EQ(numeric.back, OleColor::Rgb(204, 255, 255));
    EXPECT_EQ(numeric.pictureKey(), "MarkerNum");
    EXPECT_EQ(numeric.data, 0);
    // 50709 seconds are 14 hours, 5 minutes and 9 seconds.
    EXPECT_EQ(lm->Rows().at(0).cells[2], "   Vocal ID#3 14:05:09");
    EXPECT_EQ(lm->Rows().at(0).back, OleColor::Rgb(255, 255, 153));
    EXPECT_EQ(lm->Rows().at(0).pictureKey(), "MarkerVoc");
}

TEST_F(FrmLMWindow, CopyTurnsTheLeadingSpacesIntoADirectionColumn)
{
    // Keeps the copied text within the test and leaves the desktop's clipboard alone.
    MemoryClipboard memory;
    ScopedClipboard scoped(memory);
    FrmLM* lm = openLM();
    message(0, 0x21, {0x06, 0x2E}, {0x00, 0x2D});
    message(2, 0x00, {0x05, 0x08});
    const QString time = lm->Rows().at(1).cells[0];
    lm->setSelection({1, 0}, {1, 4});
    lm->findChild<QAction*>(QStringLiteral("Copy"))->trigger();
    // The type cell becomes two columns, the direction and the name without its leading blanks.
    // The second column is empty here and still gets its tab, so later columns stay in place.
    EXPECT_EQ(memory.GetText(), time + QStringLiteral("\t\tUL\tRR : ASSIGNMENT COMMAND\t45\t06 2E"));
    lm->setSelection({1, 3}, {1, 4});
    lm->CopySelection();
    // Without the type column in the selection, no direction is added.
    EXPECT_EQ(memory.GetText(), QStringLiteral("45\t06 2E"));
    lm->setSelection({0, 2}, {1, 2});
    lm->CopySelection();
    // Rows are copied from the top down with a line break between them and none after the last.
    EXPECT_EQ(memory.GetText(), QStringLiteral("DL\tMM : LOCATION AREA UPDATE REQUEST\r\nUL\tRR : ASSIGNMENT COMMAND"));
}

TEST_F(FrmLMWindow, CopyKeepsTheBlanksInsideAMessageName)
{
    MemoryClipboard memory;
    ScopedClipboard scoped(memory);
    FrmLM* lm = openLM();
    message(7, 0x00, {0x02, 0x77});   // GA-PSR, downlink
    lm->setSelection({0, 2}, {0, 4});
    lm->CopySelection();
    // Just the blanks at the start of the cell are taken off. The run of blanks in front of H'77
    // belongs to the name and must come through in full.
    EXPECT_EQ(memory.GetText(), QStringLiteral("DL\tGA-PSR :GPRS SUSPENSION REQUEST      H'77\t\t02 77"));
}

TEST_F(FrmLMWindow, TheDecoderButtonFollowsTheSubtypeAndTheSelection)
{
    FrmLM* lm = openLM();
    message(3, 0x02, {0x01, 0x3F});   // row 3: LAPDm
    message(7, 0x01, {0x01, 0x02, 0x03, 0x04});   // row 2: GAN
    message(0, 0x01, {0x06, 0x2E});   // row 1: RR
    message(2, 0x00, {0x05, 0x08});   // row 0: MM
    struct Case {
        QPoint current, end;
        bool enabled;
    };
    // Rows 0 and 1 each enable the button alone but not as a range over both. A range that starts
    // on the GAN row 2 enables it even when it reaches the LAPDm row 3, which alone disables it.
    const Case cases[] = {
        {{0, 0}, {0, 4}, true},  {{0, 0}, {1, 4}, false}, {{2, 0}, {2, 4}, true},
        {{2, 0}, {3, 4}, true},  {{3, 0}, {3, 4}, false}, {{1, 2}, {1, 2}, true},
    };
    for (const Case& c : cases) {
        lm->setSelection(c.current, c.end);
        EXPECT_EQ(decoderEnabled(lm), c.enabled) << c.current.x() << "," << c.end.x();
    }
    lm->CLear();
    EXPECT_TRUE(decoderEnabled(lm));   // kept after a clear; decoding then does nothing
    // The button is still enabled but there is no row left, so the call must return without
    // opening a window.
    lm->Decode();
    EXPECT_EQ(form("FrmLMDecoder"), nullptr);
}

TEST_F(FrmLMWindow, TheUsersCloseSwitchesOffEverySubtypeButTheBlockHeaders)
{
    for (const std::int32_t subtype : {0, 2, 4}) {
        trace().ChangeConfig(0, subtype, true);
        runFor(100);
    }
    phone->takeSent();
    // Subtypes 0, 2 and 4 set bits 0, 2 and 4, which together make 0x15.
    ASSERT_EQ(trace().Config(0), 0x15);
    ASSERT_NE(form("FrmLM"), nullptr);
    frameOf("FrmLM")->close();
    runFor(100);
    // Bit 4 stays set in the mask sent, because the block headers have a window of their own that
    // is not being closed.
    EXPECT_THAT(phone->takeSent(), ElementsAre("00 1F 00 00 00 10"));
}

TEST_F(FrmLMWindow, TheProgramsUnloadSendsNothing)
{
    ASSERT_NE(openLM(0), nullptr);
    trace().ChangeConfig(0, 0, false);
    // Drops what the configuration change sent, so that anything left at the end would come from
    // the window's unloading.
    phone->takeSent();
    runFor(100);
    EXPECT_EQ(form("FrmLM"), nullptr);
    EXPECT_THAT(phone->takeSent(), IsEmpty());
}

TEST_F(FrmLMWindow, FindNextSearchesTheMessageTypesInTheChosenDirectionAndWraps)
{
    const QString endOfScope = QStringLiteral("End of search scope has been reached\r\ndo you want to continue from the Begining ?");
    const QString beginning = QStringLiteral("Beginning of search scope has been reached\r\ndo you want to continue from the end ?");
    const QString cycle = QStringLiteral("The specified region has been search.");
    FrmLM* lm = openLM();
    FrmLMSearch* search = lm->Search();
    // Also guards the case of an empty grid, where there is no row to start from.
    search->FindNext();   // no entry yet: nothing is examined, nothing is said
    EXPECT_EQ(lm->CurrentCell(), QPoint(0, 0));

    // Rows from 1: marker, LU, ASSIGNMENT, LU, ASSIGNMENT.
    message(0, 0x01, {0x06, 0x2E});
    message(2, 0x00, {0x05, 0x08});
    message(0, 0x01, {0x06, 0x2E});
    message(2, 0x00, {0x05, 0x08});
    marker(0, 7, 36005);
    // The text typed, the direction (0 all, 1 down, 2 up), the cursor row, the row where the
    // search cycle started, the answers to the boxes, the row expected afterwards and the boxes
    // expected. Rows are counted from 1 here.
    struct Case {
        const char* typed;
        int direction, from, start;
        std::vector<int> answers;
        int selected;
        std::vector<QString> boxes;
    };
    // The assignments are in rows 3 and 5. Down from row 5 the end is reached: No keeps row 5,
    // while Yes goes on from the beginning and finds row 3. Empty text takes the next row in the
    // direction, so row 2 leads to 3 going down and to 1 going up.
    const Case cases[] = {
        {"assign", 0, 1, 1, {}, 3, {}},
        {"", 0, 2, 2, {}, 3, {}},
        {"", 2, 2, 2, {}, 1, {}},
        {"ASSIGN", 1, 5, 5, {MsgBoxAnswer::No}, 5, {endOfScope}},
        {"ASSIGN", 1, 5, 5, {MsgBoxAnswer::Yes}, 3, {endOfScope}},
        {"ZZZ", 2, 3, 3, {MsgBoxAnswer::No}, 3, {beginning}},
        {"vocal", 0, 1, 1, {}, 1, {cycle}},
        {"numeric", 0, 1, 1, {}, 1, {cycle}},
        {"ZZZ", 0, 2, 0, {}, 2, {cycle}},   // a start row of no entry still ends the cycle
    };
    for (const Case& c : cases) {
        // A new script for each case, so the boxes counted below belong to this search alone.
        ScriptedDialogs scripted;
        ScopedDialogService scope(scripted);
        for (const int answer : c.answers)
            scripted.answerMessageBox(answer);
        search->TxtToSearch()->clear();
        // Typed key by key, because the box turns what is typed into capitals and the search
        // relies on that.
        QTest::keyClicks(search->TxtToSearch(), QString::fromLatin1(c.typed));
        search->CboDirection()->setCurrentIndex(c.direction);
        // The window counts rows from 0 and the table above from 1.
        lm->setSelection({c.from - 1, 0}, {c.from - 1, 4});
        search->lStart = c.start;
        search->findChild<QPushButton*>(QStringLiteral("CmdNext"))->click();
        EXPECT_EQ(lm->CurrentCell().x() + 1, c.selected) << c.typed << " " << c.direction << " from " << c.from;
        std::vector<QString> boxes;
        for (const MessageBoxRequest& box : scripted.messageBoxes())
            boxes.push_back(box.prompt);
        EXPECT_EQ(boxes, c.boxes) << c.typed << " " << c.direction << " from " << c.from;
    }
    EXPECT_EQ(search->TxtToSearch()->text(), "ZZZ");
}

TEST_F(FrmLMWindow, FindNextMakesAMatchOutOfViewTheTopRowInView)
{
    FrmLM* lm = openLM();
    int n = 0;
    for (; n < rowsInView(lm); ++n)
        streamed(n);
    message(0, 0x01, {0x06, 0x2E});   // RR : ASSIGNMENT COMMAND, far below the view at the top
    // Two views full of newer messages lie above the match, so it is out of sight at the top, and
    // enough rows remain below for it to become the top row.
    for (; n < 3 * rowsInView(lm); ++n)
        streamed(n);
    lm->setSelection({0, 0}, {0, 4});
    FrmLMSearch* search = lm->Search();
    QTest::keyClicks(search->TxtToSearch(), QStringLiteral("assign"));
    search->findChild<QPushButton*>(QStringLiteral("CmdNext"))->click();
    ASSERT_EQ(lm->Rows().cell(lm->CurrentCell().x(), 2), "    RR : ASSIGNMENT COMMAND");
    // The match must be the first row in view, not merely somewhere in it.
    EXPECT_EQ(lm->GrdMess()->indexAt(QPoint(1, 1)).row(), lm->CurrentCell().x());
}

TEST_F(FrmLMWindow, TheFilterDialogEditsTheRuleForRowsListedAfterwards)
{
    FrmLM* lm = openLM();
    message(0, 0x01, {0x06, 0x2E});
    lm->findChild<QAction*>(QStringLiteral("Filter"))->trigger();
    FrmLMFilter* filter = lm->FilterDialog();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->windowTitle(), "LM - filter");
    // Applying an expression puts it at the front of the list. The second "A" moves the existing
    // entry instead of adding another, which leaves A, C, B.
    for (const char* expression : {"A", "B", "C", "A"}) {
        filter->CboExpression()->setEditText(QString::fromLatin1(expression));
        filter->findChild<QPushButton*>(QStringLiteral("CmdApply"))->click();
    }
    QStringList list;
    for (int i = 0; i < filter->CboExpression()->count(); ++i)
        list << filter->CboExpression()->itemText(i);
    EXPECT_EQ(list, (QStringList{"A", "C", "B"}));

    ScriptedDialogs scripted;
    ScopedDialogService scope(scripted);
    // The answers are used in the order they are given here: blue for the background button, the
    // cancel for the text colour button.
    scripted.answerColorDialog(OleColor::Rgb(0, 0, 255));
    scripted.answerColorDialog(std::nullopt);   // cancelled: the text colour stays
    filter->findChild<QPushButton*>(QStringLiteral("CmdBackColor"))->click();
    filter->findChild<QPushButton*>(QStringLiteral("CmdForeColor"))->click();
    filter->CboExpression()->setEditText(QStringLiteral("ASSIGNMENT"));
    filter->findChild<QPushButton*>(QStringLiteral("CmdOk"))->click();
    EXPECT_EQ(lm->Filter().Expression(), "ASSIGNMENT");
    EXPECT_EQ(lm->Filter().Backcolor(), OleColor::Rgb(0, 0, 255));
    EXPECT_EQ(lm->Filter().ForeColor(), OleColor::Rgb(255, 255, 255));
    EXPECT_EQ(lm->Rows().at(0).back, LayerMessageModel::NoColour);   // listed before: not recoloured
    message(0, 0x01, {0x06, 0x2E});
    // The new rule applies from the next message on, while the row listed before it has kept its
    // colours.
    EXPECT_EQ(lm->Rows().at(0).back, OleColor::Rgb(0, 0, 255));
}

TEST_F(FrmLMWindow, TheWindowComesBackWithTheSizeItWasClosedWith)
{
    ASSERT_NE(openLM(), nullptr);
    // Larger than it opens at: it never gets smaller.
    const QSize closed = frameOf("FrmLM")->size() + QSize(30, 20);
    // Changed through the frame, since the size to be restored is the frame's and not that of the
    // form inside it.
    frameOf("FrmLM")->setGeometry(QRect(QPoint(40, 30), closed));
    frameOf("FrmLM")->close();
    runFor(100);
    ASSERT_EQ(form("FrmLM"), nullptr);
    ASSERT_NE(openLM(), nullptr);
    runFor(10);
    EXPECT_EQ(frameOf("FrmLM")->size(), closed);
    EXPECT_EQ(frameOf("FrmLM")->y(), 30);   // the place is kept inside the MDI area
}

TEST_F(FrmLMWindow, ADoubleClickOpensADecodableRowInTheDecoderWindow)
{
    ScriptedDialogs scripted;
    ScopedDialogService scope(scripted);
    FrmLM* lm = openLM();
    message(3, 0x02, {0x01, 0x3F});
    // Emitting the signal does not select anything, so the row is selected beforehand, here and
    // below.
    lm->setSelection({0, 2}, {0, 2});
    emit lm->GrdMess()->doubleClicked(lm->Rows().index(0, 2));
    EXPECT_EQ(form("FrmLMDecoder"), nullptr);   // LAPDm is never decoded

    message(0, 0x21, {0x06, 0x2E}, {0x00, 0x2D});
    // Needed again: the new message is row 0, but the cursor has gone with the older one to row 1.
    lm->setSelection({0, 2}, {0, 2});
    emit lm->GrdMess()->doubleClicked(lm->Rows().index(0, 2));
    auto* decoder = qobject_cast<FrmLMDecoder*>(form("FrmLMDecoder"));
    ASSERT_NE(decoder, nullptr);
    // The decoder window gets the name without the blanks that the row keeps in front of it.
    EXPECT_EQ(decoder->TxtType()->text(), "RR : ASSIGNMENT COMMAND");
}

TEST_F(FrmLMWindow, CancelAndEscapeHideTheSearchDialogAndItsCloseBoxUnloadsIt)
{
    FrmLM* lm = openLM();
    message(0, 0x01, {0x06, 0x2E});
    message(2, 0x00, {0x05, 0x08});
    clickButton(lm, "Search");
    // A QPointer becomes null when the dialog is deleted, which is how the test tells hiding from
    // unloading.
    const QPointer<FrmLMSearch> search = lm->Search();
    ASSERT_TRUE(search->isVisible());
    QTest::keyClicks(search->TxtToSearch(), QStringLiteral("assign"));
    search->CboDirection()->setCurrentIndex(2);   // "Up"
    // Text, direction and start row are all set away from their initial values, so a dialog made
    // anew would be noticed.
    search->lStart = 2;
    const std::function<void()> hides[] = {
        [&] { QTest::mouseClick(search->findChild<QPushButton*>(QStringLiteral("CmdCancel")), Qt::LeftButton); },
        [&] { QTest::keyClick(search->TxtToSearch(), Qt::Key_Escape); },
    };
    for (const auto& hide : hides) {
        hide();
        settle();
        ASSERT_FALSE(search.isNull());
        EXPECT_FALSE(search->isVisible());
        clickButton(lm, "Search");
        // The same object must come back, with its fields as they were left.
        EXPECT_EQ(lm->Search(), search.data());
        EXPECT_TRUE(search->isVisible());
        EXPECT_EQ(search->TxtToSearch()->text().toStdString(), "ASSIGN");
        EXPECT_EQ(search->CboDirection()->currentText().toStdString(), "Up");
        EXPECT_EQ(search->lStart, 2);
    }

    // The close box unloads it: the next search starts afresh.
    search->close();
    // Closing schedules the deletion for later. These events are not handled by ordinary event
    // processing outside the loop they belong to, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(search.isNull());
    clickButton(lm, "Search");
    ASSERT_TRUE(lm->Search()->isVisible());
    EXPECT_TRUE(lm->Search()->TxtToSearch()->text().isEmpty());
    EXPECT_EQ(lm->Search()->CboDirection()->currentText().toStdString(), "All");
}

TEST_F(FrmLMWindow, CtrlFShowsTheSearchAndF3FindsTheNextMatchWithoutIt)
{
    FrmLM* lm = openLM();
    message(0, 0x01, {0x06, 0x2E});
    message(2, 0x00, {0x05, 0x08});
    QTest::keyClick(lm->GrdMess(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_NE(lm->Search(), nullptr);
    EXPECT_TRUE(lm->Search()->isVisible());
    QTest::keyClicks(lm->Search()->TxtToSearch(), QStringLiteral("assignment"));
    // Hidden but not unloaded, so F3 can still use the text in it.
    lm->Search()->hide();
    lm->setSelection({0, 0}, {0, 4});
    QTest::keyClick(lm->GrdMess(), Qt::Key_F3);
    // The assignment came first and is in row 1. The search starts from row 0 and selects the
    // match across all columns, from 0 to 4.
    EXPECT_EQ(lm->CurrentCell(), QPoint(1, 0));
    EXPECT_EQ(lm->SelectionEnd(), QPoint(1, 4));
}

} // namespace
