/*
 * Measures the laid-out widgets of an open window and appends a line of text for each way its
 * content is misplaced, cut off, covered or out of reach. Four entry points share small helpers
 * that map a widget into the coordinates of its form and cut it by its holders. Collect runs the
 * checks of frame, grids, fonts and buttons and then the texts walk; CollectShown,
 * CollectUnreachable and CollectScrolled each answer a question about one particular layout. A
 * null form counts as a window that did not open, and is reported and left there. The fault list
 * belongs to the caller and is only added to here, so results of several windows can gather in it.
 * CollectUnreachable moves scroll bars and calls the caller's settle after each move, so that it
 * measures the new layout.
 */
#include "WindowFaults.h"

#include "TextFit.h"
#include "UserControl.h"
#include "WindowTextsWalk.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QBrush>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace WindowFaults {
namespace {

QString sizeText(const QSize& s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// A rectangle at 5,7 that is 300 wide and 200 high reads "5,7 300x200".
QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3").arg(r.x()).arg(r.y()).arg(sizeText(r.size()));
}

// The object names from `root` down to `w`.
QString pathTo(const QWidget* w, const QWidget* root)
{
    // `root` itself is left out, so the path of `root` is empty; fonts() relies on that to say
    // "the window". A widget without an object name stands under its class name.
    QStringList names;
    for (; w && w != root; w = w->parentWidget())
        names.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return names.join(QLatin1Char('/'));
}

// The part of `w` the user sees through its holders up to `form`, in the coordinates of `form`.
// What a scroll area holds can be scrolled into view: its viewport, and the holders past it, do
// not cut it (as for the texts walk).
QRect shownPart(const QWidget* w, const QWidget* form)
{
    // Starts from the whole of `w` and cuts it by one holder after another. The test for a
    // viewport looks at the holders and not at `w`, so when `w` is itself a list's viewport, as
    // shownRows() passes it, the list and what lies around it still cut it.
    QRect shown(w->mapTo(form, QPoint(0, 0)), w->size());
    for (const QWidget* holder = w->parentWidget(); holder; holder = holder->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(holder->parentWidget()); area && area->viewport() == holder)
            break;
        // The intersection becomes empty once a holder shows nothing of `w`, so callers have to
        // expect an empty rectangle.
        shown &= QRect(holder == form ? QPoint(0, 0) : holder->mapTo(form, QPoint(0, 0)), holder->size());
        if (holder == form)
            break;
    }
    return shown;
}

// Checks the frame from the outside in: its place in the MDI area or on the screen, its client
// area, its least size, then the form's direct children.
void place(const QString& name, QWidget* form, std::vector<std::string>& faults)
{
    const auto add = [&](const QString& fault) { faults.push_back((name + QStringLiteral(": ") + fault).toStdString()); };
    auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    QWidget* outer = frame ? static_cast<QWidget*>(frame) : form;
    // The sizes of a minimized or maximized window come from its state and not from a layout, so
    // none of the checks below apply.
    if (outer->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        return;
    if (frame) {
        // The parent of an MDI subwindow is the viewport of the MDI area, and the subwindow's
        // geometry is in that viewport's coordinates, so the two compare directly.
        const QRect area = frame->parentWidget()->rect();
        if (!area.contains(frame->geometry()))
            add(QStringLiteral("frame %1 lies outside the MDI area %2").arg(rectText(frame->geometry()), sizeText(area.size())));
    } else if (const QScreen* screen = form->screen(); screen && !screen->availableGeometry().contains(form->frameGeometry())) {
        add(QStringLiteral("window %1 lies outside the screen %2")
                .arg(rectText(form->frameGeometry()), rectText(screen->availableGeometry())));
    }
    // Reported once and left there: in an empty client area each child with a size would add a
    // fault of its own for the same cause.
    if (form->width() <= 0 || form->height() <= 0) {
        add(QStringLiteral("collapsed to its title bar: frame %1, client area %2").arg(sizeText(outer->size()), sizeText(form->size())));
        return;
    }
    // The larger of the two in each direction: a hint of 200x100 with a minimum size of 250x80
    // needs 250x100.
    const QSize needed = outer->minimumSizeHint().expandedTo(outer->minimumSize());
    if (outer->width() < needed.width() || outer->height() < needed.height())
        add(QStringLiteral("frame %1 is smaller than the %2 its controls need").arg(sizeText(outer->size()), sizeText(needed)));
    for (const QObject* child : form->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        // Child windows, such as dialogs, have a place of their own on the screen, and a child
        // with an empty geometry shows nothing that could be cut.
        if (w && !w->isWindow() && w->isVisibleTo(form) && !w->geometry().isEmpty() && !form->rect().contains(w->geometry()))
            add(QStringLiteral("%1 at %2 lies beyond the client area %3")
                    .arg(pathTo(w, form), rectText(w->geometry()), sizeText(form->size())));
    }
}

// The top-level rows of a grid the user sees whole, and how many there are.
std::pair<int, int> shownRows(const QAbstractItemView* view, const QWidget* form)
{
    // The pair holds the count of rows first, then how many of them show whole. Hidden rows and
    // rows without any text are in neither number, and a view without a model gives 0 and 0.
    const QAbstractItemModel* model = view->model();
    const QRect shown = shownPart(view->viewport(), form);
    int rows = 0, whole = 0;
    for (int row = 0; model && row < model->rowCount(view->rootIndex()); ++row) {
        const auto* table = qobject_cast<const QTableView*>(view);
        const auto* tree = qobject_cast<const QTreeView*>(view);
        if ((table && table->isRowHidden(row)) || (tree && tree->isRowHidden(row, view->rootIndex())))
            continue;
        // A row without a text is no row to read.
        bool text = false;
        for (int column = 0; column < model->columnCount(view->rootIndex()) && !text; ++column)
            text = !model->index(row, column, view->rootIndex()).data(Qt::DisplayRole).toString().trimmed().isEmpty();
        if (!text)
            continue;
        ++rows;
        // The first column stands for the row, and only its top and bottom are compared: a row
        // that is cut at its side still counts as whole.
        const QRect cell = view->visualRect(model->index(row, 0, view->rootIndex()));
        const int top = view->viewport()->mapTo(form, cell.topLeft()).y();
        // QRect::bottom() is the last pixel inside, hence the minus one: a row at 40 that is 20
        // high fills 40 to 59 and is whole when the part in view reaches down to 59.
        if (cell.height() > 0 && !shown.isEmpty() && top >= shown.top() && top + cell.height() - 1 <= shown.bottom())
            ++whole;
    }
    return {rows, whole};
}

// Two looks at each visible grid: whether its rows can be read or scrolled to, and, for tables,
// whether each cell in view is wide enough for its value.
void grids(const QString& name, QWidget* form, std::vector<std::string>& faults)
{
    for (QAbstractItemView* view : form->findChildren<QAbstractItemView*>()) {
        if (!view->isVisibleTo(form) || !view->model() || qobject_cast<QHeaderView*>(view))
            continue;   // headings: the texts walk
        const QString path = pathTo(view, form);
        const auto [rows, whole] = shownRows(view, form);
        // With 5 rows, none whole is a fault whatever the scroll bar does; 3 whole is a fault only
        // if the vertical scroll bar is switched off, since otherwise the user can scroll to the
        // rest.
        if (rows > 0 && whole == 0)
            faults.push_back(QStringLiteral("%1: grid %2 shows none of its %3 rows").arg(name, path).arg(rows).toStdString());
        else if (whole < rows && view->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            faults.push_back(QStringLiteral("%1: grid %2 shows %3 of its %4 rows and has no scroll bar")
                                 .arg(name, path)
                                 .arg(whole)
                                 .arg(rows)
                                 .toStdString());
        // The cells in view: each value whole in its cell (a merged cell counted once).
        auto* table = qobject_cast<QTableView*>(view);
        if (!table)
            continue;   // tree items: the texts walk
        const QAbstractItemModel* model = table->model();
        const QRect shown = shownPart(table->viewport(), form);
        // Each index under a merged cell gives the rectangle of the whole merged cell, so its top
        // left corner tells whether it was looked at before.
        std::set<std::pair<int, int>> seen;
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column) {
                // Goes before the entry into `seen`, so that a hidden cell cannot take the place
                // of a visible one there.
                if (table->isRowHidden(row) || table->isColumnHidden(column) || table->columnWidth(column) == 0)
                    continue;
                const QModelIndex index = model->index(row, column);
                const QRect cell = table->visualRect(index);
                if (!seen.insert({cell.x(), cell.y()}).second || cell.isEmpty())
                    continue;
                const QRect inForm(table->viewport()->mapTo(form, cell.topLeft()), cell.size());
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.trimmed().isEmpty() || !shown.intersects(inForm))
                    continue;
                // A grid that scrolls sideways brings a cell at its edge into view; a grid that
                // wraps its words shows a text on as many lines as its cell holds.
                const int has = table->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? (shown & inForm).width() : cell.width();
                // The width of the text on one line with the margins the delegate puts around it.
                int need = table->sizeHintForIndex(index).width();
                if (table->wordWrap()) {
                    // What the hint holds beyond the bare text is the margins, which wrapping does
                    // not make smaller.
                    const int margins = need - table->fontMetrics().horizontalAdvance(text);
                    // With a hint of 130, a text of 120 and a cell of 80, the margins are 10 and
                    // the text wraps within 70. The lower bound of 1 keeps the width valid in a
                    // cell narrower than its margins.
                    const QRect wrapped = table->fontMetrics().boundingRect(QRect(0, 0, std::max(1, has - margins), QWIDGETSIZE_MAX),
                                                                            Qt::TextWordWrap, text);
                    // If the wrapped lines fit the cell's height, their widest line counts: 66 and
                    // margins of 10 make 76, which fits 80. If they are too high, the need stays
                    // at the 130 of one line and the cell is reported. A single word wider than
                    // the cell still makes the wrapped width too large.
                    need = wrapped.height() <= cell.height() ? wrapped.width() + margins : need;
                }
                if (need > has)
                    faults.push_back(QStringLiteral("%1: grid %2 cell %3,%4 \"%5\" needs %6 px, shows %7")
                                         .arg(name, path)
                                         .arg(row)
                                         .arg(column)
                                         .arg(text)
                                         .arg(need)
                                         .arg(has)
                                         .toStdString());
            }
    }
}

// The kind of a text control, or "" for a widget that shows no text of its own.
QString kindOf(const QWidget* w)
{
    // An image control of the design is a picture, whatever it draws.
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text().isEmpty() || !label->pixmap().isNull() || label->objectName().startsWith(QLatin1String("Img"))
            ? QString()
            : QStringLiteral("texts");
    if (qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w))
        return QStringLiteral("texts");
    if (qobject_cast<const QLineEdit*>(w))
        return QStringLiteral("text boxes");
    // Takes in check boxes, radio buttons and tool buttons too, as they share this base class.
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text().isEmpty() ? QString() : QStringLiteral("buttons");
    if (qobject_cast<const QGroupBox*>(w))
        return QStringLiteral("frame captions");
    if (qobject_cast<const QComboBox*>(w))
        return QStringLiteral("lists");
    if (auto* control = qobject_cast<const UserControl*>(w))
        return control->TextRect().isEmpty() ? QString() : QStringLiteral("captions");
    // The empty string makes fonts() pass over the widget.
    return {};
}

qreal sizeOf(const QFont& font)
{
    // A font set in pixels has a point size of -1. It is converted at 72 points to 96 pixels, so
    // that 16 px compares equal to 12 pt.
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
}

// Sorts the text controls into groups that should look alike and reports a group that holds more
// than one font size. Sizes are compared exactly, so 9 pt and 9.75 pt differ.
void fonts(const QString& name, QWidget* form, std::vector<std::string>& faults)
{
    // By holder and by control array; each kind in one font family and weight.
    using Key = std::tuple<QString, QString, QString, bool>;
    // From a group to its sizes, and from each size to the paths of the controls that have it. The
    // inner map is ordered, so the report lists the sizes from small to large.
    std::map<Key, std::map<qreal, QStringList>> kinds;
    // Takes the index off the name of an array's element: "Label(3)" becomes "Label". A name
    // without an index is its own stem, so controls of equal name in different holders are
    // compared as well.
    static const QRegularExpression index(QStringLiteral("\\(\\d+\\)$"));
    std::map<QString, std::set<const QWidget*>> holdersOfArray;
    for (QWidget* w : TextFit::TextControls(form)) {
        const QString kind = kindOf(w);
        if (kind.isEmpty())
            continue;
        const QFont font = w->font();
        const QString holder = QStringLiteral("in %1").arg(pathTo(w->parentWidget(), form).isEmpty()
                                                                ? QStringLiteral("the window")
                                                                : pathTo(w->parentWidget(), form));
        const QString stem = QString(w->objectName()).remove(index);
        // A named control is entered twice, here under its holder and below under its stem, so it
        // can differ from its neighbours or from its namesakes elsewhere.
        kinds[{holder, kind, font.family(), font.bold()}][sizeOf(font)] << pathTo(w, form);
        if (!stem.isEmpty()) {
            kinds[{QStringLiteral("named %1").arg(stem), kind, font.family(), font.bold()}][sizeOf(font)] << pathTo(w, form);
            // Remembers in how many holders a stem occurs, for the test in the loop below that
            // avoids reporting the same difference twice.
            holdersOfArray[stem].insert(w->parentWidget());
        }
    }
    for (const auto& [key, sizes] : kinds) {
        const auto& [where, kind, family, bold] = key;
        if (sizes.size() < 2)
            continue;
        // An array within one holder is reported with its holder.
        if (where.startsWith(QLatin1String("named ")) && holdersOfArray[where.mid(6)].size() < 2)
            continue;
        QStringList parts;
        // At most four controls are named for a size, and " ..." marks that there are more, which
        // keeps the line readable.
        for (const auto& [size, texts] : sizes)
            parts << QStringLiteral("%1 pt: %2").arg(size).arg(texts.mid(0, 4).join(QStringLiteral(", "))
                                                               + (texts.size() > 4 ? QStringLiteral(" ...") : QString()));
        faults.push_back(QStringLiteral("%1: %2 %3 differ in font size (%4)")
                             .arg(name, kind, where, parts.join(QStringLiteral("; ")))
                             .toStdString());
    }
}

// A push button drawn without its frame reads as a label: nothing shows it can be pressed.
void buttons(const QString& name, QWidget* form, std::vector<std::string>& faults)
{
    for (const QPushButton* button : form->findChildren<QPushButton*>())
        if (button->isVisibleTo(form) && button->isFlat() && !button->text().isEmpty())
            faults.push_back(QStringLiteral("%1: %2: the button \"%3\" shows no frame")
                                 .arg(name, pathTo(button, form), button->text())
                                 .toStdString());
}

// The part of `w` in view through every holder up to `form`, scroll areas too, in the
// coordinates of `form`.
QRect inView(const QWidget* w, const QWidget* form)
{
    // Tells what shows at this moment, while shownPart() tells what could be scrolled to. The
    // result is empty for a widget that is scrolled away.
    QRect shown(w->mapTo(form, QPoint(0, 0)), w->size());
    for (const QWidget* holder = w->parentWidget(); holder; holder = holder->parentWidget()) {
        shown &= QRect(holder == form ? QPoint(0, 0) : holder->mapTo(form, QPoint(0, 0)), holder->size());
        if (holder == form)
            break;
    }
    return shown;
}

// Text boxes and combo boxes count even when empty, since the user needs to reach them to fill
// them in; a label or button with nothing but blanks does not count.
bool showsText(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return !label->text().trimmed().isEmpty();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return !button->text().trimmed().isEmpty();
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w);
}

} // namespace

// Checks what a user sees of the window without touching it: its title bar, and whichever stands
// first below its bars, a text or a list. `over` holds the windows above it, in the coordinates of
// the frame's parent.
void CollectShown(const QString& name, QWidget* form, const std::vector<QRect>& over, std::vector<std::string>& faults)
{
    const auto add = [&](const QString& fault) { faults.push_back((name + QStringLiteral(": ") + fault).toStdString()); };
    if (!form) {
        add(QStringLiteral("did not open"));
        return;
    }
    const QWidget* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget()) ? form->parentWidget() : form;
    // The other windows over it, in the coordinates of the form.
    const QPoint origin = frame == form ? QPoint(0, 0) : form->mapTo(frame->parentWidget(), QPoint(0, 0));
    // With the form at 104,130 in the MDI area, a window at 200,150 comes to lie at 96,20.
    std::vector<QRect> covers;
    for (const QRect& r : over)
        covers.push_back(r.translated(-origin));
    // Any overlap counts, even of one pixel.
    const auto uncovered = [&](const QRect& r) {
        return std::none_of(covers.begin(), covers.end(), [&](const QRect& c) { return c.intersects(r); });
    };
    // `r` may be a part of `w`, such as a cell in a viewport; it has to show whole, not just in
    // part.
    const auto seen = [&](const QWidget* w, const QRect& r) { return inView(w, form).contains(r) && uncovered(r); };
    // The strip of the frame above the form. With the form at 4,30 in a frame 300 wide, it starts
    // at -4,-30 and measures 300x30. A form without an MDI frame has no such strip, and the test
    // below leaves it out.
    const QRect titleBar(-form->mapTo(frame, QPoint(0, 0)), QSize(frame->width(), form->mapTo(frame, QPoint(0, 0)).y()));
    if (frame != form && !uncovered(titleBar))
        add(QStringLiteral("its title bar lies under another window"));

    const QWidget* first = nullptr;
    const QAbstractItemView* list = nullptr;
    QRect firstAt;
    QRect listAt;
    // Reading order: the higher one first, and of two at the same height the one further left.
    const auto before = [](const QRect& a, const QRect& b) { return a.top() < b.top() || (a.top() == b.top() && a.left() < b.left()); };
    // Bars above (toolbars, tab strips) are not what it shows.
    const auto onBar = [&](const QWidget* w) {
        // Starts at the widget itself, so that a bar is passed over together with the buttons it
        // holds.
        for (; w && w != form; w = w->parentWidget())
            if (qobject_cast<const QToolBar*>(w) || qobject_cast<const QTabBar*>(w))
                return true;
        return false;
    };
    for (const QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(form) || onBar(w))
            continue;
        // The place is taken uncut, so a first text that is scrolled away still counts as the
        // first and is then found not to show.
        const QRect r(w->mapTo(form, QPoint(0, 0)), w->size());
        if (showsText(w) && (!first || before(r, firstAt))) {
            first = w;
            firstAt = r;
        }
        const auto* view = qobject_cast<const QAbstractItemView*>(w);
        if (view && !qobject_cast<const QHeaderView*>(view) && (!list || before(r, listAt))) {
            list = view;
            listAt = r;
        }
    }
    if (!first && !list) {
        add(QStringLiteral("shows no text and no list"));
        return;
    }
    // What stands first below its bars: a text, or a list.
    if (first && (!list || before(firstAt, listAt))) {
        if (!seen(first, firstAt))
            add(QStringLiteral("its first text %1 at %2 shows as %3 in its client area %4")
                    .arg(pathTo(first, form), rectText(firstAt), rectText(inView(first, form)), sizeText(form->size())));
        // When a text stands first, a list below it is not looked at.
        return;
    }
    // A list shows its first column heading and a row whole (the cell of the row's first shown
    // column).
    if (const auto* table = qobject_cast<const QTableView*>(list); table && table->horizontalHeader()->isVisible()) {
        const QHeaderView* headings = table->horizontalHeader();
        // The header can be wider than its columns: with 250 px of columns in a header of 400,
        // only the 250 carry headings.
        const QRect at(headings->mapTo(form, QPoint(0, 0)), QSize(std::min(headings->width(), headings->length()), headings->height()));
        // logicalIndex(0) is the column that stands leftmost now, which need not be column 0 of
        // the model once columns were moved.
        const QRect firstHeading(at.topLeft(), QSize(std::min(at.width(), headings->sectionSize(headings->logicalIndex(0))), at.height()));
        if (!seen(headings, firstHeading))
            add(QStringLiteral("the column headings of %1 do not show").arg(pathTo(list, form)));
    }
    const QAbstractItemModel* model = list->model();
    // An empty list has no row to show, so its headings are enough.
    if (!model || model->rowCount(list->rootIndex()) == 0)
        return;
    int column = 0;
    // A hidden column gives an empty rectangle. The search stops at the last column, so the index
    // stays valid even when no column shows.
    while (column + 1 < model->columnCount(list->rootIndex()) && list->visualRect(model->index(0, column, list->rootIndex())).isEmpty())
        ++column;
    bool whole = false;
    // Any whole row will do, so a list that has scrolled down to its latest rows passes too.
    for (int row = 0; row < model->rowCount(list->rootIndex()) && !whole; ++row) {
        const QRect cell = list->visualRect(model->index(row, column, list->rootIndex()));
        whole = !cell.isEmpty() && seen(list->viewport(), QRect(list->viewport()->mapTo(form, cell.topLeft()), cell.size()));
    }
    if (!whole)
        add(QStringLiteral("the list %1 shows none of its rows whole").arg(pathTo(list, form)));
}

// Counts the leading rows that are painted as headings and stops at the first that is not; a
// heading row further down is not counted. A null model gives 0.
int HeadingRows(const QAbstractItemView* list)
{
    const QAbstractItemModel* model = list->model();
    const QColor heading = list->palette().color(QPalette::Button);
    // A row each of whose cells is so painted (a column of row headings is painted so too).
    const auto headingRow = [&](int row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QVariant brush = model->index(row, column).data(Qt::BackgroundRole);
            if (!brush.canConvert<QBrush>() || brush.value<QBrush>().color() != heading)
                return false;
        }
        // Without columns the loop finds no cell that speaks against it, and each row would pass
        // as a heading.
        return model->columnCount() > 0;
    };
    int rows = 0;
    while (model && rows < model->rowCount() && headingRow(rows))
        ++rows;
    return rows;
}

// Looks at each text and list in turn, scrolling to it where it lies in a scroll area, and then
// counts the whole rows of the lists outside scroll areas. `rows` is how many rows a list must
// show besides its heading rows.
void CollectUnreachable(const QString& name, QWidget* form, int rows, const std::function<void()>& settle,
                        std::vector<std::string>& faults)
{
    const auto add = [&](const QString& fault) { faults.push_back((name + QStringLiteral(": ") + fault).toStdString()); };
    if (!form) {
        add(QStringLiteral("did not open"));
        return;
    }
    const auto onBar = [&](const QWidget* w) {
        for (; w && w != form; w = w->parentWidget())
            if (qobject_cast<const QToolBar*>(w) || qobject_cast<const QTabBar*>(w))
                return true;
        return false;
    };
    const auto scrolledBy = [&](const QWidget* w) -> QScrollArea* {
        // Gives the innermost scroll area, the one that is moved below. Lists are no QScrollArea,
        // so they are not taken for one.
        for (QWidget* holder = w->parentWidget(); holder && holder != form; holder = holder->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(holder))
                return area;
        return nullptr;
    };
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const bool list = qobject_cast<QAbstractItemView*>(w) && !qobject_cast<QHeaderView*>(w);
        // A list's own cells and editors scroll with the list.
        const QWidget* holder = w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr;
        if (!w->isVisibleTo(form) || onBar(w) || (!list && !showsText(w)) || qobject_cast<const QAbstractItemView*>(holder))
            continue;
        // As much of it as the client area, or the scroll area it lies in, can show.
        QScrollArea* area = scrolledBy(w);
        const QSize room = area ? area->viewport()->size() : form->size();
        // A control of 500x30 in a room of 300x400 has to show only 300x30, as no scrolling could
        // bring more into view at once.
        const QSize wanted = w->size().boundedTo(room);
        const auto seen = [&] {
            const QRect r = inView(w, form);
            return r.width() >= wanted.width() && r.height() >= wanted.height();
        };
        if (seen())
            continue;
        // Scrolled to as a whole (a text box alone would scroll to its text cursor).
        if (area) {
            // In the coordinates of the scrolled page, which stay the same wherever the scroll
            // bars stand.
            const QRect r(w->mapTo(area->widget(), QPoint(0, 0)), w->size());
            const QPoint c = r.center();
            // The margins reach from the centre past both edges. A control from 100 to 149 has its
            // centre at 124 and a margin of 26, so 98 to 150 is brought into view.
            area->ensureVisible(c.x(), c.y(), r.right() + 1 - c.x(), r.bottom() + 1 - c.y());
            settle();
        }
        if (!seen())
            add(QStringLiteral("%1 at %2 shows as %3 in its client area %4, and no scroll bar brings it into view")
                    .arg(pathTo(w, form), rectText(QRect(w->mapTo(form, QPoint(0, 0)), w->size())), rectText(inView(w, form)),
                         sizeText(form->size())));
        // Back to the top left corner, so that the next control is measured from the same position
        // and not from where this one left the page.
        if (area) {
            area->horizontalScrollBar()->setValue(0);
            area->verticalScrollBar()->setValue(0);
            settle();
        }
    }
    // The lists that stand in the window itself: their headings and some rows whole.
    for (QAbstractItemView* view : form->findChildren<QAbstractItemView*>()) {
        if (qobject_cast<QHeaderView*>(view) || !view->isVisibleTo(form) || scrolledBy(view) || !view->model())
            continue;
        const int headingRows = HeadingRows(view);
        const auto [count, whole] = shownRows(view, form);
        const auto* table = qobject_cast<QTableView*>(view);
        const auto* tree = qobject_cast<QTreeView*>(view);
        const QHeaderView* headings = table ? table->horizontalHeader() : tree ? tree->header() : nullptr;
        // One pixel at the left edge over the full height is enough: headings may run out of view
        // sideways, but must not be cut in height.
        if (headings && headings->isVisible() && !inView(headings, form).contains(QRect(headings->mapTo(form, QPoint(0, 0)),
                                                                                   QSize(1, headings->height()))))
            add(QStringLiteral("the headings of %1 do not show").arg(pathTo(view, form)));
        // With 2 heading rows and 3 rows asked for, 5 must show whole; a list that has only 4 must
        // show those 4.
        const int expected = std::min(count, headingRows + rows);
        if (whole < expected)
            add(QStringLiteral("%1 shows %2 whole rows of its %3 (its %4 heading rows and %5 rows)")
                    .arg(pathTo(view, form))
                    .arg(whole)
                    .arg(count)
                    .arg(headingRows)
                    .arg(rows));
    }
}

// Finds pages and lists that hide a part behind scroll bars although the window still has `room`
// to grow. Width and height are judged apart, so a window as wide as the room can still be
// reported for what it hides below.
void CollectScrolled(const QString& name, QWidget* form, const QSize& room, std::vector<std::string>& faults)
{
    if (!form) {
        faults.push_back((name + QStringLiteral(": did not open")).toStdString());
        return;
    }
    for (QAbstractScrollArea* area : form->findChildren<QAbstractScrollArea*>()) {
        const bool list = qobject_cast<QAbstractItemView*>(area) != nullptr;
        // Other scrolling widgets, such as text editors, are passed over: they scroll their
        // content by nature.
        if (!area->isVisibleTo(form) || qobject_cast<QHeaderView*>(area) || (!list && !qobject_cast<QScrollArea*>(area)))
            continue;
        // A window as large as the MDI area cannot grow to show more.
        const QSize frame = form->parentWidget() ? form->parentWidget()->size() : form->size();
        // For a page, the maximum of a scroll bar is what does not fit: 500 px in a viewport of
        // 420 leave 80.
        const int across = frame.width() >= room.width() ? 0 : area->horizontalScrollBar()->maximum();
        // A list is expected to scroll through its rows, so its height never counts here.
        const int down = list || frame.height() >= room.height() ? 0 : area->verticalScrollBar()->maximum();
        const QString at = rectText(QRect(area->mapTo(form, QPoint(0, 0)), area->size()));
        if (list && across > 0)
            faults.push_back(QStringLiteral("%1: the list %2 at %3 cuts its columns by %4 px").arg(name, pathTo(area, form), at).arg(across).toStdString());
        else if (across > 0 || down > 0)
            faults.push_back(QStringLiteral("%1: the page %2 at %3 hides %4 x %5 px behind its scroll bars")
                                 .arg(name, pathTo(area, form), at)
                                 .arg(across)
                                 .arg(down)
                                 .toStdString());
    }
}

// The general look at a window in the layout it has. `settle` is needed only by the texts walk;
// the four checks before it measure without moving anything.
void Collect(const QString& name, QWidget* form, const std::function<void()>& settle, std::vector<std::string>& faults)
{
    if (!form) {
        faults.push_back(name.toStdString() + ": did not open");
        return;
    }
    place(name, form, faults);
    grids(name, form, faults);
    fonts(name, form, faults);
    buttons(name, form, faults);
    WindowTextsWalk::Collect(name, form, settle, faults);
}

} // namespace WindowFaults
