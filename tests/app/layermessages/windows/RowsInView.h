#pragma once
// What a grid that inserts its newest rows on top shows: the first and the last row it shows
// whole. A row cut at the top or the bottom edge is left out: a view's scroll range ends with
// its last row whole on its bottom edge, so the rows move by the part of a row left free below
// them when they first fill the view.
#include <QTableView>

#include <utility>

namespace rowsinview {

// The first and the last row `view` shows whole; -1 for none.
inline std::pair<int, int> WholeRows(const QTableView& view)
{
    const int height = view.viewport()->height();
    const auto whole = [&](const QModelIndex& index) {
        const QRect cell = view.visualRect(index);
        return cell.top() >= 0 && cell.bottom() < height;
    };
    const QModelIndex top = view.indexAt(QPoint(1, 0));
    if (!top.isValid())
        return {-1, -1};
    const QModelIndex bottom = view.indexAt(QPoint(1, height - 1));
    const int last = !bottom.isValid() ? view.model()->rowCount() - 1 : whole(bottom) ? bottom.row() : bottom.row() - 1;
    return {whole(top) ? top.row() : top.row() + 1, last};
}

} // namespace rowsinview
