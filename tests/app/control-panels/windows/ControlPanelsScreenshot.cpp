// Takes the pictures of the phone control panels that the documentation shows: starts the
// program's window on the built-in connector server and connects the first plugged phone;
// then the trace panel, after the phone switched the layer messages and a radio-link subtype
// on and with one more subtype ticked but not sent; the scanning panel with a set of ranges
// in its grid; and the frequency-set editor on that set. Each is saved as a PNG.
// Run under a display (Xvfb where there is none): build control_panels_screenshot.
#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FctStdMain.h"
#include "MdlRegistry.h"
#include "FrmScanning.h"
#include "Uctl2G5SCN.h"
#include "Uctl2G5TRC.h"
#include "UctlGridCombo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QLineEdit>
#include <QTreeWidget>

#include <cstdio>

namespace {

void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: control_panels_screenshot <trace.png> <scanning.png> <editor.png>\n");
        return 2;
    }
    MdlRegistry::OpenProgramStore();
    // A toolbox wide enough for the longest names.
    MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, MdlRegistry::ProgramKey() + QStringLiteral("\\MDI"),
                               QStringLiteral("ToolboxWidth"), QStringLiteral("3000"), MdlRegistry::KindNumber);
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = FctStd::Main(connector);
    mdi->resize(900, 640);
    mdi->MnuFileConnect_Click();
    WaitUntil([&] { return connector.State() == 1; }, 5000);
    pump(2000);
    auto* panel = mdi->findChild<Uctl2G5TRC*>();
    auto* scanning = mdi->findChild<Uctl2G5SCN*>();
    if (connector.State() != 1 || !panel || !scanning || !panel->Node(QStringLiteral("2G5Type7"))) {
        std::fprintf(stderr, "control_panels_screenshot: no phone or no panel\n");
        return 1;
    }
    mdi->ShowTraceConfiguration();
    mdi->SnbRestoreTraceConfig_Click();
    panel->tvwTraceConfig_NodeClick(panel->Node(QStringLiteral("2G5Type0")));
    panel->tvwTraceConfig_NodeClick(panel->Node(QStringLiteral("2G5subtype70")));
    panel->SNBTrcSend_Click();
    pump(1000);
    panel->tvwTraceConfig_NodeClick(panel->Node(QStringLiteral("2G5subtype72")));
    for (const char* key : {"2G5Type2", "2G5Type9"})
        if (QTreeWidgetItem* node = panel->Node(QString::fromLatin1(key)))
            node->setExpanded(false);
    pump(200);
    bool saved = panel->parentWidget()->grab().save(QString::fromLocal8Bit(argv[1]));

    mdi->HideTraceConfiguration();
    mdi->ShowScanningManager();
    mdi->SNBRestoreScanning_Click();
    scanning->ShowScanBySetTab();
    cFreqSets& set = scanning->ScanFreqParam();
    set.FreqSet(1).FormatChannelList(1, QStringLiteral("1-10;62;80-124"));
    set.FreqSet(2).FormatChannelList(2, QStringLiteral("512-540;700-720"));
    scanning->UpdateGrdFreq();
    pump(200);
    saved = scanning->parentWidget()->grab().save(QString::fromLocal8Bit(argv[2])) && saved;

    scanning->SNBEditFreqSet_Click();
    FrmScanning* editor = scanning->Editor();
    if (!editor)
        return 1;
    editor->TxtBand(2)->setText(QStringLiteral("512-540;700-720;810"));
    pump(200);
    saved = editor->grab().save(QString::fromLocal8Bit(argv[3])) && saved;
    return saved ? 0 : 1;
}
