// Takes the pictures of the phone control panels that the documentation shows: starts the
// program's window on the built-in connector server and connects the first plugged phone;
// then the trace panel, after the phone switched the layer messages and a radio-link subtype
// on and with one more subtype ticked but not sent; the scanning panel with a set of ranges
// in its grid; and the frequency-set editor on that set. Each is saved as a PNG.
// Run under a display (Xvfb where there is none): build control_panels_screenshot.
#include "ClsQuelmZeloConnector.h"
#include "FrmScanning.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"
#include "Uctl2G5SCN.h"
#include "Uctl2G5TRC.h"
#include "UctlGridCombo.h"

#include <QApplication>
#include <QLineEdit>
#include <QSize>
#include <QTreeWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(3, "<trace.png> <scanning.png> <editor.png>"))
        return 2;
    MdlRegistry::OpenProgramStore();
    // A toolbox wide enough for the longest names.
    MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, MdlRegistry::ProgramKey() + QStringLiteral("\\MDI"),
                               QStringLiteral("ToolboxWidth"), QStringLiteral("3000"), MdlRegistry::KindNumber);
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(900, 640));
    if (!picture.ConnectFirstPhone(*mdi, connector, 2000))
        return 1;
    auto* panel = mdi->findChild<Uctl2G5TRC*>();
    auto* scanning = mdi->findChild<Uctl2G5SCN*>();
    if (!panel || !scanning || !panel->Node(QStringLiteral("2G5Type7")))
        return picture.Fail(QStringLiteral("no panel"));
    mdi->ShowTraceConfiguration();
    mdi->SnbRestoreTraceConfig_Click();
    panel->tvwTraceConfig_NodeClick(panel->Node(QStringLiteral("2G5Type0")));
    panel->tvwTraceConfig_NodeClick(panel->Node(QStringLiteral("2G5subtype70")));
    panel->SNBTrcSend_Click();
    ProgramPicture::Settle(1000);
    panel->tvwTraceConfig_NodeClick(panel->Node(QStringLiteral("2G5subtype72")));
    for (const char* key : {"2G5Type2", "2G5Type9"})
        if (QTreeWidgetItem* node = panel->Node(QString::fromLatin1(key)))
            node->setExpanded(false);
    ProgramPicture::Settle(200);
    bool saved = picture.Save(*panel->parentWidget(), picture.Argument(0));

    mdi->HideTraceConfiguration();
    mdi->ShowScanningManager();
    mdi->SNBRestoreScanning_Click();
    scanning->ShowScanBySetTab();
    cFreqSets& set = scanning->ScanFreqParam();
    set.FreqSet(1).FormatChannelList(1, QStringLiteral("1-10;62;80-124"));
    set.FreqSet(2).FormatChannelList(2, QStringLiteral("512-540;700-720"));
    scanning->UpdateGrdFreq();
    ProgramPicture::Settle(200);
    saved = picture.Save(*scanning->parentWidget(), picture.Argument(1)) && saved;

    scanning->SNBEditFreqSet_Click();
    FrmScanning* editor = scanning->Editor();
    if (!editor)
        return picture.Fail(QStringLiteral("the frequency-set editor did not open"));
    editor->TxtBand(2)->setText(QStringLiteral("512-540;700-720;810"));
    ProgramPicture::Settle(200);
    saved = picture.Save(*editor, picture.Argument(2)) && saved;
    return saved ? 0 : 1;
}
