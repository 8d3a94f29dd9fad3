#include "TextFit.h"

#include "UctlCheckBox.h"
#include "UctlFRC.h"
#include "UctlOption.h"
#include "UctlTab.h"
#include "UserControl.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace {

// The smallest font size a text is shown in, and the step down to it.
constexpr qreal kSmallestPointSize = 6.0;
constexpr qreal kPointStep = 0.25;
// The room a line edit keeps on each side of its text, and its caret.
constexpr int kLineEditMargin = 2;
constexpr int kCaretWidth = 1;
// The indent of a group frame's caption from either side.
constexpr int kCaptionIndent = 8;
// Marks a box whose new values are fitted as they come.
constexpr const char* kFollowed = "textFitFollowsValues";
// Marks a text box whose values have no bound (OpenEnded).
constexpr const char* kOpenEnded = "textFitOpenEnded";
// Marks a tab page fitted each time it is shown.
constexpr const char* kWatched = "textFitFitsWhenShown";

// What a control needs for its text and what it has, in pixels, and where its text stands
// in its parent.
struct Room {
    QSize need;
    QSize has;
    QRect text;   // in the parent's coordinates; empty for a caption
    bool fits() const { return need.width() <= has.width() && need.height() <= has.height(); }
};

// The width of the widest line of `text` and the height of its lines.
QSize textSize(const QWidget* w, const QString& text, int flags = 0)
{
    const QFontMetrics metrics = w->fontMetrics();
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, (flags & Qt::TextShowMnemonic) ? metrics.size(flags, line).width()
                                                               : metrics.horizontalAdvance(line));
    return {width, metrics.height() + metrics.lineSpacing() * (static_cast<int>(lines.size()) - 1)};
}

// The rectangle a text of size `need` takes inside `contents` of `w`, in the parent's
// coordinates.
QRect textRect(const QWidget* w, Qt::Alignment align, const QSize& need, const QRect& contents)
{
    const QSize shown = need.boundedTo(contents.size());
    return QStyle::alignedRect(w->layoutDirection(), align, shown, contents).translated(w->pos());
}

std::optional<Room> labelRoom(const QLabel* label)
{
    const QString text = TextFit::WithoutLeaders(label->text());
    if (text.isEmpty() || label->wordWrap() || !label->pixmap().isNull() || label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
        return std::nullopt;
    const int m = label->margin();
    const QRect contents = label->contentsRect().adjusted(m, m, -m, -m);
    const QSize need = textSize(label, text);
    return Room{need, contents.size(), textRect(label, label->alignment(), need, contents)};
}

std::optional<Room> lineEditRoom(const QLineEdit* box)
{
    if (box->text().isEmpty() || box->echoMode() != QLineEdit::Normal || box->property(kOpenEnded).toBool())
        return std::nullopt;
    QStyleOptionFrame option;
    option.initFrom(box);
    option.rect = box->rect();
    option.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    const QRect contents =
        box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box).marginsRemoved(box->textMargins());
    const QSize need(textSize(box, box->text()).width() + kCaretWidth + 2 * kLineEditMargin, box->fontMetrics().height());
    return Room{need, contents.size(), box->geometry()};
}

std::optional<Room> buttonRoom(const QAbstractButton* button)
{
    if (button->text().isEmpty())
        return std::nullopt;
    QStyle::SubElement element;
    if (qobject_cast<const QPushButton*>(button))
        element = QStyle::SE_PushButtonContents;
    else if (qobject_cast<const QCheckBox*>(button))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(button))
        element = QStyle::SE_RadioButtonContents;
    else
        return std::nullopt;   // tool buttons show their pictures
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QSize need = textSize(button, button->text(), Qt::TextShowMnemonic);
    if (!button->icon().isNull())
        need.rwidth() += button->iconSize().width() + 4;
    return Room{need, button->style()->subElementRect(element, &option, button).size(), button->geometry()};
}

std::optional<Room> groupRoom(const QGroupBox* group)
{
    if (group->title().isEmpty())
        return std::nullopt;
    const int indent = group->isFlat() ? 0 : kCaptionIndent;
    const QSize text = textSize(group, group->title() + QLatin1Char(' '), Qt::TextShowMnemonic);
    return Room{{text.width() + 2 * indent, 0}, {group->width(), 0}, {}};
}

// A combo box shows its current text and, as the user may choose any, each of its items: the
// widest of them with its picture has to fit the box's edit field.
std::optional<Room> comboRoom(const QComboBox* box)
{
    int widest = 0;
    bool icons = false;
    for (int i = 0; i < box->count(); ++i) {
        widest = std::max(widest, textSize(box, box->itemText(i)).width());
        icons = icons || !box->itemIcon(i).isNull();
    }
    widest = std::max(widest, textSize(box, box->currentText()).width());
    if (widest == 0)
        return std::nullopt;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    option.rect = box->rect();
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    const int picture = icons ? box->iconSize().width() + 4 : 0;
    const QSize need(widest + picture + 2 * kLineEditMargin, box->fontMetrics().height());
    return Room{need, field.size(), box->geometry()};
}

// The program's own controls drawn with a caption: their texts from where they stand to the
// control's right and bottom edges.
std::optional<Room> userControlRoom(const UserControl* control)
{
    const QRect text = control->TextRect();
    if (text.isEmpty())
        return std::nullopt;
    return Room{{text.right() + 1, text.bottom() + 1}, control->size(), text.translated(control->pos())};
}

std::optional<Room> controlRoom(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return labelRoom(label);
    if (auto* box = qobject_cast<const QLineEdit*>(w))
        return lineEditRoom(box);
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return buttonRoom(button);
    if (auto* group = qobject_cast<const QGroupBox*>(w))
        return groupRoom(group);
    if (auto* box = qobject_cast<const QComboBox*>(w))
        return comboRoom(box);
    if (auto* control = qobject_cast<const UserControl*>(w))
        return userControlRoom(control);
    return std::nullopt;
}

QString textOf(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* box = qobject_cast<const QLineEdit*>(w))
        return box->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(w))
        return group->title();
    if (auto* box = qobject_cast<const QComboBox*>(w))
        return box->currentText();
    if (auto* option = qobject_cast<const UctlOption*>(w))
        return option->Caption();
    if (auto* check = qobject_cast<const UctlCheckBox*>(w))
        return check->Caption();
    if (auto* section = qobject_cast<const UctlFRC*>(w))
        return section->Caption();
    return {};
}

bool inLayout(const QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    return parent && parent->layout() && parent->layout()->indexOf(const_cast<QWidget*>(w)) >= 0;
}

// A control's text stands inside its parent.
bool insideParent(const QWidget* w, const Room& room)
{
    return room.text.isEmpty() || !w->parentWidget() || w->parentWidget()->rect().contains(room.text);
}

// Where a text has to stand to need no fitting: inside its parent; a control of the window
// itself from inside the window's top left corner on. The user may make a window smaller than
// what it holds: a text its right or bottom edge cuts then keeps its place and font.
bool standsInItsHolder(const QWidget* w, const Room& room, const QWidget* root)
{
    if (w->parentWidget() == root && !room.text.isEmpty())
        return room.text.left() >= 0 && room.text.top() >= 0;
    return insideParent(w, room);
}

// The holder of the parent of `w`, up to `root`, past whose edge the text of `w` runs, or null:
// the text is read through every frame that holds it. The content of a scroll area scrolls
// into view, so the walk ends at its viewport.
const QWidget* cuttingHolder(const QWidget* w, const Room& room, const QWidget* root)
{
    const QWidget* parent = w->parentWidget();
    if (room.text.isEmpty() || !parent || parent == root)
        return nullptr;
    QRect text = room.text;   // in the coordinates of `holder` below
    for (const QWidget* holder = parent; holder && holder != root;) {
        const QWidget* next = holder->parentWidget();
        if (!next)
            return nullptr;
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(next->parentWidget()); area && area->viewport() == next)
            return nullptr;
        text.translate(holder->pos());
        if (!next->rect().contains(text))
            return next;
        holder = next;
    }
    return nullptr;
}

// The heading row of a grid: the horizontal header of a table or tree view.
QHeaderView* headingsOf(QWidget* w)
{
    if (auto* table = qobject_cast<QTableView*>(w))
        return table->horizontalHeader();
    if (auto* tree = qobject_cast<QTreeView*>(w))
        return tree->header();
    return nullptr;
}

QString headingText(const QHeaderView* header, int section)
{
    return header->model()->headerData(section, header->orientation(), Qt::DisplayRole).toString();
}

// The width heading `section` needs.
int headingNeed(const QHeaderView* header, int section)
{
    const QString text = headingText(header, section);
    if (text.isEmpty())
        return 0;
    return header->fontMetrics().horizontalAdvance(text)
        + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
}

// Calls `each` for every shown heading of `header` with its need and its width.
void forEachHeading(const QHeaderView* header, const std::function<void(int, int, int)>& each)
{
    if (!header || header->isHidden() || !header->model())
        return;
    for (int section = 0; section < header->count(); ++section)
        if (!header->isSectionHidden(section) && header->sectionSize(section) > 0)
            each(section, headingNeed(header, section), header->sectionSize(section));
}

// Calls `each` for every item of `tree` that can be shown (its parents expanded), in every
// shown column, with its text, the width it needs as the tree's delegate draws it (its
// check box, picture and text in the item's font) and the width it has: to the end of its
// column and of the tree's view, whichever comes first, so that no item needs a sideways
// scroll to be read.
void forEachTreeItem(const QTreeView* tree, const std::function<void(const QString&, int, int)>& each)
{
    const QAbstractItemModel* model = tree ? tree->model() : nullptr;
    if (!model)
        return;
    const QHeaderView* header = tree->header();
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            if (tree->isRowHidden(row, parent))
                continue;
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                const QString text = index.data(Qt::DisplayRole).toString();
                if (tree->isColumnHidden(column) || text.isEmpty())
                    continue;
                // In the tree's own coordinates, whatever it is scrolled to.
                const int left = tree->visualRect(index).left() + header->offset();
                const int end = std::min(header->sectionPosition(column) + header->sectionSize(column),
                                         header->offset() + tree->viewport()->width());
                each(text, tree->sizeHintForIndex(index).width(), end - left);
            }
            const QModelIndex first = model->index(row, 0, parent);
            if (tree->isExpanded(first))
                walk(first);
        }
    };
    walk(tree->rootIndex());
}

// The controls under `root` that show a text of their own: shown, not a part of a compound
// control (an editor inside a grid, the box of a spin box).
QList<QWidget*> textControls(const QWidget* root)
{
    QList<QWidget*> out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        bool inner = false;
        for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
            inner = inner || qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QAbstractSpinBox*>(p)
                || qobject_cast<const QComboBox*>(p);
        if (!inner)
            out.push_back(w);
    }
    return out;
}

// The text controls among the shown siblings of `w` whose text meets the text of `w`: the
// placed ones, or with `laidOut` also those a layout places (which a layout given less room
// than its controls' minimum lays over each other).
QList<QWidget*> overlapping(const QWidget* w, const Room& room, const QList<QWidget*>& controls, bool laidOut = false)
{
    QList<QWidget*> out;
    if (room.text.isEmpty() || (!laidOut && inLayout(w)))
        return out;
    for (QWidget* other : controls) {
        if (other == w || other->parentWidget() != w->parentWidget() || (!laidOut && inLayout(other)))
            continue;
        const std::optional<Room> r = controlRoom(other);
        if (r && !r->text.isEmpty() && r->text.intersects(room.text))
            out.push_back(other);
    }
    return out;
}

QString pathOf(const QWidget* w, const QWidget* root)
{
    QStringList names;
    for (; w && w != root; w = w->parentWidget())
        if (!w->objectName().isEmpty())
            names.prepend(w->objectName());
    return names.join(QLatin1Char('/'));
}

QString sizeText(const QSize& s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// The rectangle `w` takes when it grows by `more`, along its alignment.
QRect grown(const QWidget* w, const QSize& more)
{
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    if (auto* label = qobject_cast<const QLabel*>(w))
        align = label->alignment();
    else if (auto* box = qobject_cast<const QLineEdit*>(w))
        align = box->alignment();
    QRect r = w->geometry();
    const int dx = std::max(0, more.width()), dy = std::max(0, more.height());
    if (align & Qt::AlignRight)
        r.setLeft(r.left() - dx);
    else if (align & Qt::AlignHCenter)
        r.adjust(-dx / 2, 0, dx - dx / 2, 0);
    else
        r.setRight(r.right() + dx);
    if (align & Qt::AlignBottom)
        r.setTop(r.top() - dy);
    else if (align & Qt::AlignTop)
        r.setBottom(r.bottom() + dy);
    else
        r.adjust(0, -dy / 2, 0, dy - dy / 2);
    return r;
}

// True when `r` lies inside the parent of `w` and meets none of its shown siblings that it
// did not meet before (a frame drawn behind the control is no obstacle).
bool roomFor(const QWidget* w, const QRect& r)
{
    const QWidget* parent = w->parentWidget();
    if (!parent || !parent->rect().contains(r))
        return false;
    for (const QObject* o : parent->children()) {
        auto* sibling = qobject_cast<const QWidget*>(o);
        if (!sibling || sibling == w || sibling->isHidden() || sibling->isWindow())
            continue;
        if (sibling->geometry().intersects(r) && !sibling->geometry().intersects(w->geometry()))
            return false;
    }
    return true;
}

bool styledBySheet(const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (!w->styleSheet().isEmpty())
            return true;
    return false;
}

// One step down of the control's font; false at the smallest size. Where a style sheet
// carries the font size (the group frames' sheets do for their children), the control's own
// sheet holds its smaller size.
bool smallerFont(QWidget* w)
{
    const qreal size = w->font().pointSizeF() - kPointStep;
    if (size < kSmallestPointSize)
        return false;
    if (styledBySheet(w)) {
        w->setStyleSheet(QStringLiteral("font-size: %1pt;").arg(size));
    } else {
        QFont font = w->font();
        font.setPointSizeF(size);
        w->setFont(font);
    }
    return true;
}

// Keeps the box of a placed control clear of the placed siblings its text runs into: it
// ends before the first one to its right, or starts after the last one to its left.
void clearOf(QWidget* w, const QList<QWidget*>& controls)
{
    const std::optional<Room> room = controlRoom(w);
    if (!room || !qobject_cast<QLabel*>(w))
        return;
    QRect r = w->geometry();
    for (QWidget* other : overlapping(w, *room, controls)) {
        const QRect o = other->geometry();
        if (o.left() > r.left())
            r.setRight(std::min(r.right(), o.left() - 2));
        else if (o.right() < r.right() && !qobject_cast<QLabel*>(other))
            r.setLeft(std::max(r.left(), o.right() + 2));
    }
    if (r != w->geometry() && r.width() > 0)
        w->setGeometry(r);
}

// Fits one control; true when its box or font changed.
bool fitControl(QWidget* w, const QList<QWidget*>& controls, const QWidget* root)
{
    if (!inLayout(w))
        clearOf(w, controls);
    std::optional<Room> room = controlRoom(w);
    if (!room || (room->fits() && standsInItsHolder(w, *room, root) && overlapping(w, *room, controls).isEmpty()))
        return false;
    if (inLayout(w)) {
        if (qobject_cast<QGroupBox*>(w) || room->fits())
            return false;
        w->setMinimumSize(w->minimumSize().expandedTo(w->size() + (room->need - room->has).expandedTo({0, 0})));
        return true;
    }
    if (!room->fits()) {
        const QRect r = grown(w, room->need - room->has);
        if (roomFor(w, r)) {
            w->setGeometry(r);
            return true;
        }
    }
    if (qobject_cast<QGroupBox*>(w))
        return false;
    // No room to grow into: the font steps down until the text fits and runs into nothing.
    bool smaller = false;
    while (room && !(room->fits() && standsInItsHolder(w, *room, root) && overlapping(w, *room, controls).isEmpty())
           && smallerFont(w)) {
        smaller = true;
        room = controlRoom(w);
    }
    return smaller;
}

// True when the columns of `header` can grow to their headings and every column the grid
// shows whole goes on showing whole: a column that already runs past the view's end (a wide
// last one) only runs further.
bool growthKeepsColumnsWhole(const QHeaderView* header)
{
    std::map<int, int> growth;   // by visual index
    forEachHeading(header, [&](int section, int need, int has) { growth[header->visualIndex(section)] = std::max(0, need - has); });
    const int view = header->viewport()->width();
    int shift = 0;
    for (const auto& [visual, more] : growth) {
        const int section = header->logicalIndex(visual);
        const int end = header->sectionPosition(section) + header->sectionSize(section);
        shift += more;
        if (end <= view && end + shift > view)
            return false;
    }
    return true;
}

// The headings of a grid: their columns grow to them while the grid still shows whole every
// column it showed whole; otherwise the headings take a smaller font.
void fitHeadings(QHeaderView* header)
{
    int deficit = 0;
    forEachHeading(header, [&deficit](int, int need, int has) { deficit += std::max(0, need - has); });
    if (deficit == 0)
        return;
    if (growthKeepsColumnsWhole(header)) {
        forEachHeading(header, [header](int section, int need, int has) {
            if (need > has)
                header->resizeSection(section, need);
        });
        return;
    }
    for (bool misfit = true; misfit;) {
        misfit = false;
        forEachHeading(header, [&misfit](int, int need, int has) { misfit = misfit || need > has; });
        if (misfit && !smallerFont(header))
            return;
    }
}

// The widget holding `w` as a window: its MDI sub-window when it has one.
QWidget* frameOf(QWidget* w)
{
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    return sub ? static_cast<QWidget*>(sub) : w;
}

// Texts that grew their boxes grow the boxes' layouts: a widget smaller than what its layout
// needs grows to it, the deepest first, and the window last (by its frame).
void growToLayouts(QWidget* root)
{
    QList<QWidget*> holders = root->findChildren<QWidget*>();
    std::reverse(holders.begin(), holders.end());
    holders.push_back(root);
    for (QWidget* w : holders) {
        QLayout* layout = w->layout();
        if (!layout || (w != root && !w->isVisibleTo(root)))
            continue;
        layout->activate();
        const QSize more = (layout->totalMinimumSize() - w->size()).expandedTo({0, 0});
        if (more.width() == 0 && more.height() == 0)
            continue;
        QWidget* grows = w == root ? frameOf(w) : w;
        if (w != root && inLayout(w))
            continue;   // its own layout gives it room
        // A window of fixed size keeps a fixed size, the one its texts need.
        if (grows->minimumSize() == grows->maximumSize())
            grows->setFixedSize(grows->size() + more);
        else
            grows->resize(grows->size() + more);
        // A frame that grew past the edge of its MDI area moves back into it.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(grows); sub && sub->parentWidget()) {
            const QRect area = sub->parentWidget()->rect();
            QPoint at = sub->pos();
            at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - sub->width())));
            at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - sub->height())));
            sub->move(at);
        }
    }
}

// Fits a new value of `box` as it is shown, once connected.
template <typename Box>
void followValues(Box* box, void (Box::*changed)(const QString&), QWidget* root)
{
    if (box->property(kFollowed).toBool())
        return;
    box->setProperty(kFollowed, true);
    QObject::connect(box, changed, box, [box, root] {
        if (fitControl(box, {}, root))
            growToLayouts(root);
    });
}

// Fits the window holding a tab page each time the page is shown: only what is shown is
// fitted, and a page stays hidden until its tab is selected.
class PageShown : public QObject {
public:
    PageShown(QWidget* page, QWidget* root) : QObject(page), root_(root) { page->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && root_) {
            // A page hidden so far lays out as it is shown: its texts are measured in their places.
            auto* page = static_cast<QWidget*>(watched);
            for (QLayout* layout : page->findChildren<QLayout*>())
                layout->activate();
            TextFit::Fit(root_);
        }
        return false;
    }

private:
    QPointer<QWidget> root_;
};

// The pages under `root`: those of its tab widgets and the program's own tab pages.
void fitPagesWhenShown(QWidget* root)
{
    QList<QWidget*> pages;
    for (QTabWidget* tabs : root->findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            pages << tabs->widget(i);
    for (UctlTab* tab : root->findChildren<UctlTab*>())
        pages << tab;
    for (QWidget* page : pages)
        if (!page->property(kWatched).toBool()) {
            page->setProperty(kWatched, true);
            new PageShown(page, root);
        }
}

} // namespace

namespace TextFit {

QString WithoutLeaders(const QString& text)
{
    static const QRegularExpression leaders(QStringLiteral("(\\s*\\.){2,}\\s*$"));
    return QString(text).remove(leaders);
}

void OpenEnded(QLineEdit* box)
{
    box->setProperty(kOpenEnded, true);
}

QStringList Misfits(const QWidget* root)
{
    QStringList out;
    const QList<QWidget*> controls = textControls(root);
    for (QWidget* w : controls) {
        const QString path = pathOf(w, root);
        if (const std::optional<Room> room = controlRoom(w)) {
            if (!room->fits())
                out << QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                           .arg(path, textOf(w), sizeText(room->need), sizeText(room->has));
            else if (!insideParent(w, *room))
                out << QStringLiteral("%1: \"%2\" stands at %3,%4 outside its parent of %5")
                           .arg(path, textOf(w))
                           .arg(room->text.x())
                           .arg(room->text.y())
                           .arg(sizeText(w->parentWidget()->size()));
            else if (const QWidget* holder = cuttingHolder(w, *room, root))
                out << QStringLiteral("%1: \"%2\" is cut by the edge of %3 of %4")
                           .arg(path, textOf(w), holder == root ? QStringLiteral("the window") : pathOf(holder, root),
                                sizeText(holder->size()));
            // Each pair once.
            for (QWidget* other : overlapping(w, *room, controls, true))
                if (controls.indexOf(other) > controls.indexOf(w))
                    out << QStringLiteral("%1: \"%2\" runs into %3 \"%4\"")
                               .arg(path, textOf(w), pathOf(other, root), textOf(other));
        }
        forEachTreeItem(qobject_cast<const QTreeView*>(w), [&](const QString& text, int need, int has) {
            if (need > has)
                out << QStringLiteral("%1: item \"%2\" needs %3 px, has %4").arg(path, text).arg(need).arg(has);
        });
        const QHeaderView* header = headingsOf(w);
        forEachHeading(header, [&](int section, int need, int has) {
            if (need > has)
                out << QStringLiteral("%1: heading \"%2\" needs %3 px, has %4")
                           .arg(path, headingText(header, section))
                           .arg(need)
                           .arg(has);
        });
    }
    return out;
}

QList<QWidget*> TextControls(const QWidget* root)
{
    return textControls(root);
}

void Fit(QWidget* root)
{
    const QList<QWidget*> controls = textControls(root);
    for (QWidget* w : controls) {
        fitControl(w, controls, root);
        // A box's value comes later than its window: each new value is fitted as it is shown.
        if (auto* box = qobject_cast<QLineEdit*>(w))
            followValues(box, &QLineEdit::textChanged, root);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            followValues(combo, &QComboBox::currentTextChanged, root);
        fitHeadings(headingsOf(w));
    }
    growToLayouts(root);
    fitPagesWhenShown(root);
}

} // namespace TextFit
