/*
 * Shows RLC and LLC transfer quality as a table and, for RLC, as a downlink and an uplink chart.
 * An RLC report first receives the counters of its predecessor, then joins a bounded history, and
 * unless the window is frozen it fills the table and is drawn at the right edge of both charts.
 * LLC reports only fill table cells. Any change of size, division or shown series goes through
 * LayoutGraphPage or RedrawGraphs, which repaint the charts from the history. The chosen page, the
 * legend and marker buttons and the chart division are loaded on opening and saved on closing.
 */
#include "FrmDataTransfer.h"

#include "ChartWindowParts.h"

#include "Cls2G5QOSLLC.h"
#include "Cls2G5QOSRLC.h"
#include "MdlRegistry.h"
#include "ReportFields.h"
#include "ReportGrid.h"
#include "UctlCheckBox.h"
#include "UctlGraph.h"
#include "UctlPanel.h"
#include "UctlSplitter.h"
#include "Twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QResizeEvent>
#include <QToolButton>
#include <QLocale>
#include <QScrollArea>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

using ReportFields::Number;

namespace {

// The text a report gives for a value it does not have; it must be tested before a text is read as
// a number.
const QString kNone = QStringLiteral("***");
enum Row { Current = 0, Max = 1, Retransmitted = 2, Total = 3, ErrorRate = 4 };
// Also the column order of grdRowHeader_, which has a label column in front: data column c lies
// under header column c + 1.
enum Column { RlcUp = 0, RlcDown = 1, LlcUp = 2, LlcDown = 3 };
constexpr int kRows = 5;
constexpr int kColumns = 4;
constexpr int kExtraRowTwips = 30;

QString SettingsKey()
{
    return MdlRegistry::ProgramKey() + QStringLiteral("\\FrmDataTransfer");
}

// A counter above 2147483647 turns negative here and regains its value when OnRLC casts it to
// unsigned: 4294967295 becomes -1 and then 4294967295 again.
std::int32_t Counter(const QString& text)
{
    return text == kNone ? 0 : static_cast<std::int32_t>(text.toLongLong());
}

// The grids have no scroll bars of their own, because the three of them must move together inside
// qosArea_. For the same reason the callers size each grid to its full content.
QTableWidget* Grid(QWidget* parent, const QString& name, int rows, int columns)
{
    QTableWidget* grid = ReportGrid::Make(parent, name, columns);
    grid->setRowCount(rows);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setFrameShape(QFrame::NoFrame);
    const int height = grid->verticalHeader()->defaultSectionSize() + Twips::toPixelsY(kExtraRowTwips);
    for (int r = 0; r < rows; ++r)
        grid->setRowHeight(r, height);
    return grid;
}

void Fill(QTableWidget* grid, int row, const QStringList& texts)
{
    for (int c = 0; c < texts.size(); ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        item->setTextAlignment(Qt::AlignCenter);
        item->setBackground(grid->palette().button());
        grid->setItem(row, c, item);
    }
}

int ColumnsWidth(const QTableWidget* grid, int from = 0)
{
    int width = 0;
    for (int c = from; c < grid->columnCount(); ++c)
        width += grid->columnWidth(c);
    return width;
}

// Stops at the grid's last row, so asking for too many rows is harmless; asking for fewer gives
// the height that shows just the first ones.
int RowsHeight(const QTableWidget* grid, int rows)
{
    int height = 0;
    for (int r = 0; r < rows && r < grid->rowCount(); ++r)
        height += grid->rowHeight(r);
    return height;
}

} // namespace

FrmDataTransfer::FrmDataTransfer(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmDataTransfer", "QoS - Data transfer", 1, 0, CloseRule::AnyButProgram, FrozenTest::None},
                   parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    BuildToolbar();
    outer->addWidget(reBar_);

    const ChartWindowParts::Tabs tabs = ChartWindowParts::MakeTabs(this, QStringLiteral("PicTbs"), QStringLiteral("Tbs"));
    picTbs_ = tabs.picture;
    tbs_ = tabs.bar;
    outer->addWidget(picTbs_);

    // The table keeps its size and scrolls in a window made smaller than it.
    qosArea_ = new QScrollArea(this);
    qosArea_->setObjectName(QStringLiteral("PicQosArea"));
    qosArea_->setFrameShape(QFrame::NoFrame);
    picQos_ = new QWidget;
    picQos_->setObjectName(QStringLiteral("PicQos"));
    // picQos_ is created without a parent; the scroll area takes ownership here.
    qosArea_->setWidget(picQos_);
    outer->addWidget(qosArea_, 1);
    picGraph_ = new QWidget(this);
    picGraph_->setObjectName(QStringLiteral("PicGraph"));
    picGraph_->hide();
    outer->addWidget(picGraph_, 1);
    // Both pages have to be complete before the trace is connected and the settings are loaded:
    // ShowColumns writes to the grids, and LoadDisplaySettings uses the check boxes, the toolbox
    // and the charts.
    BuildTable();
    BuildGraphPage();

    connect(tbs_, &QTabBar::currentChanged, this, [this] { Tbs_Click(); });
    if (c2G5TRC* trace = oTrace2G5()) {
        // Connected without a freeze test, unlike the LLC signal below: OnRLC must see every
        // report to keep its counters and history going, and makes the test itself.
        connect(trace, &c2G5TRC::QOSRLCChange, this, &FrmDataTransfer::OnRLC);
        connect(trace, &c2G5TRC::QOSLLCChange, this, [this](const std::shared_ptr<Cls2G5QOSLLC>& report) {
            if (report && !Frozen())
                OnLLC(*report);
        });
        connect(trace, &c2G5TRC::ConfigChange, this, [this](std::int32_t type, std::int32_t bitmap) {
            if (type == 1)
                ShowColumns(bitmap);
        });
        // The configuration that opened the window may have been announced before it existed.
        ShowColumns(trace->Config(1));
    }
    LoadDisplaySettings();
}

void FrmDataTransfer::BuildToolbar()
{
    const ChartWindowParts::Toolbar toolbar = ChartWindowParts::MakeToolbar(this, QStringLiteral("DataTransfer"));
    reBar_ = toolbar.reBar;
    tbr_ = toolbar.bar;
    // "Clear" and "Marker" change nothing in this window: it keeps no markers, and its
    // history feeds the rates of the next report.
    legend_ = toolbar.legend;
    marker_ = toolbar.marker;
    // `triggered` comes from the user's click and not from setChecked, so SetLegendShown can set
    // the button without calling itself again.
    connect(legend_, &QAction::triggered, this, [this](bool down) { SetLegendShown(down); });
}

void FrmDataTransfer::BuildTable()
{
    const QFontMetrics metrics(font());
    grdColHeader_ = Grid(picQos_, QStringLiteral("GrdColHeader"), kRows, 2);
    const QString throughput = QStringLiteral("Data throughput (kb/s)");
    Fill(grdColHeader_, 0, {throughput, QStringLiteral("Current")});
    Fill(grdColHeader_, 1, {throughput, QStringLiteral("Max")});
    for (const int row : {2, 3, 4}) {
        const QString label = QString::fromLatin1(row == 2 ? "Retransmitted rate (%)"
                                                  : row == 3 ? "Total Transmitted (Bl/Fr)"
                                                             : "Block Error Rate (%)");
        Fill(grdColHeader_, row, {label, label});
    }
    ReportGrid::MergeEqual(grdColHeader_, 2, 0, kRows);
    for (const int row : {3, 4})
        ReportGrid::MergeEqual(grdColHeader_, row, 0, 0);
    grdColHeader_->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("Data throughput   ")));
    grdColHeader_->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("Current   ")));
    grdColHeader_->setWordWrap(true);
    grdColHeader_->resize(ColumnsWidth(grdColHeader_), RowsHeight(grdColHeader_, kRows));

    grdRowHeader_ = Grid(picQos_, QStringLiteral("GrdRowHeader"), 3, 5);
    const QString rlc = QStringLiteral("RLC "), llc = QStringLiteral("LLC ");
    Fill(grdRowHeader_, 0, {QStringLiteral(" "), rlc, rlc, llc, llc});
    Fill(grdRowHeader_, 1, {QStringLiteral(" "), QStringLiteral("Up"), QStringLiteral("Down"), QStringLiteral("Up"),
                            QStringLiteral("Down")});
    ReportGrid::MergeEqual(grdRowHeader_, 0, 0, 2);
    // The data columns start closed; ShowColumns opens them. Column 0 is as wide as the row
    // labels, so that the headings stand above the data columns.
    for (int c = 0; c < 5; ++c)
        grdRowHeader_->setColumnWidth(c, 0);
    grdRowHeader_->setColumnWidth(0, grdColHeader_->width());
    // Sized to two of its three rows, so the third stays out of sight.
    grdRowHeader_->resize(ColumnsWidth(grdRowHeader_), RowsHeight(grdRowHeader_, 2));

    grdData_ = Grid(picQos_, QStringLiteral("GrdData"), kRows, kColumns);
    grdData_->move(grdColHeader_->width(), grdRowHeader_->height());
    grdColHeader_->move(0, grdRowHeader_->height());
    // Every cell gets an item now, because SetCell and SetMax use item() without a null test.
    for (int r = 0; r < kRows; ++r) {
        grdData_->setRowHeight(r, grdColHeader_->rowHeight(r));
        for (int c = 0; c < kColumns; ++c)
            grdData_->setItem(r, c, new QTableWidgetItem);
    }
    // The block error rate exists for the RLC downlink only.
    for (const int c : {RlcUp, LlcUp, LlcDown})
        grdData_->item(ErrorRate, c)->setBackground(palette().light());
    // The maximum row starts at 0 and is never reset while the window is open.
    for (int c = 0; c < kColumns; ++c)
        grdData_->item(Max, c)->setText(QStringLiteral("0"));
    // No columns until the configuration is known; this call also gives the grids and the page
    // their first size.
    ShowColumns(0);
}

// Bit 0 of the bitmap opens the two RLC columns and bit 1 the two LLC columns. With 2, the RLC
// columns get width 0 and the LLC columns the width of six letters; with 3, all four are open. The
// grids and the page are then resized to fit, and the texts in closed columns are kept.
void FrmDataTransfer::ShowColumns(std::int32_t bitmap)
{
    grdRowHeader_->setUpdatesEnabled(false);
    const int width = QFontMetrics(font()).horizontalAdvance(QStringLiteral("AAAAAA"));
    for (const int c : {1, 2})
        grdRowHeader_->setColumnWidth(c, bitmap & 1 ? width : 0);
    for (const int c : {3, 4})
        grdRowHeader_->setColumnWidth(c, bitmap & 2 ? width : 0);
    for (int c = 0; c < kColumns; ++c)
        grdData_->setColumnWidth(c, grdRowHeader_->columnWidth(c + 1));
    grdData_->resize(ColumnsWidth(grdData_), RowsHeight(grdData_, kRows));
    grdRowHeader_->resize(grdRowHeader_->columnWidth(0) + ColumnsWidth(grdData_), grdRowHeader_->height());
    FitTablePage();
    grdRowHeader_->setUpdatesEnabled(true);
}

void FrmDataTransfer::FitTablePage()
{
    // A fixed size larger than the view is what makes the scroll area show its bars.
    picQos_->setFixedSize(grdColHeader_->width() + grdData_->width() + Twips::toPixelsX(60),
                          grdData_->height() + grdRowHeader_->height() + Twips::toPixelsY(60));
}

// The charts are laid out after the page is made visible, since RedrawGraphs normally skips them
// while the table is selected and the toolbox counts as hidden on a hidden page.
void FrmDataTransfer::Tbs_Click()
{
    const bool graph = ChartWindowParts::SelectedKey(tbs_) == QLatin1String("Graph");
    qosArea_->setVisible(!graph);
    picGraph_->setVisible(graph);
    if (graph)
        LayoutGraphPage();
}

// The toolbar button, the toolbox's close button and the stored setting all come through here,
// which keeps the button and the toolbox in step. The charts are laid out again because the
// toolbox takes width from them.
void FrmDataTransfer::SetLegendShown(bool shown)
{
    legend_->setChecked(shown);
    toolBox_->setVisible(shown);
    LayoutGraphPage();
}

void FrmDataTransfer::SetCell(int row, int column, const QString& text)
{
    grdData_->item(row, column)->setText(text);
}

// The table cell itself is the store of the maximum. The comparison is made on numbers, since as
// texts "9.8" would rank above "42.5".
void FrmDataTransfer::SetMax(int column, const QString& current)
{
    if (current != kNone && Number(current) > Number(grdData_->item(Max, column)->text()))
        SetCell(Max, column, current);
}

// The order matters: the previous counters go into the report before its rates are read, and only
// then are the stored counters replaced by the report's own. Downlink and uplink are handled
// alike, except that only the downlink has error and total block counters.
void FrmDataTransfer::OnRLC(const std::shared_ptr<Cls2G5QOSRLC>& report)
{
    if (!report)
        return;
    c2G5QOSRLCStatDL& down = report->DownLink();
    c2G5QOSRLCStatUL& up = report->UpLink();
    down.PrevDataRetransmitted = static_cast<std::uint32_t>(prevDlRetransmitted_);
    down.PrevDataTransmitted = static_cast<std::uint32_t>(prevDlTransmitted_);
    down.PrevError = static_cast<std::uint32_t>(prevDlError_);
    down.PrevTotalTransmitted = static_cast<std::uint32_t>(prevDlTotal_);
    up.PrevDataTransmitted = static_cast<std::uint32_t>(prevUlTransmitted_);
    up.PrevDataRetransmitted = static_cast<std::uint32_t>(prevUlRetransmitted_);

    // A counter that is missing counts as 0, which is then the base for the next report.
    prevDlRetransmitted_ = Counter(down.DataBlocksRetransmitted());
    prevDlTransmitted_ = Counter(down.DataBlocksTransmitted());
    prevDlError_ = Counter(down.BlocksInError());
    prevDlTotal_ = Counter(down.TotalBlocksTransmitted());
    prevUlTransmitted_ = Counter(up.DataBlocksTransmitted());
    prevUlRetransmitted_ = Counter(up.DataBlocksRetransmitted());

    // The history shares ownership of the reports, and each keeps the previous counters written
    // into it above, so the charts can be redrawn later from the same data. Beyond MaxHistory the
    // oldest report goes.
    history_.push_back(report);
    if (history_.size() > MaxHistory)
        history_.pop_front();
    // Placed after the bookkeeping: during a freeze the table and the charts stand still, but the
    // next report still gets the right previous counters, and a later redraw includes the reports
    // that came in meanwhile.
    if (Frozen())
        return;

    grdData_->setUpdatesEnabled(false);
    SetCell(Current, RlcUp, up.DataThroughput());
    SetCell(Current, RlcDown, down.DataThroughput());
    SetMax(RlcUp, up.DataThroughput());
    SetMax(RlcDown, down.DataThroughput());
    SetCell(Retransmitted, RlcUp, up.Rbr());
    SetCell(Retransmitted, RlcDown, down.Rbr());
    // A missing uplink total leaves the last known one in the cell.
    if (up.DataBlocksTransmitted() != kNone)
        SetCell(Total, RlcUp, up.DataBlocksTransmitted());
    SetCell(Total, RlcDown, down.DataBlocksTransmitted());
    SetCell(ErrorRate, RlcDown, down.BER());
    grdData_->setUpdatesEnabled(true);

    // One step at the right edge, after a scroll of both charts, whichever page is selected.
    graphDL_->ScrollX(3);
    graphUL_->ScrollX(3);
    // DrawReport counts from 1, so the size of the history names the newest report.
    DrawReport(history_.size(), graphDL_->MaxWidth());
}

// Handles uplink and downlink in one loop, pairing each with its table column. Nothing is kept
// here, which is why LLC has no chart and its reports are lost while the window is frozen.
void FrmDataTransfer::OnLLC(const Cls2G5QOSLLC& report)
{
    grdData_->setUpdatesEnabled(false);
    for (const auto& [column, stat] : {std::pair{int{LlcUp}, &report.UpLink()}, std::pair{int{LlcDown}, &report.DownLink()}}) {
        SetCell(Current, column, stat->DataThroughput());
        SetMax(column, stat->DataThroughput());
        SetCell(Retransmitted, column, stat->RetransmittedRate());
        if (stat->TotalTransmitted() != kNone)
            SetCell(Total, column, stat->TotalTransmitted());
    }
    grdData_->setUpdatesEnabled(true);
}

void FrmDataTransfer::LoadDisplaySettings()
{
    using namespace MdlRegistry;
    const QString key = SettingsKey();
    // A mode that is no tab key opens the table page.
    const QString mode = RegReadText(HKEY_LOCAL_MACHINE, key, QStringLiteral("DisplayMode"), QStringLiteral("Data"));
    tbs_->setCurrentIndex(mode == QLatin1String("Graph") ? 1 : 0);
    // Called explicitly because setCurrentIndex emits no signal when the index stays the same, as
    // it does for the table page.
    Tbs_Click();
    marker_->setChecked(RegReadNumber(HKEY_LOCAL_MACHINE, key, QStringLiteral("AffMarker"), 1) == 1);
    SetLegendShown(RegReadNumber(HKEY_LOCAL_MACHINE, key, QStringLiteral("AffLegend"), 1) == 1);
    const std::int32_t prop = RegReadNumber(HKEY_LOCAL_MACHINE, key, QStringLiteral("propDL"), 50);
    // A stored percentage outside 0 to 100 falls back to an even division; 0 and 100 themselves
    // are accepted.
    propDL_ = prop < 0 || prop > 100 ? 50 : prop;
    // The layout made by SetLegendShown still used the old division, so it is repeated with the
    // loaded one.
    LayoutGraphPage();
    // Forced, because with the table page selected the call would otherwise return before setting
    // up the charts.
    RedrawGraphs(true);
}

// Writes the same four names that LoadDisplaySettings reads. The page is stored by its tab key, so
// the strings must match those set in MakeTabs.
void FrmDataTransfer::SaveDisplaySettings()
{
    using namespace MdlRegistry;
    const QString key = SettingsKey();
    // A setting that cannot be written is left as it was.
    RegWriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("DisplayMode"), tbs_->tabData(tbs_->currentIndex()), 1);
    RegWriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("AffLegend"), legend_->isChecked() ? 1 : 0, 4);
    RegWriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("AffMarker"), marker_->isChecked() ? 1 : 0, 4);
    RegWriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("propDL"), propDL_, 4);
}

// Clears bits 0 and 1 of the type 1 configuration and leaves the others on: 7 becomes 4. Without a
// trace there is nothing to do.
void FrmDataTransfer::SwitchOff()
{
    // Both QoS data subtypes go off in one command.
    if (c2G5TRC* trace = oTrace2G5())
        trace->Activate(1, trace->Config(1) & ~3);
}

void FrmDataTransfer::closeEvent(QCloseEvent* event)
{
    history_.clear();
    // Reads the tab strip and the buttons as the user left them, before the base class handles the
    // close.
    SaveDisplaySettings();
    ReportWindow::closeEvent(event);
}

namespace {

constexpr std::uint32_t kBlue = 0xFF0000;     // 0x00BBGGRR
constexpr std::uint32_t kPurple = 0x800080;
constexpr std::uint32_t kRed = 0x0000FF;
// Must equal the distance given to ScrollX in OnRLC, so that live drawing and a full redraw put
// the reports at the same places.
constexpr int kFrmDataTransferStep = 3;

// `left` and `top` are in twips, relative to the parent panel.
UctlCheckBox* CheckBox(QWidget* parent, const QString& name, const QString& caption, bool checked, int left, int top)
{
    auto* box = new UctlCheckBox(parent);
    box->setObjectName(name);
    box->setCaption(caption);
    box->setChecked(checked);
    box->move(Twips::toPixelsX(left), Twips::toPixelsY(top));
    return box;
}

} // namespace

void FrmDataTransfer::BuildGraphPage()
{
    const auto chart = [this](const QString& name, const QString& title, float maxLeft, int steps, float minRight) {
        auto* graph = new UctlGraph(picGraph_);
        graph->setObjectName(name);
        graph->setTitle(title);
        graph->setLabelUnitY(QStringLiteral("(kb/s)"));
        graph->setMinScaleY(-5);
        graph->setMaxScaleY(maxLeft);
        graph->setNbStep(steps);
        graph->setMinScaleYRight(minRight);
        graph->setMaxScaleYRight(120);
        graph->setShowRightScale(true);
        graph->setMaxWidth(1000);
        return graph;
    };
    // The downlink's left scale is twice its right one at both ends, -5 to 240 against -2.5 to
    // 120, so the zero lines coincide and 100 % lies level with 200 kb/s. The uplink uses -5 to
    // 120 on both sides. Changing one end alone would pull the zero lines apart.
    graphDL_ = chart(QStringLiteral("UctlGraphDL"), QStringLiteral("Downlink"), 240, 24, -2.5f);
    splitter_ = new UctlSplitter(picGraph_);
    splitter_->setObjectName(QStringLiteral("UctlSplitterVertical"));
    splitter_->setStyle(0);
    graphUL_ = chart(QStringLiteral("UctlGraphUL"), QStringLiteral("Uplink"), 120, 12, -5);

    toolBox_ = new UctlPanel(picGraph_);
    toolBox_->setObjectName(QStringLiteral("uPnlToolBox"));
    // The size has to be set before MakeToolboxTitle and the panels below, which take their widths
    // from it.
    toolBox_->resize(Twips::toPixelsX(1800), Twips::toPixelsY(2400));
    QToolButton* close = ChartWindowParts::MakeToolboxTitle(toolBox_, QStringLiteral("uPnlToolboxTitleBar"),
                                                            QStringLiteral("SNBCloseToolbox"));
    connect(close, &QToolButton::clicked, this, [this] { SetLegendShown(false); });

    auto* dl = new QWidget(toolBox_);
    dl->setObjectName(QStringLiteral("PicTrackerData"));
    dl->setGeometry(Twips::toPixelsX(60), Twips::toPixelsY(360), toolBox_->width() - Twips::toPixelsX(120),
                    Twips::toPixelsY(1000));
    chkDL_ = CheckBox(dl, QStringLiteral("uChkDL"), QStringLiteral("Downlink"), true, 60, 30);
    chkRBRDl_ = CheckBox(dl, QStringLiteral("uChkRBRDl"), QStringLiteral("RBR (%)"), false, 240, 360);
    chkBERDl_ = CheckBox(dl, QStringLiteral("uChkBERDl"), QStringLiteral("BER (%)"), false, 240, 660);
    auto* ul = new QWidget(toolBox_);
    ul->setObjectName(QStringLiteral("Picture1"));
    ul->setGeometry(Twips::toPixelsX(60), Twips::toPixelsY(1440), toolBox_->width() - Twips::toPixelsX(120),
                    Twips::toPixelsY(700));
    chkUl_ = CheckBox(ul, QStringLiteral("uChkUl"), QStringLiteral("UpLink"), true, 60, 30);
    chkRBRUl_ = CheckBox(ul, QStringLiteral("uChkRBRUl"), QStringLiteral("RBR (%)"), false, 240, 360);

    connect(chkDL_, &UctlCheckBox::Click, this, [this] { SetDownlinkGraphShown(chkDL_->Checked()); });
    connect(chkUl_, &UctlCheckBox::Click, this, [this] { SetUplinkGraphShown(chkUl_->Checked()); });
    // These boxes only add or remove curves, so a redraw is enough; the Downlink and UpLink boxes
    // above also change how the page is divided.
    for (UctlCheckBox* series : {chkRBRDl_, chkBERDl_, chkRBRUl_})
        connect(series, &UctlCheckBox::Click, this, [this] { RedrawGraphs(false); });
    connect(splitter_, &UctlSplitter::NewTop, this, &FrmDataTransfer::UctlSplitterVertical_NewTop);
    connect(splitter_, &UctlSplitter::DblClick, this, [this] {
        propDL_ = 50;
        LayoutGraphPage();
    });
    // The charts are placed by hand and not by a layout, so each resize of the page has to be
    // caught in eventFilter.
    picGraph_->installEventFilter(this);
}

// Turns the splitter's new top, in twips, into the downlink's share in percent. With 6000 usable
// twips a top of 1500 gives 25. Keeping a share instead of a position preserves the division when
// the window is resized.
void FrmDataTransfer::UctlSplitterVertical_NewTop(int top)
{
    const double usable = Twips::toTwipsY(picGraph_->height() - splitter_->height());
    // A page too low for the splitter keeps its division.
    if (usable <= 0)
        return;
    propDL_ = std::clamp(static_cast<int>(std::floor(top * 100.0 / usable)), 0, 100);
    LayoutGraphPage();
}

// The visibility set here gives the chart its state; LayoutGraphPage itself goes by the check box,
// which the caller has already changed.
void FrmDataTransfer::SetDownlinkGraphShown(bool shown)
{
    graphDL_->setVisible(shown);
    LayoutGraphPage();
}

void FrmDataTransfer::SetUplinkGraphShown(bool shown)
{
    graphUL_->setVisible(shown);
    LayoutGraphPage();
}

// Divides the page between the charts, the splitter and the toolbox, then redraws. Safe to call
// repeatedly: it derives the placement from propDL_, the check boxes and the toolbox's visibility.
void FrmDataTransfer::LayoutGraphPage()
{
    // graphDL_ is null until BuildGraphPage has run, and a minimized window has no size worth
    // laying out.
    if (!graphDL_ || isMinimized())
        return;
    const int h = picGraph_->height();
    const int usable = h - splitter_->height();
    const int splitTop = std::max(0, usable) * propDL_ / 100;
    // The check boxes decide and not the charts' visibility, because RedrawGraphs hides the charts
    // for a moment and they also count as invisible while the table page is selected.
    const bool down = chkDL_->Checked(), up = chkUl_->Checked();
    splitter_->setVisible(down && up);
    toolBox_->move(picGraph_->width() - toolBox_->width(), 0);
    // Visibility is asked relative to this window, since during construction the window is not
    // shown yet and isVisible() would be false even for an open toolbox.
    const int w = toolBox_->isVisibleTo(this) ? toolBox_->x() - graphDL_->x() - Twips::toPixelsX(45)
                                              : picGraph_->width() - graphDL_->x() - Twips::toPixelsX(15);
    // A width or height of 0 or less keeps the present one; the calls below use this to leave a
    // hidden chart's height alone.
    const auto place = [](QWidget* widget, int top, int width, int height) {
        widget->setGeometry(widget->x(), top, width > 0 ? width : widget->width(),
                            height > 0 ? height : widget->height());
    };
    // With a page 404 high, a splitter of 4 and a share of 25, the downlink gets 100 pixels, the
    // splitter stands at 100 and the uplink runs from 104 for the remaining 300.
    if (down && up) {
        place(graphDL_, graphDL_->y(), w, splitTop);
        place(splitter_, splitTop, w, splitter_->height());
        const int ulTop = splitTop + splitter_->height();
        place(graphUL_, ulTop, w, h - ulTop);
    } else if (down) {
        place(graphDL_, graphDL_->y(), w, h);
        place(graphUL_, graphUL_->y(), w, 0);
    } else {
        // The uplink alone takes the downlink's place at the top. The branch also runs when both
        // boxes are off, where both charts are hidden.
        place(graphDL_, graphDL_->y(), w, 0);
        place(graphUL_, graphDL_->y(), w, h);
    }
    RedrawGraphs(false);
}

// Draws report n of the history, counted from 1, into the strip that ends at x. Only the report
// before it is needed, for the vertical join, so reports can be drawn in any order.
void FrmDataTransfer::DrawReport(std::size_t n, int x)
{
    if (n == 0 || n > history_.size())
        return;
    const Cls2G5QOSRLC& current = *history_[n - 1];
    const Cls2G5QOSRLC* previous = n >= 2 ? history_[n - 2].get() : nullptr;
    struct Series {
        UctlGraph* graph;
        QString (*value)(const Cls2G5QOSRLC&);
        std::uint32_t colour;
        std::int32_t scale;
        bool shown;
    };
    // Throughput is drawn whether or not any box is ticked, on scale 0, the left one; the rates in
    // percent use scale 1, the right one, and need their box.
    const Series series[] = {
        {graphDL_, [](const Cls2G5QOSRLC& r) { return r.DownLink().DataThroughput(); }, kBlue, 0, true},
        {graphDL_, [](const Cls2G5QOSRLC& r) { return r.DownLink().Rbr(); }, kPurple, 1, chkRBRDl_->Checked()},
        {graphDL_, [](const Cls2G5QOSRLC& r) { return r.DownLink().BER(); }, kRed, 1, chkBERDl_->Checked()},
        {graphUL_, [](const Cls2G5QOSRLC& r) { return r.UpLink().DataThroughput(); }, kBlue, 0, true},
        {graphUL_, [](const Cls2G5QOSRLC& r) { return r.UpLink().Rbr(); }, kPurple, 1, chkRBRUl_->Checked()},
    };
    const float right = static_cast<float>(x), left = static_cast<float>(x - kFrmDataTransferStep);
    for (const Series& s : series) {
        if (!s.shown)
            continue;
        const QString now = s.value(current);
        const QString before = previous ? s.value(*previous) : kNone;
        // A missing value leaves a gap, and the first value after a gap starts without a vertical
        // join. Otherwise, going from 20 to 35 at x = 1000 draws a vertical at 997 and then a
        // level at 35 up to 1000.
        if (now == kNone)
            continue;
        const auto v = static_cast<float>(Number(now));
        if (before != kNone)
            s.graph->Draw(left, static_cast<float>(Number(before)), left, v, s.colour, s.scale);
        s.graph->Draw(left, v, right, v, s.colour, s.scale);
    }
}

// Clears both charts and draws the history again. Unless forced it does nothing while the table
// page is selected, which is why Tbs_Click lays the charts out on returning to them.
void FrmDataTransfer::RedrawGraphs(bool force)
{
    if (!graphDL_ || (!force && ChartWindowParts::SelectedKey(tbs_) != QLatin1String("Graph")))
        return;
    // Hidden while they are cleared and filled, and shown again at the end as the check boxes say.
    graphDL_->hide();
    graphUL_->hide();
    graphDL_->CLear();
    graphUL_->CLear();
    // The percent scale appears only when the chart is on and has at least one percent curve.
    graphDL_->setShowRightScale(chkDL_->Checked() && (chkRBRDl_->Checked() || chkBERDl_->Checked()));
    graphUL_->setShowRightScale(chkUl_->Checked() && chkRBRUl_->Checked());
    int x = graphDL_->MaxWidth();
    // Goes from the newest report at the right edge back in time until the chart is full or the
    // history ends. A width of 1000 gives x = 1000, 997 and so on down to 1, which is 334 reports.
    for (std::size_t n = history_.size(); n > 0 && x > 0; --n, x -= kFrmDataTransferStep)
        DrawReport(n, x);
    graphDL_->setVisible(chkDL_->Checked());
    graphUL_->setVisible(chkUl_->Checked());
}

// Only watches the resize of the chart page; the event still goes on to the base class and to the
// page.
bool FrmDataTransfer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == picGraph_ && event->type() == QEvent::Resize)
        LayoutGraphPage();
    return ReportWindow::eventFilter(watched, event);
}
