/*
 * Finds the row holding a given value in a descending grid column and brings it into view. Cell
 * texts are turned into numbers, milliseconds for elapsed times, so that rows compare by value and
 * not by spelling. The bisection takes its cells through a callback, which keeps it independent of
 * the grid, and GridFindRow supplies that callback from the model and applies the result.
 */
#include "FctStdGrid.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QTableView>

namespace FctStd {

std::optional<double> GridCellValue(const QString& text, int asTime)
{
    const QString t = text.trimmed();
    if (asTime == 1) {
        static const QRegularExpression form(QStringLiteral("^(\\d+):(\\d{1,2}):(\\d{1,2})'(\\d{1,3})$"));
        const QRegularExpressionMatch m = form.match(t);
        if (!m.hasMatch())
            return std::nullopt;
        // "01:02:03'004" gives 3723004. The last group is a count of milliseconds, not a decimal
        // fraction, so '5 means 5 ms.
        return ((m.captured(1).toDouble() * 60 + m.captured(2).toDouble()) * 60 + m.captured(3).toDouble()) * 1000 +
               m.captured(4).toDouble();
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<int> FindDescendingRow(int rowCount, const std::function<QString(int)>& cellText, const QString& value,
                                     int asTime)
{
    const std::optional<double> wanted = GridCellValue(value, asTime);
    if (!wanted)
        return std::nullopt;
    int low = 0;
    int high = rowCount - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const std::optional<double> v = GridCellValue(cellText(middle), asTime);
        if (!v)
            return std::nullopt;   // a cell of another form: the order cannot be trusted
        // Exact comparison works because both numbers come from the same conversion. With equal
        // values in several rows, the one the bisection meets first is returned, not necessarily
        // the topmost.
        if (*v == *wanted)
            return middle;
        if (*v > *wanted)
            low = middle + 1;      // values decrease downwards: the wanted one is lower
        else
            high = middle - 1;
    }
    return std::nullopt;
}

void GridFindRow(QTableView* grid, int column, const QString& value, int asTime)
{
    QAbstractItemModel* model = grid ? grid->model() : nullptr;
    if (!model || column < 0 || column >= model->columnCount())
        return;
    // Only the cells that the bisection visits are fetched, about ten for a thousand rows.
    const std::optional<int> row = FindDescendingRow(
        model->rowCount(), [&](int r) { return model->index(r, column).data().toString(); }, value, asTime);
    if (!row)
        return;
    const QModelIndex first = model->index(*row, 0);
    const QModelIndex last = model->index(*row, model->columnCount() - 1);
    // NoUpdate moves the current cell without touching the selection; the next call then replaces
    // the selection in one step.
    grid->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    grid->selectionModel()->select(QItemSelection(first, last), QItemSelectionModel::ClearAndSelect);
    grid->scrollTo(first, QAbstractItemView::PositionAtTop);
}

} // namespace FctStd
