// File > Export... beside a window that follows the program's connection: the message log,
// which lists every frame of that connection, lists none of the exported file's.
#include "ExportTestSupport.h"
#include "MainWindowFixture.h"

#include "FormRegistry.h"
#include "FrmExport.h"
#include "FrmMessageLog.h"
#include "RegisterFrameLogWindows.h"
#include "RegisterStorageWindows.h"
#include "TraceExportRun.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Registers the message log and the export window on top of the main window fixture, so that both
// can be opened from its menu.
class ExportBesideWindows : public mainwindowtest::MainWindowFixture {
protected:
    // The base set-up comes first because the registrations use what it prepares.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        RegisterFrameLogWindows(windows);
        RegisterStorageWindows(windows);
    }
};

} // namespace

TEST_F(ExportBesideWindows, TheMessageLogListsNoFrameOfTheExportedFile)
{
    std::vector<linktest::TimedFrame> frames;
    std::int32_t ms = 0;
    // Frames are stamped 10 ms apart, starting at 10.
    for (const linktest::Bytes& f : exporttest::driveFrames())
        frames.push_back({ms += 10, f});
    const QString path = writeTrace(QStringLiteral("drive.zf2"), frames);
    start();
    // The log is opened before the export, so it is already listening when the file's frames are
    // played.
    window->item(QStringLiteral("mnuToolsMessageLog"))->trigger();
    settle();
    auto* log = qobject_cast<FrmMessageLog*>(FormRegistry::global().find(QStringLiteral("FrmMessageLog")));
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->GrdMess()->rowCount(), 0);

    // Every trace kind ticked, the export run to its end, the window closed.
    const QString folder = TempPath(QStringLiteral("out"));
    QDir().mkpath(folder);
    dialogs.answerFileDialog(path);
    dialogs.answerFolderDialog(folder);
    bool exportEnded = false;
    // Registered before the menu action is triggered, since the handler has to work the window
    // while it is open.
    whenModal<FrmExport>([&](FrmExport& w) {
        w.findChild<QToolButton*>(QStringLiteral("SNBchangeDestinationDir"))->click();
        w.TvwTraceConfig_NodeClick(w.findChild<QTreeWidget*>(QStringLiteral("TvwTraceConfig"))->topLevelItem(0));
        w.findChild<QPushButton*>(QStringLiteral("CmdOK"))->click();
        // The limit of 1000 rounds makes a stuck export fail at the check on exportEnded instead
        // of hanging the test.
        for (int i = 0; i < 1000 && w.Run().Active(); ++i)
            settle();
        exportEnded = !w.Run().Active();
        w.close();
    });
    window->item(QStringLiteral("MnuFileExport"))->trigger();
    ASSERT_TRUE(exportEnded);
    // The written report proves that frames did pass through the export; without it, an empty log
    // would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("drive_RL_L1report.csv"))));

    EXPECT_EQ(log->GrdMess()->rowCount(), 0);
}
