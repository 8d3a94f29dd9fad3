// The program on X: the Window menu's Tile shares the whole MDI area among the windows a drive
// tester keeps open, each showing its first row, the same way each time, and Cascade lays them
// out each whole; after Exit and a restart on the stored layout each comes back where and as
// big as the user left it; every window at its least size still reaches all it holds and its
// lists show their headings and some rows; a list window shrinks as the user drags its frame,
// down to its headings and some rows; the windows that open over the main window take the
// keyboard focus, fit under its menus (the media window inside the MDI area, the filter
// centred) and close on Escape.
#include "ProgramOnX.h"

#include "UsableSize.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QMenuBar>
#include <QRegion>
#include <QTableView>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace programonx {
namespace {

// The radio-resource window's size follows the pane it shows, which the phone's drive changes
// between the two runs: it comes back at the place it was left, as far as the MDI area holds it
// at its new size.
const QString kSizedByItsPane = QStringLiteral("FrmLS2G5RR");

class WindowMenuOnX : public ProgramOnX {
protected:
    // The windows the trace items open, and the decoder window the user opens on a message of
    // the layer-message list: the windows a drive tester keeps open.
    std::vector<QString> openTheDriveTestersWindows()
    {
        std::vector<QString> names;
        for (const Window& window : Windows()) {
            const QString name = QString::fromLatin1(window.form);
            if (window.menuItem)
                continue;
            if (QTest::qWaitFor([&] { return shownWindow(name) != nullptr; }, 10000))
                names.push_back(name);
            else
                faults_.push_back(name.toStdString() + ": did not open");
        }
        if (openDecoder())
            names.push_back(QStringLiteral("FrmLMDecoder"));
        else
            faults_.push_back("FrmLMDecoder: no message of the layer-message list opened it");
        return names;
    }

    // Connects, switches every trace on and waits for the layer-message window; null when that
    // fails.
    QWidget* layerMessageWindow()
    {
        connectAndTraceEverything();
        if (HasFatalFailure())
            return nullptr;
        QWidget* lm = nullptr;
        if (!QTest::qWaitFor([&] { return (lm = shownWindow(QStringLiteral("FrmLM"))) != nullptr; }, 10000))
            ADD_FAILURE() << "FrmLM did not open";
        return lm;
    }

    // Where the windows lie, and what a tiling reads of each: its least, whole and shown sizes.
    struct Laid {
        std::map<QString, QRect> at;
        std::map<QString, std::vector<QSize>> reads;
    };
    Laid laidOut(const std::vector<QString>& names)
    {
        Laid laid;
        for (const QString& name : names)
            if (QWidget* form = shownWindow(name)) {
                laid.at[name] = frameOf(form)->geometry();
                laid.reads[name] = {UsableSize::Least(form), UsableSize::Whole(form), UsableSize::Shown(form)};
            }
        return laid;
    }

    // Window > Tile, twice: the second lays the windows out as the first did; then the windows
    // are looked at as tiled (lookTiled). The phone's reports may change what a window holds,
    // and so its sizes (a report's new layout, a page grown), between the two tilings, after
    // them or while the windows are looked at, and such a window leaves the tiling behind: the
    // two are compared, and what the look found is kept, where the windows stayed as tiled
    // from the first tiling to the end of the look.
    void tileTwiceAndLook(const std::vector<QString>& names, const char* command)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            note(QStringLiteral("Window > %1, twice").arg(QString::fromLatin1(command)));
            const Laid before = laidOut(names);
            click(command);
            settle();
            const Laid first = laidOut(names);
            click(command);
            settle();
            const Laid second = laidOut(names);
            settle();
            const Laid after = laidOut(names);
            const std::size_t known = faults_.size();
            if (before.reads == first.reads && first.reads == second.reads && second.reads == after.reads && after.at == second.at) {
                for (const auto& [name, at] : first.at)
                    if (second.at.at(name) != at)
                        faults_.push_back(QStringLiteral("%1 (%2): the first tiling put it at %3, the second at %4")
                                              .arg(name, QString::fromLatin1(command), text(at), text(second.at.at(name)))
                                              .toStdString());
                lookTiled(names, QString::fromLatin1(command));
                const Laid looked = laidOut(names);
                if (looked.reads == after.reads && looked.at == after.at)
                    return;
                faults_.resize(known);
            }
            note(QStringLiteral("a window's sizes changed while it was tiled: again"));
        }
        faults_.push_back(std::string(command) + ": the windows' sizes changed at every tiling");
    }

    // Window > Tile shares the whole MDI area among the windows: each lies in the area and
    // shows its title bar and its first row, none of it under another window, and reaches all
    // it holds; together they cover nearly all the area; the layer-message window shows its
    // message column whole.
    void lookTiled(const std::vector<QString>& names, const QString& command)
    {
        const QRect area(QPoint(0, 0), mdi()->mdiArea()->viewport()->size());
        const QList<QMdiSubWindow*> stack = mdi()->mdiArea()->subWindowList(QMdiArea::StackingOrder);
        const auto over = [&](QWidget* form) {
            std::vector<QRect> above;
            for (qsizetype k = stack.indexOf(frameOf(form)) + 1; k > 0 && k < stack.size(); ++k)
                if (stack[k]->isVisible())
                    above.push_back(stack[k]->geometry());
            return above;
        };
        QRegion covered;
        for (const QString& name : names) {
            QWidget* form = shownWindow(name);
            if (!form) {
                faults_.push_back(name.toStdString() + ": closed");
                continue;
            }
            const QRect frame = frameOf(form)->geometry();
            covered += frame & area;
            if (!area.contains(frame))
                faults_.push_back(QStringLiteral("%1 (%2): %3 lies outside the MDI area %4").arg(name, command, text(frame), text(area)).toStdString());
            const QString title = QStringLiteral("%1 (%2)").arg(name, command);
            WindowFaults::CollectShown(title, form, over(form), faults_);
            WindowFaults::CollectUnreachable(title, form, UsableSize::kListRows, [] { settle(); }, faults_);
        }
        long long empty = static_cast<long long>(area.width()) * area.height();
        for (const QRect& r : covered)
            empty -= static_cast<long long>(r.width()) * r.height();
        if (empty * 100 > static_cast<long long>(area.width()) * area.height() * 3)
            faults_.push_back(QStringLiteral("%1: %2 px of the MDI area %3 stay empty").arg(command).arg(empty).arg(text(area)).toStdString());
        lookAtTheMessageColumn(command, over);
        mdi()->grab().save(QStringLiteral("%1/%2.png").arg(pictures(), command));
    }

    // The layer-message window's list shows the column of the messages' names whole, heading
    // and cells, none of it under another window.
    template <class Over>
    void lookAtTheMessageColumn(const QString& command, const Over& over)
    {
        constexpr int kMessageColumn = 2;
        QWidget* lm = shownWindow(QStringLiteral("FrmLM"));
        auto* list = lm ? lm->findChild<QTableView*>(QStringLiteral("GrdMess")) : nullptr;
        if (!list) {
            faults_.push_back("FrmLM: no message list");
            return;
        }
        const QHeaderView* headings = list->horizontalHeader();
        const int left = headings->sectionViewportPosition(kMessageColumn);
        const int width = headings->sectionSize(kMessageColumn);
        const QRect column(list->viewport()->mapTo(lm, QPoint(left, 0)) - QPoint(0, headings->height()),
                           QSize(width, headings->height() + std::min(list->viewport()->height(), UsableSize::kListRows * list->rowHeight(0))));
        const QPoint origin = lm->mapTo(frameOf(lm)->parentWidget(), QPoint(0, 0));
        const std::vector<QRect> above = over(lm);
        const bool covered = std::any_of(above.begin(), above.end(), [&](const QRect& r) { return r.intersects(column.translated(origin)); });
        if (left < 0 || left + width > list->viewport()->width() || covered)
            faults_.push_back(QStringLiteral("FrmLM (%1): its message column at %2 (%3 px from %4) %5 in the list's %6 px")
                                  .arg(command, text(column))
                                  .arg(width)
                                  .arg(left)
                                  .arg(covered ? QStringLiteral("lies under another window") : QStringLiteral("does not show whole"))
                                  .arg(list->viewport()->width())
                                  .toStdString());
    }

    // Window > Cascade, and a look at each window as it lays them out: each whole, none of it
    // behind scroll bars.
    void cascadeAndLook(const std::vector<QString>& names, const QString& layout)
    {
        note(QStringLiteral("Window > Cascade"));
        click("MnuWindowCascade");
        settle();
        for (const QString& name : names) {
            look(name, layout);
            std::vector<std::string> faults;
            WindowFaults::CollectScrolled(QStringLiteral("%1 (%2)").arg(name, layout), shownWindow(name),
                                          mdi()->mdiArea()->viewport()->size(), faults);
            std::copy_if(faults.begin(), faults.end(), std::back_inserter(faults_), [](const std::string& f) { return !openEnded(f); });
        }
    }

    std::map<QString, QRect> frames(const std::vector<QString>& names)
    {
        std::map<QString, QRect> at;
        for (const QString& name : names)
            if (QWidget* form = shownWindow(name))
                at[name] = frameOf(form)->geometry();
        return at;
    }
};

} // namespace

TEST_F(WindowMenuOnX, TileSharesTheWholeAreaAmongTheDriveTestersWindowsEachShowingItsFirstRowUncovered)
{
    connectAndTraceEverything();
    if (HasFatalFailure())
        return;
    const std::vector<QString> names = openTheDriveTestersWindows();
    for (const char* command : {"MnuWindowTileV", "MnuWindowTileH"}) {
        tileTwiceAndLook(names, command);
    }
    expectNoFaults();
}

// Each window shrunk as far as its frame goes (as the user drags its corner): what it holds
// stays in reach, by its scroll bars where it is smaller, and its lists show their headings
// and three whole rows.
TEST_F(WindowMenuOnX, AtItsLeastSizeEveryWindowReachesAllItHoldsAndItsListsShowHeadingsAndThreeRows)
{
    connectAndTraceEverything();
    if (HasFatalFailure())
        return;
    const std::vector<QString> names = openTheDriveTestersWindows();
    // The lists' rows arrive with the phone's reports.
    for (const char* list : {"FrmSnr", "FrmBAList", "FrmLM", "FrmLocation"})
        if (QWidget* form = shownWindow(QString::fromLatin1(list)))
            if (auto* view = form->findChild<QAbstractItemView*>();
                view && !QTest::qWaitFor([&] { return view->model()->rowCount() > WindowFaults::HeadingRows(view) + UsableSize::kListRows; }, 10000))
                faults_.push_back(std::string(list) + ": its list got too few rows to look at");
    for (const QString& name : names) {
        QWidget* form = shownWindow(name);
        if (!form)
            continue;
        QWidget* frame = frameOf(form);
        mdi()->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(frame));
        frame->resize(1, 1);
        settle();
        frame->grab().save(QStringLiteral("%1/%2-least.png").arg(pictures(), name));
        WindowFaults::CollectUnreachable(QStringLiteral("%1 at %2").arg(name, text(frame->geometry())), form, UsableSize::kListRows,
                                         [] { settle(); }, faults_);
    }
    expectNoFaults();
}

TEST_F(WindowMenuOnX, CascadeLaysOutEveryWindowWholeAndARestartBringsEachBackWhereItWasLeft)
{
    connectAndTraceEverything();
    if (HasFatalFailure())
        return;
    const std::vector<QString> names = openTheDriveTestersWindows();
    cascadeAndLook(names, QStringLiteral("MnuWindowCascade"));
    note(QStringLiteral("Window > Tile Vertically"));
    click("MnuWindowTileV");
    settle();
    const std::map<QString, QRect> left = frames(names);

    note(QStringLiteral("File > Exit, and a restart on the stored layout"));
    click("MnuFileExit");
    program_.reset();
    program_.emplace(StartProgram({}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mdi()));
    connectAndTraceEverything();
    if (HasFatalFailure())
        return;
    std::vector<QString> restarted;
    for (const Window& window : Windows()) {
        const QString name = QString::fromLatin1(window.form);
        const auto was = left.find(name);
        if (window.menuItem || was == left.end() || !QTest::qWaitFor([&] { return shownWindow(name) != nullptr; }, 10000))
            continue;
        restarted.push_back(name);
        const QRect back = frameOf(shownWindow(name))->geometry();
        QRect expected = was->second;
        if (name == kSizedByItsPane) {
            const QSize area = mdi()->mdiArea()->viewport()->size();
            expected = QRect(QPoint(std::max(0, std::min(expected.x(), area.width() - back.width())),
                                    std::max(0, std::min(expected.y(), area.height() - back.height()))),
                             back.size());
        }
        const bool same = back == expected;
        if (!same)
            faults_.push_back(QStringLiteral("%1: left at %2, comes back at %3").arg(name, text(was->second), text(back)).toStdString());
    }
    cascadeAndLook(restarted, QStringLiteral("restarted, MnuWindowCascade"));
    note(QStringLiteral("done"));
    expectNoFaults();
}

// The user drags the bottom right corner of the layer-message window up and left as far as it
// goes: the window gets smaller than it opened, down to where its list still shows its column
// headings and some rows whole.
TEST_F(WindowMenuOnX, DraggingAListWindowsCornerShrinksItDownToItsHeadingsAndSomeRows)
{
    QWidget* form = layerMessageWindow();
    if (!form)
        return;
    auto* list = form->findChild<QTableView*>(QStringLiteral("GrdMess"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() >= UsableSize::kListRows; }, 10000));
    auto* frame = static_cast<QMdiSubWindow*>(frameOf(form));
    // In front of the windows the other traces opened.
    mdi()->mdiArea()->setActiveSubWindow(frame);
    settle();
    const QSize opened = frame->size();
    const QPoint corner(frame->width() - 2, frame->height() - 2);
    // The pointer over the corner (a move of the X pointer, whose event comes from the display)
    // shows the resize cursor.
    QTest::mouseMove(frame, corner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->cursor().shape() == Qt::SizeFDiagCursor; }, 5000));
    // Dragged to near its top left corner: as small as it gets.
    const QPoint far(10, 10);
    QTest::mousePress(frame, Qt::LeftButton, {}, corner);
    QTest::mouseMove(frame, far);
    QTest::mouseRelease(frame, Qt::LeftButton, {}, far);
    settle();
    frame->grab().save(QStringLiteral("%1/FrmLM-shrunk.png").arg(pictures()));
    EXPECT_LT(frame->width(), opened.width());
    EXPECT_LT(frame->height(), opened.height());
    const QWidget* headings = list->horizontalHeader();
    EXPECT_TRUE(headings->isVisible());
    EXPECT_LE(headings->mapTo(form, QPoint(0, headings->height())).y(), form->height()) << "the headings show whole";
    const QRect view = list->viewport()->rect();
    int whole = 0;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        whole += view.contains(list->visualRect(list->model()->index(row, 0))) ? 1 : 0;
    EXPECT_GE(whole, UsableSize::kListRows) << "rows in view whole at " << text(frame->geometry()).toStdString();
    WindowFaults::CollectShown(QStringLiteral("FrmLM"), form, {}, faults_);
    expectNoFaults();
}

// The trace-media window opens inside the MDI area, clear of the toolbar above it; the
// layer-message filter opens centred over the main window.
TEST_F(WindowMenuOnX, TheMediaWindowOpensInsideTheMdiAreaAndTheFilterCentredOverTheMainWindow)
{
    QWidget* lm = layerMessageWindow();
    if (!lm)
        return;
    const QWidget* viewport = mdi()->mdiArea()->viewport();
    const QRect area(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    click("MnuISMedia");
    QWidget* media = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (media = shownWindow(QStringLiteral("FrmMedias"))) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(media));
    EXPECT_TRUE(area.contains(media->frameGeometry())) << text(media->frameGeometry()).toStdString() << " in " << text(area).toStdString();
    media->close();
    settle();

    lm->findChild<QAction*>(QStringLiteral("Filter"))->trigger();
    QWidget* filter = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (filter = shownWindow(QStringLiteral("FrmLMFilter"))) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(filter));
    const QPoint off = filter->frameGeometry().center() - mdi()->frameGeometry().center();
    EXPECT_LE(std::abs(off.x()), 1) << off.x();
    EXPECT_LE(std::abs(off.y()), 1) << off.y();
    filter->close();
}

TEST_F(WindowMenuOnX, AWindowOverTheMainWindowTakesTheFocusFitsUnderItsMenusAndClosesOnEscape)
{
    connectAndTraceEverything();
    if (HasFatalFailure())
        return;
    const QString lm = QStringLiteral("FrmLM");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownWindow(lm) != nullptr; }, 10000));
    const QRect menus(mdi()->menuBar()->mapToGlobal(QPoint(0, 0)), mdi()->menuBar()->size());
    const int room = mdi()->mdiArea()->height();
    for (const char* window : {"FrmAbout", "FrmMedias", "FrmTraceStorage", "FrmOptions", "FrmLMFilter"}) {
        const QString name = QString::fromLatin1(window);
        note(QStringLiteral("opens %1").arg(name));
        openOverTheMainWindow(name);
        QWidget* dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = shownWindow(name)) != nullptr; }, 5000)) {
            faults_.push_back(name.toStdString() + ": did not open");
            continue;
        }
        if (!QTest::qWaitForWindowExposed(dialog))
            faults_.push_back(name.toStdString() + ": never shown on the display");
        const QRect frame = dialog->frameGeometry();
        if (frame.height() > room || frame.intersects(menus))
            faults_.push_back(QStringLiteral("%1: %2 covers the menu bar or is taller than the MDI area's %3 px")
                                  .arg(name, text(frame))
                                  .arg(room)
                                  .toStdString());
        // The key goes where the focus is, as a key the user presses.
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }, 2000))
            faults_.push_back(name.toStdString() + ": opens without the keyboard focus");
        const QPointer<QWidget> shown(dialog);
        if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == dialog)
            QTest::keyClick(focus, Qt::Key_Escape);
        else if (QApplication::activeWindow() == dialog)
            QTest::keyClick(dialog, Qt::Key_Escape);
        if (shown && shown->isVisible()) {
            faults_.push_back(name.toStdString() + ": Escape does not close it");
            shown->close();
        }
        settle();
    }
    expectNoFaults();
}

} // namespace programonx
