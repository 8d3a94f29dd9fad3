/*
 * Lays out a header and four overlaid panes, and lets the mode of each report decide which pane
 * shows. The constructor gives every field an object name, and draw reaches the fields through
 * box() by that name instead of keeping pointers. For each report draw switches the panes, writes
 * the header, fills the pane whose record type agrees with the mode, and has fitToPane size the
 * window to it. The hopping list is the exception: it is kept in hopping_ and rebuilt row by row.
 */
#include "FrmLS2G5RR.h"

#include "Cls2G5RR.h"
#include "Cls2G5RRIdle.h"
#include "Cls2G5RRWhithoutHopping.h"
#include "Cls2G5RRWithHopping.h"
#include "ReportFields.h"
#include "ReportGrid.h"
#include "Twips.h"
#include "UctlLine.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

using namespace ReportFields;

namespace {

// `box` is the object name of the row's field, the same string draw later passes to box().
struct FrmLS2G5RRRow {
    const char* label;
    const char* box;
};

// Adds the rows to `grid` from `row` on; the label of a full-width box sits above it.
void AddRows(QGridLayout* grid, int& row, std::initializer_list<FrmLS2G5RRRow> rows, bool editable, Qt::Alignment align = Qt::AlignLeft)
{
    // `row` is the caller's counter and ends at the first free row: the six idle entries starting
    // from 0 leave it at 6, where the paging group is then placed.
    for (const FrmLS2G5RRRow& r : rows)
        AddRow(grid, row++, QString::fromLatin1(r.label), QString::fromLatin1(r.box), align, editable);
}

// The longest channel type a dedicated report names.
const QString kLongestChannelType = QStringLiteral("SDCCH/8 + SACCH/C8 or CBCH (SDCCH/8)");

// Returns the grid it was given, so it can wrap the new expression. The margins and spacing count
// towards the minimum size fitToPane reads from a pane's layout.
QGridLayout* Compact(QGridLayout* grid)
{
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(1);
    return grid;
}

} // namespace

FrmLS2G5RR::FrmLS2G5RR(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmLS2G5RR", "LS - Radio resource", 2, 3}, parent)
{
    // The header: not locked, nothing reads what is typed.
    auto* header = new QWidget(this);
    // The header and the separator below it share the PaneTopTwips band: the header takes the band
    // less the line's height, and the line fills the rest down to the panes' top edge. A change to
    // PaneTopTwips moves both.
    header->setGeometry(Twips::toPixels(0, 0, PaneSizeTwips[0][0], PaneTopTwips - UctlLine::HeightTwips));
    auto* headerGrid = Compact(new QGridLayout(header));
    int row = 0;
    AddRows(headerGrid, row, {{"BSIC (NCC.BCC) . . . . . . .", "TxtBSIC"}, {"BCCH (band) . . . . . . . . . . . .", "TxtBCCH"}},
            true);
    Line(this, QStringLiteral("UctlLine1"))
        ->setGeometry(Twips::toPixels(0, PaneTopTwips - UctlLine::HeightTwips, PaneSizeTwips[0][0], UctlLine::HeightTwips));

    // The panes overlay one another below the header.
    for (int mode = 0; mode < 4; ++mode) {
        auto* pane = new QWidget(this);
        pane->setObjectName(ArrayName("Pic", mode));
        pane->setGeometry(Twips::toPixels(0, PaneTopTwips, PaneSizeTwips[mode][0], PaneSizeTwips[mode][1]));
        // The idle pane shows until a report selects another, which is why LayoutRestored fits the
        // window to pane 0.
        pane->setVisible(mode == 0);
        panes_[static_cast<std::size_t>(mode)] = pane;
    }

    // Idle: not locked either.
    auto* idle = Compact(new QGridLayout(panes_[0]));
    // Each layout counts its own rows, so the shared counter is reset before a new pane is filled.
    row = 0;
    AddRows(idle, row,
            {{"Timeslot . . . . . . . . . . . . . . .", "TxtIdleTimeslot"},
             {"Combined . . . . . . . . . . . . . ", "TxtIdleCombined"},
             {"CCCH_CONF . . . . . . . . . .", "TxtIdleCCCH_CONF"},
             {"BS_CC_CHAN . . . . . . . . .", "TxtIdleBS_CC_CHAN"},
             {"BS_PA_MFRMS . . . . . . . .", "TxtIdleBS_PA_MFRMS"},
             {"BS_AG_BLKS_RES . . . . .", "TxtIdleBS_AG_BLKS_RES"}},
            true);
    QGroupBox* paging = Group(panes_[0], QStringLiteral("Pagging"));
    auto* pagingGrid = Compact(new QGridLayout(paging));
    int pagingRow = 0;
    AddRows(pagingGrid, pagingRow,
            {{"CCCH_GROUP . . . . . . .", "TxtIdleCCCH_GROUP"},
             {"MFRMS  paging . . . . . .", "TxtIdleMultiFramePaging"},
             {"Block index paging . . . .", "TxtIdleBlockIndexPaging"}},
            true);
    idle->addWidget(paging, row++, 0, 1, 2);
    QGroupBox* retransmission = Group(panes_[0], QStringLiteral("Retransmission"));
    auto* retransmissionGrid = Compact(new QGridLayout(retransmission));
    int retransmissionRow = 0;
    AddRows(retransmissionGrid, retransmissionRow, {{"Counter / MAX . . . . . . . .", "TxtIdleRetransmission"}}, true);
    idle->addWidget(retransmission, row++, 0, 1, 2);

    // Dedicated without hopping.
    auto* dedicated = Compact(new QGridLayout(panes_[1]));
    dedicated->addWidget(Label(panes_[1], QStringLiteral("Channel type")), 0, 0, 1, 2);
    dedicated->addWidget(Widen(TextBox(panes_[1], QStringLiteral("TxtDedicatedChannelType")), kLongestChannelType), 1, 0, 1, 2);
    // Rows 0 and 1 are taken by the channel type label and its box, which span both columns.
    row = 2;
    AddRows(dedicated, row,
            {{"Channel mode. . . . . . . . . .", "TxtDedicatedChannelMode"},
             {"TimeSlot . . . . . . . . . . . . . .", "TxtDedicatedTimeslot"},
             {"TSC . . . . . . . . . . . . . . . . . ", "TxtDedicatedTSC"},
             {"TCH . . . . . . . . . . . . . . .", "TxtDedicatedTCH"}},
            false);

    // Dedicated with hopping.
    auto* hopped = Compact(new QGridLayout(panes_[3]));
    hopped->addWidget(Label(panes_[3], QStringLiteral("Channel type")), 0, 0, 1, 2);
    hopped->addWidget(Widen(TextBox(panes_[3], QStringLiteral("TxtDedicatedHChannelType")), kLongestChannelType), 1, 0, 1, 2);
    row = 2;
    AddRows(hopped, row,
            {{"Channel mode. . . . . . . . . .", "TxtDedicatedHChannelMode"},
             {"Timeslot . . . . . . . . . . . . . . ", "TxtDedicatedHTimeslot"},
             {"TSC . . . . . . . . . . . . . . . . . ", "TxtDedicatedHTSC"}},
            false);
    QGroupBox* hoppingFrame = Group(panes_[3], QStringLiteral("Hopping"));
    auto* hoppingGrid = Compact(new QGridLayout(hoppingFrame));
    int hoppingRow = 0;
    // The alignment applies to a whole AddRows call, so the centred hopping type needs its own.
    // hoppingRow carries on from 1 to 3 through the second call, and the frequency list lands in
    // row 3.
    AddRows(hoppingGrid, hoppingRow, {{"Hopping type . . . . . . . . . . ", "TxtHoppingType"}}, false, Qt::AlignHCenter);
    AddRows(hoppingGrid, hoppingRow,
            {{"MAIO . . . . . . . . . . . . . . . . ", "TxtDedicatedHMAIO"}, {"HSN . . . . . . . . . . . . . . . . .", "TxtDedicatedHHSN"}},
            false);
    hoppingGrid->addWidget(Label(hoppingFrame, QStringLiteral("Hopping freq. list . . .")), hoppingRow, 0, Qt::AlignTop);
    hopping_ = ReportGrid::Make(hoppingFrame, QStringLiteral("GRdChannel"), 1, {500});
    hoppingGrid->addWidget(hopping_, hoppingRow, 1);
    hopped->addWidget(hoppingFrame, row++, 0, 1, 2);

    follow<Cls2G5RR>(&c2G5TRC::LS2G5RRChange, [this](const Cls2G5RR& r) { draw(r); });
}

// Searches all descendants by object name and yields null if none matches. draw uses the result
// without a test, so a name changed in the constructor must be changed there too.
QLineEdit* FrmLS2G5RR::box(const char* name) const
{
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

// Sizes both the pane and the window. Outside the normal state it touches neither, so a maximised
// window keeps its size when a report arrives.
void FrmLS2G5RR::fitToPane(int mode)
{
    if (!isNormalState())
        return;
    // The pane's design size, grown to what its fields need in the font in use.
    QWidget* pane = panes_[static_cast<std::size_t>(mode)];
    const auto& size = PaneSizeTwips[static_cast<std::size_t>(mode)];
    // If a pixel is 15 twips, the idle pane asks for 3405 / 15 = 227 by 3765 / 15 = 251 pixels.
    // The layout's minimum can raise either dimension separately but never lower it. A pane
    // without a layout keeps the design size.
    QSize need(Twips::toPixelsX(size[0]), Twips::toPixelsY(size[1]));
    if (QLayout* fields = pane->layout())
        need = need.expandedTo(fields->totalMinimumSize());
    pane->resize(need);
    // The pane's y is the height of the header band, so the window covers header and pane: with
    // the sizes above, 52 + 251 = 303 pixels high.
    fitClientTo(QSize(need.width(), pane->y() + need.height()));
}

void FrmLS2G5RR::LayoutRestored()
{
    fitToPane(0);
}

// Works in a fixed order: panes first, then the header, then the fields of one pane. Values of the
// other panes are not cleared.
void FrmLS2G5RR::draw(const Cls2G5RR& r)
{
    const int mode = r.Mode();
    // At most one pane is left visible; a mode outside 0 to 3 hides all four.
    for (int i = 0; i < 4; ++i)
        panes_[static_cast<std::size_t>(i)]->setVisible(i == mode);
    // Without a record the pane has already switched, but the header and the fields keep their
    // earlier text and the window is not refitted.
    const Cls2G5RRRecord* record = r.TraceContent();
    if (!record)
        return;
    box("TxtBSIC")->setText(record->BSIC());
    box("TxtBCCH")->setText(record->BCCH() + QStringLiteral(" (") + record->CurrentBand() + QStringLiteral(")"));

    // The record's class and the report's mode must both match before a pane is filled. If they
    // disagree, for example an idle record with mode 1, only the header changes.
    if (const auto* idle = dynamic_cast<const Cls2G5RRIdle*>(record); idle && mode == 0) {
        box("TxtIdleTimeslot")->setText(idle->TimeSlot());
        box("TxtIdleCombined")->setText(idle->CCCHCombined());
        box("TxtIdleCCCH_CONF")->setText(idle->CCCH_CONF());
        box("TxtIdleBS_CC_CHAN")->setText(idle->CCCHCount());
        box("TxtIdleBS_PA_MFRMS")->setText(idle->BS_PA_MFRMS());
        box("TxtIdleBS_AG_BLKS_RES")->setText(idle->BS_AG_BLKS_RES());
        box("TxtIdleCCCH_GROUP")->setText(idle->PaggingGroup());
        box("TxtIdleMultiFramePaging")->setText(idle->MultiFramePaging());
        box("TxtIdleBlockIndexPaging")->setText(idle->BlockIndexPagging());
        box("TxtIdleRetransmission")->setText(idle->RetransCounter() + QStringLiteral(" / ") + idle->MAX_RETRANS());
        fitToPane(0);
    } else if (const auto* single = dynamic_cast<const Cls2G5RRWhithoutHopping*>(record); single && mode == 1) {
        box("TxtDedicatedChannelType")->setText(single->ChannelType());
        box("TxtDedicatedChannelMode")->setText(single->ChannelMode());
        box("TxtDedicatedTimeslot")->setText(single->TimeSlot());
        box("TxtDedicatedTSC")->setText(single->TSC());
        box("TxtDedicatedTCH")->setText(single->TCH());
        fitToPane(1);
    } else if (const auto* hopped = dynamic_cast<const Cls2G5RRWithHopping*>(record); hopped && mode == 3) {
        box("TxtDedicatedHChannelType")->setText(hopped->ChannelType());
        box("TxtDedicatedHChannelMode")->setText(hopped->ChannelMode());
        box("TxtDedicatedHTimeslot")->setText(hopped->TimeSlot());
        box("TxtDedicatedHTSC")->setText(hopped->TSC());
        box("TxtHoppingType")->setText(hopped->HoppingType());
        box("TxtDedicatedHMAIO")->setText(hopped->MAIO());
        box("TxtDedicatedHHSN")->setText(hopped->HSN());
        // Painting is held back while the list is emptied and refilled, so the intermediate states
        // do not flicker. It has to be turned on again afterwards or the list would stay
        // unpainted.
        hopping_->setUpdatesEnabled(false);
        ReportGrid::Truncate(hopping_, 0);
        // One row for each frequency, in the order the report gives them.
        for (const std::int32_t arfcn : hopped->HoppingList())
            ReportGrid::AddRow(hopping_, {QString::number(arfcn)}, 200);
        hopping_->setUpdatesEnabled(true);
        fitToPane(3);
    }
}
