// The program on X: every window opens whole in each of its layouts, the export asks for its
// file over the main window, and on a fresh settings store the main window takes most of the
// screen.
#include "ProgramOnX.h"

#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QTimer>

namespace programonx {

TEST_F(ProgramOnX, OnAFreshSettingsStoreTheMainWindowTakesMostOfTheScreen)
{
    const QRect screen = mdi()->screen()->availableGeometry();
    const QRect frame = mdi()->frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << " x " << frame.height();
    EXPECT_GE(frame.width(), screen.width() * 3 / 4);
    EXPECT_GE(frame.height(), screen.height() * 3 / 4);
}

TEST_F(ProgramOnX, TheExportAsksForItsFileOverTheMainWindow)
{
    // File > Export... asks for the trace file first, before its window shows.
    bool asked = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* source = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!source || !source->isVisible())
            return;
        watch.stop();
        asked = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(source));
        checkAndClose(source, QStringLiteral("the export's file dialog"));
    });
    watch.start();
    click("MnuFileExport");
    EXPECT_TRUE(asked);
    EXPECT_EQ(shownWindow(QStringLiteral("FrmExport")), nullptr) << "no file, no export window";
    expectNoFaults();
}

TEST_F(ProgramOnX, EveryWindowOpensWholeInEachOfItsLayouts)
{
    // The mapping window takes the connector: it opens before the phone is connected.
    open({"FrmMapping", "MnuFileMapping", {}});
    if (QWidget* mapping = shownWindow(QStringLiteral("FrmMapping")))
        mapping->close();
    connectAndTraceEverything();
    if (HasFatalFailure())
        return;
    note(QStringLiteral("connected, every trace on"));
    for (const Window& window : Windows())
        if (window.menuItem)
            open(window);
    note(QStringLiteral("the spectrum window"));
    lookAtSpectrum();
    // The windows of the trace items, with the reports of the scans' time.
    for (const Window& window : Windows())
        if (!window.menuItem)
            lookWhenOpen(window);
    // The layouts the drive brings.
    lookAtLayouts();
    note(QStringLiteral("done"));
    expectNoFaults();
}

} // namespace programonx
