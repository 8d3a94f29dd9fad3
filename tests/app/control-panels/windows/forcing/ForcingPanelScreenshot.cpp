// Takes the picture of the forcing panel that the documentation shows: the program's main
// window on the built-in connector server, connected to the first simulated phone, with the
// forcing panel open; a cell forcing on PCS 1900 channel 512, the GSM 900 band switched off
// and NCC 3 forbidden are sent, and the panel is saved once the phone reports them in force.
// Run by the forcing_panel_picture target under a display (Xvfb where there is none).
#include "ClsQuelmZeloConnector.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "PnlForcing.h"
#include "ProgramPicture.h"
#include "UctlCheckBox.h"
#include "UctlFRC.h"
#include "UctlGridCombo.h"

#include <QApplication>
#include <QSize>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(1, "<picture.png>"))
        return 2;
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(900, 760));
    if (!picture.ConnectFirstPhone(*mdi, connector, 3000))
        return 1;
    auto* panel = mdi->findChild<PnlForcing*>();
    if (!panel)
        return picture.Fail(QStringLiteral("no forcing panel"));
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
    ProgramPicture::Settle(2000);
    QWidget* shown = panel->parentWidget() ? panel->parentWidget() : panel;
    return picture.Save(*shown, picture.Argument(0)) ? 0 : 1;
}
