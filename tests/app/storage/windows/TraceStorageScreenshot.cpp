// Takes the picture of the trace storage window that the documentation shows: the program's
// main window connected to a simulated phone with full trace storage, its media and stored
// sessions in, the window opened on its SD card tab, saved as a PNG. Run by
// scripts/screenshot.sh under a display.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FctStdMain.h"
#include "FormRegistry.h"
#include "MdlRegistry.h"
#include "FrmTraceStorage.h"

#include "server/InProcessServer.h"
#include "server/ServerSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabBar>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: trace_storage_screenshot <picture.png>\n");
        return 2;
    }
    MdlRegistry::OpenProgramStore();
    vorn::ServerSettings settings;
    settings.phones.front().softwareFeatures = 0x10;   // full trace storage
    ClsQuelmZeloConnector connector(vorn::makeServer(hclock::realClock(), settings));
    const std::unique_ptr<MDI> mdi = FctStd::Main(connector);
    mdi->resize(1000, 720);
    mdi->MnuFileConnect_Click();
    WaitUntil([&] { return connector.State() == 1; }, 5000);
    if (connector.State() != 1) {
        std::fprintf(stderr, "trace_storage_screenshot: the simulated phone did not connect\n");
        return 1;
    }
    const auto settle = [](int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    settle(3000);   // the capability exchange, the media list and the sessions' information
    auto* form = qobject_cast<FrmTraceStorage*>(mdi->ShowForm(QStringLiteral("FrmTraceStorage")));
    if (!form) {
        std::fprintf(stderr, "trace_storage_screenshot: the trace storage window did not open\n");
        return 1;
    }
    form->TbsMedia_Click(0);
    settle(500);
    return form->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
