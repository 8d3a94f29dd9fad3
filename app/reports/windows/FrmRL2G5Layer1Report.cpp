/*
 * Records layer-1 reports and markers in a history and shows them as grids on a data page and as a
 * scrolling staircase chart on a graph page. Arriving entries go through Record into history_ and
 * values_, two lists that share one index; a single queued pass then draws the waiting entries and
 * fills the grids from the newest report. RedrawGraph rebuilds the chart from the history when the
 * mode, layout, options or shown series change. Reports that arrive while the view is frozen are
 * recorded but not drawn. Display settings are read at opening and written back at closing.
 */
#include "FrmRL2G5Layer1Report.h"

#include "ChartWindowParts.h"
#include "Cls2G5L1.h"
#include "ClsMArker.h"
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "FormRegistry.h"
#include "FrmRL2G5L1Cell.h"
#include "L1Values.h"
#include "MdlRegistry.h"
#include "OleColor.h"
#include "ReportFields.h"
#include "Twips.h"
#include "UctlGraph.h"
#include "UctlPanel.h"
#include "c2G5Storage.h"
#include "cAId2G5.h"
#include "cOptionsMAnager.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr const char* kFrmRL2G5Layer1ReportForm = "FrmRL2G5Layer1Report";
constexpr std::uint32_t kGrey = 14737632;          // light grey: cell and format changes, dedicated band
constexpr std::uint32_t kBlack = 0;
constexpr int kGraphMaxWidth = 1000;
constexpr int kToolBoxWidth = 1710;                // twips

const char* const kModes[] = {"Rx level (dBm)", "RxlevBCCH (dBm) / RxLevSub (dBm) / RxQual", "C2 (dB)"};

// The scales of graph modes 1 to 3.
struct ModeScales {
    // The graduations begin at start and lie step apart. In the first mode, 9 of them from -110 in
    // tens end at -30, the top of the scale; in the third, 7 from 0 end at 60, just below the
    // maximum of 64.
    float min, max, step;
    std::int32_t steps;
    float start;
    bool right;
    int bcchLabelFromRight;   // twips
};
// Indexed with graphMode_ - 1, since mode 0 means that no mode is chosen yet. Its order must match
// kModes.
constexpr ModeScales kScales[] = {
    {-115, -30, 10, 9, -110, false, 720},
    {-115, -30, 10, 9, -110, true, 1030},
    {0, 64, 10, 7, 0, false, 720},
};

// Line and label colours of the marker types (numeric, vocal).
struct MarkerLook {
    std::uint32_t line;
    const char* prefix;
    std::uint32_t label;
};
// The index is the marker type. DrawMarker checks for 0 or 1 before it reads this table, so a new
// type needs both a row here and a wider check there.
const MarkerLook kMarkerLooks[] = {
    {16777164, "N#", OleColor::Rgb(126, 209, 209)},
    {10092543, "V#", OleColor::Rgb(225, 212, 0)},
};

QString FrmRL2G5Layer1ReportSettingsKey()
{
    return MdlRegistry::ProgramKey() + QLatin1Char('\\') + QLatin1String(kFrmRL2G5Layer1ReportForm);
}

// Gives null when the entry holds a marker, so callers can test the kind and fetch the report in
// one step. AsMarker does the same the other way round.
const Cls2G5L1* AsReport(const FrmRL2G5Layer1Report::Entry& entry)
{
    const auto* report = std::get_if<std::shared_ptr<Cls2G5L1>>(&entry);
    return report ? report->get() : nullptr;
}

const ClsMArker* AsMarker(const FrmRL2G5Layer1Report::Entry& entry)
{
    const auto* marker = std::get_if<std::shared_ptr<ClsMArker>>(&entry);
    return marker ? marker->get() : nullptr;
}

QLabel* Label(QWidget* parent, const QString& text, const QString& name, int left, int top, int width,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    QLabel* label = ReportFields::Label(parent, text, name);
    label->setAlignment(align);
    label->setGeometry(Twips::toPixelsX(left), Twips::toPixelsY(top), Twips::toPixelsX(width), Twips::toPixelsY(195));
    return label;
}

QCheckBox* CheckBox(QWidget* parent, const QString& name, int left, int top)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(name);
    box->setChecked(true);
    box->setGeometry(Twips::toPixelsX(left), Twips::toPixelsY(top), Twips::toPixelsX(210), Twips::toPixelsY(195));
    return box;
}

QWidget* Swatch(QWidget* parent, const QString& name, int left, int top)
{
    auto* swatch = new QWidget(parent);
    swatch->setObjectName(name);
    swatch->setAutoFillBackground(true);
    // The offset of 45 centres the strip in a text row of 195 twips: 45 above, 105 of colour, 45
    // below.
    swatch->setGeometry(Twips::toPixelsX(left), Twips::toPixelsY(top + 45), Twips::toPixelsX(240), Twips::toPixelsY(105));
    return swatch;
}

void Paint(QWidget* swatch, std::int32_t colour)
{
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, OleColor::toQColor(static_cast<std::uint32_t>(colour)));
    swatch->setPalette(palette);
}

} // namespace

FrmRL2G5Layer1Report::FrmRL2G5Layer1Report(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {kFrmRL2G5Layer1ReportForm, "RL - Layer 1 report", 7, 0, CloseRule::AnyButProgram, FrozenTest::None}, parent)
{
    resize(Twips::toPixelsX(4635), Twips::toPixelsY(2835));
    options_ = host.Connector().AppOptions();
    // One of the two option sources is set from here on. Options() depends on that, and the
    // drawing code calls it without a test.
    if (!options_)
        defaultOptions_ = std::make_unique<cOptionsMAnager>();
    // Without a connected phone or its 2G5 part storage_ stays null, and the window works without
    // markers.
    if (ClsMobile* phone = host.Connector().ConnectedZelo(); phone && phone->AId2G5())
        storage_ = phone->AId2G5()->Storage();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The toolbar comes before the graph page because the code there, and the layout and drawing
    // steps, use legend_ and marker_.
    BuildToolbar();
    outer->addWidget(reBar_);
    const ChartWindowParts::Tabs tabs = ChartWindowParts::MakeTabs(this, QStringLiteral("PicTbsL1"), QStringLiteral("TbsL1"));
    picTbs_ = tabs.picture;
    tbs_ = tabs.bar;
    outer->addWidget(picTbs_);
    // The data page scrolls where the MDI area holds the window narrower or lower than its
    // grids: the packet-idle grids are wider than most areas.
    dataArea_ = new QScrollArea(this);
    dataArea_->setFrameShape(QFrame::NoFrame);
    dataArea_->setWidgetResizable(true);
    picData_ = new QWidget;
    picData_->setObjectName(QStringLiteral("PicDataGridL1"));
    dataArea_->setWidget(picData_);
    outer->addWidget(dataArea_, 1);
    picGraph_ = new QWidget(this);
    picGraph_->setObjectName(QStringLiteral("PicGraphL1"));
    picGraph_->hide();
    outer->addWidget(picGraph_, 1);
    BuildGraphPage();

    connect(tbs_, &QTabBar::currentChanged, this, [this] { TbsL1_Click(); });
    if (c2G5TRC* trace = oTrace2G5())
        connect(trace, &c2G5TRC::RL2G5Layer1ReportChange, this, &FrmRL2G5Layer1Report::OnReport);
    if (storage_)
        connect(storage_, &c2G5Storage::MarkerReached, this, &FrmRL2G5Layer1Report::OnMarker);
    connect(&Options(), &cOptionsMAnager::Updated, this, &FrmRL2G5Layer1Report::ApplyDisplayOptions);

    // Loading the settings already runs the tab, mode and layout steps, so the toolbar, tabs and
    // graph page must exist by now. The grids do not exist yet, which is why code reachable from
    // here must not count on them.
    LoadDisplaySettings();
    FormatIdleGrids();
    FormatDedicatedGrids();
    FormatPacketIdleGrids();
    // Forced, because a window opening on the data page would otherwise leave its chart without
    // scales.
    RedrawGraph(true);
}

FrmRL2G5Layer1Report::~FrmRL2G5Layer1Report() = default;

const cOptionsMAnager& FrmRL2G5Layer1Report::Options() const
{
    return options_ ? *options_ : *defaultOptions_;
}

void FrmRL2G5Layer1Report::BuildToolbar()
{
    const ChartWindowParts::Toolbar toolbar = ChartWindowParts::MakeToolbar(this, QStringLiteral("L1"));
    reBar_ = toolbar.reBar;
    tbr_ = toolbar.bar;
    tbr_->setFixedHeight(24 + 4);
    legend_ = toolbar.legend;
    marker_ = toolbar.marker;
    // The three actions share one handler, which tells them apart by the key stored as the
    // action's data.
    for (QAction* action : {toolbar.clear, legend_, marker_})
        connect(action, &QAction::triggered, this, [this, action] { TbrL1_ButtonClick(action->data().toString()); });
}

void FrmRL2G5Layer1Report::BuildGraphPage()
{
    graph_ = new UctlGraph(picGraph_);
    graph_->setObjectName(QStringLiteral("uGrphL1"));
    graph_->setMaxWidth(kGraphMaxWidth);
    graph_->setTitle(QString());
    graph_->setLabelUnitY(QString());
    graph_->setYAxisLabel({});   // the scales number their graduations themselves
    graph_->setTrackerVisible(true);
    connect(graph_, &UctlGraph::TrackerPositionUpdated, this, &FrmRL2G5Layer1Report::uGrphL1_TrackerPositionUpdated);

    picCbo_ = new QWidget(graph_);
    picCbo_->setObjectName(QStringLiteral("PicCboAffGraphMode"));
    cboMode_ = new QComboBox(picCbo_);
    cboMode_->setObjectName(QStringLiteral("CboAffGraphMode"));
    for (const char* mode : kModes)
        cboMode_->addItem(QString::fromLatin1(mode));
    // Adding the first item selects it, so the selection is taken back. Index -1 lets TbsL1_Click
    // see that no mode was chosen, and as the connect follows below, none of this runs the mode
    // step.
    cboMode_->setCurrentIndex(-1);
    cboMode_->adjustSize();
    picCbo_->resize(cboMode_->size());
    lblMode_ = ReportFields::Label(graph_, QStringLiteral("Line chart : "), QStringLiteral("LblGraphMode"));
    lblMode_->adjustSize();
    connect(cboMode_, &QComboBox::currentIndexChanged, this, [this] { CboAffGraphMode_Click(); });
    lblCurrentBCCH_ = ReportFields::Label(graph_, QString(), QStringLiteral("LblCurrentBCCH"));
    lblCurrentBCCH_->resize(Twips::toPixelsX(700), Twips::toPixelsY(240));

    toolBox_ = new UctlPanel(picGraph_);
    toolBox_->setObjectName(QStringLiteral("uPnlToolBoxL1"));
    toolBox_->resize(Twips::toPixelsX(kToolBoxWidth), Twips::toPixelsY(4200));
    QToolButton* close = ChartWindowParts::MakeToolboxTitle(toolBox_, QStringLiteral("uPnlToolboxL1TitleBar"),
                                                            QStringLiteral("SNBCloseToolboxL1"));
    // The button sits on the tool box and can be clicked only while that is shown, so the flip
    // hides it. The layout step then gives the freed width to the graph.
    connect(close, &QToolButton::clicked, this, [this] {
        SetLegendShown(!legend_->isChecked());
        LayoutGraphPage();
    });
    BuildLegend();
    // Installed last, since a resize of the page runs LayoutGraphPage, which needs the graph, the
    // tool box and the labels made above.
    picGraph_->installEventFilter(this);
}

void FrmRL2G5Layer1Report::BuildLegend()
{
    const int top = 330;
    picLegend_ = new QWidget(toolBox_);
    picLegend_->setObjectName(QStringLiteral("PicLegend"));
    picLegend_->setGeometry(0, Twips::toPixelsY(top), toolBox_->width(), Twips::toPixelsY(3800));
    auto* data = new QWidget(picLegend_);
    data->setObjectName(QStringLiteral("PicTrackerData"));
    data->setGeometry(0, 0, picLegend_->width(), Twips::toPixelsY(8 * 210));
    const char* const heads[] = {"Ch.", "dBm", "C1", "C2"};
    const char* const names[] = {"LblBCCH", "LblRxLev", "LblC1", "LblC2"};
    const int lefts[] = {30, 480, 900, 1290}, widths[] = {440, 400, 380, 380};
    for (int c = 0; c < 4; ++c) {
        Label(data, QString::fromLatin1(heads[c]), {}, lefts[c], 0, widths[c], Qt::AlignCenter);
        // Row i of the read-out is cell i, with 0 for the serving cell; the four columns are
        // channel, level, C1 and C2. uGrphL1_TrackerPositionUpdated writes them by these
        // positions.
        for (int i = 0; i < CellCount; ++i)
            tracker_[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] =
                Label(data, QString(), ReportFields::ArrayName(names[c], i), lefts[c], 210 * (i + 1), widths[c], Qt::AlignCenter);
    }
    // The check boxes start below the read-out: its heading and seven rows of 210 twips, plus a
    // gap of 60, give 1740. The box of neighbour 2 is then at 1740 + 2 * 240 = 2220.
    const int rows = 8 * 210 + 60;
    for (int i = 0; i < CellCount; ++i) {
        const int y = rows + 240 * i;
        const auto at = static_cast<std::size_t>(i);
        chkVisible_[at] = CheckBox(picLegend_, ReportFields::ArrayName("ChkL1Visible", i), 30, y);
        swatch_[at] = Swatch(picLegend_, ReportFields::ArrayName("PicL1color", i), 270, y);
        Label(picLegend_, i == 0 ? QStringLiteral("Serving") : QStringLiteral("Neighbor #%1").arg(i), {}, 570, y, 1100);
        // The clicked signal comes from the user and not from setChecked, so setting a box in code
        // causes no redraw.
        connect(chkVisible_[at], &QCheckBox::clicked, this, [this] { RedrawGraph(false); });
    }

    picLegendRxQual_ = new QWidget(toolBox_);
    picLegendRxQual_->setObjectName(QStringLiteral("PicLegendRxQual"));
    picLegendRxQual_->setGeometry(picLegend_->geometry());
    picLegendRxQual_->hide();
    // The table holds addresses of the member pointers, so one loop both builds the labels and
    // stores them for the tracker read-out.
    const struct {
        const char* caption;
        const char* name;
        const char* unit;
        QLabel** label;
    } readOut[] = {{"Rx BCCH", "LblRxLevBCCH", "dBm", &lblRxLevBCCH_},
                   {"Rx sub", "LblRxLevSub", "dBm", &lblRxLevSub_},
                   {"RQ sub", "LblRxQual", "", &lblRxQual_}};
    int y = 30;
    for (const auto& r : readOut) {
        Label(picLegendRxQual_, QString::fromLatin1(r.caption), {}, 30, y, 600);
        *r.label = Label(picLegendRxQual_, QString(), QString::fromLatin1(r.name), 660, y, 500, Qt::AlignCenter);
        Label(picLegendRxQual_, QString::fromLatin1(r.unit), {}, 1200, y, 450);
        y += 240;
    }
    const struct {
        const char* box;
        const char* swatch;
        const char* caption;
        QCheckBox** check;
        QWidget** picture;
    } series[] = {{"ChkRxLevBCCH", "PicRxLevBCCH", "Rx lev BCCH", &chkRxLevBCCH_, &picRxLevBCCH_},
                  {"ChkRxLevSub", "PicRxLevSub", "Rx lev sub", &chkRxLevSub_, &picRxLevSub_},
                  {"ChkRxQual", "PicRxLevQual", "Rx qual sub", &chkRxQual_, &picRxQual_}};
    // Three read-out rows have moved y from 30 to 750; the gap puts the first check box at 870.
    y += 120;
    for (const auto& s : series) {
        *s.check = CheckBox(picLegendRxQual_, QString::fromLatin1(s.box), 30, y);
        *s.picture = Swatch(picLegendRxQual_, QString::fromLatin1(s.swatch), 270, y);
        Label(picLegendRxQual_, QString::fromLatin1(s.caption), {}, 570, y, 1100);
        connect(*s.check, &QCheckBox::clicked, this, [this] { RedrawGraph(false); });
        y += 240;
    }
}

bool FrmRL2G5Layer1Report::GraphSelected() const
{
    return ChartWindowParts::SelectedKey(tbs_) == QLatin1String("Graph");
}

void FrmRL2G5Layer1Report::OnReport(const std::shared_ptr<Cls2G5L1>& report)
{
    if (!report)
        return;
    // Read once, so that recording and the steps below follow the same state.
    const bool frozen = Frozen();
    // A frozen view still records the report, so a later full redraw includes it. The report does
    // not scroll when a marker came just before, because the marker has already opened the slot
    // the report is drawn in.
    Record(report, L1Values::GraphValuesOf(*report), !frozen, !markerAdvanced_);
    // Both lists lose their oldest entry together; dropping it from one alone would pair the
    // reports with the wrong values.
    if (history_.size() > MaxHistory) {
        history_.pop_front();
        values_.pop_front();
    }
    if (frozen)
        return;
    // Reached only for a drawn report. While the view is frozen the flag stays set, so the first
    // report drawn afterwards uses the slot the marker opened.
    markerAdvanced_ = false;
    // The grids and the read-out show the newest report of the batch.
    const std::int32_t format = report->ReportFormat();
    // Set after Record has scheduled the pass, which is in time because the pass is queued and
    // runs later from the event loop.
    if (format >= 0 && format <= 2)
        newest_ = report;
}

void FrmRL2G5Layer1Report::OnMarker(const std::shared_ptr<ClsMArker>& marker)
{
    if (!marker)
        return;
    // A marker has no graph values, but an empty set is stored to keep the two lists in step.
    Record(marker, {}, true, true);
    markerAdvanced_ = true;
}

void FrmRL2G5Layer1Report::Record(Entry entry, L1Values::GraphValues values, bool drawn, bool scrolls)
{
    history_.push_back(std::move(entry));
    values_.push_back(values);
    // Counts entries since the window opened and is lowered neither by trimming nor by CLear. That
    // makes it a lasting number for an entry, while positions in history_ shift.
    ++recorded_;
    if (!drawn)
        return;
    pending_.push_back({recorded_, scrolls});
    SchedulePass();
}

void FrmRL2G5Layer1Report::SchedulePass()
{
    // Entries arriving before the pass runs join the one already queued, so a burst leads to one
    // pass.
    if (passScheduled_)
        return;
    passScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so that an entry recorded during the pass can queue the next one. The
            // drawing comes before ShowNewest, which reads the tracker position against the
            // scrolled graph.
            passScheduled_ = false;
            DrawPending();
            ShowNewest();
        },
        Qt::QueuedConnection);
}

void FrmRL2G5Layer1Report::DrawPending()
{
    if (pending_.empty())
        return;
    const UctlGraph::Batch batch(*graph_);
    // Turns lasting entry numbers into positions. With 1005 recorded and 1000 kept, the oldest
    // kept entry is number 6, so entry 6 becomes n = 1 and entry 1005 becomes n = 1000. After
    // CLear the history is empty, and the next entry recorded gets n = 1.
    const std::uint64_t firstKept = recorded_ - history_.size() + 1;
    for (const Pending& p : pending_) {
        // The scroll comes before the test for trimmed entries, so a lost entry leaves an empty
        // slot instead of shifting its neighbours together. A report, a marker and another report
        // scroll twice in all: the marker and the report after it share a slot.
        if (p.scrolls)
            graph_->ScrollX(SlotWidth);
        if (p.entry < firstKept)
            continue;   // trimmed from the history since
        const std::size_t n = static_cast<std::size_t>(p.entry - firstKept) + 1;
        if (AsMarker(history_[n - 1])) {
            // OnReport and OnMarker refuse null pointers, so an entry that is no marker here is a
            // report. Reports of a format other than 0 or 1 scroll the graph but draw no series in
            // this pass.
            DrawMarker(n, graph_->MaxWidth() - 1);
        } else if (const std::int32_t format = ReportAt(n)->ReportFormat(); format == 0 || format == 1) {
            DrawServingSeries(n, graph_->MaxWidth());
            for (int i = 1; i <= Cls2G5L1::kNeighbourCount; ++i)
                DrawNeighbourSeries(n, i, graph_->MaxWidth());
        }
    }
    pending_.clear();
}

void FrmRL2G5Layer1Report::ShowNewest()
{
    // Taking the report out of newest_ means a later pass without a new report leaves the grids
    // alone.
    const std::shared_ptr<Cls2G5L1> report = std::move(newest_);
    newest_.reset();
    if (!report)
        return;
    switch (report->ReportFormat()) {
    case 0: FillIdleGrids(*report); break;
    case 1: FillDedicatedGrids(*report); break;
    case 2:
        ShowPanel(picPBCCH_);
        FillPacketIdleGrids(*report);
        // Leaves before the tracker step, which the formats 0 and 1 go on to.
        return;
    default: return;
    }
    // The graph may have scrolled under a tracker that stayed where it was, so the read-out is
    // fetched again for the report now at that position.
    uGrphL1_TrackerPositionUpdated(graph_->TrackerPosition());
}

void FrmRL2G5Layer1Report::CLear()
{
    graph_->CLear();
    history_.clear();
    values_.clear();
    // The waiting entries go too, for they name history entries that no longer exist.
    pending_.clear();
}

void FrmRL2G5Layer1Report::TbsL1_Click()
{
    const bool graph = GraphSelected();
    dataArea_->setVisible(!graph);
    picGraph_->setVisible(graph);
    if (!graph)
        return;
    // Opening the graph page without a mode picks the first one. The signal then runs
    // CboAffGraphMode_Click, so graphMode_ is set before the layout reads it.
    if (cboMode_->currentIndex() < 0)
        cboMode_->setCurrentIndex(0);   // runs the mode selection
    LayoutGraphPage();
}

void FrmRL2G5Layer1Report::CboAffGraphMode_Click()
{
    // Index -1, for no selection, becomes mode 0, which the drawing code treats as nothing to
    // draw.
    graphMode_ = cboMode_->currentIndex() + 1;
    RedrawGraph(false);
}

void FrmRL2G5Layer1Report::TbrL1_ButtonClick(const QString& key)
{
    if (key == QLatin1String("Clear")) {
        CLear();
    } else if (key == QLatin1String("Legend")) {
        // A click has already flipped the checked state when this runs, so the tool box just
        // follows it.
        toolBox_->setVisible(legend_->isChecked());
        LayoutGraphPage();
    } else if (key == QLatin1String("Marker")) {
        RedrawGraph(false);
    }
}

void FrmRL2G5Layer1Report::SetMarkersShown(bool shown)
{
    // Setting the state in code does not trigger the action, so no redraw follows; the caller has
    // to see to that, as LoadDisplaySettings does with its closing layout step.
    marker_->setChecked(shown);
}

void FrmRL2G5Layer1Report::SetLegendShown(bool shown)
{
    // The checked state and the tool box must change together here, because setChecked does not
    // run the toolbar handler.
    legend_->setChecked(shown);
    toolBox_->setVisible(shown);
}

void FrmRL2G5Layer1Report::LoadDisplaySettings()
{
    using namespace MdlRegistry;
    const QString key = FrmRL2G5Layer1ReportSettingsKey();
    // A stored page that is the key of no tab opens the data page.
    const QString page = RegReadText(HKEY_LOCAL_MACHINE, key, QStringLiteral("L1DisplayMode"), QStringLiteral("Data"));
    const int tab = page == QLatin1String("Graph") ? 1 : 0;
    // The tab bar signals only a change, so a tab that is already current needs the direct call to
    // set the visibility of the pages. The mode below is handled in the same way.
    if (tbs_->currentIndex() != tab)
        tbs_->setCurrentIndex(tab);   // runs the tab step
    else
        TbsL1_Click();
    std::int32_t mode = RegReadNumber(HKEY_LOCAL_MACHINE, key, QStringLiteral("L1GraphMode"), 0);
    // A stored number outside the three modes falls back to the first.
    if (mode < 0 || mode > 2)
        mode = 0;
    if (cboMode_->currentIndex() != mode)
        cboMode_->setCurrentIndex(mode);
    else
        CboAffGraphMode_Click();
    // Missing values count as 1, so markers and legend are shown on first use.
    SetMarkersShown(RegReadNumber(HKEY_LOCAL_MACHINE, key, QStringLiteral("L1AffMarker"), 1) == 1);
    SetLegendShown(RegReadNumber(HKEY_LOCAL_MACHINE, key, QStringLiteral("L1AffLegend"), 1) == 1);
    LayoutGraphPage();
}

void FrmRL2G5Layer1Report::SaveDisplaySettings()
{
    using namespace MdlRegistry;
    const QString key = FrmRL2G5Layer1ReportSettingsKey();
    // A setting that cannot be written is left as it was.
    RegWriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("L1DisplayMode"), tbs_->tabData(tbs_->currentIndex()), 1);
    // With no mode chosen the index is -1; 0 is stored instead, a value that loading accepts.
    RegWriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("L1GraphMode"), std::max(0, cboMode_->currentIndex()), 4);
    RegWriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("L1AffLegend"), legend_->isChecked() ? 1 : 0, 4);
    RegWriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("L1AffMarker"), marker_->isChecked() ? 1 : 0, 4);
}

void FrmRL2G5Layer1Report::ApplyDisplayOptions()
{
    ApplyVisibleColumns();
    const cOptionsMAnager& options = Options();
    for (int i = 0; i < CellCount; ++i)
        Paint(swatch_[static_cast<std::size_t>(i)], options.L1NeighborColor(i));
    // After the loop, which has given swatch 0 a neighbour colour that this must replace.
    Paint(swatch_[0], options.L1ServingColor());
    Paint(picRxLevBCCH_, options.L1ServingColor());
    Paint(picRxQual_, options.L1RxQualSubColor());
    Paint(picRxLevSub_, options.L1RxLevelSubColor());
    RedrawGraph(false);
}

void FrmRL2G5Layer1Report::LayoutGraphPage()
{
    // A minimized window has no useful size to lay out; working from it would squeeze the graph.
    if (!graph_ || isMinimized())
        return;
    const int inner = picGraph_->width();
    // Tests the tool box's own hidden state. isVisible() would also be false while the whole graph
    // page is hidden, and the legend's width would then be given to the graph.
    const bool legend = !toolBox_->isHidden();
    toolBox_->move(inner - toolBox_->width() - Twips::toPixelsX(15), 0);
    const int width = legend ? toolBox_->x() - graph_->x() - Twips::toPixelsX(45)
                             : inner - graph_->x() - Twips::toPixelsX(15);
    const int height = picGraph_->height();
    // A size that is not yet positive, as before the first real layout, keeps the former one.
    graph_->resize(width > 0 ? width : graph_->width(), height > 0 ? height : graph_->height());
    if (height > 0)
        toolBox_->resize(toolBox_->width(), height);
    // The mode can still be 0 here, which would index before the start of kScales.
    const int mode = std::clamp(graphMode_, 1, 3);
    lblCurrentBCCH_->move(graph_->width() - Twips::toPixelsX(kScales[mode - 1].bcchLabelFromRight), 0);
    picCbo_->move(graph_->width() / 2 - picCbo_->width() / 2, 0);
    lblMode_->move(picCbo_->x() - lblMode_->width(), (picCbo_->height() - lblMode_->height()) / 2);
    RedrawGraph(false);
}

void FrmRL2G5Layer1Report::SNBCellDetails_Click(int index)
{
    const QToolButton* button = snbCellDetails_[static_cast<std::size_t>(index)];
    // The highlight panel covers the clicked button exactly and repeats its text, so that a click
    // on it can undo the selection through Selection_Click.
    pnlSelected_->setGeometry(button->geometry());
    lblSelected_->setText(button->text());
    pnlSelected_->show();
    pnlSelected_->raise();
    FormRegistry& forms = FormRegistry::global();
    if (auto* cell = forms.loadAs<FrmRL2G5L1Cell>(QStringLiteral("FrmRL2G5L1Cell"))) {
        // Chosen before the window is shown, so that it comes up with this cell and not the one
        // kept from before.
        cell->setSelectedCell(index);
        forms.show(QStringLiteral("FrmRL2G5L1Cell"));
    }
}

void FrmRL2G5Layer1Report::Selection_Click()
{
    FormRegistry& forms = FormRegistry::global();
    if (forms.IsFormLoaded(QStringLiteral("FrmRL2G5L1Cell")))
        forms.unload(QStringLiteral("FrmRL2G5L1Cell"));
    // Needed even when the cell window was not loaded, since then no close event of that window
    // hides the panel.
    HideSelection();
}

void FrmRL2G5Layer1Report::HideSelection()
{
    // The cell window may call this from its own close event, and the panel may not exist at that
    // time.
    if (pnlSelected_)
        pnlSelected_->hide();
}

void FrmRL2G5Layer1Report::SwitchOff()
{
    // The same 7 and 0 the constructor passes to ReportWindow, here with false to switch them off.
    if (c2G5TRC* trace = oTrace2G5())
        trace->ChangeConfig(7, 0, false);
}

void FrmRL2G5Layer1Report::closeEvent(QCloseEvent* event)
{
    ReportWindow::closeEvent(event);
    SaveDisplaySettings();
    history_.clear();
    values_.clear();
    pending_.clear();
    newest_.reset();
    // No marker reaches the closed window after this, so the history just emptied does not fill
    // again from that side.
    if (storage_)
        disconnect(storage_, nullptr, this, nullptr);
    storage_ = nullptr;
}

bool FrmRL2G5Layer1Report::eventFilter(QObject* watched, QEvent* event)
{
    // The filter is active before the grids exist, hence the test of grdIdleServing_ before its
    // viewport is asked for. The comparisons with widgets not yet made simply fail, as a watched
    // object is never null.
    if (watched == picGraph_ && event->type() == QEvent::Resize)
        LayoutGraphPage();
    else if ((watched == lblSelected_ || watched == imgSelected_) && event->type() == QEvent::MouseButtonRelease)
        Selection_Click();
    else if (event->type() == QEvent::MouseMove && grdIdleServing_
             && (watched == grdIdleServing_->viewport() || watched == grdIdleNeighbour_->viewport()))
        IdleGrid_MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint().x());
    else if (watched == pnlSelected_ && event->type() == QEvent::Resize)
        imgSelected_->move(pnlSelected_->width() - imgSelected_->width() + Twips::toPixelsX(45), Twips::toPixelsY(15));
    // The steps above only observe: the event always goes on to the base class, whose answer
    // decides.
    return ReportWindow::eventFilter(watched, event);
}

// ---- The graph ----

const Cls2G5L1* FrmRL2G5Layer1Report::ReportAt(std::size_t n) const
{
    // Positions count from 1, so 0 can mean none. Position 0, one past the end, or a marker all
    // give null, which lets callers pass the result of PreviousReport straight in.
    return n >= 1 && n <= history_.size() ? AsReport(history_[n - 1]) : nullptr;
}

std::size_t FrmRL2G5Layer1Report::PreviousReport(std::size_t n) const
{
    // The test lowers m before the body runs, so the search starts at n - 1: for n = 5 it tries 4,
    // 3, 2 and 1. Markers and reports without a serving cell are passed over, so a line joins
    // across them.
    for (std::size_t m = std::min(n, history_.size() + 1); m-- > 1;)
        if (const Cls2G5L1* report = ReportAt(m); report && report->Serving())
            return m;
    return 0;
}

std::uint32_t FrmRL2G5Layer1Report::Colour(int cell) const
{
    return static_cast<std::uint32_t>(cell == 0 ? Options().L1ServingColor() : Options().L1NeighborColor(cell));
}

void FrmRL2G5Layer1Report::RedrawGraph(bool force)
{
    // While the data page is shown a redraw would be wasted; TbsL1_Click lays out and redraws when
    // the graph page opens.
    if (!graph_ || (!force && !GraphSelected()))
        return;
    graph_->hide();
    if (graphMode_ >= 1 && graphMode_ <= 3) {
        const ModeScales& s = kScales[graphMode_ - 1];
        // The two legends share one place on the tool box, so exactly one is shown.
        picLegend_->setVisible(graphMode_ != 2);
        picLegendRxQual_->setVisible(graphMode_ == 2);
        graph_->setMinScaleY(s.min);
        graph_->setMaxScaleY(s.max);
        graph_->setGraduationStepY(s.step);
        graph_->setNbStep(s.steps);
        graph_->setStartYGraduationFrom(s.start);
        graph_->setShowRightScale(s.right);
        // The right axis carries RxQual, with its limits set half a step below 0 and at 8.
        // DrawServingSeries addresses it as scale 1.
        if (s.right) {
            graph_->setMinScaleYRight(-0.5f);
            graph_->setMaxScaleYRight(8);
            graph_->setGraduationStepYRight(1);
            graph_->setNbStepRight(7);
        }
        graph_->setLabelUnitY(QString());
        graph_->CLear();
        pending_.clear();   // the history, drawn whole below, holds them
        lblCurrentBCCH_->move(graph_->width() - Twips::toPixelsX(s.bcchLabelFromRight), lblCurrentBCCH_->y());
        int x = graph_->MaxWidth();
        // Runs from the newest entry at the right edge back to the left edge, or until the history
        // ends.
        for (std::size_t n = history_.size(); n > 0 && x > 0; --n) {
            if (!ReportAt(n))
                continue;
            // A marker is drawn with the report that follows it and takes no slot of its own. The
            // position x - 1 matches MaxWidth() - 1 in DrawPending, so a redraw puts it where the
            // live drawing did.
            if (n >= 2 && AsMarker(history_[n - 2]))
                DrawMarker(n - 1, x - 1);
            DrawServingSeries(n, x);
            if (graphMode_ != 2)
                for (int i = 1; i <= Cls2G5L1::kNeighbourCount; ++i)
                    DrawNeighbourSeries(n, i, x);
            // Reached for a report without cells as well, so its slot stays empty. The tracker
            // counts in the same way.
            x -= SlotWidth;
        }
        // DrawServingSeries sets this label for each report it draws, and the loop ends at the
        // oldest, so the newest channel has to be put back.
        if (!history_.empty())
            if (const Cls2G5L1* newest = AsReport(history_.back()); newest && newest->Serving())
                lblCurrentBCCH_->setText(newest->Serving()->BCCH());
    }
    graph_->show();
}

void FrmRL2G5Layer1Report::DrawServingSeries(std::size_t n, int x)
{
    const Cls2G5L1* report = ReportAt(n);
    if (!report || !report->Serving())
        return;
    const std::size_t p = PreviousReport(n);
    const Cls2G5L1* previous = ReportAt(p);
    const L1Values::GraphValues& now = values_[n - 1];
    const L1Values::GraphValues none;
    const L1Values::GraphValues& then = previous ? values_[p - 1] : none;
    std::optional<float> current, before;
    std::uint32_t colour = kBlack;
    // With the box unticked the values stay empty and DrawStep draws nothing, but the label and
    // the lines for channel and format changes are still drawn.
    const bool servingShown = chkVisible_[0]->isChecked();
    switch (graphMode_) {
    case 1:
        if (servingShown) {
            current = now.level[0];
            before = then.level[0];
            colour = Colour(0);
        }
        break;
    case 2:
        colour = Colour(0);
        // RxQual goes on the right-hand scale, the levels on the left. The BCCH level is only
        // picked here and drawn at the end, after the change lines.
        if (chkRxQual_->isChecked())
            DrawStep(now.rxQual, then.rxQual, static_cast<std::uint32_t>(Options().L1RxQualSubColor()), x, 1);
        if (chkRxLevSub_->isChecked())
            DrawStep(now.rxLevSub, then.rxLevSub, static_cast<std::uint32_t>(Options().L1RxLevelSubColor()), x, 0);
        current = now.rxLevBCCH;
        before = then.rxLevBCCH;
        break;
    case 3:
        if (servingShown) {
            current = now.c2[0];
            before = then.c2[0];
            colour = Colour(0);
        }
        break;
    default: break;
    }
    QPalette palette = lblCurrentBCCH_->palette();
    palette.setColor(QPalette::WindowText, OleColor::toQColor(colour));
    lblCurrentBCCH_->setPalette(palette);
    const QString bcch = report->Serving()->BCCH();
    lblCurrentBCCH_->setText(bcch);

    const float max = graph_->MaxScaleY(), min = graph_->MinScaleY();
    const auto edge = static_cast<float>(x - SlotWidth);
    if (previous) {
        // A grey line over the full height marks a change of format, at the left edge of this
        // report's slot, where the former report ended.
        if (previous->ReportFormat() != report->ReportFormat())
            graph_->Draw(edge, max, edge, min, kGrey);
        const QString previousBcch = previous->Serving()->BCCH();
        if (previousBcch != bcch) {
            graph_->Draw(edge, max, edge, min, kGrey);
            // The former channel number is written so that it ends at the line, next to the part
            // of the curve it belongs to.
            graph_->Text(previousBcch, edge - static_cast<float>(graph_->TextWidth(previousBcch)), max - 0.2f, kBlack);
        }
    }
    // The band one unit high along the top, one slot wide, joins up over successive dedicated
    // reports.
    if (report->ReportFormat() == 1)
        graph_->Box(static_cast<float>(x), max, edge, max - 1, kGrey, true);
    if (graphMode_ != 2 || chkRxLevBCCH_->isChecked())
        DrawStep(current, before, colour, x, 0);
}

void FrmRL2G5Layer1Report::DrawNeighbourSeries(std::size_t n, int i, int x)
{
    const Cls2G5L1* report = ReportAt(n);
    // Mode 2 has no neighbour curves; the test also covers mode 0, for which no series can be
    // picked.
    if (!report || !report->Serving() || (graphMode_ != 1 && graphMode_ != 3)
        || !chkVisible_[static_cast<std::size_t>(i)]->isChecked())
        return;
    const std::size_t p = PreviousReport(n);
    const auto cell = static_cast<std::size_t>(i);
    // A pointer to member picks level or C2 once, so the current and former values surely come
    // from the same series.
    const auto& series = graphMode_ == 1 ? &L1Values::GraphValues::level : &L1Values::GraphValues::c2;
    const std::optional<float> before = p ? (values_[p - 1].*series)[cell] : std::nullopt;
    DrawStep((values_[n - 1].*series)[cell], before, Colour(i), x, 0);
}

void FrmRL2G5Layer1Report::DrawStep(std::optional<float> current, std::optional<float> previous, std::uint32_t colour, int x,
                                    int scale)
{
    if (graphMode_ == 0 || !current)
        return;
    const auto right = static_cast<float>(x), left = static_cast<float>(x - SlotWidth);
    // Builds one stair: from -80 to -75 it draws a vertical at the left edge of the slot and then
    // a level line at -75 to the right edge. Without a former value the vertical is left out, and
    // without a current one the slot stays empty.
    if (previous)
        graph_->Draw(left, *previous, left, *current, colour, scale);
    graph_->Draw(left, *current, right, *current, colour, scale);
}

void FrmRL2G5Layer1Report::DrawMarker(std::size_t n, int x)
{
    if (!marker_->isChecked() || n < 1 || n > history_.size())
        return;
    const ClsMArker* marker = AsMarker(history_[n - 1]);
    if (!marker)
        return;
    const std::int32_t type = marker->MarkerType();
    const bool known = type == 0 || type == 1;
    // A type without a row in kMarkerLooks gets a black line and no label. The empty label also
    // guards the table access for the label colour below.
    const std::uint32_t line = known ? kMarkerLooks[type].line : kBlack;
    const QString label = known ? QString::fromLatin1(kMarkerLooks[type].prefix) + QString::number(marker->ID()) : QString();
    const auto at = static_cast<float>(x);
    graph_->Draw(at, graph_->MaxScaleY(), at, graph_->MinScaleY(), line);
    if (!label.isEmpty())
        graph_->Text(label, at - static_cast<float>(graph_->TextWidth(label)), graph_->MaxScaleY() - 2.5f,
                     kMarkerLooks[type].label);
}

// Turns a tracker position into a report counted back from the right edge. With a maximum width of
// 1000, position 998 gives k = 0, the newest report, and 995 gives k = 1. A negative k, or one
// beyond the history, leaves no report, and the read-out shows stars.
void FrmRL2G5Layer1Report::uGrphL1_TrackerPositionUpdated(std::int32_t position)
{
    if (graphMode_ < 1 || graphMode_ > 3)
        return;
    // The k-th newest report (markers take no slot), as the graph draws it.
    const long k = std::lrint((graph_->MaxWidth() - position - 2) / 3.0);
    const Cls2G5L1* report = nullptr;
    if (k >= 0) {
        long seen = 0;
        for (auto it = history_.rbegin(); it != history_.rend(); ++it)
            if (const Cls2G5L1* r = AsReport(*it)) {
                // The count moves on for reports alone, so a marker in between does not shift the
                // result.
                if (seen++ == k) {
                    report = r;
                    break;
                }
            }
    }
    // Returning here leaves the former read-out standing instead of showing stars.
    if (report && !report->Serving())
        return;   // a report without cells reads like a marker
    if (graphMode_ == 2) {
        const L1Values::DedicatedValues v = report ? L1Values::Dedicated(*report) : L1Values::DedicatedValues{};
        // These three values are shown for format 1 only; an idle report under the tracker gives
        // stars.
        const bool dedicated = report && report->ReportFormat() == 1;
        lblRxLevBCCH_->setText(dedicated ? v.rxLevBCCH : L1Values::Stars());
        lblRxLevSub_->setText(dedicated ? v.rxLevSub : L1Values::Stars());
        lblRxQual_->setText(dedicated ? v.rxQual : L1Values::Stars());
        return;
    }
    for (int i = 0; i < CellCount; ++i) {
        const auto& row = tracker_[static_cast<std::size_t>(i)];
        // The cell is null when there is no report, and it may be null for a neighbour, so the
        // channel text has its own fallback.
        const Cls2G5L1Cell* cell = report ? (i == 0 ? report->Serving() : report->Neighbour(i)) : nullptr;
        row[0]->setText(cell ? cell->BCCH() : L1Values::Stars());
        row[1]->setText(!report ? L1Values::Stars() : i == 0 ? L1Values::ServingLevel(*report) : L1Values::NeighbourLevel(*report, i));
        row[2]->setText(L1Values::IdleMember(cell, &Cls2G5L1IdleCell::C1));
        row[3]->setText(L1Values::IdleMember(cell, &Cls2G5L1IdleCell::C2));
    }
}
