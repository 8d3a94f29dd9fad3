// The program on X: the Window menu's Cascade and Tile lay out the windows a drive tester keeps
// open each whole, and after Exit and a restart on the stored layout each comes back where the
// user left it; the windows that open over the main window take the keyboard focus, fit under
// its menus and close on Escape.
#include "ProgramOnX.h"

#include <QMdiArea>
#include <QMenuBar>
#include <QTableView>

#include <algorithm>
#include <functional>
#include <map>

namespace programonx {
namespace {

// Windows whose size follows what they show (the radio-resource pane, the layer-1 grids of the
// report format), which the phone's drive changes between the two runs: they come back at the
// place they were left.
constexpr const char* kSizedByTheirContents[] = {"FrmLS2G5RR", "FrmRL2G5Layer1Report"};

bool sizedByItsContents(const QString& name)
{
    return std::any_of(std::begin(kSizedByTheirContents), std::end(kSizedByTheirContents),
                       [&](const char* window) { return name == QLatin1String(window); });
}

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

TEST_F(WindowMenuOnX, CascadeAndTileLayOutEveryWindowWholeAndARestartBringsEachBackWhereItWasLeft)
{
    connectAndTraceEverything();
    if (HasFatalFailure())
        return;
    const std::vector<QString> names = openTheDriveTestersWindows();
    for (const char* command : {"MnuWindowCascade", "MnuWindowTileH", "MnuWindowTileV"}) {
        note(QStringLiteral("Window > %1").arg(QString::fromLatin1(command)));
        click(command);
        settle();
        for (const QString& name : names)
            look(name, QString::fromLatin1(command));
    }
    const std::map<QString, QRect> left = frames(names);

    note(QStringLiteral("File > Exit, and a restart on the stored layout"));
    click("MnuFileExit");
    program_.reset();
    program_.emplace(StartProgram({}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mdi()));
    connectAndTraceEverything();
    if (HasFatalFailure())
        return;
    for (const Window& window : Windows()) {
        const QString name = QString::fromLatin1(window.form);
        const auto was = left.find(name);
        if (window.menuItem || was == left.end() || !QTest::qWaitFor([&] { return shownWindow(name) != nullptr; }, 10000))
            continue;
        look(name, QStringLiteral("restarted"));
        const QRect back = frameOf(shownWindow(name))->geometry();
        const bool same = sizedByItsContents(name) ? back.topLeft() == was->second.topLeft() : back == was->second;
        if (!same)
            faults_.push_back(QStringLiteral("%1: left at %2, comes back at %3").arg(name, text(was->second), text(back)).toStdString());
    }
    note(QStringLiteral("done"));
    expectNoFaults();
}

TEST_F(WindowMenuOnX, AWindowOverTheMainWindowTakesTheFocusFitsUnderItsMenusAndClosesOnEscape)
{
    connectAndTraceEverything();
    if (HasFatalFailure())
        return;
    const QString lm = QStringLiteral("FrmLM");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownWindow(lm) != nullptr; }, 10000));
    const struct {
        const char* name;
        std::function<void()> open;
    } windows[] = {
        {"FrmAbout", [this] { click("MnuHelpAbout"); }},
        {"FrmMedias", [this] { click("MnuISMedia"); }},
        {"FrmTraceStorage", [this] { click("MnuFileStorage"); }},
        {"FrmOptions", [this] { click("MnuToolsOptions"); }},
        {"FrmLMFilter", [&] { shownWindow(lm)->findChild<QAction*>(QStringLiteral("Filter"))->trigger(); }},
    };
    const QRect menus(mdi()->menuBar()->mapToGlobal(QPoint(0, 0)), mdi()->menuBar()->size());
    const int room = mdi()->mdiArea()->height();
    for (const auto& w : windows) {
        const QString name = QString::fromLatin1(w.name);
        note(QStringLiteral("opens %1").arg(name));
        w.open();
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
