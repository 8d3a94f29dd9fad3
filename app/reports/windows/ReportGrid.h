#pragma once
// The small read-only grids of the report windows: a table without headers of its own, whose
// first rows may be fixed caption rows, rows rebuilt from scratch on each report.
#include <QString>
#include <QStringList>

class QTableWidget;
class QWidget;

namespace ReportGrid {

// A grid of `columns` columns and no rows, column widths in twips.
QTableWidget* Make(QWidget* parent, const QString& name, int columns, std::initializer_list<int> widthsTwips = {});
// Appends a row of texts, `heightTwips` high (0: the grid's default).
void AddRow(QTableWidget* grid, const QStringList& texts, int heightTwips = 0, bool fixed = false);
// Removes every row after the first `keep` rows.
void Truncate(QTableWidget* grid, int keep);
// Merges neighbouring cells of equal text in `row`, and in `column` among the first `rows` rows.
void MergeEqual(QTableWidget* grid, int row, int column, int rows);

} // namespace ReportGrid
