// The cell grids of the layer-1 report window: one panel per report format, each a serving
// grid over a neighbour grid, laid out once at load and refilled by each report of its format.
#include "FrmRL2G5Layer1Report.h"

#include "Cls2G5L1.h"
#include "FctStdLayout.h"
#include "L1Values.h"
#include "OleColor.h"
#include "ReportFields.h"
#include "ReportGrid.h"
#include "Twips.h"
#include "UsableSize.h"
#include "UctlPanel.h"
#include "cOptionsMAnager.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

namespace {

// An idle column: heading, designed width (twips), tooltip, and the member it shows.
struct IdleColumn {
    const char* heading;
    int width;
    const char* tooltip;
    // Null for columns 0, 18 and 19, whose cells are filled by hand; calling through a null member
    // pointer is undefined, so loops that read this field must stay within columns 1 to
    // kServingMembers.
    QString (Cls2G5L1IdleCell::*member)() const;
};
using C = Cls2G5L1IdleCell;
// The position in this table is the column number in both idle grids. A new or moved column also
// shifts kServingMembers, the literal columns 18 and 19, the index passed to L1ColVisible and the
// order in which FillIdleGrids appends its cells.
const IdleColumn kIdleColumns[] = {
    {"IDLE", 680, nullptr, nullptr},
    {"BCCH", 525, nullptr, &C::BCCH},
    {"BSIC", 450, nullptr, &C::BSIC},
    {"Rx", 400, "Rx Level(dBm)", &C::Rxlevel},
    {"Cell ID", 800, nullptr, &C::CellID},
    {"LAC", 800, nullptr, &C::LAC},
    {"PLMN", 800, nullptr, &C::PLMN},
    {" C1 ", 400, nullptr, &C::C1},
    {" C2 ", 400, nullptr, &C::C2},
    {" C31 ", 400, nullptr, &C::C31},
    {" C32", 400, nullptr, &C::C32},
    {"RM", 400, "RxLev acces min (dBm)", &C::RM},
    {"Tx", 400, nullptr, &C::Tx},
    {"Hyst", 400, "Reselect Hysteresis (dB)", &C::CellReselHyst},
    {"Off.", 400, "Reselect Offset (dB)", &C::CellReselOffset},
    {"Pnlty Time(s)", 600, "Penalty time (s)", &C::PenaltyTime},
    {"Tmp Off(dB)", 600, "Temporary Offset (dB)", &C::TempOffset},
    {"GPRS", 700, nullptr, &C::GprsIndicator},
    {"Delta FN", 800, nullptr, nullptr},   // neighbours only
    {"QBO", 700, nullptr, nullptr},
};
constexpr int kIdleColumnCount = static_cast<int>(std::size(kIdleColumns));
// The widest value a cell column shows, by its heading: a frame number difference, the GPRS
// indicator, else a level of -110 dBm (the widest of the levels, offsets and counts).
QString WidestValue(const QString& heading)
{
    // The comparison is exact, so callers trim the heading first: the tables pad some headings
    // with spaces, and a padded "GPRS" would fall through to the level width.
    if (heading == QLatin1String("Delta FN"))
        return QStringLiteral("2715647");
    if (heading == QLatin1String("GPRS"))
        return QStringLiteral("E-GPRS");
    return QStringLiteral("-110");
}
// FillIdleGrids calls the member of each of these columns without a null check, so this count must
// end before the first later column that has no member (now "Delta FN", column 18).
constexpr int kServingMembers = 17;   // columns 1 to 17

// One column of a grid with two heading rows. MergeHeadings compares the texts: equal row0 texts
// of neighbouring columns become one heading across, and a row0 equal to its own row1 becomes one
// heading down.
struct HeadedColumn {
    const char* row0;
    const char* row1;
    int width;   // twips; 0: as wide as its heading
};
// The order must match the value list in FillDedicatedGrids, and the column groups in `first` and
// `widths` of FormatDedicatedGrids count on these positions.
const HeadedColumn kDedicatedColumns[] = {
    {"DEDICAT.", "DEDICAT.", 1000}, {"BCCH", "BCCH", 525}, {"BSIC", "BSIC", 550}, {"Rx Lev(dBm)", "Full", 550},
    {"Rx Lev(dBm)", "Sub", 550},    {"TA", "TA", 550},     {"PL", "PL", 550},     {"Rx Qual", "Full", 550},
    {"Rx Qual", "Sub", 700},        {"BCCH RX(dBm)", "BCCH RX(dBm)", 0},
};
// Both packet grids use these 24 columns in this order. FillPacketIdleGrids lists its values by
// position, and the two arrays of empty columns below hold indexes into this table.
const HeadedColumn kPacketColumns[] = {
    {"Packet idle", "Packet idle", 1000},
    {"BCCH", "BCCH", 525},
    {"BSIC", "NCC", 450},
    {"BSIC", "BCC", 450},
    {"Level(dBm)", "Rx", 450},
    {"Level(dBm)", "RM", 450},
    {"Tx Max", "Tx Max", 400},
    {" C1", "C1", 375},
    {"C31 ", "C31", 375},
    {" C32 ", "C32", 375},
    {"Reselect Offset(dB)", "Reselect Offset(dB)", 800},
    {"Penalty Time(s)", "Penalty Time(s)", 700},
    {"Tmp Offset(dB)", "Tmp Offset(dB)", 800},
    {"GPRS", "GPRS", 0},
    {"RA color", "RA color", 500},
    {"Delta FN", "Delta FN", 800},
    {"QBO", "QBO", 600},
    {"HCS Thr(dBm)", "HCS Thr(dBm)", 750},
    {"Priority class", "Priority class", 600},
    {"PBCCH", "ind.", 500},
    {"PBCCH", "psi1 per", 700},
    {"PBCCH", "Loc.", 600},
    {"PBCCH", "Psi HR", 600},
    {"PBCCH", "Psi LR", 600},
};
// Cells of the packet serving row with no value, and of the packet neighbour rows.
constexpr int kPacketServingEmpty[] = {10, 11, 12, 15, 16};
// "Psi HR" and "Psi LR": FillPacketIdleGrids gives these two an empty text in the neighbour rows,
// while the serving row shows values there.
constexpr int kPacketNeighbourEmpty[] = {22, 23};

// Makes a grid without scroll bars of its own, since each grid is sized to its cells and the data
// page around it does the scrolling.
QTableWidget* Grid(QWidget* parent, const char* name, int columns)
{
    QTableWidget* grid = ReportGrid::Make(parent, QString::fromLatin1(name), columns);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The header would otherwise hold columns to the style's minimum width. Zero allows the narrow
    // designed widths, and the width of 0 by which ApplyVisibleColumns hides a column.
    grid->horizontalHeader()->setMinimumSectionSize(0);
    grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(parent->font()).height() + 4);
    // The designed widths are narrow: a text that does not fit is cut, not replaced by dots.
    grid->setTextElideMode(Qt::ElideNone);
    grid->setWordWrap(false);
    return grid;
}

// The grid as large as its cells, plus its border.
void FitGridToCells(QTableWidget* grid)
{
    // Adds up the current widths and heights, so it must run again after each change of a column
    // width or of the number of rows. Three columns of 40 and two rows of 20 with a 1-pixel frame
    // give 122 by 42.
    int width = 0, height = 0;
    for (int c = 0; c < grid->columnCount(); ++c)
        width += grid->columnWidth(c);
    for (int r = 0; r < grid->rowCount(); ++r)
        height += grid->rowHeight(r);
    // A grid without a frame may still report a frame width, so the shape is asked first;
    // otherwise the frame counts on both sides.
    const int border = grid->frameShape() == QFrame::NoFrame ? 0 : 2 * grid->frameWidth();
    grid->resize(width + border, height + border);
}

void Shade(QTableWidget* grid, int row, int column, std::uint32_t colour)
{
    // A cell without an item is skipped. The colour belongs to the item, so the row has to be
    // added before it is shaded.
    if (QTableWidgetItem* item = grid->item(row, column))
        item->setBackground(OleColor::toQColor(colour));
}

void Bold(QTableWidget* grid, int row, int column)
{
    if (QTableWidgetItem* item = grid->item(row, column)) {
        // Changes a copy of the item's own font, so that its other attributes stay. Bold text is
        // wider, so this belongs before the widths are measured with HeadingWidth or FitHeadings.
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
}

// Two heading rows: equal neighbouring headings of row 0 merge across, equal headings of the
// two rows merge down.
void MergeHeadings(QTableWidget* grid)
{
    // A cell without an item counts as an empty text, so the comparisons below need no null
    // checks.
    const auto text = [grid](int r, int c) { return grid->item(r, c) ? grid->item(r, c)->text() : QString(); };
    for (int c = 0; c < grid->columnCount();) {
        int span = 1;
        // The last condition stops the run before a column whose second heading repeats the first
        // one's text, as that column is to merge down by itself. In the dedicated grid column 3
        // has "Rx Lev(dBm)" over "Full" and column 4 the same over "Sub", so the span grows to 2;
        // column 5, "TA", ends it.
        while (c + span < grid->columnCount() && text(0, c + span) == text(0, c) && text(1, c + span) != text(0, c))
            ++span;
        if (span > 1)
            grid->setSpan(0, c, 1, span);
        else if (text(0, c) == text(1, c))
            grid->setSpan(0, c, 2, 1);
        // The columns just merged are passed over, so no second span starts inside the first. The
        // span is at least 1, which ends the loop.
        c += span;
    }
}

// Sets the widths of a two-row heading table; a width of 0 fits the heading text.
void SetWidths(QTableWidget* grid, const HeadedColumn* columns, int count)
{
    const QFontMetrics metrics(grid->font());
    for (int c = 0; c < count; ++c)
        grid->setColumnWidth(c, columns[c].width > 0 ? Twips::toPixelsX(columns[c].width)
                                                     : metrics.horizontalAdvance(QString::fromLatin1(columns[c].row0)) + 8);
}

// The width column c of `grid` needs to show its heading cells (the first `rows` rows) whole:
// their text in their own font, the cell margins and the grid line.
int HeadingWidth(const QTableWidget* grid, int rows, int c)
{
    // Cells merged across are left out, because their text has the room of several columns;
    // FitHeadings handles those. The size hint takes the item's own font into account, so bold
    // cells are measured bold. The result is 0 if each of the rows is merged across at this
    // column.
    int width = 0;
    for (int r = 0; r < rows; ++r)
        if (grid->columnSpan(r, c) == 1)
            width = std::max(width, grid->sizeHintForIndex(grid->model()->index(r, c)).width() + 1);
    return width;
}

// The room a cell of `grid` takes beside its text: the style's margins on both sides and the
// grid line.
int CellMargins(const QTableWidget* grid)
{
    // Qt's common style insets item text by the focus frame margin plus one pixel on each side.
    // With a margin of 2 this gives 2 * (2 + 1) + 1 = 7 pixels.
    return 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 1;
}

// The width a value cell of the column headed `heading` needs for its widest value.
int ValueWidth(const QTableWidget* grid, const QString& heading)
{
    // Measured from a sample text instead of the cells, since the value cells are still empty when
    // the grids are laid out and the widths are not computed again when reports fill them.
    return QFontMetrics(grid->font()).horizontalAdvance(WidestValue(heading)) + CellMargins(grid) + 1;
}

// Widens the columns of `serving` so that the cells of `neighbour` show whole, where each
// column of `neighbour` spans the columns of `serving` from `first[c]` to the next first.
void FitNeighbourCells(QTableWidget* serving, const QTableWidget* neighbour, const std::vector<int>& first)
{
    // Needs the label rows of `neighbour` to be in place and one ascending entry in `first` for
    // each of its columns. Only `serving` is changed; the caller must then copy the widths to the
    // neighbour grid and fit both grids again.
    for (int c = 0; c < neighbour->columnCount(); ++c) {
        // The last neighbour column has no next first, so it runs to the last serving column. With
        // first = {0, 1, 2, 3, 5, 7}, column 3 covers serving columns 3 to 4.
        const int last = c + 1 < neighbour->columnCount() ? first[static_cast<std::size_t>(c) + 1] - 1 : serving->columnCount() - 1;
        int width = 0;
        for (int k = first[static_cast<std::size_t>(c)]; k <= last; ++k)
            width += serving->columnWidth(k);
        const int need = HeadingWidth(neighbour, neighbour->rowCount(), c);
        // The whole shortfall goes to the last covered column. If columns 3 and 4 are 40 wide each
        // and the neighbour cell needs 95, column 4 becomes 40 + 95 - 80 = 55.
        if (need > width)
            serving->setColumnWidth(last, serving->columnWidth(last) + need - width);
    }
}

// Widens the columns whose heading cells would be cut; a heading merged across columns widens
// the last of them.
void FitHeadings(QTableWidget* grid, int rows)
{
    // Single headings come first, since the second pass adds up the widths this one leaves.
    // MergeHeadings must have run before, because the spans decide which pass deals with a
    // heading.
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setColumnWidth(c, std::max(grid->columnWidth(c), HeadingWidth(grid, rows, c)));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < grid->columnCount();) {
            const int span = grid->columnSpan(r, c);
            if (span > 1) {
                int width = 0;
                for (int k = c; k < c + span; ++k)
                    width += grid->columnWidth(k);
                const int need = grid->sizeHintForIndex(grid->model()->index(r, c)).width() + 1;
                // Widening only adds room, so what the first pass fitted still fits. A heading
                // that needs 130 pixels over two columns of 50 gives the second one 50 + 130 - 100
                // = 80.
                if (need > width)
                    grid->setColumnWidth(c + span - 1, grid->columnWidth(c + span - 1) + need - width);
            }
            c += span;
        }
}

QStringList Headings(const HeadedColumn* columns, int count, bool second)
{
    QStringList out;
    for (int c = 0; c < count; ++c)
        out << QString::fromLatin1(second ? columns[c].row1 : columns[c].row0);
    return out;
}

} // namespace

void FrmRL2G5Layer1Report::ShowPanel(QWidget* panel)
{
    // Read before the visibility changes below. isHidden asks about the panel's own flag, whereas
    // isVisible would also be false while the "Graph" page covers the data page, and each report
    // would then count as a change of format.
    const bool changed = panel->isHidden();
    picIdle_->setVisible(panel == picIdle_);
    picDedicated_->setVisible(panel == picDedicated_);
    picPBCCH_->setVisible(panel == picPBCCH_);
    // The parameter box is a sibling of the packet panel on the data page, not its child, so it
    // has to be shown and hidden along with it.
    fraGenSelParam_->setVisible(panel == picPBCCH_);
    if (changed)
        GrowToPanel(panel);
}

void FrmRL2G5Layer1Report::GrowToPanel(QWidget* panel)
{
    // Applies any pending layout now, because the position of the tab strip read further down must
    // be up to date.
    layout()->activate();
    QRect shown = panel->geometry();
    // The parameter box lies above the packet panel, so the room to show is the rectangle around
    // both.
    if (panel == picPBCCH_)
        shown |= fraGenSelParam_->geometry();
    const int margin = Twips::toPixelsX(45);
    // QRect::right() and bottom() give the last pixel inside, hence the + 1 to get a size measured
    // from the page's origin.
    const QSize page(shown.right() + 1 + margin, shown.bottom() + 1 + margin);
    // The data page holds the panel whole, and scrolls where the window is smaller.
    picData_->setMinimumSize(page);
    // Outside its normal state the window keeps its size; the page has its new minimum size
    // already, so scrolling works there too.
    if (!isNormalState())
        return;
    // An unset ownSize_ is QSize(-1, -1), which equals no real frame size. After a restored layout
    // the window therefore counts as sized from elsewhere, and this function does not grow it
    // unless ShownWhole says otherwise.
    if (frame()->size() != ownSize_ && !UsableSize::ShownWhole(this)) {
        // A size from elsewhere stays (but the size a cascade gave it to show it whole); a
        // window that an area grown smaller left beyond its edge comes back inside it.
        FctStd::KeepInside(this);
        return;
    }
    // The data page starts under the tab strip, whichever page is shown. Where the area holds
    // the window narrower than the page, the page's scroll bar takes its height below it.
    const int top = picTbs_->y() + picTbs_->height();
    QSize need(page.width(), top + page.height());
    // With a tab strip ending at 60, a page of 1000 by 400, a room of 800 and a scroll bar of 17,
    // the height needed is 60 + 400 + 17 = 477. Without the extra height the horizontal bar would
    // cover the last row and bring up a vertical bar as well.
    if (std::max(width(), need.width()) > clientRoom().width())
        need.rheight() += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // expandedTo takes the larger of the present and the needed size in each direction, so a
    // smaller panel does not ask for a smaller window.
    fitClientTo(size().expandedTo(need), clientNeed());
    // Taken from the frame after the fit instead of from `need`, as the area may have allowed
    // less; the comparison above must recognise the size really given at the next change of
    // format.
    ownSize_ = frame()->size();
}

void FrmRL2G5Layer1Report::LayoutRestored()
{
    // A restored size is the user's: the window keeps it.
    const bool own = !FctStd::SizeRestored(this);
    // Has to be set before GrowToPanel runs, which compares the frame with it. The panels are used
    // without a null check, so the three Format functions must have run by then.
    ownSize_ = own ? frame()->size() : QSize();
    for (QWidget* panel : {picIdle_, picDedicated_, picPBCCH_})
        if (!panel->isHidden())
            GrowToPanel(panel);
    // The main window fits the window into its area once it is shown: that size is its own too.
    if (own)
        QMetaObject::invokeMethod(this, [this] { ownSize_ = frame()->size(); }, Qt::QueuedConnection);
}

// Must run before the other two Format functions, which place their panels by the position of
// picIdle_.
void FrmRL2G5Layer1Report::FormatIdleGrids()
{
    picIdle_ = new QWidget(picData_);
    picIdle_->setObjectName(QStringLiteral("PicIdle"));
    grdIdleServing_ = Grid(picIdle_, "GrdIdleServing", kIdleColumnCount);
    QStringList headings;
    for (const IdleColumn& column : kIdleColumns) {
        headings << QString::fromLatin1(column.heading);
        idleWidths_.push_back(Twips::toPixelsX(column.width));
    }
    ReportGrid::AddRow(grdIdleServing_, headings, 0, true);
    QStringList serving(kIdleColumnCount);
    serving[0] = QStringLiteral("Ser. ");
    ReportGrid::AddRow(grdIdleServing_, serving);
    // Delta FN and QBO have no value for the serving cell; the shade marks them as not applicable.
    for (const int c : {18, 19})
        Shade(grdIdleServing_, 1, c, SysColor::ButtonFace);
    Bold(grdIdleServing_, 0, 0);
    Bold(grdIdleServing_, 1, 0);
    for (int c = 0; c < kIdleColumnCount; ++c) {
        // A reference, so the width found here is stored in idleWidths_ and ApplyVisibleColumns
        // can give it back to a column that was hidden. Column 0 holds row labels under the
        // buttons, so no value width applies to it.
        int& width = idleWidths_[static_cast<std::size_t>(c)];
        width = std::max({width, HeadingWidth(grdIdleServing_, 1, c),
                          c > 0 ? ValueWidth(grdIdleServing_, QString::fromLatin1(kIdleColumns[c].heading).trimmed()) : 0});
        grdIdleServing_->setColumnWidth(c, width);
    }
    FitGridToCells(grdIdleServing_);

    // Index 0 is the serving cell and 1 onwards the neighbours. The index is also the slot in
    // snbCellDetails_, which has CellCount places, so kNeighbourCount may be at most CellCount -
    // 1. The panel owns the buttons.
    const auto button = [this](int index, const QString& caption, const QString& tip) {
        auto* b = new QToolButton(picIdle_);
        b->setObjectName(ReportFields::ArrayName("SNBCellDetails", index));
        b->setAutoRaise(true);
        b->setText(caption);
        b->setToolTip(tip);
        connect(b, &QToolButton::clicked, this, [this, index] { SNBCellDetails_Click(index); });
        snbCellDetails_[static_cast<std::size_t>(index)] = b;
        return b;
    };
    const int col0 = grdIdleServing_->columnWidth(0);
    // Lies over the label cell of row 1, just below the heading row, and slightly smaller than the
    // cell so that the grid lines stay visible. It is a child of the panel, not of the grid, so
    // refilling the rows does not touch it.
    button(0, QStringLiteral("Serv."), QStringLiteral("Display serving cell details"))
        ->setGeometry(Twips::toPixelsX(15), grdIdleServing_->y() + grdIdleServing_->rowHeight(0),
                      col0 - Twips::toPixelsX(30), grdIdleServing_->rowHeight(1) - Twips::toPixelsY(15));

    grdIdleSep_ = Grid(picIdle_, "GrdIdleSep", 1);
    ReportGrid::AddRow(grdIdleSep_, {QString()}, 60, true);
    grdIdleSep_->setFrameShape(QFrame::NoFrame);
    grdIdleSep_->setColumnWidth(0, grdIdleServing_->width());
    grdIdleSep_->move(0, grdIdleServing_->height());
    grdIdleSep_->resize(grdIdleServing_->width(), grdIdleSep_->rowHeight(0) + Twips::toPixelsY(15));

    grdIdleNeighbour_ = Grid(picIdle_, "GrdIdleNeighbour", kIdleColumnCount);
    // Moves up by the 15 twips that were added to the separator's height, so the two overlap by
    // that strip and no gap shows.
    grdIdleNeighbour_->move(0, grdIdleSep_->y() + grdIdleSep_->height() - Twips::toPixelsY(15));
    for (int n = 1; n <= Cls2G5L1::kNeighbourCount; ++n) {
        QStringList row(kIdleColumnCount);
        row[0] = QStringLiteral("N #%1 ").arg(n);
        ReportGrid::AddRow(grdIdleNeighbour_, row);
    }
    // Provisional for all but column 0, whose width the buttons below are measured from;
    // ApplyVisibleColumns copies the serving widths over the rest.
    for (int c = 0; c < kIdleColumnCount; ++c)
        grdIdleNeighbour_->setColumnWidth(c, col0);
    // This grid has no heading row of its own, so neighbour n is in row n - 1.
    for (int n = 1; n <= Cls2G5L1::kNeighbourCount; ++n)
        button(n, QStringLiteral("N #%1").arg(n), QStringLiteral("Display neighbor cell details"))
            ->setGeometry(Twips::toPixelsX(15), grdIdleNeighbour_->y() + (n - 1) * grdIdleNeighbour_->rowHeight(0),
                          grdIdleNeighbour_->columnWidth(0) - Twips::toPixelsX(30),
                          grdIdleNeighbour_->rowHeight(0) - Twips::toPixelsY(15));
    FitGridToCells(grdIdleNeighbour_);
    picIdle_->resize(grdIdleServing_->width(),
                     grdIdleSep_->height() + grdIdleNeighbour_->height() + grdIdleServing_->height() + Twips::toPixelsY(45));
    for (QTableWidget* grid : {grdIdleServing_, grdIdleNeighbour_}) {
        // Without tracking, Qt reports moves only while a mouse button is down. The events go to
        // the viewport and not to the grid itself, so both the tracking and the filter are set
        // there.
        grid->viewport()->setMouseTracking(true);
        grid->viewport()->installEventFilter(this);
    }

    // The mark over the pressed cell-details button.
    pnlSelected_ = new UctlPanel(picIdle_);
    pnlSelected_->setObjectName(QStringLiteral("uPnlSelected"));
    pnlSelected_->setBackcolor(15590882);
    lblSelected_ = ReportFields::Label(pnlSelected_, QString(), QStringLiteral("LblSelected"));
    QPalette dark = lblSelected_->palette();
    dark.setColor(QPalette::WindowText, QColor(0, 0, 128));
    lblSelected_->setPalette(dark);
    lblSelected_->move(Twips::toPixelsX(30), 0);
    imgSelected_ = new QLabel(pnlSelected_);
    imgSelected_->setObjectName(QStringLiteral("ImgSelected"));
    imgSelected_->setPixmap(style()->standardIcon(QStyle::SP_DialogCloseButton).pixmap(10, 10));
    imgSelected_->resize(10, 10);
    connect(pnlSelected_, &UctlPanel::Click, this, [this] { Selection_Click(); });
    // The label and the icon lie over the panel and receive the mouse events there themselves, so
    // the filter goes on all three.
    for (QWidget* w : {static_cast<QWidget*>(pnlSelected_), static_cast<QWidget*>(lblSelected_),
                       static_cast<QWidget*>(imgSelected_)})
        w->installEventFilter(this);
    pnlSelected_->hide();
    picIdle_->show();

    // Comes last, when the grids, the buttons and the mark exist.
    ApplyDisplayOptions();
}

void FrmRL2G5Layer1Report::ApplyVisibleColumns()
{
    // Makes a call harmless before FormatIdleGrids has created the grids.
    if (!grdIdleServing_)
        return;
    grdIdleServing_->setUpdatesEnabled(false);
    // Option i belongs to column i + 1: option 0 is BCCH and option 18 is QBO. Column 0 has no
    // option and stays visible. A width of 0 hides a column without removing it, so column numbers
    // hold for filling and tooltips.
    for (int i = 0; i < kIdleColumnCount - 1; ++i)
        grdIdleServing_->setColumnWidth(i + 1, Options().L1ColVisible(i) ? idleWidths_[static_cast<std::size_t>(i + 1)] : 0);
    // The order matters from here on: the separator, the neighbour columns and the panel take
    // their widths from the serving grid, which must have its final size first.
    FitGridToCells(grdIdleServing_);
    grdIdleSep_->setColumnWidth(0, grdIdleServing_->width());
    grdIdleSep_->resize(grdIdleServing_->width(), grdIdleSep_->height());
    for (int c = 0; c < kIdleColumnCount; ++c)
        grdIdleNeighbour_->setColumnWidth(c, grdIdleServing_->columnWidth(c));
    FitGridToCells(grdIdleNeighbour_);
    picIdle_->resize(grdIdleServing_->width(), picIdle_->height());
    grdIdleServing_->setUpdatesEnabled(true);
}

void FrmRL2G5Layer1Report::FormatDedicatedGrids()
{
    constexpr int count = static_cast<int>(std::size(kDedicatedColumns));
    picDedicated_ = new QWidget(picData_);
    picDedicated_->setObjectName(QStringLiteral("PicDedicated"));
    picDedicated_->move(picIdle_->x(), picIdle_->y());
    grdDedicatedServing_ = Grid(picDedicated_, "GrdDedicatedServing", count);
    QStringList row0 = Headings(kDedicatedColumns, count, false), row1 = Headings(kDedicatedColumns, count, true);
    // Rows 0 and 1 are headings and row 2 holds the values; FillDedicatedGrids relies on this when
    // it cuts the grid back to 2 rows.
    ReportGrid::AddRow(grdDedicatedServing_, row0, 0, true);
    ReportGrid::AddRow(grdDedicatedServing_, row1, 0, true);
    QStringList serving(count);
    serving[0] = QStringLiteral("Serving cell");
    ReportGrid::AddRow(grdDedicatedServing_, serving);
    // Widths, merging, bold type and fitting depend on this sequence: FitHeadings starts from the
    // designed widths, skips or sums columns by their spans, and measures the final fonts.
    SetWidths(grdDedicatedServing_, kDedicatedColumns, count);
    MergeHeadings(grdDedicatedServing_);
    Bold(grdDedicatedServing_, 0, 0);
    Bold(grdDedicatedServing_, 1, 0);
    FitHeadings(grdDedicatedServing_, 2);
    FitGridToCells(grdDedicatedServing_);

    grdDedicatedNeighbour_ = Grid(picDedicated_, "GrdDedicatedNeighbour", 6);
    // Provisional size and position come from the serving grid, whose height stays the same below,
    // as only its columns are widened.
    grdDedicatedNeighbour_->move(0, grdDedicatedServing_->height());
    ReportGrid::AddRow(grdDedicatedNeighbour_,
                       {QString(), QStringLiteral("BCCH"), QStringLiteral("BSIC"), QStringLiteral("RX Lev(dBm)"),
                        QStringLiteral("Delta FN"), QStringLiteral("QBO")},
                       0, true);
    for (int n = 1; n <= Cls2G5L1::kNeighbourCount; ++n) {
        QStringList row(6);
        row[0] = QStringLiteral("Neighbour %1").arg(n);
        ReportGrid::AddRow(grdDedicatedNeighbour_, row);
    }
    // Each neighbour column over serving columns 0, 1, 2, 3-4, 5-6 and 7-9; its labels widen them.
    const std::vector<int> first = {0, 1, 2, 3, 5, 7};
    FitNeighbourCells(grdDedicatedServing_, grdDedicatedNeighbour_, first);
    // The serving grid is fitted a second time because the neighbour labels may have widened its
    // columns since.
    FitGridToCells(grdDedicatedServing_);
    const auto width = [this](int c) { return grdDedicatedServing_->columnWidth(c); };
    const int widths[] = {width(0), width(1), width(2), width(3) + width(4), width(5) + width(6), width(7) + width(8)};
    for (int c = 0; c < 6; ++c)
        grdDedicatedNeighbour_->setColumnWidth(c, widths[c]);
    FitGridToCells(grdDedicatedNeighbour_);
    picDedicated_->resize(grdDedicatedServing_->width() + Twips::toPixelsX(60),
                          grdDedicatedNeighbour_->height() + grdDedicatedServing_->height() + Twips::toPixelsY(60));
    picDedicated_->hide();
}

void FrmRL2G5Layer1Report::FormatPacketIdleGrids()
{
    constexpr int count = static_cast<int>(std::size(kPacketColumns));
    fraGenSelParam_ = ReportFields::Group(picData_, QStringLiteral("General cell selection parameters"),
                                          QStringLiteral("FraGenSelParam"));
    auto* boxes = new QGridLayout(fraGenSelParam_);
    // The order of these boxes in selParam_ is the order in which FillPacketIdleGrids lists the
    // four values.
    const char* const labels[] = {"RA resel. hyst.", "C31 hyst.", "Cell resel. hyst.", "C32 qual."};
    const char* const names[] = {"TxtRaResel", "TxtC31Hyst", "TxtCellReselHyst", "TxtC32Qual"};
    for (int i = 0; i < 4; ++i)
        selParam_[static_cast<std::size_t>(i)] =
            ReportFields::AddRow(boxes, 0, QString::fromLatin1(labels[i]), QString::fromLatin1(names[i]), Qt::AlignCenter,
                                 false, 2 * i);
    fraGenSelParam_->move(picIdle_->x(), 0);
    // Gives the box its real height now, since the packet panel is placed below it by that height.
    fraGenSelParam_->adjustSize();
    fraGenSelParam_->hide();

    picPBCCH_ = new QWidget(picData_);
    picPBCCH_->setObjectName(QStringLiteral("PicPBCCH"));
    picPBCCH_->move(picIdle_->x(), fraGenSelParam_->y() + fraGenSelParam_->height() + Twips::toPixelsY(90));
    grdPBCCHServing_ = Grid(picPBCCH_, "GrdPBCCHServing", count);
    ReportGrid::AddRow(grdPBCCHServing_, Headings(kPacketColumns, count, false), 0, true);
    ReportGrid::AddRow(grdPBCCHServing_, Headings(kPacketColumns, count, true), 0, true);
    QStringList serving(count);
    serving[0] = QStringLiteral("Serving cell ");
    ReportGrid::AddRow(grdPBCCHServing_, serving);
    SetWidths(grdPBCCHServing_, kPacketColumns, count);
    for (int c = 1; c < count; ++c)
        grdPBCCHServing_->setColumnWidth(c, std::max(grdPBCCHServing_->columnWidth(c),
                                                     ValueWidth(grdPBCCHServing_, QString::fromLatin1(kPacketColumns[c].row1).trimmed())));
    for (const int c : kPacketServingEmpty)
        Shade(grdPBCCHServing_, 2, c, SysColor::Light3D);
    MergeHeadings(grdPBCCHServing_);
    Bold(grdPBCCHServing_, 0, 0);
    Bold(grdPBCCHServing_, 1, 0);
    FitHeadings(grdPBCCHServing_, 2);
    FitGridToCells(grdPBCCHServing_);

    grdPBCCHSep_ = Grid(picPBCCH_, "GRdPBCCHSep", 1);
    ReportGrid::AddRow(grdPBCCHSep_, {QString()}, 120, true);
    grdPBCCHSep_->setFrameShape(QFrame::NoFrame);
    grdPBCCHSep_->setColumnWidth(0, grdPBCCHServing_->width());
    grdPBCCHSep_->move(0, grdPBCCHServing_->height());
    grdPBCCHSep_->resize(grdPBCCHServing_->width(), grdPBCCHSep_->rowHeight(0) + Twips::toPixelsY(15));

    grdPBCCHNeighbour_ = Grid(picPBCCH_, "GrdPBCCHNeighbour", count);
    grdPBCCHNeighbour_->move(0, grdPBCCHSep_->y() + grdPBCCHSep_->height());
    for (int n = 1; n <= Cls2G5L1::kNeighbourCount; ++n) {
        QStringList row(count);
        row[0] = QStringLiteral("Neighbour %1 ").arg(n);
        ReportGrid::AddRow(grdPBCCHNeighbour_, row);
        for (const int c : kPacketNeighbourEmpty)
            Shade(grdPBCCHNeighbour_, n - 1, c, SysColor::Light3D);
    }
    std::vector<int> columns(static_cast<std::size_t>(count));
    // Gives 0, 1, 2 and so on: here each neighbour column lies over exactly one serving column, so
    // a label that is too wide widens its own column.
    std::iota(columns.begin(), columns.end(), 0);
    FitNeighbourCells(grdPBCCHServing_, grdPBCCHNeighbour_, columns);
    FitGridToCells(grdPBCCHServing_);
    // The separator was sized before the neighbour labels could widen the serving grid, so it
    // follows the new width here.
    grdPBCCHSep_->setColumnWidth(0, grdPBCCHServing_->width());
    grdPBCCHSep_->resize(grdPBCCHServing_->width(), grdPBCCHSep_->height());
    for (int c = 0; c < count; ++c)
        grdPBCCHNeighbour_->setColumnWidth(c, grdPBCCHServing_->columnWidth(c));
    FitGridToCells(grdPBCCHNeighbour_);
    picPBCCH_->resize(grdPBCCHServing_->width() + Twips::toPixelsX(60),
                      grdPBCCHSep_->height() + grdPBCCHNeighbour_->height() + grdPBCCHServing_->height()
                          + Twips::toPixelsY(60));
    picPBCCH_->hide();
}

void FrmRL2G5Layer1Report::FillIdleGrids(const Cls2G5L1& report)
{
    // The format is shown even if the report has no serving record; the function then returns and
    // both grids keep their former values.
    ShowPanel(picIdle_);
    const auto* serving = report.ServingAs<Cls2G5L1IdleServing>();
    if (!serving)
        return;
    QStringList row{QStringLiteral("Serv.")};
    for (int c = 1; c <= kServingMembers; ++c)
        row << (serving->*kIdleColumns[c].member)();
    row << QString() << QString();
    // Painting is held back while the row is removed and added again, so the half-emptied grid
    // does not flicker on the screen.
    grdIdleServing_->setUpdatesEnabled(false);
    ReportGrid::Truncate(grdIdleServing_, 1);
    ReportGrid::AddRow(grdIdleServing_, row);
    // Shade and bold type are set on the items of a row, so they are applied to the row just
    // added.
    for (const int c : {18, 19})
        Shade(grdIdleServing_, 1, c, SysColor::ButtonFace);
    Bold(grdIdleServing_, 1, 0);
    grdIdleServing_->setUpdatesEnabled(true);

    grdIdleNeighbour_->setUpdatesEnabled(false);
    ReportGrid::Truncate(grdIdleNeighbour_, 0);
    for (int n = 1; n <= Cls2G5L1::kNeighbourCount; ++n) {
        const auto* neighbour = report.NeighbourAs<Cls2G5L1IdleNeighbour>(n);
        QStringList cells{QStringLiteral("N #%1").arg(n)};
        for (int c = 1; c <= kServingMembers; ++c)
            cells << (neighbour ? (neighbour->*kIdleColumns[c].member)() : L1Values::Stars());
        // FN and QBO are read from the neighbour record directly, as the column table has no
        // member for them. A neighbour missing from the report keeps its row, with stars in each
        // value cell, so rows and buttons stay aligned.
        cells << (neighbour ? neighbour->FN() : L1Values::Stars()) << (neighbour ? neighbour->QBO() : L1Values::Stars());
        ReportGrid::AddRow(grdIdleNeighbour_, cells);
    }
    grdIdleNeighbour_->setUpdatesEnabled(true);
}

void FrmRL2G5Layer1Report::FillDedicatedGrids(const Cls2G5L1& report)
{
    ShowPanel(picDedicated_);
    const auto* s = report.ServingAs<Cls2G5L1DedicatedServing>();
    // Leaves before the neighbours too: without a serving record the whole panel keeps the values
    // of an earlier report.
    if (!s)
        return;
    grdDedicatedServing_->setUpdatesEnabled(false);
    ReportGrid::Truncate(grdDedicatedServing_, 2);
    ReportGrid::AddRow(grdDedicatedServing_, {QStringLiteral("Serving"), s->BCCH(), s->BSIC(), s->RxLevelFull(),
                                              s->RxLevelSub(), s->TimingAdvance(), s->TxPower(), s->RxQualFull(),
                                              s->RxQualSub(), s->BCCHRxLevel()});
    grdDedicatedServing_->setUpdatesEnabled(true);

    grdDedicatedNeighbour_->setUpdatesEnabled(false);
    // Row 0 is this grid's own heading and stays, unlike in the idle and packet neighbour grids,
    // which are emptied down to 0 rows.
    ReportGrid::Truncate(grdDedicatedNeighbour_, 1);
    for (int n = 1; n <= Cls2G5L1::kNeighbourCount; ++n) {
        const auto* c = report.NeighbourAs<Cls2G5L1DedicatedNeighbour>(n);
        const QString none = L1Values::Stars();
        ReportGrid::AddRow(grdDedicatedNeighbour_, {QStringLiteral("Neighbour %1").arg(n), c ? c->BCCH() : none,
                                                    c ? c->BSIC() : none, c ? c->Rxlevel() : none, c ? c->FN() : none,
                                                    c ? c->QBO() : none});
    }
    grdDedicatedNeighbour_->setUpdatesEnabled(true);
}

void FrmRL2G5Layer1Report::FillPacketIdleGrids(const Cls2G5L1& report)
{
    // Parameters and serving cell are updated independently: a report without one of them leaves
    // the former texts of that part, while the neighbour rows are rebuilt each time.
    if (const Cls2G5L1PckSelectionParam* p = report.CellSelectionParam()) {
        const QString values[] = {p->RaReselectHyst(), p->C31Hyst(), p->GPRSCellReselHyst(), p->C32Qual()};
        for (std::size_t i = 0; i < selParam_.size(); ++i)
            selParam_[i]->setText(values[i]);
    }
    if (const auto* s = report.ServingAs<Cls2G5L1PckServing>()) {
        const QString yes = QStringLiteral("Yes");
        grdPBCCHServing_->setUpdatesEnabled(false);
        ReportGrid::Truncate(grdPBCCHServing_, 2);
        // The values go by position in kPacketColumns. The empty texts fall on the columns in
        // kPacketServingEmpty, and "GPRS" (13) and "PBCCH ind." (19) get a fixed "Yes", not a
        // value from the record.
        ReportGrid::AddRow(grdPBCCHServing_,
                           {QStringLiteral("Serving"), s->BCCH(), s->NCC(), s->BCC(), s->Rxlevel(), s->RM(), s->Tx(),
                            s->C1(), s->C31(), s->C32(), QString(), QString(), QString(), yes, s->RAColour(), QString(),
                            QString(), s->HcsThr(), s->PriorityClass(), yes, s->Ps1RepeatPeriod(), s->PBCCHLocation(),
                            s->PsiCountHr(), s->PsiCountLr()});
        grdPBCCHServing_->setUpdatesEnabled(true);
    }
    grdPBCCHNeighbour_->setUpdatesEnabled(false);
    ReportGrid::Truncate(grdPBCCHNeighbour_, 0);
    for (int n = 1; n <= Cls2G5L1::kNeighbourCount; ++n) {
        // A neighbour without a record passes on its label alone, with no stars, unlike in the
        // other two formats.
        QStringList cells{QStringLiteral("Neighbour %1").arg(n)};
        if (const auto* c = report.NeighbourAs<Cls2G5L1PckNeighbour>(n))
            cells << c->BCCH() << c->NCC() << c->BCC() << c->Rxlevel() << c->RM() << c->Tx() << c->C1() << c->C31()
                  << c->C32() << c->GPRSReselOffset() << c->GPRSPenaltyTime() << c->GPRSTempOffset()
                  << c->GprsIndicator() << c->RAColour() << c->FN() << c->QBO() << c->HcsThr() << c->PriorityClass()
                  << c->PBCCHIndicator() << c->Ps1RepeatPeriod() << c->PBCCHLocation() << QString() << QString();
        ReportGrid::AddRow(grdPBCCHNeighbour_, cells);
    }
    grdPBCCHNeighbour_->setUpdatesEnabled(true);
}

void FrmRL2G5Layer1Report::IdleGrid_MouseMove(int x)
{
    // The column under the pointer by the serving grid's widths; hidden columns are passed over.
    int sum = 0, column = -1;
    // Takes the first column whose right edge reaches x. With widths 50, 40, 0 and 30 and x = 95
    // the sums are 50, 90, 90 and 120, so column 3 is found; a hidden column adds nothing and
    // cannot be the first to reach x.
    for (int c = 0; c < grdIdleServing_->columnCount(); ++c) {
        sum += grdIdleServing_->columnWidth(c);
        if (sum >= x) {
            column = c;
            break;
        }
    }
    grdIdleServing_->setToolTip(QString());
    // The column stays -1 when x lies beyond the last column, and the tooltip cleared above then
    // stays empty, as it does for columns without one.
    if (column >= 0 && kIdleColumns[column].tooltip)
        grdIdleServing_->setToolTip(QString::fromLatin1(kIdleColumns[column].tooltip));
    // Both idle grids have the same column widths, so the column found in the serving grid holds
    // for the neighbour grid as well.
    grdIdleNeighbour_->setToolTip(grdIdleServing_->toolTip());
}
