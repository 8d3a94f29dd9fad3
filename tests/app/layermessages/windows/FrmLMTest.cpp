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
#include "cOptionsMAnager.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTableView>

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using reportwindowtest::ReportWindowFixture;
using linktest::Bytes;

// A layer message as the phone traces it: header byte, length, message, then the BCCH bytes.
Bytes LmItems(std::uint8_t header, const Bytes& message, const Bytes& trailer = {})
{
    Bytes items = {header, static_cast<std::uint8_t>(message.size() >> 8), static_cast<std::uint8_t>(message.size())};
    items.insert(items.end(), message.begin(), message.end());
    items.insert(items.end(), trailer.begin(), trailer.end());
    return items;
}

class FrmLMWindow : public ReportWindowFixture {
protected:
    void RegisterWindows() override { RegisterLayerMessageWindows(windows); }

    FrmLM* openLM(std::int32_t subtype = 0)
    {
        return qobject_cast<FrmLM*>(open("FrmLM", 0, subtype));
    }
    void message(int subtype, std::uint8_t header, const Bytes& bytes, const Bytes& trailer = {})
    {
        report(0, subtype, LmItems(header, bytes, trailer));
    }
    void marker(std::uint8_t type, std::uint8_t id, std::uint32_t time)
    {
        // Item 0 (the byte before the marker type) is not read.
        phone->engine().inform(2, 6, 2, Bytes{0x00, type, id, std::uint8_t(time >> 24), std::uint8_t(time >> 16),
                                              std::uint8_t(time >> 8), std::uint8_t(time)});
        settle();
    }
    static std::string cells(FrmLM* lm, int row)
    {
        QStringList out;
        for (int c = 0; c < LayerMessageModel::ColumnCount; ++c)
            out << lm->Rows().at(row).cells[c];
        return out.join(QLatin1Char('|')).toStdString();
    }
    static bool decoderEnabled(FrmLM* lm) { return lm->findChild<QAction*>(QStringLiteral("Decoder"))->isEnabled(); }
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
    const Case cases[] = {
        {2, 0x00, {0x05, 0x08}, {}, "    MM : LOCATION AREA UPDATE REQUEST"},
        {0, 0x21, {0x06, 0x2E}, {0x00, 0x2D}, "    RR : ASSIGNMENT COMMAND"},
        {2, 0x80, {0x05, 0x08}, {}, "    MM : LOCATION AREA UPDATE REQUEST (Suppressed)"},
    };
    for (const Case& c : cases)
        message(c.subtype, c.header, c.message, c.trailer);
    ASSERT_EQ(lm->Rows().rowCount(), int(std::size(cases)));
    QTableView* grid = lm->GrdMess();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[std::size(cases) - 1 - i];   // newest on top
        ASSERT_EQ(lm->Rows().at(i).cells[2], c.type) << i;
        for (int column = 0; column < LayerMessageModel::ColumnCount; ++column)
            EXPECT_GE(grid->columnWidth(column), grid->sizeHintForIndex(lm->Rows().index(i, column)).width() + 1)
                << c.type << " column " << column;
    }
}

TEST_F(FrmLMWindow, ABurstOfMessagesReachesTheGridInOneInsertion)
{
    FrmLM* lm = openLM();
    std::vector<std::pair<int, int>> inserted;
    QObject::connect(lm->GrdMess()->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
    // Three messages within one pass of the event loop, as a replay at "Max" delivers them.
    for (int i = 0; i < 3; ++i) {
        ClsFrame frame;
        frame.setDataArray(linktest::frame(2, 0, 2, 3, {0, 0, 0, 0, 0x00, 0x00, 0x02, 0x05, 0x08}));
        ClsLM message;
        message.Decode(frame);
        message.setTimeStamp(QString::number(i));
        lm->oTrace2G5_LayerMessageChange(message);
    }
    EXPECT_THAT(inserted, IsEmpty());
    QCoreApplication::processEvents();
    EXPECT_THAT(inserted, ElementsAre(std::pair(0, 2)));
    ASSERT_EQ(lm->Rows().rowCount(), 3);
    EXPECT_EQ(lm->Rows().at(0).cells[0], QStringLiteral("2"));
    EXPECT_EQ(lm->Rows().at(2).cells[2], QStringLiteral("    MM : LOCATION AREA UPDATE REQUEST"));
    EXPECT_EQ(lm->CurrentCell(), QPoint(2, 2));
    EXPECT_TRUE(lm->GrdMess()->selectionModel()->isSelected(lm->Rows().index(2, 4)));
}

TEST_F(FrmLMWindow, TheCursorStaysOnItsMessagesAndMarkersKeepItsRowNumbers)
{
    FrmLM* lm = openLM();
    message(2, 0x00, {0x05, 0x08});
    EXPECT_EQ(lm->CurrentCell(), QPoint(0, 2));
    EXPECT_EQ(lm->SelectionEnd(), QPoint(0, 4));
    EXPECT_TRUE(lm->GrdMess()->selectionModel()->isSelected(lm->Rows().index(0, 4)));
    message(2, 0x00, {0x05, 0x08});
    EXPECT_EQ(lm->CurrentCell(), QPoint(1, 2));
    EXPECT_EQ(lm->SelectionEnd(), QPoint(1, 4));
    marker(0, 7, 36005);
    EXPECT_EQ(lm->CurrentCell(), QPoint(1, 2));
    EXPECT_EQ(lm->SelectionEnd(), QPoint(1, 4));
    EXPECT_EQ(lm->Rows().rowCount(), 3);
}

TEST_F(FrmLMWindow, RowsTakeTheSubtypeColourRedWhenForcedAndTheHighlightWhenTheirTypeMatches)
{
    FrmLM* lm = openLM();
    window->AppOptions()->setLMColor(2, static_cast<std::int32_t>(OleColor::Rgb(1, 2, 3)));
    lm->Filter().setExpression(QStringLiteral("ASSIGNMENT"));
    constexpr std::uint32_t red = OleColor::Rgb(255, 0, 0), white = OleColor::Rgb(255, 255, 255);
    struct Case {
        int subtype;
        std::uint8_t header;
        Bytes message;
        std::uint32_t fore, back;
    };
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
    EXPECT_EQ(lm->Rows().rowCount(), 0);
    marker(0, 7, 36005);
    marker(1, 3, 50709);
    window->Unfreeze();
    ASSERT_EQ(lm->Rows().rowCount(), 2);
    const LayerMessageModel::Row& numeric = lm->Rows().at(1);
    EXPECT_EQ(cells(lm, 1).substr(cells(lm, 1).find('|') + 1), "|   Numeric ID#7 10:00:05||");
    EXPECT_FALSE(numeric.cells[0].isEmpty());
    EXPECT_EQ(numeric.back, OleColor::Rgb(204, 255, 255));
    EXPECT_EQ(numeric.pictureKey(), "MarkerNum");
    EXPECT_EQ(numeric.data, 0);
    EXPECT_EQ(lm->Rows().at(0).cells[2], "   Vocal ID#3 14:05:09");
    EXPECT_EQ(lm->Rows().at(0).back, OleColor::Rgb(255, 255, 153));
    EXPECT_EQ(lm->Rows().at(0).pictureKey(), "MarkerVoc");
}

TEST_F(FrmLMWindow, CopyTurnsTheLeadingSpacesIntoADirectionColumn)
{
    MemoryClipboard memory;
    ScopedClipboard scoped(memory);
    FrmLM* lm = openLM();
    message(0, 0x21, {0x06, 0x2E}, {0x00, 0x2D});
    message(2, 0x00, {0x05, 0x08});
    const QString time = lm->Rows().at(1).cells[0];
    lm->setSelection({1, 0}, {1, 4});
    lm->findChild<QAction*>(QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(memory.GetText(), time + QStringLiteral("\t\tUL\tRR : ASSIGNMENT COMMAND\t45\t06 2E"));
    lm->setSelection({1, 3}, {1, 4});
    lm->CopySelection();
    EXPECT_EQ(memory.GetText(), QStringLiteral("45\t06 2E"));
    lm->setSelection({0, 2}, {1, 2});
    lm->CopySelection();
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
    ASSERT_EQ(trace().Config(0), 0x15);
    ASSERT_NE(form("FrmLM"), nullptr);
    frameOf("FrmLM")->close();
    runFor(100);
    EXPECT_THAT(phone->takeSent(), ElementsAre("00 1F 00 00 00 10"));
}

TEST_F(FrmLMWindow, TheProgramsUnloadSendsNothing)
{
    ASSERT_NE(openLM(0), nullptr);
    trace().ChangeConfig(0, 0, false);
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
    search->FindNext();   // no entry yet: nothing is examined, nothing is said
    EXPECT_EQ(lm->CurrentCell(), QPoint(0, 0));

    // Rows from 1: marker, LU, ASSIGNMENT, LU, ASSIGNMENT.
    message(0, 0x01, {0x06, 0x2E});
    message(2, 0x00, {0x05, 0x08});
    message(0, 0x01, {0x06, 0x2E});
    message(2, 0x00, {0x05, 0x08});
    marker(0, 7, 36005);
    struct Case {
        const char* typed;
        int direction, from, start;
        std::vector<int> answers;
        int selected;
        std::vector<QString> boxes;
    };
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
        ScriptedDialogs scripted;
        ScopedDialogService scope(scripted);
        for (const int answer : c.answers)
            scripted.answerMessageBox(answer);
        search->TxtToSearch()->clear();
        QTest::keyClicks(search->TxtToSearch(), QString::fromLatin1(c.typed));
        search->CboDirection()->setCurrentIndex(c.direction);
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

TEST_F(FrmLMWindow, TheFilterDialogEditsTheRuleForRowsListedAfterwards)
{
    FrmLM* lm = openLM();
    message(0, 0x01, {0x06, 0x2E});
    lm->findChild<QAction*>(QStringLiteral("Filter"))->trigger();
    FrmLMFilter* filter = lm->FilterDialog();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->windowTitle(), "LM - filter");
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
    EXPECT_EQ(lm->Rows().at(0).back, OleColor::Rgb(0, 0, 255));
}

TEST_F(FrmLMWindow, TheWindowComesBackWithTheSizeItWasClosedWith)
{
    ASSERT_NE(openLM(), nullptr);
    // Larger than it opens at: it never gets smaller.
    const QSize closed = frameOf("FrmLM")->size() + QSize(30, 20);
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
    lm->setSelection({0, 2}, {0, 2});
    emit lm->GrdMess()->doubleClicked(lm->Rows().index(0, 2));
    EXPECT_EQ(form("FrmLMDecoder"), nullptr);   // LAPDm is never decoded

    message(0, 0x21, {0x06, 0x2E}, {0x00, 0x2D});
    lm->setSelection({0, 2}, {0, 2});
    emit lm->GrdMess()->doubleClicked(lm->Rows().index(0, 2));
    auto* decoder = qobject_cast<FrmLMDecoder*>(form("FrmLMDecoder"));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->TxtType()->text(), "RR : ASSIGNMENT COMMAND");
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
    lm->Search()->hide();
    lm->setSelection({0, 0}, {0, 4});
    QTest::keyClick(lm->GrdMess(), Qt::Key_F3);
    EXPECT_EQ(lm->CurrentCell(), QPoint(1, 0));
    EXPECT_EQ(lm->SelectionEnd(), QPoint(1, 4));
}

} // namespace
