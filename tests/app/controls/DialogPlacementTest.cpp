// The Qt dialogs of the dialog service open centred over the shown window their owner belongs
// to, at the size they take when they show, with no window manager to place them. (The
// application is the control tests' own, ControlTestSupport.)
#include "ControlTestSupport.h"
#include "DialogPlacement.h"
#include "DialogService.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Opened {
    QWidget* parent = nullptr;
    QRect frame;
};

// Runs `show` (which opens a modal dialog and waits for it), notes the dialog as it shows and
// cancels it.
Opened whenShown(const std::function<void()>& show)
{
    Opened opened;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        watch.stop();
        opened = {dialog->parentWidget(), dialog->frameGeometry()};
        dialog->reject();
    });
    watch.start();
    show();
    return opened;
}

TEST(DialogPlacement, TheQtDialogsOpenCentredOverTheShownWindowOfTheirOwner)
{
    QWidget main;
    main.setGeometry(90, 70, 700, 500);
    main.show();
    // A window owned by the main one and not shown yet, as the export window is while it
    // asks for its trace file.
    QWidget hidden(&main, Qt::Dialog);
    QtDialogService service;
    const struct {
        const char* dialog;
        std::function<void()> show;
    } cases[] = {
        {"message box", [&] { service.messageBox({QStringLiteral("Export file : a.zf2 complete."), 0, QStringLiteral("Export"), &hidden}); }},
        {"file dialog", [&] { service.fileDialog({FileDialogRequest::Open, QStringLiteral("Open QUELM Zelo file"), {}, {}, {}, {}, 0, &hidden}); }},
        {"folder dialog", [&] { service.folderDialog({QStringLiteral("Select directory"), {}, &hidden}); }},
        {"colour dialog", [&] { service.colorDialog({0x0000FFu, &hidden}); }},
    };
    for (const auto& c : cases) {
        const Opened opened = whenShown(c.show);
        EXPECT_EQ(opened.parent, &main) << c.dialog;
        const QPoint off = opened.frame.center() - main.frameGeometry().center();
        EXPECT_LE(off.manhattanLength(), 1) << c.dialog << " off the centre by " << off.x() << "," << off.y();
    }
}

// Where no window manager runs, nothing gives a window the keyboard as it shows or when the
// window in front of it hides: the program does both.
TEST(DialogPlacement, AWindowThatHidesGivesTheKeyboardBackToTheWindowThatHadIt)
{
    DialogPlacement::FocusWindowsAsTheyShow();
    // The window that has the keyboard once what the system reported is handled, and the
    // wait for a window to get it (a dialog reads as active while its owner is).
    const auto active = [] {
        QCoreApplication::processEvents();
        return QApplication::activeWindow();
    };
    const auto activated = [](const QWidget* window) {
        return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 1000);
    };
    QWidget main;
    main.setGeometry(90, 70, 700, 500);
    main.show();
    ASSERT_TRUE(activated(&main));

    // A dialog, and a message box over it: each closing one hands the keyboard back.
    QWidget options(&main, Qt::Dialog);
    options.show();
    ASSERT_TRUE(activated(&options));
    bool boxHadIt = false;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        watch.stop();
        boxHadIt = activated(box);
        box->accept();
    });
    watch.start();
    QtDialogService().messageBox({QStringLiteral("The syntax is right."), 0, {}, &options});
    EXPECT_TRUE(boxHadIt);
    EXPECT_EQ(active(), &options) << "once the box closed";
    options.hide();
    EXPECT_EQ(active(), &main) << "once the dialog closed";

    // A window that took the keyboard meanwhile keeps it; one whose window went first gives
    // it to the shown window of its owner.
    QWidget first(&main, Qt::Dialog);
    QWidget second(&main, Qt::Dialog);
    first.show();
    ASSERT_TRUE(activated(&first));
    second.show();
    ASSERT_TRUE(activated(&second));
    first.hide();
    EXPECT_EQ(active(), &second);
    second.hide();
    EXPECT_EQ(active(), &main);
}

} // namespace
