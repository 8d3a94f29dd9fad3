/*
 * Builds a read-only table of trace subtypes against the phone's storage media and fixes the
 * window's size around it. The constructor creates the grid and calls FillGrid, which reads the
 * media, writes the cells, merges equal neighbours and measures the result into gridSize_.
 * FitToGrid turns that measure into the size of the grid and the window, limited by the screen and
 * the MDI area, and runs again from LayoutRestored, so gridSize_ has to be set before it. Without
 * a connected phone the table still lists its rows, but has no medium columns.
 */
#include "FrmMedias.h"

#include "ClsMedias.h"
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "DefMessageType.h"
#include "DialogPlacement.h"
#include "Twips.h"
#include "c2G5Storage.h"
#include "cAId2G5.h"
#include "clsMedia.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>

#include <algorithm>

namespace {

// Margins in twips, converted to pixels where they are used. FitToGrid counts each one twice, so
// the grid has the same margin on both sides.
constexpr int kGridLeft = 45;
constexpr int kGridTop = 45;

// The check-mark picture put into the cells.
QIcon CheckMark()
{
    // A new QPixmap has undefined contents, so it is filled before anything is drawn on it.
    QPixmap picture(13, 13);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawPolyline(QPolygonF({QPointF(2, 7), QPointF(5, 10), QPointF(11, 3)}));
    return QIcon(picture);
}

// Enabled is the only flag, so the cell is drawn normally but cannot be selected or edited. The
// item has no owner until setItem hands it to the table.
QTableWidgetItem* Cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

} // namespace

FrmMedias::FrmMedias(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmMedias", "Supported media", -1, -1, CloseRule::None, FrozenTest::None}, parent)
{
    // A first size only: FitToGrid, reached through FillGrid, replaces it with a fixed one.
    resize(Twips::toPixelsX(8085), Twips::toPixelsY(6750));
    grd_ = new QTableWidget(this);
    grd_->setObjectName(QStringLiteral("Grd"));
    grd_->horizontalHeader()->hide();
    grd_->verticalHeader()->hide();
    grd_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd_->setSelectionMode(QAbstractItemView::NoSelection);
    grd_->move(Twips::toPixelsX(kGridLeft), Twips::toPixelsY(kGridTop));
    // It has no button of its own to close it.
    DialogPlacement::CloseOnEscape(this);
    FillGrid();
}

// Fills the table in passes that depend on each other: the rows come first, then one column per
// medium, whose ticks are found from the row order, then the merging, which compares the finished
// texts, and last the measuring.
void FrmMedias::FillGrid()
{
    grd_->setUpdatesEnabled(false);
    // Stays empty when no phone is connected or the phone has no cAId2G5. The shared pointers keep
    // the media alive while their columns are written.
    std::vector<std::shared_ptr<clsMedia>> media;
    if (ClsMobile* phone = host().Connector().ConnectedZelo())
        if (cAId2G5* aid = phone->AId2G5())
            media = aid->Storage()->Medias()->NewEnum();

    // clear() removes the contents but keeps the row count, hence the explicit zero before rows
    // are inserted again.
    grd_->clear();
    grd_->setRowCount(0);
    grd_->setColumnCount(FixedColumns + static_cast<int>(media.size()));
    // Both header rows get the same two texts so that mergeDown can join each pair into one tall
    // cell.
    for (int r = 0; r < HeaderRows; ++r) {
        grd_->insertRow(r);
        grd_->setItem(r, 0, Cell(QStringLiteral("Type")));
        grd_->setItem(r, 1, Cell(QStringLiteral("Subtype")));
    }
    // Rows run by type, then by subtype, so a row's place within its type is its subtype number.
    // Type 0 with 8 subtypes takes rows 2 to 9, type 1 with 4 takes rows 10 to 13. The bitmap loop
    // below relies on this order.
    for (int type = 0; type < static_cast<int>(SubtypeCounts.size()); ++type)
        for (int subtype = 0; subtype < SubtypeCounts[static_cast<std::size_t>(type)]; ++subtype) {
            const int row = grd_->rowCount();
            grd_->insertRow(row);
            auto* typeCell = Cell(DefMessageType::TypeText2G5(type, false, true));
            // The type number travels with the cell, so the column loop need not work it out from
            // the text.
            typeCell->setData(FrameTypeRole, type);
            grd_->setItem(row, 0, typeCell);
            grd_->setItem(row, 1, Cell(DefMessageType::MessageTypeText(type, subtype, false, true)));
        }
    const QFontMetrics metrics(font());
    grd_->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("Services & procedures  ")));
    grd_->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("GPRS extended settings  ")));
    // The samples' two blanks stand for the cell's margins; a name wider with the grid's own
    // margins widens its column.
    for (int c = 0; c < FixedColumns; ++c)
        for (int row = 0; row < grd_->rowCount(); ++row)
            grd_->setColumnWidth(c, std::max(grd_->columnWidth(c), grd_->sizeHintForIndex(grd_->model()->index(row, c)).width()));

    const QIcon check = CheckMark();
    for (std::size_t k = 0; k < media.size(); ++k) {
        const int column = FixedColumns + static_cast<int>(k);
        const clsMedia& medium = *media[k];
        grd_->setItem(0, column, Cell(QStringLiteral("Media")));
        grd_->setItem(1, column, Cell(medium.Name()));
        // No type is -1, so the first row always loads a bitmap.
        int previousType = -1;
        std::uint32_t bitmap = 0;
        int counter = 0;
        // A change of type loads that type's bitmap and restarts the bit counter. With bitmap 5
        // (binary 0101) and four subtypes, subtypes 0 and 2 get the tick and 1 and 3 the dash.
        for (int row = HeaderRows; row < grd_->rowCount(); ++row) {
            const int type = grd_->item(row, 0)->data(FrameTypeRole).toInt();
            if (type != previousType) {
                bitmap = medium.SupportedSubtype(type);
                counter = 0;
                previousType = type;
            }
            QTableWidgetItem* cell;
            // Shifting a 32-bit value by 32 or more is undefined, so subtypes past bit 31 would
            // count as not supported.
            if (counter < 32 && (bitmap >> counter & 1u)) {
                cell = Cell({});
                cell->setIcon(check);
                cell->setData(CheckedRole, true);
            } else {
                cell = Cell(QStringLiteral("-"));
            }
            cell->setTextAlignment(Qt::AlignCenter);
            grd_->setItem(row, column, cell);
            ++counter;
        }
        for (int row = 0; row < HeaderRows; ++row)
            grd_->item(row, column)->setTextAlignment(Qt::AlignCenter);
    }

    // Equal neighbours merge: the type names down column 0, the header texts across rows 0
    // and 1 and down the fixed columns.
    const auto mergeDown = [this](int column, int firstRow, int lastRow) {
        // The loop runs one row past lastRow to close the last run; the range test comes first, so
        // no item is read there. For rows 2 to 13 with one text down to row 9 and another from row
        // 10, it sets spans of 8 and 4 rows.
        int start = firstRow;
        for (int row = firstRow + 1; row <= lastRow + 1; ++row) {
            const bool same = row <= lastRow && grd_->item(row, column)->text() == grd_->item(start, column)->text();
            if (!same) {
                // A run of one row needs no span, and Qt warns about spans of a single cell.
                if (row - start > 1)
                    grd_->setSpan(start, column, row - start, 1);
                start = row;
            }
        }
    };
    // Header and body are merged in separate calls, so a run can never reach from one into the
    // other.
    mergeDown(0, 0, HeaderRows - 1);
    mergeDown(1, 0, HeaderRows - 1);
    mergeDown(0, HeaderRows, grd_->rowCount() - 1);
    // The "Media" header needs a span only when there are at least two medium columns.
    if (grd_->columnCount() > FixedColumns + 1)
        grd_->setSpan(0, FixedColumns, 1, grd_->columnCount() - FixedColumns);
    for (int r = 0; r < HeaderRows; ++r)
        for (int c = 0; c < grd_->columnCount(); ++c)
            if (QTableWidgetItem* item = grd_->item(r, c)) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }

    // The width allows 30 twips per column and 150 more on top of the column widths; the height is
    // the sum of the rows plus the frame.
    int width = 0;
    for (int c = 0; c < grd_->columnCount(); ++c)
        width += grd_->columnWidth(c) + Twips::toPixelsX(30);
    width += Twips::toPixelsX(150);
    int height = 0;
    for (int r = 0; r < grd_->rowCount(); ++r)
        height += grd_->rowHeight(r);
    height += 2 * grd_->frameWidth();
    gridSize_ = QSize(width, height);
    FitToGrid();
    grd_->setUpdatesEnabled(true);
}

void FrmMedias::FitToGrid()
{
    // The window follows the grid as far as the room for it goes (at most the screen): centred
    // over the main window, it lies inside the main window's MDI area, under its menus and
    // toolbars. A taller grid scrolls.
    const int margins = 2 * Twips::toPixelsY(kGridTop);
    // Stands for no limit when no screen is known.
    int room = QWIDGETSIZE_MAX;
    const QWidget* owner = host().HostWindow();
    if (const QScreen* screen = owner ? owner->screen() : this->screen())
        room = screen->availableGeometry().height();
    if (const QMdiArea* area = owner ? owner->findChild<QMdiArea*>() : nullptr; area && area->isVisible()) {
        // A window centred on the owner can grow only to twice the shorter distance from that
        // centre to an edge of the area. With the area from y 100 to 899 and the centre at 450,
        // the distances are 350 and 449, so the room is 700.
        const int top = area->mapToGlobal(QPoint(0, 0)).y();
        const int centre = owner->frameGeometry().center().y();
        room = std::min(room, 2 * std::min(centre - top, top + area->height() - 1 - centre));
    }
    // Its frame as well, where the system draws one around it.
    room -= frameGeometry().height() - height();
    QSize grid = gridSize_;
    // Room that does not even exceed the margins would give a grid of no height or a negative one;
    // the grid then keeps its full size.
    if (grid.height() + margins > room && room > margins) {
        grid.setHeight(room - margins);
        // The scroll bar takes its width from the cells, so the grid is widened by as much to keep
        // the last column in view.
        grid.rwidth() += grd_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grd_);
        grd_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } else {
        grd_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    grd_->resize(grid);
    setFixedSize(grid.width() + 2 * Twips::toPixelsX(kGridLeft), grid.height() + margins);
}

void FrmMedias::LayoutRestored()
{
    // The size follows the grid whatever size was stored.
    FitToGrid();
}
