#pragma once
// The grids that insert each new row on top of the others (layer messages, block headers,
// frame log) and leave the view where the user put it. The program moves their cursor along
// with the rows without scrolling the view to it; a view that keeps its rows in view moves its
// top row down by the rows inserted above it once they no longer all show. For views of rows
// of one height whose vertical scroll bar steps one row at a time (its value the top row).
class QAbstractItemView;
class QModelIndex;

namespace NewestOnTop {

// Makes `index` the view's current index as the program's own move: the view stays where it is.
// (A view scrolls to each new current index; the user's keys and clicks still do.)
void SetCurrent(QAbstractItemView& view, const QModelIndex& index);
// Whether `rows` rows `rowHeight` pixels high all show whole in the view.
bool RowsFit(const QAbstractItemView& view, int rows, int rowHeight);
// `rows` rows went in on top: the top row in view moves down by as many, so that the rows in
// view stay the same, even before the view has taken in the new rows' scroll range.
void MoveTopRowDown(QAbstractItemView& view, int rows);

} // namespace NewestOnTop
