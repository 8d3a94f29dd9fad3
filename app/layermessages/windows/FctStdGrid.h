#pragma once
// Finding a row by value in a grid whose column runs in decreasing order from the top row
// down (the newest entry on top), as the layer-message and block-header windows keep their
// times.
#include <QString>

#include <functional>
#include <optional>

class QTableView;

namespace FctStd {

// The value of a cell text: asTime 1 reads "hh:mm:ss'mmm" elapsed-time texts (in ms), any
// other kind reads decimal numbers. No value for a text of neither form.
std::optional<double> GridCellValue(const QString& text, int asTime);

// Bisects rows 0 to rowCount - 1, whose values (cellText(row)) decrease downwards, for one
// equal to `value`; its row, or none.
std::optional<int> FindDescendingRow(int rowCount, const std::function<QString(int)>& cellText, const QString& value,
                                     int asTime);

// Selects, across all its columns, the row of `grid` whose cell in `column` equals `value`,
// makes it current and scrolls it to the top of the view; without a match nothing changes.
void GridFindRow(QTableView* grid, int column, const QString& value, int asTime);

} // namespace FctStd
