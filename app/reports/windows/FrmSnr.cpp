/*
 * Keeps a table of signal level and C/I per channel and ages its rows by trace time. The
 * constructor builds the title row and connects the trace's signal to Show, which first writes the
 * report's entries with their time stamp, then walks the data rows and greys or removes old ones
 * by AgeSeconds. Rows just written carry the report's own stamp, so they come out at age 0.
 * FitGrid works apart from this, on a resize and after a layout is restored.
 */
#include "FrmSnr.h"

#include "ApplicationLink.h"
#include "Cls2G5RLSNR.h"
#include "FrameNumbers.h"
#include "ReportGrid.h"
#include "Twips.h"

#include <QHeaderView>
#include <QTableWidget>

#include <cmath>

namespace {

constexpr int kStampColumn = 3;
// Ages up to 3 keep the normal colour, 4 to 10 are greyed, and 11 is the first that removes a row.
constexpr int kGreyAge = 4;
constexpr long long kMaxAge = 10;

// Seconds of "h:mm:ss" with any number of hour digits.
std::optional<long long> ClockSeconds(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return std::nullopt;
    long long total = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const long long value = part.toLongLong(&ok);
        if (!ok || value < 0)
            return std::nullopt;
        // Each part moves the sum up by a factor of 60: "1:00:02" gives 1, then 60, then 3602.
        total = total * 60 + value;
    }
    return total;
}

QString CellText(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

void SetCell(QTableWidget* grid, int row, int column, const QString& text)
{
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    item->setText(text);
    item->setTextAlignment(column == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
}

} // namespace

FrmSnr::FrmSnr(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmSnr", "RL - C/I", 7, 1, CloseRule::UserClose, FrozenTest::None}, parent)
{
    grdSnr_ = ReportGrid::Make(this, QStringLiteral("GrdSnr"), 4);
    const QStringList titles = {QStringLiteral(" ARFCN "), QStringLiteral(" RxLev"), QStringLiteral(" C/I"), QString()};
    ReportGrid::AddRow(grdSnr_, titles, 0, true);
    const QFontMetrics metrics(grdSnr_->font());
    for (int column = 0; column < 3; ++column)
        grdSnr_->setColumnWidth(column, metrics.horizontalAdvance(titles[column]) + 8);
    // The time stamp of each row's last refresh lives in the hidden fourth column.
    grdSnr_->setColumnWidth(kStampColumn, 0);
    grdSnr_->setColumnHidden(kStampColumn, true);
    grdSnr_->move(0, 0);

    // Every report counts for ageing, so each one is applied as it arrives.
    if (c2G5TRC* trace = oTrace2G5())
        connect(trace, &c2G5TRC::RL2G5CoverIChange, this, [this](const std::shared_ptr<Cls2G5RLSNR>& report) {
            if (report)
                Show(*report);
        });
}

std::optional<long long> FrmSnr::AgeSeconds(const QString& row, const QString& now, std::int32_t tsFormat)
{
    if (tsFormat != 0) {
        // The apostrophe and the milliseconds are cut off: ages count whole clock seconds.
        if (row.size() < 4 || now.size() < 4)
            return std::nullopt;
        // "00:01:05'250" loses its last four characters and gives 65; against "00:01:09'100" the
        // age is 4, although just 3.85 s have passed.
        const auto from = ClockSeconds(row.left(row.size() - 4));
        const auto to = ClockSeconds(now.left(now.size() - 4));
        if (!from || !to)
            return std::nullopt;
        return *to - *from;
    }
    bool okRow = false;
    bool okNow = false;
    const long long from = row.toLongLong(&okRow);
    const long long to = now.toLongLong(&okNow);
    if (!okRow || !okNow)
        return std::nullopt;
    // Whole milliseconds first, so that 4.615 ms per frame rounds nothing away.
    const long long ms = FrameNumberDifference(from, to) * 4615;
    // The product counts microseconds, 4615 a frame, hence the division by a million. 866 frames
    // make 3.997 s and floor to 3; 867 make 4.001 s and give 4, the first grey age.
    return static_cast<long long>(std::floor(static_cast<double>(ms) / 1'000'000.0));
}

void FrmSnr::Show(const Cls2G5RLSNR& report)
{
    grdSnr_->setUpdatesEnabled(false);
    const QString stamp = report.TimeStamp();
    for (const Cls2G5RLSNRArfcn& entry : report) {
        const int arfcn = entry.ARFCN().toInt();
        // Row 0 holds the titles, so the search starts at 1. It compares the number kept in
        // UserRole, not the shown text, and relies on each data row having a column 0 item, which
        // is set right after the row is inserted.
        int row = 1;
        while (row < grdSnr_->rowCount() && grdSnr_->item(row, 0)->data(Qt::UserRole).toInt() != arfcn)
            ++row;
        if (row == grdSnr_->rowCount()) {
            grdSnr_->insertRow(row);
            SetCell(grdSnr_, row, 0, entry.ARFCN());
            grdSnr_->item(row, 0)->setData(Qt::UserRole, arfcn);
        }
        SetCell(grdSnr_, row, 1, entry.RxLev());
        SetCell(grdSnr_, row, 2, entry.SNR());
        SetCell(grdSnr_, row, kStampColumn, stamp);
    }

    // With no trace or no parent the format falls back to 0, and the stamps are read as frame
    // numbers.
    const std::int32_t tsFormat = oTrace2G5() && oTrace2G5()->Parent() ? oTrace2G5()->Parent()->TSformat() : 0;
    const QPalette& palette = grdSnr_->palette();
    // The loop header has no increment: removing a row moves the next one up into the same index,
    // so the index advances only past a row that stays.
    for (int row = 1; row < grdSnr_->rowCount();) {
        // A stamp that cannot be read (or a row stamped after the report) counts as fresh:
        // the row is never dropped on a guess.
        const long long age = AgeSeconds(CellText(grdSnr_, row, kStampColumn), stamp, tsFormat).value_or(0);
        if (age > kMaxAge) {
            grdSnr_->removeRow(row);
            continue;
        }
        const QColor colour = age < kGreyAge ? palette.color(QPalette::Active, QPalette::WindowText)
                                             : palette.color(QPalette::Disabled, QPalette::WindowText);
        for (int column = 0; column < grdSnr_->columnCount(); ++column)
            if (QTableWidgetItem* item = grdSnr_->item(row, column))
                item->setForeground(colour);
        ++row;
    }
    grdSnr_->setUpdatesEnabled(true);
}

void FrmSnr::FitGrid()
{
    const QWidget* outer = frame();
    if (outer && outer->isMinimized())
        return;
    const int top = grdSnr_->y();
    if (height() > 2 * top) {
        grdSnr_->resize(grdSnr_->width(), std::max(0, height() - top - Twips::toPixelsY(60)));
        // Data cells are written centred (column 0) and right-aligned (columns 1 and 2).
        const int width = grdSnr_->columnWidth(0);
        grdSnr_->setColumnWidth(1, width);
        grdSnr_->setColumnWidth(2, width);
    }
    // Three visible columns share column 0's width and the hidden one adds 0. The window's width
    // plays no part, so a further resize caused by the minimum width below ends at the same size.
    grdSnr_->resize((grdSnr_->columnCount() - 1) * grdSnr_->columnWidth(0) + grdSnr_->columnWidth(kStampColumn)
                        + Twips::toPixelsX(330),
                    grdSnr_->height());
    // The window is at least as wide as its grid.
    setMinimumWidth(2 * grdSnr_->x() + grdSnr_->width());
}

void FrmSnr::resizeEvent(QResizeEvent* event)
{
    ReportWindow::resizeEvent(event);
    FitGrid();
}

void FrmSnr::LayoutRestored()
{
    FitGrid();
}
