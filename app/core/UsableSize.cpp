#include "UsableSize.h"

#include "FctStdLayout.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionTitleBar>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace UsableSize {
namespace {

constexpr char kOpeningSize[] = "UsableSizeOpening";
constexpr char kOwnLeast[] = "UsableSizeOwnLeast";
constexpr char kHeadingRows[] = "UsableSizeHeadingRows";
constexpr char kReadUpTo[] = "UsableSizeReadUpTo";
constexpr char kShownWhole[] = "UsableSizeShownWhole";
// The room kept right of and below the first row, at most.
constexpr int kMostMargin = 12;

const QWidget* FrameOf(const QWidget* window)
{
    const auto* sub = qobject_cast<const QMdiSubWindow*>(window->parentWidget());
    return sub ? static_cast<const QWidget*>(sub) : window;
}

// The frame's borders and title bar.
QSize Margins(const QWidget* window)
{
    const QWidget* frame = FrameOf(window);
    if (frame == window)
        return {0, 0};
    const QMargins m = frame->contentsMargins();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

bool IsBar(const QWidget* w)
{
    return qobject_cast<const QToolBar*>(w) || qobject_cast<const QTabBar*>(w);
}

// A control of the toolkit shows something of its own; any other widget holds controls, or is a
// control the program draws (a chart, a picture): one that holds no widget, or that tells its
// least size itself rather than by a layout.
bool IsToolkitControl(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
        || qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTextEdit*>(w)
        || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QProgressBar*>(w) || qobject_cast<const QAbstractSlider*>(w);
}

bool IsDrawn(const QWidget* w)
{
    return w->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly) == nullptr
        || (!w->layout() && w->minimumSizeHint().isValid());
}

int HeaderLength(const QHeaderView* header, bool across)
{
    if (!header || header->isHidden())
        return 0;
    const int now = across ? header->height() : header->width();
    return now > 0 ? now : (across ? header->sizeHint().height() : header->sizeHint().width());
}

// What of a list is usable: its column headings, kListRows rows and its first column, with its
// scroll bars. A list that reaches the window's edge follows the window's size; one that does
// not keeps its size, which it shows whole when smaller.
QSize ListPart(const QAbstractItemView* view, bool followsWidth, bool followsHeight)
{
    int width = 2 * view->frameWidth();
    int height = 2 * view->frameWidth();
    if (const auto* table = qobject_cast<const QTableView*>(view)) {
        width += HeaderLength(table->verticalHeader(), false);
        height += HeaderLength(table->horizontalHeader(), true);
        // Its first shown column, or those up to the one it is read by.
        const int columns = view->model() ? view->model()->columnCount() : 0;
        const QVariant readUpTo = view->property(kReadUpTo);
        const int last = readUpTo.isValid() ? std::min(readUpTo.toInt(), columns - 1) : columns - 1;
        int shown = 0;
        for (int c = 0; c <= last && (readUpTo.isValid() || shown == 0); ++c)
            if (!table->isColumnHidden(c) && table->columnWidth(c) > 0) {
                width += table->columnWidth(c);
                ++shown;
            }
        const int rows = view->model() ? view->model()->rowCount() : 0;
        // Rows of their default height at least, so that a list gets no smaller as rows come.
        for (int r = 0; r < HeadingRows(view) + kListRows; ++r)
            height += std::max(r < rows ? table->rowHeight(r) : 0, table->verticalHeader()->defaultSectionSize());
    } else if (const auto* tree = qobject_cast<const QTreeView*>(view)) {
        height += HeaderLength(tree->header(), true);
        width += tree->columnWidth(0);
        const int row = tree->sizeHintForRow(0);
        height += kListRows * (row > 0 ? row : tree->fontMetrics().height() + 4);
    } else {
        return view->size();
    }
    // Its scroll bars: the one to reach its other rows, and the one to reach its other columns.
    const int bar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    if (view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        width += bar;
    if (view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        height += bar;
    return QSize(followsWidth ? width : std::min(width, view->width()), followsHeight ? height : std::min(height, view->height()))
        .boundedTo(view->maximumSize());
}

struct Part {
    QRect rect;   // in the window, as it lies unscrolled
    bool bar;
    const QWidget* group;   // the frame it stands in (a group box), if any
    // For a list that follows the window: the room the window keeps right of it and below it.
    QSize edge = QSize(-1, -1);
};

// The room between a list and the window's right and bottom edges, where the list reaches them
// (within kMostMargin), else -1.
QSize EdgeRoom(const QWidget* window, const QRect& view)
{
    const int right = window->width() - 1 - view.right();
    const int below = window->height() - 1 - view.bottom();
    return {right >= 0 && right <= kMostMargin ? right : -1, below >= 0 && below <= kMostMargin ? below : -1};
}

struct ScrollingArea {
    QRect content;   // what it holds, in the window
    const QScrollArea* area;
};

// The usable parts of the controls `holder` shows, at `offset` in the window; what a scroll
// area holds counts where it lies unscrolled.
void Collect(const QWidget* window, const QWidget* holder, QPoint offset, bool scrolled, std::vector<Part>& parts,
             std::vector<ScrollingArea>& areas, const QWidget* group = nullptr)
{
    for (const QObject* o : holder->children()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        if (!w || w->isWindow() || w->isHidden())
            continue;
        const QPoint at = offset + w->pos();
        if (const auto* area = qobject_cast<const QScrollArea*>(w)) {
            if (const QWidget* content = area->widget()) {
                const QPoint inside = at + area->viewport()->pos();
                areas.push_back({QRect(inside, content->size()), area});
                Collect(window, content, inside, true, parts, areas, group);
            }
        } else if (const auto* view = qobject_cast<const QAbstractItemView*>(w)) {
            const QSize edge = scrolled ? QSize(-1, -1) : EdgeRoom(window, QRect(at, view->size()));
            parts.push_back({QRect(at, ListPart(view, edge.width() >= 0, edge.height() >= 0)), false, group, edge});
        } else if (IsBar(w)) {
            parts.push_back({QRect(at, QSize(std::min(w->width(), w->sizeHint().width()), w->height())), true, group});
        } else if (IsToolkitControl(w)) {
            parts.push_back({QRect(at, w->size()), false, group});
        } else if (IsDrawn(w)) {
            // One that follows the window's width (a chart) is usable at the width it asks for,
            // with the texts placed on it (a chart's legend).
            const int least = w->minimumSizeHint().width();
            parts.push_back({QRect(at, QSize(least > 0 ? std::min(w->width(), least) : w->width(), w->height())), false, group});
            Collect(window, w, at, scrolled, parts, areas, group);
        } else {
            Collect(window, w, at, scrolled, parts, areas, qobject_cast<const QGroupBox*>(w) ? w : group);
        }
    }
}

// The parts of the window that its bars and its first row of controls take: the line of
// controls that start beside the topmost one (the leftmost of those at the top), in the frame
// that one stands in.
std::vector<Part> FirstRow(std::vector<Part> parts)
{
    std::vector<Part> taken;
    while (!parts.empty()) {
        const auto top = std::min_element(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
            return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top() : a.rect.left() < b.rect.left();
        });
        const int bottom = top->rect.bottom();
        const bool bar = top->bar;
        const QWidget* group = top->group;
        for (auto p = parts.begin(); p != parts.end();)
            if (p->rect.top() <= bottom && (bar || p->group == group)) {
                taken.push_back(*p);
                p = parts.erase(p);
            } else {
                ++p;
            }
        if (!bar)
            break;
    }
    return taken;
}

// The client size that shows the window's first row, and (`lists`) the lists below it that
// grow with the window's height.
QSize ClientLeast(const QWidget* window, bool lists = true)
{
    if (const QVariant own = window->property(kOwnLeast); own.isValid())
        return own.toSize();
    std::vector<Part> parts;
    std::vector<ScrollingArea> areas;
    Collect(window, window, QPoint(0, 0), false, parts, areas);
    const std::vector<Part> taken = FirstRow(parts);
    QRect row;
    for (const Part& p : taken)
        row |= p.rect;
    if (row.isEmpty())
        return {};
    const int margin = std::clamp(row.left(), 0, kMostMargin);
    QSize least(row.right() + 1 + margin, row.bottom() + 1 + margin);
    // A list that follows the window keeps the room the window leaves beside it.
    for (const Part& p : taken)
        least = least.expandedTo(QSize(p.rect.right() + 1 + p.edge.width(), p.rect.bottom() + 1 + p.edge.height()));
    // A list below it that grows with the window's height shows its headings and rows too.
    for (const Part& p : parts)
        if (lists && p.edge.height() >= 0)
            least.setHeight(std::max(least.height(), p.rect.bottom() + 1 + p.edge.height()));
    // A scroll area cut by it shows its scroll bars, which take their room from it.
    for (const ScrollingArea& a : areas) {
        const int extent = a.area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, a.area);
        if (a.area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && a.content.right() >= least.width())
            least.rheight() += extent;
        if (a.area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && a.content.bottom() >= least.height())
            least.rwidth() += extent;
    }
    return least;
}

// The frame size at which each scroll area of the window shows all it holds: what lies around
// its view now, and what it holds.
QSize Unscrolled(const QWidget* window)
{
    const QSize frame = FrameOf(window)->size();
    const QSize room = FctStd::RoomFor(window);
    QSize whole(0, 0);
    for (const QScrollArea* area : window->findChildren<QScrollArea*>()) {
        const QWidget* content = area->widget();
        if (!content || !area->isVisibleTo(window))
            continue;
        const QSize holds = area->widgetResizable() ? content->minimumSizeHint().expandedTo(content->minimumSize()) : content->size();
        QSize around = frame - area->viewport()->size();
        if (area->verticalScrollBar()->isVisible())
            around.rwidth() -= area->verticalScrollBar()->width();
        if (area->horizontalScrollBar()->isVisible())
            around.rheight() -= area->horizontalScrollBar()->height();
        // Where the area holds it shorter than that, the scroll bar that shows takes its room
        // beside.
        QSize need = around + holds;
        const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
        if (!room.isEmpty() && need.height() > room.height() && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            need.rwidth() += bar;
        if (!room.isEmpty() && need.width() > room.width() && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            need.rheight() += bar;
        whole = whole.expandedTo(need);
    }
    return whole;
}

// The frame width at which the caption shows whole in the title bar.
int CaptionWidth(const QWidget* window)
{
    const auto* sub = qobject_cast<const QMdiSubWindow*>(window->parentWidget());
    if (!sub)
        return 0;
    QStyleOptionTitleBar option;
    option.initFrom(sub);
    option.text = sub->windowTitle();
    option.titleBarFlags = sub->windowFlags();
    option.titleBarState = sub->windowState();
    option.subControls = QStyle::SC_All;
    option.rect = QRect(0, 0, sub->width(), sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub));
    const QRect label = sub->style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarLabel, sub);
    const int text = sub->fontMetrics().horizontalAdvance(option.text);
    return label.isValid() ? sub->width() - label.width() + text + 8 : 0;
}

// A dimension in which the window (or its frame) has a largest size is fixed at that size.
QSize Bounded(QSize size, const QWidget* window)
{
    const QWidget* frame = FrameOf(window);
    const QSize largest = frame->maximumSize().boundedTo(window->maximumSize() + Margins(window));
    if (std::min(frame->maximumWidth(), window->maximumWidth()) < QWIDGETSIZE_MAX)
        size.setWidth(largest.width());
    if (std::min(frame->maximumHeight(), window->maximumHeight()) < QWIDGETSIZE_MAX)
        size.setHeight(largest.height());
    return size;
}

// Grows a page of fields to what its layout asks for; a window that showed the page whole
// grows with it (within its area), as a window whose fields stand in it would.
class PageGrows final : public QObject {
public:
    PageGrows(QWidget* page, QWidget* form) : QObject(page), form_(form) { page->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* page = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::LayoutRequest) {
            if (const QLayout* layout = page->layout())
                page->resize(page->size().expandedTo(layout->totalMinimumSize()));
        } else if (event->type() == QEvent::Resize && form_->isVisible()) {
            // The page fills the form from its top left corner: a form as large as the page was
            // showed it whole, and grows as far as the page now needs.
            const QSize before = static_cast<QResizeEvent*>(event)->oldSize();
            const QSize shown = form_->size();
            const QSize frame = FrameOf(form_)->size();
            const QSize whole = Unscrolled(form_);
            QSize target = frame;
            if (before.width() > 0 && shown.width() >= before.width())
                target.setWidth(std::max(frame.width(), whole.width()));
            if (before.height() > 0 && shown.height() >= before.height())
                target.setHeight(std::max(frame.height(), whole.height()));
            if (target != frame)
                FctStd::ResizeInside(form_, target);
        }
        return false;
    }

private:
    QWidget* form_;
};

} // namespace

void ScrollWhenSmaller(QWidget* form)
{
    QLayout* fields = form ? form->layout() : nullptr;
    if (!fields)
        return;
    auto* area = new QScrollArea(form);
    area->setObjectName(QStringLiteral("Fields"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("FieldsPage"));
    page->setLayout(fields);   // takes the layout, and the controls it places, from the form
    page->resize(fields->totalMinimumSize());
    area->setWidget(page);
    new PageGrows(page, form);
    auto* fill = new QVBoxLayout(form);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(area);
}

void SetOwnLeast(QWidget* window, const QSize& clientSize)
{
    window->setProperty(kOwnLeast, clientSize);
}

QSize Least(const QWidget* window)
{
    const QWidget* frame = FrameOf(window);
    const QSize margins = Margins(window);
    QSize least = ClientLeast(window) + margins;
    least = least.expandedTo(window->minimumSize() + margins).expandedTo(frame->minimumSizeHint()).expandedTo(QSize(1, 1));
    return Bounded(least, window);
}

QSize Whole(const QWidget* window)
{
    const QWidget* frame = FrameOf(window);
    QSize whole = window->property(kOpeningSize).toSize().expandedTo(Least(window)).expandedTo(frame->minimumSizeHint());
    whole = whole.expandedTo(Unscrolled(window));
    whole.setWidth(std::max(whole.width(), CaptionWidth(window)));
    return Bounded(whole, window);
}

QSize Shown(const QWidget* window)
{
    const QSize least = Least(window);
    // As wide as the frame, which its title bar spans.
    const QSize client = ClientLeast(window, false);
    return client.isEmpty() ? least : QSize(least.width(), std::min(least.height(), client.height() + Margins(window).height()));
}

bool ListFollows(const QWidget* window)
{
    for (const QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        if (qobject_cast<const QHeaderView*>(view) || !view->isVisibleTo(window))
            continue;
        // The page it lies on follows the window: the window itself, or the page of a scroll
        // area that fits its page to its view.
        const QWidget* page = window;
        for (const QWidget* w = view->parentWidget(); w && w != window; w = w->parentWidget()) {
            const auto* area = qobject_cast<const QScrollArea*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr);
            if (area && area->widget() == w) {
                page = area->widgetResizable() ? w : nullptr;
                break;
            }
        }
        if (!page)
            continue;
        const QSize edge = EdgeRoom(page, QRect(view->mapTo(page, QPoint(0, 0)), view->size()));
        if (edge.width() >= 0 || edge.height() >= 0)
            return true;
    }
    return false;
}

void SetHeadingRows(QAbstractItemView* list, int rows)
{
    list->setProperty(kHeadingRows, rows);
}

int HeadingRows(const QAbstractItemView* list)
{
    return list->property(kHeadingRows).toInt();
}

void SetReadUpTo(QAbstractItemView* list, int column)
{
    list->setProperty(kReadUpTo, column);
}

void SetOpeningSize(QWidget* window, const QSize& frameSize)
{
    if (!window->property(kOpeningSize).isValid())
        window->setProperty(kOpeningSize, frameSize);
}

void Apply(QWidget* window)
{
    auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    if (!frame)
        return;
    const QSize room = FctStd::RoomFor(window);
    const QSize least = Least(window);
    frame->setMinimumSize(room.isEmpty() ? least : least.boundedTo(room));
}

void NoteShownWhole(QWidget* window)
{
    window->setProperty(kShownWhole, FrameOf(window)->size());
}

bool ShownWhole(const QWidget* window)
{
    const QVariant whole = window->property(kShownWhole);
    return whole.isValid() && whole.toSize() == FrameOf(window)->size();
}

} // namespace UsableSize
