// The uniform-row table view against Qt's own table view over the same model, with the same
// row height, columns and size: both must place, paint, scroll, move the cursor and select
// alike, while the uniform one keeps no rows in its vertical header.
#include "UniformRowTableView.h"

#include "VirtualClock.h"

#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr int kRowHeight = 24;   // above the header's smallest section, which would overrule it
constexpr int kRows = 1000;
constexpr int kColumns = 5;

// Each item's text names its own row and column, so a cell drawn in the wrong place changes the
// picture even where the rectangles agree. The model owns the items.
std::unique_ptr<QStandardItemModel> makeModel(int rows)
{
    auto model = std::make_unique<QStandardItemModel>(rows, kColumns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kColumns; ++c)
            model->setItem(r, c, new QStandardItem(QStringLiteral("r%1 c%2").arg(r).arg(c)));
    return model;
}

// One variation of the layout, filled by position in the tests: {1, -1, -1} hides column 1 and
// moves nothing, {-1, 0, 3} moves the first section to the fourth place. A value of -1 leaves that
// step out.
struct Columns {
    int hidden = -1;          // a logical column hidden in both views, or none
    int movedFrom = -1;       // a section moved in both views, or none
    int movedTo = -1;
    QAbstractItemView::ScrollMode verticalMode = QAbstractItemView::ScrollPerItem;
};

// Holds the pair of views and the one model they share. Whatever a test does, it does to both
// views, then settles, then compares; the reference supplies the expected values, so none are
// written out here.
class UniformRowTableViewTest : public ::testing::Test {
protected:
    // Can be called again within a test, which replaces the model and both views with fresh ones.
    // Any index or selection taken from the earlier ones is then void.
    void build(const Columns& columns = {})
    {
        model = makeModel(kRows);
        reference = std::make_unique<QTableView>();
        uniform = std::make_unique<UniformRowTableView>();
        uniform->setUniformRowHeight(kRowHeight);
        for (QTableView* view : views()) {
            // Both views must show the same model object: an index carries its model, so indexes
            // and selections from two equal but separate models would never compare equal. Each
            // view still has a selection model of its own.
            view->setModel(model.get());
            view->verticalHeader()->hide();
            view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            view->verticalHeader()->setDefaultSectionSize(kRowHeight);
            view->setVerticalScrollMode(columns.verticalMode);
            view->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
            // Widths 60, 70, 80, 90 and 100 add up to 400 px, and to 330 with column 1 hidden.
            // That is wider than both window sizes used (260 and 300), so there is always
            // something to scroll sideways.
            for (int c = 0; c < kColumns; ++c)
                view->setColumnWidth(c, 60 + 10 * c);
            if (columns.hidden >= 0)
                view->setColumnHidden(columns.hidden, true);
            if (columns.movedFrom >= 0)
                view->horizontalHeader()->moveSection(columns.movedFrom, columns.movedTo);
            // Only one window can hold the focus, which the current cell shows: neither takes it.
            view->setFocusPolicy(Qt::NoFocus);
            view->resize(260, 200);
            view->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
        }
        settle();
    }

    std::vector<QTableView*> views() const { return {reference.get(), uniform.get()}; }

    // The view as drawn in the active window: an inactive one shows its selection paler.
    static QImage picture(QTableView* view)
    {
        view->activateWindow();
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns an image.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view));
        return view->grab().toImage();
    }

    // Runs the events that a change has queued, such as layout and scroll bar updates. Without it
    // the two views could be compared halfway through their work.
    static void settle() { QApplication::processEvents(); }

    // Every way the two views show and place their cells, compared at once.
    void expectSamePlacing(const std::string& when)
    {
        SCOPED_TRACE(when);
        for (auto bar : {&QAbstractScrollArea::verticalScrollBar, &QAbstractScrollArea::horizontalScrollBar}) {
            EXPECT_EQ((uniform.get()->*bar)()->maximum(), (reference.get()->*bar)()->maximum());
            EXPECT_EQ((uniform.get()->*bar)()->pageStep(), (reference.get()->*bar)()->pageStep());
            EXPECT_EQ((uniform.get()->*bar)()->value(), (reference.get()->*bar)()->value());
        }
        const QRect area = reference->viewport()->rect();
        EXPECT_EQ(uniform->viewport()->rect(), area);
        // The points start above the viewport and run past its bottom, so misses are compared as
        // well as hits. Steps of 5 and 23 px are smaller than a row (24) and the narrowest column
        // (60), so no shown cell is stepped over.
        for (int y = -3; y < area.height() + 3; y += 5)
            for (int x = 1; x < area.width(); x += 23)
                ASSERT_EQ(uniform->indexAt({x, y}), reference->indexAt({x, y})) << "at " << x << "," << y;
        // Rectangles are compared from two rows above the first one shown to 15 below it. At 24 px
        // a row even the 250 px window shows about ten, so cells out of view on both sides are
        // covered. With no row at that point, row() is -1 and the range starts at 0.
        const int top = reference->indexAt({1, 1}).row();
        for (int r = std::max(0, top - 2); r < std::min(kRows, top + 16); ++r)
            for (int c = 0; c < kColumns; ++c)
                ASSERT_EQ(uniform->visualRect(model->index(r, c)), reference->visualRect(model->index(r, c)))
                    << "row " << r << " column " << c;
        EXPECT_EQ(picture(uniform.get()), picture(reference.get()));
    }

    // Declared before the views and therefore destroyed after them.
    std::unique_ptr<QStandardItemModel> model;
    std::unique_ptr<QTableView> reference;
    std::unique_ptr<UniformRowTableView> uniform;
};

TEST_F(UniformRowTableViewTest, PlacesPaintsAndScrollsAsATableViewDoes)
{
    const std::vector<std::pair<std::string, Columns>> layouts = {
        {"plain", {}},
        {"a hidden column", {1, -1, -1}},
        {"a moved column", {-1, 0, 3}},
        {"scrolled by pixels", {-1, -1, -1, QAbstractItemView::ScrollPerPixel}},
    };
    for (const auto& [name, columns] : layouts) {
        SCOPED_TRACE(name);
        build(columns);
        for (QTableView* view : views())
            view->setCurrentIndex(model->index(3, 2));
        settle();
        expectSamePlacing("at the top, with a current cell");

        // The order matters, as EnsureVisible moves only when the row is out of view. After 500 is
        // centred, 520 lies below the few rows shown and 480 then lies above them, so both
        // directions are tried. The last row cannot reach the top, which tests the stop at the end
        // of the range.
        const std::vector<std::pair<int, QAbstractItemView::ScrollHint>> targets = {
            {500, QAbstractItemView::PositionAtTop},     {500, QAbstractItemView::PositionAtBottom},
            {500, QAbstractItemView::PositionAtCenter},  {520, QAbstractItemView::EnsureVisible},
            {480, QAbstractItemView::EnsureVisible},     {kRows - 1, QAbstractItemView::PositionAtTop},
            {0, QAbstractItemView::EnsureVisible},
        };
        for (const auto& [row, hint] : targets) {
            for (QTableView* view : views())
                view->scrollTo(model->index(row, 4), hint);
            settle();
            expectSamePlacing("scrolled to row " + std::to_string(row) + " with hint " + std::to_string(hint));
        }
        for (QTableView* view : views()) {
            // A fraction of the maximum suits both modes: the bar counts rows when scrolling per
            // item and pixels when scrolling per pixel.
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 3);
            view->horizontalScrollBar()->setValue(1);
            view->resize(300, 250);
        }
        settle();
        expectSamePlacing("scrolled by the bars, then resized");
    }
}

TEST_F(UniformRowTableViewTest, MovesTheCursorWithTheKeysAsATableViewDoes)
{
    // With column 1 hidden, moving sideways between columns 0 and 2 has to skip it.
    build({1, -1, -1});
    // Ctrl+End and Ctrl+Home put the cursor in a corner, so the Down and Tab, or Up and Backtab,
    // that follow are tried at the edge of the table. The Shift keys at the end extend the
    // selection instead of moving it.
    const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {Qt::Key_Down, {}},     {Qt::Key_PageDown, {}}, {Qt::Key_PageDown, {}}, {Qt::Key_Right, {}},
        {Qt::Key_Right, {}},    {Qt::Key_Left, {}},     {Qt::Key_Up, {}},       {Qt::Key_PageUp, {}},
        {Qt::Key_End, Qt::ControlModifier},             {Qt::Key_Down, {}},     {Qt::Key_Tab, {}},
        {Qt::Key_Home, {}},     {Qt::Key_Backtab, {}},  {Qt::Key_Home, Qt::ControlModifier},
        {Qt::Key_Up, {}},       {Qt::Key_Backtab, {}},  {Qt::Key_Down, Qt::ShiftModifier},
        {Qt::Key_PageDown, Qt::ShiftModifier},
    };
    for (QTableView* view : views())
        view->setCurrentIndex(model->index(2, 0));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (QTableView* view : views())
            QTest::keyClick(view, keys[i].first, keys[i].second);
        settle();
        ASSERT_EQ(uniform->currentIndex(), reference->currentIndex()) << "after key " << i;
        // Selections are lists of ranges and are compared range by range, so the same cells split
        // up differently would count as a difference.
        ASSERT_EQ(uniform->selectionModel()->selection(), reference->selectionModel()->selection()) << "after key " << i;
        expectSamePlacing("after key " + std::to_string(i));
    }
}

TEST_F(UniformRowTableViewTest, SelectsWithTheMouseAndTheHeadingsAsATableViewDoes)
{
    build();
    using Action = std::function<void(QTableView*)>;
    const auto click = [](QTableView* view, int row, int column, Qt::KeyboardModifiers modifiers = {}) {
        // visualRect gives viewport coordinates, so the click has to go to the viewport and not to
        // the view.
        const QRect cell = view->visualRect(view->model()->index(row, column));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell.center());
    };
    const auto heading = [](QTableView* view, int column) {
        QHeaderView* header = view->horizontalHeader();
        // The position is looked up by logical column. The 5 px keep the press off the section's
        // edge, where a header can take it as the start of a resize.
        const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    const std::vector<std::pair<std::string, Action>> actions = {
        {"a click", [&](QTableView* v) { click(v, 4, 1); }},
        {"a shift-click", [&](QTableView* v) { click(v, 7, 3, Qt::ShiftModifier); }},
        {"a control-click", [&](QTableView* v) { click(v, 1, 0, Qt::ControlModifier); }},
        {"a heading", [&](QTableView* v) { heading(v, 2); }},
        {"a drag", [&](QTableView* v) {
             // Both rectangles are taken before the press, so a scroll that the press causes
             // cannot shift the target.
             const QRect from = v->visualRect(v->model()->index(2, 0));
             const QRect to = v->visualRect(v->model()->index(6, 2));
             QTest::mousePress(v->viewport(), Qt::LeftButton, {}, from.center());
             // A move during a drag has no button of its own but reports the left one as held;
             // without that it would be plain hovering and select nothing.
             QMouseEvent move(QEvent::MouseMove, to.center(), v->viewport()->mapToGlobal(to.center()), Qt::NoButton,
                              Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(v->viewport(), &move);
             QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, to.center());
         }},
    };
    // The actions build on each other: each starts from the selection and current cell left by the
    // one before, so their order is part of the test.
    for (const auto& [name, act] : actions) {
        for (QTableView* view : views())
            act(view);
        settle();
        ASSERT_EQ(uniform->selectionModel()->selection(), reference->selectionModel()->selection()) << name;
        ASSERT_EQ(uniform->currentIndex(), reference->currentIndex()) << name;
        expectSamePlacing(name);
    }
}

TEST_F(UniformRowTableViewTest, KeepsNoRowsInItsHeaderAndShowsRowsInsertedOnTop)
{
    build();
    EXPECT_EQ(uniform->verticalHeader()->count(), 0);
    for (QTableView* view : views())
        view->verticalScrollBar()->setValue(40);
    settle();
    model->insertRows(0, 25);
    for (int r = 0; r < 25; ++r)
        model->setItem(r, 0, new QStandardItem(QStringLiteral("new %1").arg(r)));
    settle();
    EXPECT_EQ(uniform->verticalHeader()->count(), 0);
    expectSamePlacing("after rows went in on top");
    // 1000 + 25 - 900 leaves 125 rows, the old rows 875 to 999. The scroll range shrinks sharply,
    // yet position 40 still lies within it.
    model->removeRows(0, 900);
    settle();
    expectSamePlacing("after most rows went");
}

// Counts the paint events a widget receives.
struct PaintCount : QObject {
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Adds 1 for a paint event and 0 for others. Returning false lets the event go on to the
        // widget, which still paints.
        paints += event->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

// Rows streaming in on top, a pass of the event loop every 2 ms of the view's clock for 400 ms:
// the viewport is painted once a frame, while the scroll range follows every insertion and a
// grab of the window shows the rows as they are; a frame after the last rows the screen shows
// them as Qt's table view does.
TEST(UniformRowTableViewFrames, PaintsStreamingRowsOnceAFrameAndTheLastOnesAfterTheStream)
{
    // Time moves only when the test advances it, so the number of frames does not depend on the
    // machine's speed. The clock and the model are declared before the windows and so outlive the
    // views that use them.
    hclock::VirtualClock clock;
    QStandardItemModel model(0, kColumns);
    QWidget window, referenceWindow;
    auto* uniform = new UniformRowTableView(&window);
    uniform->setFrameClock(clock);
    uniform->setUniformRowHeight(kRowHeight);
    auto* reference = new QTableView(&referenceWindow);
    reference->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    reference->verticalHeader()->setDefaultSectionSize(kRowHeight);
    reference->verticalHeader()->hide();
    for (QWidget* w : {&window, &referenceWindow}) {
        // Finds the uniform view as well, since it is a QTableView by inheritance.
        auto* view = w->findChild<QTableView*>();
        view->setModel(&model);
        view->setFocusPolicy(Qt::NoFocus);
        for (int c = 0; c < kColumns; ++c)
            view->setColumnWidth(c, 60 + 10 * c);
        w->resize(260, 200);
        view->setGeometry(w->rect());
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    // Attached once the windows are exposed, so the paints of their opening are not counted.
    const PaintCount viewport(uniform->viewport());

    constexpr int kPasses = 200;
    constexpr int kPassMs = 2;
    for (int i = 0; i < kPasses; ++i) {
        QList<QStandardItem*> row;
        for (int c = 0; c < kColumns; ++c)
            row << new QStandardItem(QStringLiteral("r%1 c%2").arg(i).arg(c));
        model.insertRow(0, row);
        clock.advance(kPassMs);
        QApplication::processEvents();
        ASSERT_EQ(uniform->verticalScrollBar()->maximum(), reference->verticalScrollBar()->maximum()) << "pass " << i;
        if (i == kPasses / 2) {
            ASSERT_EQ(window.grab().toImage(), referenceWindow.grab().toImage());
        }
    }
    // A frame each FrameMs from the first rows on; one more paint as the vertical bar comes in,
    // two for the grab (its picture, and the screen's).
    EXPECT_LE(viewport.paints, 1 + kPasses * kPassMs / UniformRowTableView::FrameMs + 3);
    clock.advance(UniformRowTableView::FrameMs);
    QApplication::processEvents();
    // Reads what is on the screen, because grab() would paint the widget afresh and hide a frame
    // that never came. Both images are converted to one format, since QImage treats images of
    // different formats as unequal.
    const QImage screen = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(screen, referenceWindow.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

} // namespace
