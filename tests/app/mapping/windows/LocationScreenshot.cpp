// Takes the picture of the location window that the documentation shows: the program's main
// window connected to the default simulated phone with every location trace switched on, its
// first GPS reports in, saved as a PNG. Run by scripts/screenshot.sh under a display.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FctStdMain.h"
#include "FormRegistry.h"
#include "MdlRegistry.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: location_screenshot <picture.png>\n");
        return 2;
    }
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = FctStd::Main(connector);
    mdi->resize(1000, 720);
    mdi->MnuFileConnect_Click();
    WaitUntil([&] { return connector.State() == 1; }, 5000);
    if (connector.State() != 1) {
        std::fprintf(stderr, "location_screenshot: the simulated phone did not connect\n");
        return 1;
    }
    const auto settle = [](int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    settle(2000);   // the capability exchange: commands wait for the declared trace types
    connector.ConnectedZelo()->AId2G5()->Trace()->Activate(9, 7);
    settle(4000);   // the first GPS reports
    QWidget* form = FormRegistry::global().find(QStringLiteral("FrmLocation"));
    if (!form) {
        std::fprintf(stderr, "location_screenshot: the location window did not open\n");
        return 1;
    }
    QWidget* frame = form->parentWidget() ? form->parentWidget() : form;
    return frame->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
