// Takes the pictures of the WiFi scan window and the DVB-H TV controller that the
// documentation shows: the program's main window connected to the simulated DVB-H phone
// (which has WiFi too), first during a WiFi scan, then with the TV on and a service playing,
// each window saved as a PNG into the folder given. Run by scripts/screenshot.sh under a
// display.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FctStdMain.h"
#include "FormRegistry.h"
#include "MdlRegistry.h"
#include "c2G5SCN.h"
#include "cAId2G5.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool save(const char* name, const QString& file)
{
    QWidget* form = FormRegistry::global().find(QString::fromLatin1(name));
    if (!form) {
        std::fprintf(stderr, "view_windows_screenshot: %s did not open\n", name);
        return false;
    }
    QWidget* frame = form->parentWidget() ? form->parentWidget() : form;
    return frame->grab().save(file);
}

} // namespace

int main(int argc, char* argv[])
{
    // Two simulated phones: the second is the DVB-H one.
    qputenv("HALVEX4_VORN_PHONES", "2");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: view_windows_screenshot <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = FctStd::Main(connector);
    mdi->resize(1000, 720);
    settle(1500);   // the phone list of the file menu
    mdi->IMEI_Click(1);
    WaitUntil([&] { return connector.ConnectedZelo() && connector.ConnectedZelo()->AIdDVBH(); }, 5000);
    ClsMobile* phone = connector.ConnectedZelo();
    if (!phone) {
        std::fprintf(stderr, "view_windows_screenshot: the simulated DVB-H phone did not connect\n");
        return 1;
    }
    settle(2000);   // the capability exchange

    phone->AId2G5()->Scanning()->StartScanningWifi();
    settle(5000);   // access points heard in turn
    const bool scan = save("FrmScanWiFi", folder + QStringLiteral("/wifi-scan-window.png"));
    phone->AId2G5()->Scanning()->Stop_();
    settle(500);

    mdi->ShowForm(QStringLiteral("FrmDVBHSP"));
    settle(500);
    QWidget* tv = FormRegistry::global().find(QStringLiteral("FrmDVBHSP"));
    if (!tv)
        return 1;
    if (auto* start = tv->findChild<QAction*>(QStringLiteral("StartStop")))
        start->trigger();
    settle(2000);   // TV on, the service list
    if (auto* list = tv->findChild<QTreeWidget*>(QStringLiteral("LvwService")); list && list->topLevelItemCount() > 0) {
        list->setCurrentItem(list->topLevelItem(0));
        if (auto* play = tv->findChild<QAction*>(QStringLiteral("PlayService")))
            play->trigger();
    }
    settle(2500);   // buffering, then playing
    const bool controller = save("FrmDVBHSP", folder + QStringLiteral("/dvbh-tv-window.png"));
    return scan && controller ? 0 : 1;
}
