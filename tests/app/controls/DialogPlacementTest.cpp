// The Qt dialogs of the dialog service open centred over the shown window their owner belongs
// to, at the size they take when they show, with no window manager to place them. (The
// application is the control tests' own, ControlTestSupport.)
#include "ControlTestSupport.h"
#include "DialogService.h"

#include <QApplication>
#include <QDialog>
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

} // namespace
