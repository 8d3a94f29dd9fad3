// Takes the picture of the trace-configuration panel that the documentation shows: starts the
// program's window on the built-in connector server, connects the first plugged phone, opens
// the trace panel, has the phone switch the layer messages and a radio-link subtype on, ticks
// one more subtype without sending it, and saves the panel with its header as a PNG.
// Run under a display (Xvfb where there is none): build control_panels_screenshot.
#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FctStdMain.h"
#include "MdlRegistry.h"
#include "Uctl2G5TRC.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: trace_panel_screenshot <picture.png>\n");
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
    if (connector.State() != 1 || !panel || !panel->Node(QStringLiteral("2G5Type7"))) {
        std::fprintf(stderr, "trace_panel_screenshot: no phone or no trace panel\n");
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
    return panel->parentWidget()->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
