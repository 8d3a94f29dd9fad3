#pragma once
// A table view for lists of millions of rows that all have one height. Qt's table view
// places rows through its vertical header, which keeps a record per row and walks or moves
// them all whenever rows are inserted: at millions of rows each insertion blocks the user
// interface for tens of milliseconds, and the records cost bytes per row. This view works
// row positions out from the row number instead; its vertical header stays hidden and is
// given no rows. Columns behave as in any table view: the horizontal header sizes, hides
// and moves them, and a heading's click selects its column. Left-to-right layouts only;
// no spans.
// Rows that stream in faster than a screen shows them are painted once a frame: while rows
// keep arriving, the viewport and the vertical scroll bar are painted at most every FrameMs
// of real time, and once more after the last rows. The model, the selection and the scroll
// bar's values follow each insertion at once, and a grab paints the rows as they are.
#include "Clock.h"

#include <QTableView>

#include <cstdint>

class UniformRowTableView : public QTableView {
    Q_OBJECT
public:
    // The shortest time between two pictures of streaming rows (milliseconds).
    static constexpr std::int64_t FrameMs = 25;

    explicit UniformRowTableView(QWidget* parent = nullptr);
    ~UniformRowTableView() override;

    // The height of every row, grid line included (pixels).
    void setUniformRowHeight(int height);
    int uniformRowHeight() const { return rowHeight_; }

    void setModel(QAbstractItemModel* model) override;
    QModelIndex indexAt(const QPoint& point) const override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // The clock that times the frames: real time unless a test sets its own.
    void setFrameClock(hclock::Clock& clock);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    int rows() const;
    // The row under viewport height y, counted even past the last row (-1 above row 0).
    int rowUnder(int y) const;
    int rowTop(int row) const { return row * rowHeight_ - verticalOffset(); }
    // The rows the viewport shows whole (at least one).
    int rowsInView() const;
    // The visual index of the next visible column from `visual` in `direction` (+1 or -1);
    // -1 when there is none.
    int nextVisibleColumn(int visual, int direction) const;
    void setVerticalRange();
    void setHorizontalRange();
    void ensureColumnVisible(int column);
    // Selects every row of the columns from the anchor column to `column`.
    void selectColumns(int column);
    void drawCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // New rows: the viewport and the vertical scroll bar are held for the next frame.
    void paceRepaint();
    // Ends a hold: the viewport and the vertical scroll bar are painted whole.
    void showFrame();

    int rowHeight_ = 20;
    int columnAnchor_ = 0;
    QList<QMetaObject::Connection> modelConnections_;
    bool placing_ = false;   // updateGeometries moves the scroll bars, which come back here
    bool verticalScrolls_ = false;   // the vertical bar has a range, and so is shown
    hclock::Clock* frameClock_ = &hclock::realClock();
    hclock::TimerId nextFrame_ = 0;          // the frame the held widgets wait for; 0: none held
    std::int64_t lastFrameMs_ = -FrameMs;   // when the last frame was shown
};
