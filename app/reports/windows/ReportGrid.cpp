/*
 * Builds and refills read-only tables that have no headers of their own. AddRow appends rows one
 * at a time and counts an unbroken run of fixed rows at the top as headings, a number held through
 * UsableSize; Truncate keeps that number in step. MergeEqual compares the texts present when it is
 * called, so the rows must be filled first.
 */
#include "ReportGrid.h"

#include "Twips.h"
#include "UsableSize.h"

#include <QHeaderView>
#include <QTableWidget>

namespace ReportGrid {

QTableWidget* Make(QWidget* parent, const QString& name, int columns, std::initializer_list<int> widthsTwips)
{
    auto* grid = new QTableWidget(0, columns, parent);
    grid->setObjectName(name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->verticalHeader()->setMinimumSectionSize(Twips::toPixelsY(200));
    int column = 0;
    for (const int width : widthsTwips)
        grid->setColumnWidth(column++, Twips::toPixelsX(width));
    return grid;
}

// A fixed row joins the headings only when it directly follows them: with two headings, one at
// index 2 makes three, while one below a plain row just gets the button colour.
void AddRow(QTableWidget* grid, const QStringList& texts, int heightTwips, bool fixed)
{
    const int row = grid->rowCount();
    grid->insertRow(row);
    for (int column = 0; column < texts.size() && column < grid->columnCount(); ++column) {
        auto* item = new QTableWidgetItem(texts[column]);
        item->setTextAlignment(Qt::AlignCenter);
        if (fixed)
            item->setBackground(grid->palette().button());
        grid->setItem(row, column, item);
    }
    if (heightTwips > 0)
        grid->setRowHeight(row, Twips::toPixelsY(heightTwips));
    // Fixed rows on top are the grid's column headings.
    if (fixed && row == UsableSize::HeadingRows(grid))
        UsableSize::SetHeadingRows(grid, row + 1);
}

void Truncate(QTableWidget* grid, int keep)
{
    grid->setRowCount(std::min(grid->rowCount(), keep));
    // Otherwise, after cutting two headings to one, the count would stay at 2 and the next fixed
    // row, at index 1, would not be counted.
    if (UsableSize::HeadingRows(grid) > grid->rowCount())
        UsableSize::SetHeadingRows(grid, grid->rowCount());
}

namespace {

QString textAt(const QTableWidget* grid, int row, int column)
{
    // Cells that got no text have no item; they read as empty and so merge with each other.
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

void MergeEqual(QTableWidget* grid, int row, int column, int rows)
{
    // Texts A, A, B give a span of 2 at column 0, then c moves on to 2.
    for (int c = 0; c < grid->columnCount();) {
        int span = 1;
        while (c + span < grid->columnCount() && textAt(grid, row, c + span) == textAt(grid, row, c))
            ++span;
        if (span > 1)
            grid->setSpan(row, c, 1, span);
        c += span;
    }
    for (int r = 0; r < rows && r < grid->rowCount();) {
        int span = 1;
        while (r + span < rows && r + span < grid->rowCount() && textAt(grid, r + span, column) == textAt(grid, r, column))
            ++span;
        if (span > 1)
            grid->setSpan(r, column, span, 1);
        r += span;
    }
}

} // namespace ReportGrid
