// Takes the pictures of the main window connected to the default simulated phone that the
// documentation shows: starts the program's window on the built-in connector server, connects
// the first plugged phone, lets its first reports come in and saves the window as a PNG; with
// a second name, also the window with the three side-toolbox panels open, the scanning panel
// enlarged by its restore button.
// Run by scripts/screenshot.sh under a display (Xvfb where there is none).
#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FctStdMain.h"
#include "MdlRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: mainwindow_screenshot <picture.png> [toolbox.png]\n");
        return 2;
    }
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = FctStd::Main(connector);
    mdi->resize(900, 600);
    mdi->MnuFileConnect_Click();
    WaitUntil([&] { return connector.State() == 1; }, 5000);
    // The phone's capability exchange and first reports.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (connector.State() != 1) {
        std::fprintf(stderr, "mainwindow_screenshot: the simulated phone did not connect\n");
        return 1;
    }
    bool saved = mdi->grab().save(QString::fromLocal8Bit(argv[1]));
    if (argc > 2) {
        mdi->ShowTraceConfiguration();
        mdi->ShowForcingConfiguration();
        mdi->ShowScanningManager();
        mdi->SNBRestoreScanning_Click();
        QCoreApplication::processEvents();
        saved = mdi->grab().save(QString::fromLocal8Bit(argv[2])) && saved;
    }
    return saved ? 0 : 1;
}
