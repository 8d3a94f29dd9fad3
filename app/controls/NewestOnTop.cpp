#include "NewestOnTop.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QScrollBar>

#include <algorithm>

namespace NewestOnTop {

void SetCurrent(QAbstractItemView& view, const QModelIndex& index)
{
    const bool autoScroll = view.hasAutoScroll();
    view.setAutoScroll(false);
    view.selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    view.setAutoScroll(autoScroll);
}

bool RowsFit(const QAbstractItemView& view, int rows, int rowHeight)
{
    return static_cast<long long>(rows) * rowHeight <= view.viewport()->height();
}

void MoveTopRowDown(QAbstractItemView& view, int rows)
{
    QScrollBar* bar = view.verticalScrollBar();
    const int top = bar->value() + rows;
    // The view gives the bar the new rows' range at its next layout; rows that no longer all
    // show take it at least this far.
    bar->setMaximum(std::max(bar->maximum(), top));
    bar->setValue(top);
}

} // namespace NewestOnTop
