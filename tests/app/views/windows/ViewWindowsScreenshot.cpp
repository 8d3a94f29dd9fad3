// Takes the pictures of the WiFi scan window and the DVB-H TV controller that the
// documentation shows: the program's main window connected to the simulated DVB-H phone
// (which has WiFi too), first during a WiFi scan, then with the TV on and a service playing,
// each window saved as a PNG into the folder given. Run by scripts/screenshot.sh under a
// display.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FormRegistry.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"
#include "c2G5SCN.h"
#include "cAId2G5.h"

#include <QAction>
#include <QApplication>
#include <QSize>
#include <QTreeWidget>

int main(int argc, char* argv[])
{
    // Two simulated phones: the second is the DVB-H one.
    qputenv("HALVEX4_VORN_PHONES", "2");
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(1, "<folder>"))
        return 2;
    const QString folder = picture.Argument(0);
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(1000, 720));
    ProgramPicture::Settle(1500);   // the phone list of the file menu
    mdi->IMEI_Click(1);
    WaitUntil([&] { return connector.ConnectedZelo() && connector.ConnectedZelo()->AIdDVBH(); }, 5000);
    ClsMobile* phone = connector.ConnectedZelo();
    if (!phone)
        return picture.Fail(QStringLiteral("the simulated DVB-H phone did not connect"));
    ProgramPicture::Settle(2000);   // the capability exchange

    phone->AId2G5()->Scanning()->StartScanningWifi();
    ProgramPicture::Settle(5000);   // access points heard in turn
    const bool scan = picture.SaveForm(QStringLiteral("FrmScanWiFi"), folder + QStringLiteral("/wifi-scan-window.png"));
    phone->AId2G5()->Scanning()->Stop_();
    ProgramPicture::Settle(500);

    mdi->ShowForm(QStringLiteral("FrmDVBHSP"));
    ProgramPicture::Settle(500);
    QWidget* tv = FormRegistry::global().find(QStringLiteral("FrmDVBHSP"));
    if (!tv)
        return 1;
    if (auto* start = tv->findChild<QAction*>(QStringLiteral("StartStop")))
        start->trigger();
    ProgramPicture::Settle(2000);   // TV on, the service list
    if (auto* list = tv->findChild<QTreeWidget*>(QStringLiteral("LvwService")); list && list->topLevelItemCount() > 0) {
        list->setCurrentItem(list->topLevelItem(0));
        if (auto* play = tv->findChild<QAction*>(QStringLiteral("PlayService")))
            play->trigger();
    }
    ProgramPicture::Settle(2500);   // buffering, then playing
    const bool controller = picture.SaveForm(QStringLiteral("FrmDVBHSP"), folder + QStringLiteral("/dvbh-tv-window.png"));
    return scan && controller ? 0 : 1;
}
