#include "UniformRowTableView.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <utility>

UniformRowTableView::UniformRowTableView(QWidget* parent) : QTableView(parent)
{
    verticalHeader()->hide();
    // The corner button sits where the vertical header would start: there is none.
    for (QAbstractButton* corner : findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        corner->hide();
    // A heading's click selects its column through the vertical header's rows, which this
    // view does not keep: the view selects the column itself.
    QHeaderView* columns = horizontalHeader();
    disconnect(columns, &QHeaderView::sectionPressed, this, nullptr);
    disconnect(columns, &QHeaderView::sectionEntered, this, nullptr);
    connect(columns, &QHeaderView::sectionPressed, this, [this](int column) {
        columnAnchor_ = column;
        selectColumns(column);
    });
    // Entered while the heading is held: the columns from the pressed one.
    connect(columns, &QHeaderView::sectionEntered, this, [this](int column) { selectColumns(column); });
    // A scroll area lays its bars out again after each change of a bar's range, raising both,
    // which repaints them and the frame around them. New rows change the vertical range each
    // time; the layout only changes when the bar comes or goes.
    QScrollBar* bar = verticalScrollBar();
    disconnect(bar, SIGNAL(rangeChanged(int,int)), this, SLOT(_q_showOrHideScrollBars()));
    connect(bar, &QScrollBar::rangeChanged, this, [this](int minimum, int maximum) {
        if (std::exchange(verticalScrolls_, minimum < maximum) != verticalScrolls_)
            QMetaObject::invokeMethod(this, [this] { setViewportMargins(viewportMargins()); }, Qt::QueuedConnection);
    });
    // The bar paints all its pixels: a repaint of the view around it leaves it alone, and so
    // leaves its picture while the bar is held for the next frame.
    bar->setAttribute(Qt::WA_OpaquePaintEvent);
}

UniformRowTableView::~UniformRowTableView()
{
    frameClock_->cancel(nextFrame_);
}

void UniformRowTableView::setFrameClock(hclock::Clock& clock)
{
    showFrame();
    frameClock_ = &clock;
    lastFrameMs_ = clock.nowMs() - FrameMs;
}

void UniformRowTableView::setUniformRowHeight(int height)
{
    rowHeight_ = std::max(1, height);
    scheduleDelayedItemsLayout();
}

void UniformRowTableView::setModel(QAbstractItemModel* model)
{
    if (model == this->model())
        return;
    for (const QMetaObject::Connection& connection : modelConnections_)
        disconnect(connection);
    modelConnections_.clear();
    QTableView::setModel(model);
    verticalHeader()->setModel(nullptr);
    if (!model)
        return;
    // The vertical header told the view of new and removed rows; the view now listens itself.
    const auto relayout = [this] { scheduleDelayedItemsLayout(); };
    modelConnections_ = {connect(model, &QAbstractItemModel::rowsInserted, this,
                                 [this] {
                                     scheduleDelayedItemsLayout();
                                     paceRepaint();
                                 }),
                         connect(model, &QAbstractItemModel::rowsRemoved, this, relayout)};
}

void UniformRowTableView::paceRepaint()
{
    if (nextFrame_ != 0 || !isVisible())
        return;
    // Updates are dropped while held; the frame takes the hold off, which paints both widgets
    // whole, at once if the last frame is old enough.
    viewport()->setUpdatesEnabled(false);
    verticalScrollBar()->setUpdatesEnabled(false);
    const std::int64_t wait = std::max<std::int64_t>(0, lastFrameMs_ + FrameMs - frameClock_->nowMs());
    nextFrame_ = frameClock_->schedule(wait, [this] { showFrame(); });
}

void UniformRowTableView::showFrame()
{
    if (nextFrame_ == 0)
        return;
    frameClock_->cancel(std::exchange(nextFrame_, 0));
    lastFrameMs_ = frameClock_->nowMs();
    // The layout the rows wait for goes first, while updates are held: run after the frame,
    // it would paint them again.
    executeDelayedItemsLayout();
    viewport()->setUpdatesEnabled(true);
    verticalScrollBar()->setUpdatesEnabled(true);
}

bool UniformRowTableView::event(QEvent* event)
{
    // A window paints the view before the viewport and the bars inside it, and leaves held
    // ones out: a grab of the view or of its window, or a repaint of the view's area, ends the
    // hold first and so shows the rows as they are.
    if (event->type() == QEvent::Paint)
        showFrame();
    return QTableView::event(event);
}

int UniformRowTableView::rows() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int UniformRowTableView::rowUnder(int y) const
{
    const long long content = static_cast<long long>(y) + verticalOffset();
    return content < 0 ? -1 : static_cast<int>(std::min<long long>(content / rowHeight_, INT_MAX));
}

int UniformRowTableView::rowsInView() const
{
    return std::max(1, viewport()->height() / rowHeight_);
}

int UniformRowTableView::verticalOffset() const
{
    const QScrollBar* bar = verticalScrollBar();
    const int value = bar->value();
    if (verticalScrollMode() != ScrollPerItem)
        return value;
    // At the end of the bar the last row sits whole on the bottom edge.
    if (value > 0 && value == bar->maximum())
        return static_cast<int>(std::max<long long>(0, static_cast<long long>(rows()) * rowHeight_ - viewport()->height()));
    return value * rowHeight_;
}

int UniformRowTableView::nextVisibleColumn(int visual, int direction) const
{
    const QHeaderView* columns = horizontalHeader();
    for (int v = visual + direction; v >= 0 && v < columns->count(); v += direction)
        if (!columns->isSectionHidden(columns->logicalIndex(v)))
            return v;
    return -1;
}

QModelIndex UniformRowTableView::indexAt(const QPoint& point) const
{
    const int row = rowUnder(point.y());
    const int column = columnAt(point.x());
    if (row < 0 || row >= rows() || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

QRect UniformRowTableView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || isColumnHidden(index.column()))
        return {};
    const int grid = showGrid() ? 1 : 0;
    return QRect(columnViewportPosition(index.column()), rowTop(index.row()), columnWidth(index.column()) - grid,
                 rowHeight_ - grid);
}

void UniformRowTableView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return;
    executeDelayedItemsLayout();
    ensureColumnVisible(index.column());
    QScrollBar* bar = verticalScrollBar();
    // Both scroll modes in pixels of content: the row's top and the view's height.
    const bool perItem = verticalScrollMode() == ScrollPerItem;
    const int unit = perItem ? rowHeight_ : 1;
    const long long rowY = static_cast<long long>(index.row()) * rowHeight_;
    const long long height = perItem ? static_cast<long long>(rowsInView()) * rowHeight_ : viewport()->height();
    long long top = static_cast<long long>(bar->value()) * unit;
    switch (hint) {
    case PositionAtTop: top = rowY; break;
    case PositionAtBottom: top = rowY + rowHeight_ - height; break;
    case PositionAtCenter: top = rowY + rowHeight_ / 2 - height / 2; break;
    case EnsureVisible:
        if (rowY < top)
            top = rowY;
        else if (rowY + rowHeight_ > top + height)
            top = rowY + rowHeight_ - height;
        break;
    }
    const long long value = perItem ? (top + (top < 0 ? 0 : rowHeight_ - 1)) / rowHeight_ : top;
    bar->setValue(static_cast<int>(std::clamp<long long>(value, bar->minimum(), bar->maximum())));
    update(index);
}

void UniformRowTableView::ensureColumnVisible(int column)
{
    if (isColumnHidden(column))
        return;
    QScrollBar* bar = horizontalScrollBar();
    const int width = viewport()->width();
    if (horizontalScrollMode() == ScrollPerPixel) {
        const int left = columnViewportPosition(column) + horizontalOffset();
        int value = bar->value();
        if (left < value)
            value = left;
        else if (left + columnWidth(column) > value + width)
            value = std::min(left, left + columnWidth(column) - width);
        bar->setValue(value);
        return;
    }
    // One column a step: the header's offset follows each step at once.
    while (columnViewportPosition(column) < 0 && bar->value() > bar->minimum())
        bar->setValue(bar->value() - 1);
    while (columnViewportPosition(column) > 0 && columnViewportPosition(column) + columnWidth(column) > width
           && bar->value() < bar->maximum())
        bar->setValue(bar->value() + 1);
}

QModelIndex UniformRowTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const int count = rows();
    const QHeaderView* columns = horizontalHeader();
    const int first = nextVisibleColumn(-1, 1);
    const int last = nextVisibleColumn(columns->count(), -1);
    if (count == 0 || first < 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, columns->logicalIndex(first), rootIndex());
    int row = current.row();
    int visual = columns->visualIndex(current.column());
    const int height = viewport()->height();
    switch (action) {
    case MoveUp: row = std::max(0, row - 1); break;
    case MoveDown: row = std::min(count - 1, row + 1); break;
    case MovePageUp: row = std::max(0, rowUnder(rowTop(row) + rowHeight_ - 1 - height)); break;
    case MovePageDown: row = std::min(count - 1, rowUnder(rowTop(row) + height)); break;
    case MoveHome:
        visual = first;
        if (modifiers & Qt::ControlModifier)
            row = 0;
        break;
    case MoveEnd:
        visual = last;
        if (modifiers & Qt::ControlModifier)
            row = count - 1;
        break;
    case MoveLeft:
    case MoveRight: {
        const int next = nextVisibleColumn(visual, action == MoveLeft ? -1 : 1);
        if (next >= 0)
            visual = next;
        break;
    }
    case MovePrevious:
    case MoveNext: {
        // Past the row's last cell to the next row's first, and round from the last row.
        const int direction = action == MovePrevious ? -1 : 1;
        const int next = nextVisibleColumn(visual, direction);
        if (next >= 0) {
            visual = next;
        } else {
            visual = direction > 0 ? first : last;
            row = (row + direction + count) % count;
        }
        break;
    }
    }
    return model()->index(row, columns->logicalIndex(visual), rootIndex());
}

void UniformRowTableView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect area = rect.normalized();
    const QModelIndex topLeft = indexAt(area.topLeft());
    const QModelIndex bottomRight = indexAt(area.bottomRight());
    if (!selectionModel() || !topLeft.isValid() || !bottomRight.isValid())
        return;
    const QHeaderView* columns = horizontalHeader();
    QItemSelection selection;
    if (!columns->sectionsMoved()) {
        selection.select(topLeft, bottomRight);
    } else {
        // Moved columns: the rectangle covers visual columns, each a range of its own.
        const int from = std::min(columns->visualIndex(topLeft.column()), columns->visualIndex(bottomRight.column()));
        const int to = std::max(columns->visualIndex(topLeft.column()), columns->visualIndex(bottomRight.column()));
        for (int v = from; v <= to; ++v) {
            const int column = columns->logicalIndex(v);
            if (!columns->isSectionHidden(column))
                selection.append(QItemSelectionRange(model()->index(topLeft.row(), column, rootIndex()),
                                                     model()->index(bottomRight.row(), column, rootIndex())));
        }
    }
    selectionModel()->select(selection, command);
}

QRegion UniformRowTableView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const QRect view = viewport()->rect();
    const int grid = showGrid() ? 1 : 0;
    const QHeaderView* columns = horizontalHeader();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        // Rows far outside the view are clipped first: a selection may span millions of rows.
        const long long top = static_cast<long long>(range.top()) * rowHeight_ - verticalOffset();
        const long long bottom = static_cast<long long>(range.bottom() + 1) * rowHeight_ - verticalOffset() - 1 - grid;
        if (bottom < view.top() || top > view.bottom())
            continue;
        const int y0 = static_cast<int>(std::max<long long>(top, view.top() - 1));
        const int y1 = static_cast<int>(std::min<long long>(bottom, view.bottom() + 1));
        if (!columns->sectionsMoved()) {
            const int left = columnViewportPosition(range.left());
            const int right = columnViewportPosition(range.right()) + columnWidth(range.right()) - 1 - grid;
            region += QRect(QPoint(left, y0), QPoint(right, y1)) & view;
            continue;
        }
        for (int column = range.left(); column <= range.right(); ++column)
            if (!isColumnHidden(column))
                region += QRect(columnViewportPosition(column), y0, columnWidth(column) - grid, y1 - y0 + 1) & view;
    }
    return region;
}

void UniformRowTableView::selectColumns(int column)
{
    if (!selectionModel() || selectionBehavior() == SelectRows
        || (selectionMode() == SingleSelection && selectionBehavior() == SelectItems))
        return;
    const int count = rows();
    if (count == 0 || column < 0 || column >= model()->columnCount(rootIndex()))
        return;
    const QModelIndex current = model()->index(std::clamp(rowUnder(0), 0, count - 1), column, rootIndex());
    const QItemSelectionModel::SelectionFlags command = selectionCommand(current);
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    const int anchor = selectionMode() == SingleSelection ? column : columnAnchor_;
    selectionModel()->select(QItemSelection(model()->index(0, std::min(anchor, column), rootIndex()),
                                            model()->index(count - 1, std::max(anchor, column), rootIndex())),
                             command);
}

void UniformRowTableView::scrollContentsBy(int dx, int dy)
{
    // Columns scroll through the horizontal header as in any table view; rows are painted
    // again from the new offset.
    QTableView::scrollContentsBy(dx, 0);
    if (dy != 0)
        viewport()->update();
}

void UniformRowTableView::setVerticalRange()
{
    QScrollBar* bar = verticalScrollBar();
    const int count = rows();
    if (verticalScrollMode() == ScrollPerItem) {
        const int inView = rowsInView();
        bar->setRange(0, std::max(0, count - inView));
        bar->setPageStep(inView);
        bar->setSingleStep(1);
        return;
    }
    const int height = viewport()->height();
    const long long length = static_cast<long long>(count) * rowHeight_;
    bar->setRange(0, static_cast<int>(std::clamp<long long>(length - height, 0, INT_MAX)));
    bar->setPageStep(height);
    bar->setSingleStep(rowHeight_);
}

void UniformRowTableView::setHorizontalRange()
{
    const QHeaderView* columns = horizontalHeader();
    QScrollBar* bar = horizontalScrollBar();
    const int width = viewport()->width();
    if (horizontalScrollMode() == ScrollPerPixel) {
        bar->setRange(0, std::max(0, columns->length() - width));
        bar->setPageStep(width);
        return;
    }
    // The last columns that fit whole give the page; the range ends where they fill the view.
    int fit = 0;
    for (int v = columns->count() - 1, used = 0; v >= 0; --v) {
        const int column = columns->logicalIndex(v);
        if (columns->isSectionHidden(column))
            continue;
        used += columns->sectionSize(column);
        if (used > width)
            break;
        ++fit;
    }
    fit = std::max(fit, 1);
    const int shown = columns->count() - columns->hiddenSectionCount();
    bar->setRange(0, std::max(0, shown - fit));
    bar->setPageStep(fit);
    bar->setSingleStep(1);
}

void UniformRowTableView::updateGeometries()
{
    if (placing_)
        return;
    const QScopedValueRollback<bool> placing(placing_, true);
    QHeaderView* columns = horizontalHeader();
    const int height =
        columns->isHidden() ? 0 : qBound(columns->minimumHeight(), columns->sizeHint().height(), columns->maximumHeight());
    // Setting the margins lays the scroll bars out again and raises them, which repaints them
    // and the frame around them: only a new header height does.
    if (viewportMargins() != QMargins(0, height, 0, 0))
        setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    columns->setGeometry(area.left(), area.top() - height, area.width(), height);
    if (columns->isHidden())
        QMetaObject::invokeMethod(columns, "updateGeometries");
    setHorizontalRange();
    setVerticalRange();
    QAbstractItemView::updateGeometries();
}

void UniformRowTableView::drawCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    if (selectionModel() && selectionModel()->isSelected(index))
        cell.state |= QStyle::State_Selected;
    if (cell.state & QStyle::State_Enabled) {
        const bool enabled = model()->flags(index) & Qt::ItemIsEnabled;
        if (!enabled)
            cell.state &= ~QStyle::State_Enabled;
        cell.palette.setCurrentColorGroup(enabled ? QPalette::Normal : QPalette::Disabled);
    }
    if (index == currentIndex() && (hasFocus() || viewport()->hasFocus()))
        cell.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
    itemDelegateForIndex(index)->paint(&painter, cell, index);
}

void UniformRowTableView::paintEvent(QPaintEvent* event)
{
    const QHeaderView* columns = horizontalHeader();
    const int count = rows();
    if (count == 0 || columns->count() == 0)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int grid = showGrid() ? 1 : 0;
    const QRect dirty = event->rect();
    // The rows and visual columns the dirty area touches; nothing past the last of either.
    const int firstRow = std::max(0, rowUnder(dirty.top()));
    const int lastRow = std::min(count - 1, rowUnder(dirty.bottom()));
    int firstColumn = columns->visualIndexAt(dirty.left());
    int lastColumn = columns->visualIndexAt(dirty.right());
    if (firstColumn < 0)
        firstColumn = 0;
    if (lastColumn < 0)
        lastColumn = columns->count() - 1;
    if (firstRow > lastRow)
        return;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int y = rowTop(row);
        if (alternatingRowColors())
            option.features.setFlag(QStyleOptionViewItem::Alternate, row & 1);
        for (int v = firstColumn; v <= lastColumn; ++v) {
            const int column = columns->logicalIndex(v);
            if (columns->isSectionHidden(column))
                continue;
            option.rect = QRect(columnViewportPosition(column), y, columnWidth(column) - grid, rowHeight_ - grid);
            drawCell(painter, option, model()->index(row, column, rootIndex()));
        }
    }
    if (!grid)
        return;
    const int gridHint = style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this);
    painter.setPen(QPen(QColor::fromRgba(static_cast<QRgb>(gridHint)), 0, gridStyle()));
    const int right = std::min(dirty.right(), columns->length() - columns->offset() - 1);
    const int bottom = std::min(dirty.bottom(), rowTop(lastRow) + rowHeight_ - 1);
    for (int row = firstRow; row <= lastRow; ++row) {
        const int y = rowTop(row) + rowHeight_ - 1;
        painter.drawLine(dirty.left(), y, right, y);
    }
    for (int v = firstColumn; v <= lastColumn; ++v) {
        const int column = columns->logicalIndex(v);
        if (columns->isSectionHidden(column))
            continue;
        const int x = columnViewportPosition(column) + columnWidth(column) - 1;
        painter.drawLine(x, dirty.top(), x, bottom);
    }
}
