// The program on X: the Window menu's Tile shares the MDI area among the windows a drive tester
// keeps open, each showing its first row, and Cascade lays them out each whole; after Exit and
// a restart on the stored layout each comes back where and as big as the user left it; a list
// window shrinks as the user drags its frame, down to its headings and some rows; the windows
// that open over the main window take the keyboard focus, fit under its menus (the media
// window inside the MDI area, the filter centred) and close on Escape.
#include "ProgramOnX.h"

#include "UsableSize.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QMenuBar>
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

QString text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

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

    // Window > Tile shares the MDI area among the windows: each lies in the area and shows its
    // title bar and its first row, none of it under another window.
    void lookTiled(const std::vector<QString>& names, const QString& command)
    {
        const QRect area(QPoint(0, 0), mdi()->mdiArea()->viewport()->size());
        const QList<QMdiSubWindow*> stack = mdi()->mdiArea()->subWindowList(QMdiArea::StackingOrder);
        for (const QString& name : names) {
            QWidget* form = shownWindow(name);
            if (!form) {
                faults_.push_back(name.toStdString() + ": closed");
                continue;
            }
            const QRect frame = frameOf(form)->geometry();
            if (!area.contains(frame))
                faults_.push_back(QStringLiteral("%1 (%2): %3 lies outside the MDI area %4").arg(name, command, text(frame), text(area)).toStdString());
            std::vector<QRect> over;
            for (qsizetype k = stack.indexOf(frameOf(form)) + 1; k > 0 && k < stack.size(); ++k)
                if (stack[k]->isVisible())
                    over.push_back(stack[k]->geometry());
            WindowFaults::CollectShown(QStringLiteral("%1 (%2)").arg(name, command), form, over, faults_);
        }
        mdi()->grab().save(QStringLiteral("%1/%2.png").arg(pictures(), command));
    }

    // Window > Cascade, and a look at each window as it lays them out.
    void cascadeAndLook(const std::vector<QString>& names, const QString& layout)
    {
        note(QStringLiteral("Window > Cascade"));
        click("MnuWindowCascade");
        settle();
        for (const QString& name : names)
            look(name, layout);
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

TEST_F(WindowMenuOnX, TileSharesTheAreaAmongTheDriveTestersWindowsEachShowingItsFirstRowUncovered)
{
    connectAndTraceEverything();
    if (HasFatalFailure())
        return;
    const std::vector<QString> names = openTheDriveTestersWindows();
    for (const char* command : {"MnuWindowTileV", "MnuWindowTileH"}) {
        note(QStringLiteral("Window > %1").arg(QString::fromLatin1(command)));
        click(command);
        settle();
        lookTiled(names, QString::fromLatin1(command));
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
