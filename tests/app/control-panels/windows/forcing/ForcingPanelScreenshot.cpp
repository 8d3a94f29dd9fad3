// Takes the picture of the forcing panel that the documentation shows: the program's main
// window on the built-in connector server, connected to the first simulated phone, with the
// forcing panel open; a cell forcing on PCS 1900 channel 512, the GSM 900 band switched off
// and NCC 3 forbidden are sent, and the panel is saved once the phone reports them in force.
// Run by the forcing_panel_picture target under a display (Xvfb where there is none).
#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FctStdMain.h"
#include "MdlRegistry.h"
#include "PnlForcing.h"
#include "UctlCheckBox.h"
#include "UctlFRC.h"
#include "UctlGridCombo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>

namespace {

void settleFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: forcing_panel_screenshot <picture.png>\n");
        return 2;
    }
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = FctStd::Main(connector);
    mdi->resize(900, 760);
    mdi->MnuFileConnect_Click();
    WaitUntil([&] { return connector.State() == 1; }, 5000);
    settleFor(3000);
    auto* panel = mdi->findChild<PnlForcing*>();
    if (connector.State() != 1 || !panel) {
        std::fprintf(stderr, "forcing_panel_screenshot: no connected phone or no forcing panel\n");
        return 1;
    }
    mdi->ShowForcingConfiguration();
    panel->frc(0)->setChecked(true);
    auto* bcch = panel->findChild<UctlGridCombo*>(QStringLiteral("cbBCCH"));
    bcch->setText(QStringLiteral("512"));
    auto* band = panel->findChild<UctlGridCombo*>(QStringLiteral("uCbBand"));
    if (band->ListCount() >= 2)
        band->setListIndex(2);
    panel->frc(6)->setChecked(true);
    panel->findChild<UctlCheckBox*>(QStringLiteral("uchkBand(1)"))->setChecked(false);
    panel->frc(9)->setChecked(true);
    panel->findChild<UctlCheckBox*>(QStringLiteral("uChkNcc(3)"))->setChecked(false);
    panel->SNBSendFrc_Click();
    settleFor(2000);
    QWidget* shown = panel->parentWidget() ? panel->parentWidget() : panel;
    if (!shown->grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "forcing_panel_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
