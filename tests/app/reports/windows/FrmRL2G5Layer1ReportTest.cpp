// The layer-1 report window against the simulated phone: the grids of each report format,
// the visible idle columns and their tooltips, the bounded history with its markers, the
// display settings in the registry, the level graph with its lines, band and markers, and the
// tracker read-out.
#include "ReportWindowFixture.h"

#include "FrmRL2G5L1Cell.h"
#include "FrmRL2G5Layer1Report.h"
#include "FrmToolTip.h"
#include "Twips.h"
#include "UctlPanel.h"
#include "Layer1TestFrames.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "OleColor.h"
#include "UctlGraph.h"
#include "cOptionsMAnager.h"

#include <gmock/gmock.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>

using namespace reportwindowtest;
using namespace l1_test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr const char* kName = "FrmRL2G5Layer1Report";

// The idle serving block with the PLMN, on carrier `bcch` at `level` dBm.
Bytes IdleServingAt(int bcch, int level)
{
    Bytes s = Concat({kIdleServing, kPlmn20810});
    s[1] = static_cast<std::uint8_t>((s[1] & 0xFC) | ((bcch >> 8) & 3));
    s[2] = static_cast<std::uint8_t>(bcch);
    s[3] = static_cast<std::uint8_t>(level + 110);
    return s;
}

// An idle report; neighbour `empty` (0: none) is not valid.
Bytes Idle(int bcch = 556, int level = -68, int empty = 0)
{
    return CellsContent(0x00, IdleServingAt(bcch, level), [empty](int k) {
        Bytes n = Concat({IdleNeighbour(k), kPlmn23415});
        if (k == empty)
            n[0] &= 0x7F;
        return n;
    });
}

// A dedicated report whose RxLevelSub is `sub` dBm.
Bytes Dedicated(int sub = -64)
{
    Bytes s = Concat({kDedicatedServing, kPlmn23415});
    s[3] = static_cast<std::uint8_t>(sub + 110);
    return CellsContent(0x01, s, DedicatedNeighbour);
}

class Layer1Window : public ReportWindowFixture {
protected:
    void SetUp() override
    {
        FrmRL2G5L1Cell::ForgetKept();
        ReportWindowFixture::SetUp();
        openWindow();
    }
    void openWindow()
    {
        ASSERT_NE(open(kName, 7, 0), nullptr);
        frameOf(kName)->resize(1100, 520);
        settle();
    }
    FrmRL2G5Layer1Report& l1() { return *qobject_cast<FrmRL2G5Layer1Report*>(form(kName)); }
    template <class T = QWidget> T* control(const QString& name) { return l1().findChild<T*>(name); }
    QTableWidget* grid(const char* name) { return control<QTableWidget>(QString::fromLatin1(name)); }
    UctlGraph& graph() { return *control<UctlGraph>(QStringLiteral("uGrphL1")); }
    QAction* button(const char* key) { return control<QAction>(QString::fromLatin1(key)); }
    std::vector<std::string> gridRows(const char* name) { return rows(kName, name); }
    bool shown(const char* name) { return !control(QString::fromLatin1(name))->isHidden(); }
    void l1Report(const Bytes& content) { report(7, 0, content); }
    void marker(std::uint8_t type, std::uint8_t id)
    {
        phone->engine().inform(2, 6, 2, Bytes{0x00, type, id, 0, 0, 0x8C, 0xA0});
        settle();
    }
    void showGraph(int mode)
    {
        control<QTabBar>(QStringLiteral("TbsL1"))->setCurrentIndex(1);
        control<QComboBox>(QStringLiteral("CboAffGraphMode"))->setCurrentIndex(mode - 1);
        settle();
    }
    QRgb pixel(int x, double value) { return graph().surface().pixel(x, graph().ValueToPixelLeft(value)) & 0xFFFFFF; }
    static QRgb back() { return OleColor::toQColor(SysColor::Window).rgb() & 0xFFFFFF; }
    static QRgb rgb(std::int32_t ole) { return OleColor::toQColor(static_cast<std::uint32_t>(ole)).rgb() & 0xFFFFFF; }
    cOptionsMAnager& options() { return *window->AppOptions(); }
    QString text(const char* name) { return boxText(kName, name); }
    QString trackerRow(int i)
    {
        QStringList cells;
        for (const char* c : {"LblBCCH", "LblRxLev", "LblC1", "LblC2"})
            cells << text(QStringLiteral("%1(%2)").arg(QLatin1String(c)).arg(i).toLatin1().constData());
        return cells.join(QLatin1Char('|'));
    }
    static QString key() { return MdlRegistry::ProgramKey() + QStringLiteral("\\FrmRL2G5Layer1Report"); }
    static std::int32_t stored(const char* name)
    {
        return MdlRegistry::RegReadNumber(MdlRegistry::HKEY_LOCAL_MACHINE, key(), QString::fromLatin1(name), -1);
    }
};

const std::string kIdleServingCells =
    "Serv.|556|3.5|-68|12345|1234|208 10|30|-5|251|20|-102|5|6|8|60|30|E-GPRS||";
std::string IdleNeighbourCells(int n)
{
    return "N #" + std::to_string(n) + "|" + std::to_string(60 + n) + "|1.2|-75|4097|1235|234 15|12|-10|10|5|-100|7|4|10|no off.|inf.|YES|-2|300";
}

TEST_F(Layer1Window, EachFormatFillsItsGridsAndShowsItsPanel)
{
    // Before the first report: the idle panel with its headings and placeholder rows.
    EXPECT_TRUE(shown("PicIdle"));
    EXPECT_EQ(gridRows("GrdIdleNeighbour")[0].substr(0, 6), "N #1 |");
    EXPECT_EQ(gridRows("GrdIdleServing")[0],
              "IDLE|BCCH|BSIC|Rx|Cell ID|LAC|PLMN| C1 | C2 | C31 | C32|RM|Tx|Hyst|Off.|Pnlty Time(s)|Tmp Off(dB)|GPRS|Delta FN|QBO");

    // The packet placeholder rows carry the 3D-light cells; the dedicated neighbour level
    // column spans the serving "Full" and "Sub" columns.
    const QColor light = OleColor::toQColor(SysColor::Light3D);
    EXPECT_EQ(grid("GrdPBCCHNeighbour")->item(0, 22)->background().color(), light);
    EXPECT_EQ(grid("GrdPBCCHServing")->item(2, 10)->background().color(), light);
    EXPECT_EQ(grid("GrdDedicatedNeighbour")->columnWidth(3),
              grid("GrdDedicatedServing")->columnWidth(3) + grid("GrdDedicatedServing")->columnWidth(4));

    const struct {
        const char* what;
        Bytes content;
        const char* panel;
        const char* servingGrid;
        std::string servingRow;   // the last row of the serving grid
        const char* neighbourGrid;
        int neighbourRow;
        std::string neighbour;
    } frames[] = {
        {"dedicated", Dedicated(), "PicDedicated", "GrdDedicatedServing", "Serving|110|3.5|-62|-64|5|7|2|1|-60",
         "GrdDedicatedNeighbour", 2, "Neighbour 2|1002|4.1|-80|16777215|16"},
        {"idle after dedicated", Idle(556, -68, 4), "PicIdle", "GrdIdleServing", kIdleServingCells,
         "GrdIdleNeighbour", 3, "N #4|***|***|***|***|***|***|***|***|***|***|***|***|***|***|***|***|***|***|***"},
        {"packet idle", PacketContent(), "PicPBCCH", "GrdPBCCHServing",
         "Serving|1023|3|5|-65|-98|4|-5|15|-16||||Yes|3|||-48|5|Yes|0|200|4|1", "GrdPBCCHNeighbour", 0,
         "Neighbour 1|513|1|2|-70|-104|3|20|-2|-128|-10|160|50|YES|5|-2|42|-110|3|True|1|2||"},
    };
    for (const auto& f : frames) {
        l1Report(f.content);
        for (const char* panel : {"PicIdle", "PicDedicated", "PicPBCCH"})
            EXPECT_EQ(shown(panel), std::string(panel) == f.panel) << f.what << ": " << panel;
        EXPECT_EQ(shown("FraGenSelParam"), std::string(f.panel) == "PicPBCCH") << f.what;
        EXPECT_EQ(gridRows(f.servingGrid).back(), f.servingRow) << f.what;
        EXPECT_EQ(gridRows(f.neighbourGrid).at(static_cast<std::size_t>(f.neighbourRow)), f.neighbour) << f.what;
    }
    // The second packet report leaves one serving row under the two headings; the rows it
    // brings carry the grid's own colours.
    l1Report(PacketContent());
    EXPECT_EQ(grid("GrdPBCCHServing")->rowCount(), 3);
    EXPECT_NE(grid("GrdPBCCHNeighbour")->item(0, 22)->background().color(), light);
    EXPECT_EQ(text("TxtRaResel").toStdString() + text("TxtC31Hyst").toStdString(), "21");

    l1Report(Idle());
    EXPECT_EQ(gridRows("GrdIdleNeighbour")[0], IdleNeighbourCells(1));
    EXPECT_EQ(gridRows("GrdIdleNeighbour")[5], IdleNeighbourCells(6));
    // The serving row's Delta FN and QBO cells are empty on button face.
    const QColor face = OleColor::toQColor(SysColor::ButtonFace);
    EXPECT_EQ(grid("GrdIdleServing")->item(1, 18)->background().color(), face);
    EXPECT_EQ(grid("GrdIdleServing")->item(1, 19)->background().color(), face);
    // A report of another format changes no grid.
    l1Report({0x05});
    EXPECT_EQ(gridRows("GrdIdleServing")[1], kIdleServingCells);
    EXPECT_TRUE(shown("PicIdle"));
}

TEST_F(Layer1Window, AWindowHeldNarrowerThanItsGridsScrollsThemIntoView)
{
    // The MDI area holds the window narrower than the packet-idle grids: the data page scrolls
    // sideways to their last column.
    window->resize(800, 700);
    settle();
    l1Report(PacketContent());
    auto* page = control(QStringLiteral("PicDataGridL1"));
    auto* area = qobject_cast<QScrollArea*>(page->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr) << "the data page lies in a scroll area";
    const QRect frame = frameOf(kName)->geometry();
    EXPECT_TRUE(frameOf(kName)->parentWidget()->rect().contains(frame)) << "the frame stays inside the MDI area";
    QTableWidget* serving = grid("GrdPBCCHServing");
    const int right = serving->mapTo(page, QPoint(serving->width(), 0)).x();
    ASSERT_GT(right, area->viewport()->width()) << "the grid is wider than the window";
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    settle();
    EXPECT_LE(serving->mapTo(area->viewport(), QPoint(serving->width(), 0)).x(), area->viewport()->width())
        << "the grid's last column comes into view";
}

// The window as it first opens, with no layout stored: at the size it gives itself.
class Layer1WindowAtItsOwnSize : public Layer1Window {
protected:
    void SetUp() override
    {
        FrmRL2G5L1Cell::ForgetKept();
        ReportWindowFixture::SetUp();
    }
};

TEST_F(Layer1WindowAtItsOwnSize, APacketIdleReportGrowsTheWindowToShowEveryRowWhereTheAreaHasRoom)
{
    // An area narrower than the packet-idle grids and tall enough for them: the grids scroll
    // sideways, and the window grows by the height of that scroll bar too.
    window->resize(900, 900);
    settle();
    ASSERT_NE(open(kName, 7, 0), nullptr);
    frameOf(kName)->move(0, 0);
    settle();
    l1Report(PacketContent());
    auto* area = qobject_cast<QScrollArea*>(control(QStringLiteral("PicDataGridL1"))->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(area->horizontalScrollBar()->isVisible()) << "the grids are wider than the area";
    const QTableWidget* neighbours = grid("GrdPBCCHNeighbour");
    const int last = neighbours->rowViewportPosition(5) + neighbours->rowHeight(5);
    const int bottom = neighbours->viewport()->mapTo(area->viewport(), QPoint(0, last)).y();
    EXPECT_LE(bottom, area->viewport()->height()) << "\"Neighbour 6\" is cut";
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "nothing to scroll down to";
    EXPECT_TRUE(frameOf(kName)->parentWidget()->rect().contains(frameOf(kName)->geometry()));
}

// Window > Cascade lays the window out whole; a later report of a panel with more rows grows
// it again, so that the sixth neighbour stays in view.
TEST_F(Layer1Window, AfterCascadeAPanelWithMoreRowsGrowsTheWindowToShowThemAll)
{
    window->resize(1400, 1000);
    settle();
    l1Report(Idle());
    window->item(QStringLiteral("MnuWindowCascade"))->trigger();
    settle();
    l1Report(PacketContent());
    auto* area = qobject_cast<QScrollArea*>(control(QStringLiteral("PicDataGridL1"))->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    const QTableWidget* neighbours = grid("GrdPBCCHNeighbour");
    const int last = neighbours->rowViewportPosition(5) + neighbours->rowHeight(5);
    EXPECT_LE(neighbours->viewport()->mapTo(area->viewport(), QPoint(0, last)).y(), area->viewport()->height()) << "\"Neighbour 6\" is cut";
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "nothing to scroll down to";
}

// The user leaves the window smaller than its panels ask for, closes it and opens it again:
// it comes back where and as big as it was left, whichever panel the reports show then.
TEST_F(Layer1Window, ASizeTheUserLeftComesBackAndStaysWhicheverPanelTheReportsShow)
{
    window->resize(1400, 1000);
    settle();
    const QRect left(312, 312, 848, 241);
    ASSERT_TRUE(frameOf(kName)->parentWidget()->rect().contains(left));
    frameOf(kName)->setGeometry(left);
    settle();
    frameOf(kName)->close();
    settle();
    ASSERT_NE(open(kName, 7, 0), nullptr);
    EXPECT_EQ(frameOf(kName)->geometry(), left);
    for (const Bytes& content : {Dedicated(), PacketContent(), Idle()}) {
        l1Report(content);
        EXPECT_EQ(frameOf(kName)->geometry(), left);
    }
}

TEST_F(Layer1Window, EveryHeadingCellShowsWhole)
{
    struct Case {
        const char* grid;
        int headingRows;
    };
    const Case cases[] = {{"GrdIdleServing", 1}, {"GrdDedicatedServing", 2}, {"GrdPBCCHServing", 2}};
    for (const Case& c : cases) {
        const QTableWidget* g = grid(c.grid);
        ASSERT_NE(g, nullptr) << c.grid;
        for (int r = 0; r < c.headingRows; ++r)
            for (int column = 0; column < g->columnCount(); ++column) {
                const QModelIndex index = g->model()->index(r, column);
                if (g->columnWidth(column) == 0 || index.data().toString().isEmpty())
                    continue;
                // The cell (its grid line left out) holds the heading's text and margins.
                EXPECT_GE(g->visualRect(index).width(), g->sizeHintForIndex(index).width())
                    << c.grid << " " << index.data().toString().toStdString();
            }
    }
}

TEST_F(Layer1Window, TheOptionsChooseTheVisibleIdleColumnsAtOnce)
{
    const QTableWidget* serving = grid("GrdIdleServing");
    const auto visible = [serving] {
        std::string out;
        for (int c = 1; c < serving->columnCount(); ++c)
            out += serving->columnWidth(c) > 0 ? '1' : '0';
        return out;
    };
    EXPECT_EQ(visible(), "1111111111111111110");   // the default set hides "QBO"
    const struct {
        std::uint32_t set;
        const char* visible;
    } cases[] = {{0x7FFFF, "1111111111111111111"}, {0, "0000000000000000000"}, {0x5, "1010000000000000000"}};
    for (const auto& c : cases) {
        for (int i = 0; i < 19; ++i)
            options().setL1ColVisible(i, (c.set >> i) & 1);
        options().Save();
        settle();
        EXPECT_EQ(visible(), c.visible) << c.set;
        for (int col = 0; col < serving->columnCount(); ++col)
            EXPECT_EQ(grid("GrdIdleNeighbour")->columnWidth(col), serving->columnWidth(col));
    }
    // The legend swatches follow the colours saved in the options.
    options().setL1NeighborColor(2, static_cast<std::int32_t>(OleColor::Rgb(1, 2, 3)));
    options().setL1RxQualSubColor(static_cast<std::int32_t>(OleColor::Rgb(4, 5, 6)));
    options().Save();
    settle();
    EXPECT_EQ(control(QStringLiteral("PicL1color(2)"))->palette().color(QPalette::Window), QColor(1, 2, 3));
    EXPECT_EQ(control(QStringLiteral("PicRxLevQual"))->palette().color(QPalette::Window), QColor(4, 5, 6));
    // With no column left, the idle panel shrinks to the heading column.
    for (int i = 0; i < 19; ++i)
        options().setL1ColVisible(i, false);
    options().Save();
    settle();
    EXPECT_LT(control(QStringLiteral("PicIdle"))->width(), serving->columnWidth(0) + 10);
}

TEST_F(Layer1Window, TheIdleGridsShowTheColumnTooltips)
{
    QTableWidget* serving = grid("GrdIdleServing");
    const auto moveTo = [&](QTableWidget* g, const char* heading) {
        int x = 0, c = 0;
        for (; serving->item(0, c)->text() != QLatin1String(heading); ++c)
            x += serving->columnWidth(c);
        QMouseEvent move(QEvent::MouseMove, QPointF(x + serving->columnWidth(c) / 2.0, 5), QPointF(), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(g->viewport(), &move);
        return serving->toolTip().toStdString();
    };
    EXPECT_EQ(moveTo(serving, "RM"), "RxLev acces min (dBm)");
    EXPECT_EQ(moveTo(grid("GrdIdleNeighbour"), "RM"), "RxLev acces min (dBm)");
    EXPECT_EQ(grid("GrdIdleNeighbour")->toolTip(), serving->toolTip());
    EXPECT_EQ(moveTo(serving, "Tx"), "");
    EXPECT_EQ(moveTo(serving, "Rx"), "Rx Level(dBm)");
    options().setL1ColVisible(2, false);
    options().Save();
    settle();
    EXPECT_EQ(moveTo(serving, "Cell ID"), "");
}

TEST_F(Layer1Window, TheHistoryKeepsFiveHundredReportsAndEveryMarker)
{
    for (int i = 0; i < 500; ++i)
        trace().RL2G5Layer1ReportChange(std::make_shared<Cls2G5L1>(Decoded(Idle(), nullptr)));
    EXPECT_EQ(l1().ReportHistory().size(), 500u);
    const auto* first = std::get_if<std::shared_ptr<Cls2G5L1>>(&l1().ReportHistory().front())->get();
    l1Report(Idle());
    EXPECT_EQ(l1().ReportHistory().size(), 500u);
    EXPECT_NE(std::get_if<std::shared_ptr<Cls2G5L1>>(&l1().ReportHistory().front())->get(), first);
    marker(0, 1);
    EXPECT_EQ(l1().ReportHistory().size(), 501u);
    for (int i = 0; i < 3; ++i)
        l1Report(Idle());
    EXPECT_EQ(l1().ReportHistory().size(), 501u);
    marker(1, 2);
    marker(0, 3);
    l1Report(Idle());
    EXPECT_EQ(l1().ReportHistory().size(), 503u);

    // "Clear" empties the graph and the history, the grids keep the newest report.
    showGraph(1);
    button("Clear")->trigger();
    EXPECT_TRUE(l1().ReportHistory().empty());
    EXPECT_EQ(gridRows("GrdIdleServing")[1], kIdleServingCells);
    l1().RedrawGraph(false);
    EXPECT_EQ(pixel(998, -68), back());
}

TEST_F(Layer1Window, FrozenViewsRecordReportsAndStillDrawMarkers)
{
    showGraph(1);
    l1Report(Idle(556, -68));
    const QImage before = graph().surface();
    window->Freeze();
    for (int i = 0; i < 10; ++i)
        l1Report(Dedicated());
    EXPECT_EQ(l1().ReportHistory().size(), 11u);
    EXPECT_TRUE(shown("PicIdle"));
    EXPECT_EQ(graph().surface(), before);
    marker(0, 4);
    // The marker scrolled the picture by 3 and drew its line at the right edge.
    EXPECT_EQ(pixel(995, -68), rgb(options().L1ServingColor()));
    EXPECT_EQ(pixel(999, -45), 0xCCFFFFu);
    window->Unfreeze();
    // The next report does not scroll again: the marker line lies in its slot.
    l1Report(Idle(556, -68));
    EXPECT_EQ(pixel(999, -45), 0xCCFFFFu);
    EXPECT_EQ(pixel(995, -68), rgb(options().L1ServingColor()));
}

TEST_F(Layer1Window, TheDisplaySettingsComeFromTheRegistryAndGoBackOnClose)
{
    // No stored values: the data page, "Rx level (dBm)", markers and legend shown.
    EXPECT_EQ(control<QTabBar>(QStringLiteral("TbsL1"))->currentIndex(), 0);
    EXPECT_EQ(l1().GraphMode(), 1);
    EXPECT_TRUE(button("Marker")->isChecked());
    EXPECT_TRUE(button("Legend")->isChecked());

    // The legend closed by its own button, then the user's close.
    showGraph(3);
    control<QToolButton>(QStringLiteral("SNBCloseToolboxL1"))->click();
    phone->takeSent();
    EXPECT_FALSE(button("Legend")->isChecked());
    EXPECT_TRUE(control(QStringLiteral("uPnlToolBoxL1"))->isHidden());
    frameOf(kName)->close();
    settle();
    EXPECT_EQ(stored("L1AffLegend"), 0);
    EXPECT_EQ(stored("L1GraphMode"), 2);
    EXPECT_EQ(MdlRegistry::RegReadText(MdlRegistry::HKEY_LOCAL_MACHINE, key(), QStringLiteral("L1DisplayMode"), {}), "Graph");
    EXPECT_THAT(phone->takeSent(), ElementsAre("70 1F 00 00 00 00"));   // the subtype switched off

    // Reopened: on "Graph" in mode "C2 (dB)", the legend hidden; a stored mode outside the
    // list reads as the first.
    openWindow();
    EXPECT_EQ(control<QTabBar>(QStringLiteral("TbsL1"))->currentIndex(), 1);
    EXPECT_EQ(l1().GraphMode(), 3);
    EXPECT_FALSE(button("Legend")->isChecked());
    FormRegistry::global().unload(QString::fromLatin1(kName));
    settle();
    EXPECT_THAT(phone->takeSent(), IsEmpty());   // the program's unload sends nothing
    MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, key(), QStringLiteral("L1GraphMode"), 7, 4);
    MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, key(), QStringLiteral("L1DisplayMode"), "Map", 1);
    FormRegistry::global().show(QString::fromLatin1(kName));
    settle();
    EXPECT_EQ(control<QTabBar>(QStringLiteral("TbsL1"))->currentIndex(), 0);
    EXPECT_EQ(l1().GraphMode(), 1);
}

TEST_F(Layer1Window, TheGraphDrawsStepsChangesAndTheDedicatedBand)
{
    showGraph(1);
    const QRgb serving = rgb(options().L1ServingColor());
    const QRgb grey = 0xE0E0E0;
    l1Report(Idle(12, -68));
    l1Report(Dedicated(-73));
    // The idle step at -68, then the dedicated one at -73 joined at the slot's left edge.
    EXPECT_EQ(pixel(995, -68), serving);
    EXPECT_EQ(pixel(998, -73), serving);
    EXPECT_EQ(pixel(997, -71), serving);
    // The format (and cell) change line over the whole height, the band along the top.
    EXPECT_EQ(pixel(997, -45), grey);
    EXPECT_EQ(pixel(997, -112), grey);
    EXPECT_EQ(graph().surface().pixel(998, graph().ValueToPixelLeft(-30) + 1) & 0xFFFFFF, grey);
    EXPECT_NE(pixel(995, -45), grey);
    EXPECT_EQ(text("LblCurrentBCCH"), "110");

    // Two idle reports on BCCH 12 then 57: the grey line and the number 12 left of it.
    l1().CLear();
    l1Report(Idle(12, -68));
    l1Report(Idle(57, -68));
    EXPECT_EQ(pixel(997, -45), grey);
    EXPECT_EQ(graph().surface().pixel(998, graph().ValueToPixelLeft(-30) + 1) & 0xFFFFFF, back());   // no band
    bool label = false;
    const int row = graph().ValueToPixelLeft(-30.2);
    for (int x = 960; x < 997; ++x)
        for (int y = row; y < row + 14; ++y)
            label = label || qGray(graph().surface().pixel(x, y)) < 100;
    EXPECT_TRUE(label);
    EXPECT_EQ(text("LblCurrentBCCH"), "57");

    // Unticking the serving box removes the staircase and turns the label black.
    control<QCheckBox>(QStringLiteral("ChkL1Visible(0)"))->click();
    settle();
    EXPECT_EQ(pixel(998, -68), back());
    EXPECT_EQ(pixel(997, -45), grey);
    EXPECT_EQ(control<QLabel>(QStringLiteral("LblCurrentBCCH"))->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(pixel(998, -75), rgb(options().L1NeighborColor(6)));   // the neighbours stay

    // Mode 2 with idle reports: only the BCCH level staircase, whatever the serving box.
    showGraph(2);
    EXPECT_EQ(pixel(998, -68), serving);
    EXPECT_EQ(pixel(998, -75), back());
    EXPECT_TRUE(graph().ShowRightScale());
    // Mode 3 with a dedicated report: the band and the lines, no staircase.
    showGraph(3);
    control<QCheckBox>(QStringLiteral("ChkL1Visible(0)"))->click();
    l1Report(Dedicated());
    const QImage surface = graph().surface();
    int coloured = 0;
    for (int y = 0; y < surface.height(); ++y)
        coloured += (surface.pixel(998, y) & 0xFFFFFF) == serving;
    EXPECT_EQ(coloured, 0);
    EXPECT_EQ(surface.pixel(998, graph().ValueToPixelLeft(64) + 1) & 0xFFFFFF, grey);
}

TEST_F(Layer1Window, ARedrawDrawsMarkersBeforeReportsUnlessTheButtonIsUp)
{
    showGraph(1);
    l1Report(Idle());
    marker(0, 3);
    marker(1, 8);   // the later of two markers, right before a report
    l1Report(Idle());
    marker(0, 9);   // the newest entry: drawn as it came, not by a redraw
    l1().RedrawGraph(false);
    const auto columnsWith = [this](QRgb colour) {
        int count = 0;
        for (int x = 900; x < 1000; ++x)
            count += pixel(x, -45) == colour;
        return count;
    };
    // The vocal marker lies 1 pixel left of the later report's right edge; the numeric ones
    // are not redrawn.
    EXPECT_EQ(pixel(999, -45), 0xFFFF99u);
    EXPECT_EQ(columnsWith(0xCCFFFFu), 0);
    button("Marker")->trigger();
    EXPECT_FALSE(button("Marker")->isChecked());
    EXPECT_EQ(columnsWith(0xFFFF99u), 0);
    // The reports keep their slots.
    EXPECT_EQ(pixel(998, -68), rgb(options().L1ServingColor()));
    EXPECT_EQ(pixel(995, -68), rgb(options().L1ServingColor()));
    EXPECT_EQ(pixel(992, -68), back());
}

TEST_F(Layer1Window, TheTrackerReadsTheReportUnderItsLine)
{
    showGraph(1);
    // No entries: every label reads "***".
    graph().setTrackerPosition(999);
    emit graph().TrackerPositionUpdated(999);
    EXPECT_EQ(trackerRow(0), "***|***|***|***");
    l1Report(Idle(556, -68));
    l1Report(Idle(600, -80));
    marker(0, 1);
    l1Report(Dedicated(-75));
    const struct {
        int position;
        const char* serving;
        const char* neighbour3;
    } cases[] = {
        {999, "110|-75|***|***", "1003|-80|***|***"},
        {996, "600|-80|30|-5", "63|-75|12|-10"},
        {993, "556|-68|30|-5", "63|-75|12|-10"},   // the marker takes no slot
        {990, "***|***|***|***", "***|***|***|***"},
    };
    for (const auto& c : cases) {
        emit graph().TrackerPositionUpdated(c.position);
        EXPECT_EQ(trackerRow(0), c.serving) << c.position;
        EXPECT_EQ(trackerRow(3), c.neighbour3) << c.position;
    }
    // Mode 2 reads the dedicated serving values, "***" for another report.
    showGraph(2);
    emit graph().TrackerPositionUpdated(999);
    EXPECT_EQ(text("LblRxLevBCCH") + text("LblRxLevSub") + text("LblRxQual"), "-60-751");
    emit graph().TrackerPositionUpdated(996);
    EXPECT_EQ(text("LblRxLevBCCH") + text("LblRxLevSub") + text("LblRxQual"), "*********");
    // A new report refreshes the read-out for the line's position.
    graph().setTrackerPosition(996);
    l1Report(Dedicated(-90));
    EXPECT_EQ(text("LblRxLevSub"), "-75");
}

TEST_F(Layer1Window, TheGridsShowTheDrivesReports)
{
    // The phone's own emitter, on the drive of its scenario.
    phone->engine().setTraceConfiguration(2, 7, 1);
    for (int i = 0; i < 40 && l1().ReportHistory().empty(); ++i)
        runFor(100);
    phone->engine().setTraceConfiguration(2, 7, 0);
    settle();
    ASSERT_FALSE(l1().ReportHistory().empty());
    const vorn::ScenarioState& s = phone->engine().scenario();
    ASSERT_EQ(s.rrMode, 0);   // the drive starts idle
    EXPECT_EQ(gridRows("GrdIdleServing")[1].substr(0, 6 + std::to_string(s.serving.arfcn).size()),
              "Serv.|" + std::to_string(s.serving.arfcn));
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(grid("GrdIdleNeighbour")->item(n - 1, 1)->text().toStdString(),
                  std::to_string(s.neighbours[static_cast<std::size_t>(n - 1)].arfcn));
}

} // namespace

// ---- The cell details window ----

namespace {

constexpr const char* kCell = "FrmRL2G5L1Cell";

class CellDetailsWindow : public Layer1Window {
protected:
    FrmRL2G5L1Cell* cell() { return qobject_cast<FrmRL2G5L1Cell*>(form(kCell)); }
    QString cellBox(const char* name) { return boxText(kCell, name); }
    void pressDetails(int i)
    {
        control<QToolButton>(QStringLiteral("SNBCellDetails(%1)").arg(i))->click();
        settle();
    }
    std::string checks()
    {
        std::string out;
        for (const char* name : {"ChkPSI", "ChkPckPSI", "ChkDTM", "ChkPFC"}) {
            const auto* box = cell()->findChild<QCheckBox*>(QString::fromLatin1(name));
            out += box->isEnabled() ? (box->isChecked() ? 'X' : '-') : '.';
        }
        return out;
    }
};

TEST_F(CellDetailsWindow, ItFollowsTheChosenCellOfTheNewestIdleReport)
{
    pressDetails(3);
    ASSERT_NE(cell(), nullptr);
    EXPECT_EQ(cell()->windowTitle(), " Cell information : N #3");
    EXPECT_EQ(cellBox("TxtBCCH"), "***");
    EXPECT_TRUE(shown("uPnlSelected"));
    EXPECT_EQ(text("LblSelected"), "N #3");

    l1Report(Idle());
    const Texts neighbour3 = {{"TxtBCCH", "63"},        {"TxtBSIC", "1.2"},          {"TxtRxLev", "-75"},
                              {"TxtCellBarred", "barred"}, {"TxtFN", "-2"},          {"TxtQBO", "300"},
                              {"TxtC2", "-10"},         {"TxtPenaltyTime", "no off."}, {"TxtGPRS", "YES"},
                              {"TxtPlmn", "234 15"},    {"TxtNCO", "***"},           {"TxtMSCRelease", "***"}};
    expectTexts(kCell, neighbour3, "neighbour 3");
    EXPECT_EQ(checks(), "....");

    // The serving cell shows at once from the report kept.
    pressDetails(0);
    EXPECT_EQ(cell()->windowTitle(), " Cell information : Serving");
    expectTexts(kCell,
                {{"TxtBCCH", "556"}, {"TxtRxLev", "-68"}, {"TxtNCO", "1"}, {"TxtMSCRelease", "R99 onwards"},
                 {"TxtFN", "***"}, {"TxtQBO", "***"}, {"TxtCellBarred", "***"}, {"TxtGPRS", "E-GPRS"}},
                "serving");
    EXPECT_EQ(checks().size(), 4u);
    EXPECT_EQ(checks().find('.'), std::string::npos);   // enabled, ticked where the member reads "Yes"

    // Frozen views stop the layer-1 window, not this one.
    window->Freeze();
    l1Report(Idle(700, -60));
    EXPECT_EQ(cellBox("TxtBCCH"), "700");
    EXPECT_EQ(gridRows("GrdIdleServing")[1].substr(0, 10), "Serv.|556|");
    window->Unfreeze();

    // Closed by the selection mark, reopened: the chosen cell and the kept report at once.
    control<UctlPanel>(QStringLiteral("uPnlSelected"))->Click();
    settle();
    EXPECT_EQ(cell(), nullptr);
    EXPECT_FALSE(shown("uPnlSelected"));
    pressDetails(0);
    EXPECT_EQ(cellBox("TxtBCCH"), "700");
}

TEST_F(CellDetailsWindow, TheMainWindowsClearingOfTheViewsEmptiesEveryBox)
{
    pressDetails(0);
    l1Report(Idle());
    ASSERT_EQ(cellBox("TxtRxLev"), "-68");
    window->CLear();   // as when the replay cursor is dropped elsewhere
    for (const QLineEdit* box : cell()->findChildren<QLineEdit*>())
        EXPECT_EQ(box->text(), "***") << box->objectName().toStdString();
    EXPECT_EQ(cellBox("TxtBCCH"), "***");
}

TEST_F(CellDetailsWindow, ALeaveOfIdleModeClosesItAndForgetsTheReport)
{
    pressDetails(2);
    l1Report(Idle());
    EXPECT_EQ(cellBox("TxtBCCH"), "62");
    l1Report(Dedicated());
    EXPECT_EQ(cell(), nullptr);
    EXPECT_FALSE(shown("uPnlSelected"));
    // Reopened with no report kept: every field "***" under the chosen cell's caption.
    pressDetails(2);
    EXPECT_EQ(cell()->windowTitle(), " Cell information : N #2");
    EXPECT_EQ(cellBox("TxtBCCH"), "***");

    // Closing it after the layer-1 window does not bring that one back.
    frameOf(kName)->close();
    settle();
    ASSERT_EQ(form(kName), nullptr);
    frameOf(kCell)->close();
    settle();
    EXPECT_EQ(form(kCell), nullptr);
    EXPECT_EQ(form(kName), nullptr);
}

TEST(FrmToolTip, TheTextSitsInsideTheOutline)
{
    mainwindowtest::ensureGuiApp();
    FrmToolTip tip;
    EXPECT_EQ(tip.tooltipText()->text(), "hh:mm:ss");
    tip.show();   // as its callers do, without taking the focus
    tip.resize(Twips::toPixelsX(1200), Twips::toPixelsY(255));
    const QLabel* label = tip.tooltipText();
    EXPECT_EQ(Twips::toTwipsX(label->x()), 30);
    EXPECT_EQ(Twips::toTwipsX(label->width()), 1140);
    EXPECT_EQ(tip.findChild<QFrame*>(QStringLiteral("Shape1"))->geometry(), tip.rect());
    EXPECT_TRUE(tip.testAttribute(Qt::WA_ShowWithoutActivating));
    // Too small for its margins: the text has no room, never a negative size.
    tip.resize(2, 2);
    EXPECT_EQ(label->width(), 0);
    EXPECT_EQ(label->height(), 0);
}

} // namespace
