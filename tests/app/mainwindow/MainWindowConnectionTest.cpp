// The main window's connection handling against the real connector and simulated phones:
// connect commands, the release prompt, the connector's events, the reset per cause, the
// save-log prompt and the IMEI submenu.
#include "MainWindowFixture.h"

#include "ClsMobile.h"
#include "FakeWindows.h"
#include "FrmConnectTo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include <sys/stat.h>

namespace mainwindowconnectiontest {

using namespace mainwindowtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kLivePrompt =
    "Halvex 4 is already connected to an Zelo.\r\nThe current connection will be closed.Continue ?";
const std::string kReplayPrompt = "Halvex 4 is in replay mode.\r\nThe current file will be closed.Continue ?";

class Connection : public MainWindowFixture {
protected:
    QString trace(const QString& name = QStringLiteral("replay.zf2"))
    {
        return writeTrace(name, {{0, linktest::frame(2, 1, 0, 3, {0, 0, 0, 1, 5})}});
    }
    // Gives the first phone the alias "Lab".
    void labelFirstPhone()
    {
        if (!connector)
            makeConnector();
        connector->setLabel(imei(1), QStringLiteral("Lab"));
    }
};

TEST_F(Connection, ConnectWithOnePhoneConnectsDirectlyAndShowsTheLiveConnection)
{
    registerFakes(windows, {"FrmMessageComposer", "FrmExport"}, WindowKind::Dialog);
    plugPhone(1);
    MDI& mdi = start();
    mdi.MnuFileConnect_Click();
    EXPECT_EQ(mdi.cursor().shape(), Qt::WaitCursor);
    runFor(100);
    ASSERT_EQ(connector->State(), 1);
    EXPECT_EQ(mdi.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(MDI::pictureKey(mdi.control(QStringLiteral("ImgConnect2G5"))), QStringLiteral("ToMobile"));
    EXPECT_TRUE(shown("ImgConnect2G5"));
    EXPECT_TRUE(mdi.IMEI(0)->isChecked());
    EXPECT_FALSE(mdi.IMEI(0)->isEnabled());
    EXPECT_TRUE(enabled("MnuFileDisconnect"));
    EXPECT_TRUE(buttonEnabled("Disconnect"));
    EXPECT_TRUE(enabled("mnuToolsComposer"));
    EXPECT_FALSE(enabled("MnuFileExport"));
    EXPECT_FALSE(enabled("MnuFileConnect"));   // one phone: none other to choose
    EXPECT_FALSE(shown("PicReplay"));
    EXPECT_EQ(mdi.ObjMobile(), connector->ConnectedZelo());
    EXPECT_NE(mdi.oMobileInfo(), nullptr);
    EXPECT_NE(mdi.oStorage(), nullptr);
    EXPECT_THAT(prompts(), IsEmpty());
}

TEST_F(Connection, TwoPhonesOpenTheConnectToDialogAndTheConnectedItemIsCheckedAndDisabled)
{
    plugPhone(1);
    plugPhone(2);
    MDI& mdi = start();
    connectLive(1);
    EXPECT_TRUE(enabled("MnuFileConnect"));
    EXPECT_TRUE(mdi.IMEI(0)->isChecked());
    EXPECT_FALSE(mdi.IMEI(0)->isEnabled());
    EXPECT_FALSE(mdi.IMEI(1)->isChecked());
    bool opened = false;
    whenModal<FrmConnectTo>([&](FrmConnectTo& dialog) {
        opened = true;
        EXPECT_EQ(dialog.LvwAlias()->topLevelItemCount(), 2);
        dialog.CmdCancel()->click();
    });
    dialogs.answerMessageBox(MsgBoxAnswer::No);   // keep the current connection
    mdi.MnuFileConnect_Click();
    EXPECT_TRUE(opened);   // opened whatever the release answer
    EXPECT_EQ(connector->State(), 1);
    EXPECT_THAT(prompts(), ElementsAre(kLivePrompt));
}

TEST_F(Connection, ReplayWithoutPhonesKeepsConnectDisabledEvenAfterAPhoneIsPlugged)
{
    MDI& mdi = start();
    dialogs.answerFileDialog(trace());
    mdi.MnuFileOpenReplay_Click();
    runFor(50);
    ASSERT_EQ(connector->State(), 1);
    EXPECT_FALSE(enabled("MnuFileConnect"));
    plugPhone(1);
    runFor(50);
    EXPECT_TRUE(mdi.IMEI(0)->isVisible());
    EXPECT_EQ(mdi.IMEI(0)->data().toString(), imei(1));
    EXPECT_FALSE(enabled("MnuFileConnect"));
    EXPECT_FALSE(buttonEnabled("Connect"));
}

TEST_F(Connection, ReleasePromptAsksForLiveAndReplayAndYesWaitsForTheDisconnection)
{
    plugPhone(1);
    MDI& mdi = start();
    connectLive(1);
    dialogs.answerMessageBox(MsgBoxAnswer::No);
    EXPECT_EQ(mdi.ReleaseCurrentConnection(), MDI::Stop);
    EXPECT_EQ(connector->State(), 1);
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    dialogs.answerMessageBox(MsgBoxAnswer::No);   // the save-log prompt, inside the wait
    EXPECT_EQ(mdi.ReleaseCurrentConnection(), MDI::GoOn);
    EXPECT_EQ(connector->State(), 0);
    EXPECT_THAT(prompts(), ElementsAre(kLivePrompt, kLivePrompt, kSaveLogPrompt));
    const MessageBoxRequest& box = dialogs.messageBoxes()[0];
    EXPECT_EQ(box.style, MsgBoxStyle::Question | MsgBoxStyle::YesNo);
    EXPECT_EQ(box.title, ProgramTitle());
    EXPECT_TRUE(mdi.IMEI(0)->isEnabled());
    EXPECT_FALSE(mdi.IMEI(0)->isChecked());

    // A replay asks its own question, and its disconnection offers no log.
    dialogs = ScriptedDialogs();
    dialogs.answerFileDialog(trace());
    mdi.MnuFileOpenReplay_Click();
    runFor(50);
    ASSERT_TRUE(connector->ConnectedZelo()->Virtual());
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    EXPECT_EQ(mdi.ReleaseCurrentConnection(), MDI::GoOn);
    EXPECT_EQ(connector->State(), 0);
    EXPECT_THAT(prompts(), ElementsAre(kReplayPrompt));
    // Nothing open: no question.
    EXPECT_EQ(mdi.ReleaseCurrentConnection(), MDI::GoOn);
    EXPECT_EQ(dialogs.messageBoxes().size(), 1u);
}

TEST_F(Connection, UnpluggedPhoneIsReportedOnceThenTheLogIsOffered)
{
    plugPhone(1);
    labelFirstPhone();
    MDI& mdi = start();
    connectLive(1);
    ASSERT_FALSE(infos().ProductName().isEmpty());
    const QString product = infos().ProductName();
    dialogs.answerMessageBox(MsgBoxAnswer::Ok);
    dialogs.answerMessageBox(MsgBoxAnswer::No);
    server->unplug(imei(1));
    runFor(50);
    const std::vector<Box> shownBoxes = boxes();
    ASSERT_EQ(shownBoxes.size(), 2u);
    EXPECT_EQ(shownBoxes[0].prompt, (product + QStringLiteral(" (Lab) unplugged.")).toStdString());
    EXPECT_EQ(shownBoxes[0].title, "Connection");
    EXPECT_EQ(shownBoxes[0].style, MsgBoxStyle::Exclamation);
    EXPECT_EQ(shownBoxes[1].prompt, kSaveLogPrompt);
    EXPECT_EQ(connector->State(), 0);
    EXPECT_EQ(mdi.windowTitle(), QStringLiteral("Halvex 4"));
    EXPECT_EQ(mdi.IMEI(0)->text(), QStringLiteral("not connected"));
    EXPECT_FALSE(enabled("MnuFileConnect"));
    EXPECT_FALSE(enabled("MnuFileDisconnect"));
    EXPECT_FALSE(shown("ImgConnect2G5"));
    EXPECT_EQ(mdi.oMobileInfo(), nullptr);
    EXPECT_EQ(mdi.ObjMobile(), connector->ConnectedZelo());   // kept after the disconnection
}

TEST_F(Connection, ServerLossShowsItsMessageOffersTheLogStoresTheRecentFilesAndEnds)
{
    plugPhone(1);
    MDI& mdi = start();
    connectLive(1);
    const QString kept = TempPath(QStringLiteral("lost.zf2"));
    dialogs.answerMessageBox(MsgBoxAnswer::Ok);
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    dialogs.answerFileDialog(kept);
    server->close();
    runFor(50);
    const std::vector<Box> shownBoxes = boxes();
    ASSERT_EQ(shownBoxes.size(), 2u);
    EXPECT_EQ(shownBoxes[0].prompt, "Quelm Vorn Server is closed !\r\nHalvex4 has to be restarted.");
    EXPECT_EQ(shownBoxes[0].title, "Zelo connection");
    EXPECT_EQ(shownBoxes[0].style, MsgBoxStyle::Critical);
    EXPECT_EQ(shownBoxes[1].prompt, kSaveLogPrompt);
    EXPECT_EQ(programEnds, 1);
    EXPECT_TRUE(mdi.ProgramEnded());
    EXPECT_EQ(stored(QStringLiteral("File_1")), kept);
    EXPECT_FALSE(stored(QStringLiteral("WindowState"), QStringLiteral("MDI")).isEmpty());
}

TEST_F(Connection, KeptLogGoesToTheRecentFilesAndAFailedKeepLosesNothing)
{
    plugPhone(1);
    MDI& mdi = start();
    connectLive(1);
    const QString recording = connector->RecordingFile();
    ASSERT_TRUE(QFileInfo::exists(recording));
    const QString unwritable = TempPath(QStringLiteral("missing-folder/log.zf2"));
    const QString kept = TempPath(QStringLiteral("log.zf2"));
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    dialogs.answerFileDialog(unwritable);
    dialogs.answerMessageBox(MsgBoxAnswer::Ok);
    dialogs.answerFileDialog(kept);
    mdi.MnuFileDisconnect_Click();
    runFor(50);
    ASSERT_EQ(dialogs.fileDialogs().size(), 2u);
    const FileDialogRequest& save = dialogs.fileDialogs()[0];
    EXPECT_EQ(save.kind, FileDialogRequest::Save);
    EXPECT_EQ(save.title, QStringLiteral("Save Log"));
    EXPECT_EQ(save.filter, QStringLiteral("Zelo File (*.zf2)|*.zf2"));
    EXPECT_EQ(save.defaultExt, QStringLiteral(".zf2"));
    EXPECT_EQ(save.flags, MDI::SaveLogFlags);
    EXPECT_TRUE(save.fileName.isEmpty());
    const std::vector<Box> shownBoxes = boxes();
    ASSERT_EQ(shownBoxes.size(), 2u);
    EXPECT_EQ(shownBoxes[1].prompt, "The session log could not be saved as " + unwritable.toStdString()
                                        + ": No such file or directory.\r\nIt is kept until it is saved under another "
                                          "name or discarded.");
    EXPECT_EQ(shownBoxes[1].title, "Trace recording");
    EXPECT_EQ(shownBoxes[1].style, MsgBoxStyle::Exclamation);
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(recording));
    EXPECT_EQ(mdi.PreferedFileList()->count(), 1);
    EXPECT_EQ(mdi.PreferedFileList()->Item(1), kept);
    EXPECT_EQ(mdi.MnuFileLastFile(0)->data().toString(), kept);
    EXPECT_TRUE(enabled("MnuFileRecentFile"));
    EXPECT_EQ(QFileInfo(mdi.Cdlg().InitDir).canonicalFilePath(), QFileInfo(kept).canonicalPath());
}

TEST_F(Connection, CancelledOrRefusedLogIsDiscarded)
{
    plugPhone(1);
    MDI& mdi = start();
    for (const bool answerYes : {false, true}) {
        connectLive(1);
        const QString recording = connector->RecordingFile();
        ASSERT_TRUE(QFileInfo::exists(recording));
        dialogs.answerMessageBox(answerYes ? MsgBoxAnswer::Yes : MsgBoxAnswer::No);   // Yes, then cancel the dialog
        mdi.MnuFileDisconnect_Click();
        runFor(50);
        EXPECT_FALSE(QFileInfo::exists(recording));
        EXPECT_EQ(mdi.PreferedFileList()->count(), 0);
    }
}

TEST_F(Connection, StartNewRecordOffersTheLogThenRecordsAgain)
{
    plugPhone(1);
    MDI& mdi = start();
    connectLive(1);
    for (int i = 0; i < 20; ++i)
        clock.advance(MDI::RecordClockIntervalMs);
    ASSERT_EQ(text("LblTime"), QStringLiteral("00:00:10"));
    const QString kept = TempPath(QStringLiteral("part1.zf2"));
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    dialogs.answerFileDialog(kept);
    mdi.cTbrReplay()->Button(QStringLiteral("StartNewRecord"))->click();
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(connector->State(), 1);
    EXPECT_FALSE(connector->RecordingFile().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(connector->RecordingFile()));
    EXPECT_EQ(text("LblTime"), QStringLiteral("00:00:00"));
    EXPECT_TRUE(enabled("MnuFileStartNewRecord"));
    EXPECT_THAT(prompts(), ElementsAre(kSaveLogPrompt));
}

TEST_F(Connection, ARecordingAFullDiskStoppedIsShownWithTheReasonAndNoLongerAsRecording)
{
    plugPhone(1);
    start();
    connectLive(1);
    ASSERT_TRUE(shown("ImgState"));
    dialogs.answerMessageBox(MsgBoxAnswer::Ok);
    server->raiseServerEvent(vorn::EventRecordingStopped, 0, connector->ConnectedZelo()->portHandle(2),
                             QStringLiteral("cannot write \"Record_1.zf2\": No space left on device"));
    runFor(10);
    const std::vector<Box> shownBoxes = boxes();
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].prompt, "The recording stopped: cannot write \"Record_1.zf2\": No space left on device");
    EXPECT_EQ(shownBoxes[0].title, "Zelo connection");
    EXPECT_FALSE(shown("ImgState"));
    EXPECT_FALSE(shown("LblTime"));
}

TEST_F(Connection, ATraceFileDamagedInTheMiddleIsShownWhenItOpens)
{
    std::vector<linktest::TimedFrame> frames;
    for (int i = 0; i < 390; ++i)
        frames.push_back({i, linktest::frame(2, 1, 0, 3, {0, 0, 0, 1, 5})});
    const QString trace = writeTrace(QStringLiteral("damaged.zf2"), frames);
    {
        QFile file(trace);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const auto record = static_cast<qint64>(vorn::tracefile::RecordHeaderSize + frames[0].frame.size());
        ASSERT_TRUE(file.seek(static_cast<qint64>(vorn::tracefile::HeaderSize) + 20 * record + 4));
        ASSERT_EQ(file.write(QByteArray::fromHex("000FFFF0")), 4);
    }
    MDI& mdi = start();
    dialogs.answerMessageBox(MsgBoxAnswer::Ok);
    mdi.MDIForm_OLEDragDrop({trace});
    runFor(50);
    ASSERT_EQ(connector->State(), 1);
    const std::vector<Box> shownBoxes = boxes();
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_THAT(shownBoxes[0].prompt, ::testing::StartsWith("The trace file is damaged: record 20 at offset"));
    EXPECT_EQ(shownBoxes[0].title, "Zelo connection");
}

// A FIFO named as the trace file is refused before anything waits on it: the open held the
// window, frozen, until a writer came.
TEST_F(Connection, ATraceFileThatCannotBeOpenedIsToldWithTheReasonAndThePointerComesBack)
{
    MDI& mdi = start();
    QFile good(trace());
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray whole = good.readAll();
    enum Kind { File, Fifo, Folder, Missing };
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
        Kind kind = File;
    };
    const Case cases[] = {
        {"empty.zf2", {}, "The file is empty"},
        {"cut.zf2", whole.left(20), "Truncated header (20 of 48 bytes)"},
        {"text.zf2", "a text file, not a trace\r\n", "Not a trace file (wrong magic)"},
        {"fifo.zf2", {}, "Not a regular file", Fifo},
        {"folder.zf2", {}, "Is a directory", Folder},
        {"missing.zf2", {}, "No such file or directory", Missing},
    };
    for (const Case& c : cases) {
        const QString path = TempPath(QString::fromLatin1(c.name));
        if (c.kind == File) {
            MakeFile(QString::fromLatin1(c.name), c.bytes);
        } else if (c.kind == Fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (c.kind == Folder) {
            MakeFolder(QString::fromLatin1(c.name));
        }
        const std::string told = "The trace file " + path.toStdString() + " cannot be opened: " + c.reason;
        // Opened from the menu, then dropped on the window.
        dialogs.answerFileDialog(path);
        dialogs.answerMessageBox(MsgBoxAnswer::Ok);
        mdi.MnuFileOpenReplay_Click();
        runFor(50);
        EXPECT_EQ(connector->State(), 0) << c.name;
        EXPECT_EQ(mdi.cursor().shape(), Qt::ArrowCursor) << c.name;
        dialogs.answerMessageBox(MsgBoxAnswer::Ok);
        mdi.MDIForm_OLEDragDrop({path});
        runFor(50);
        const std::vector<Box> shownBoxes = boxes();
        ASSERT_EQ(shownBoxes.size(), 2u) << c.name;
        for (const Box& box : shownBoxes) {
            EXPECT_EQ(box.prompt, told);
            EXPECT_EQ(box.title, "Zelo connection");
            EXPECT_EQ(box.style, MsgBoxStyle::Exclamation);
        }
        dialogs = ScriptedDialogs();
    }
}

TEST_F(Connection, NoMobileResponseIsAWarningTitledZeloConnection)
{
    MDI& mdi = start();
    (void)mdi;
    emit connector->Warning(QStringLiteral("No mobile response !"));
    const std::vector<Box> shownBoxes = boxes();
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].prompt, "No mobile response !");
    EXPECT_EQ(shownBoxes[0].title, "Zelo connection");
    EXPECT_EQ(shownBoxes[0].style, MsgBoxStyle::Exclamation);
}

TEST_F(Connection, ServerSystemErrorNineDisablesReplay)
{
    MDI& mdi = start();
    server->raiseSystemError(3, QStringLiteral("other"));
    runFor(10);
    EXPECT_THAT(prompts(), IsEmpty());
    server->raiseSystemError(9, QStringLiteral("no toolkit"));
    runFor(10);
    EXPECT_THAT(prompts(), ElementsAre("ZeloFileTollkit DLL is missing.\r\nReplay feature is disabled."));
    EXPECT_FALSE(mdi.cTbrReplay()->ButtonEnabled(QStringLiteral("OpenReplay")));
    EXPECT_FALSE(enabled("MnuFileOpenReplay"));
}

TEST_F(Connection, ImeiSubmenuListsLabelsAndGrowsPastEightPhones)
{
    for (int n = 1; n <= 10; ++n)
        plugPhone(n);
    labelFirstPhone();
    MDI& mdi = start();
    ASSERT_EQ(mdi.IMEICount(), 10);
    EXPECT_EQ(mdi.IMEI(0)->text(), QStringLiteral("Lab (") + imei(1) + QStringLiteral(")"));
    EXPECT_EQ(mdi.IMEI(9)->text(), connector->IMEI(10) + QStringLiteral(" (") + imei(10) + QStringLiteral(")"));
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(mdi.IMEI(i)->isVisible()) << i;
    mdi.IMEI_Click(9);
    runFor(100);
    ASSERT_EQ(connector->State(), 1);
    EXPECT_TRUE(mdi.IMEI(9)->isChecked());
    server->unplug(imei(2));
    runFor(50);
    EXPECT_EQ(mdi.IMEICount(), 10);
    EXPECT_FALSE(mdi.IMEI(9)->isVisible());
    EXPECT_TRUE(mdi.IMEI(8)->isChecked());   // the connected phone moved up one place
    EXPECT_TRUE(enabled("MnuFileAlias"));
}

TEST_F(Connection, ConnectedDuringAnExportBindsNothingButRestoresThePointer)
{
    MDI& mdi = start();
    mdi.setbExportInProgress(true);
    mdi.setCursor(Qt::WaitCursor);
    openTrace(trace());
    ASSERT_EQ(connector->State(), 1);
    EXPECT_EQ(mdi.ObjMobile(), nullptr);
    EXPECT_FALSE(shown("ImgConnect2G5"));
    EXPECT_EQ(mdi.windowTitle(), QStringLiteral("Halvex 4"));
    EXPECT_EQ(mdi.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Connection, OpenReplayAndRecentFiles)
{
    MDI& mdi = start();
    const QString path = trace();
    dialogs.answerFileDialog(std::nullopt);   // cancelled: nothing changes
    mdi.MnuFileOpenReplay_Click();
    EXPECT_EQ(connector->State(), 0);
    dialogs.answerFileDialog(path);
    mdi.MnuFileOpenReplay_Click();
    runFor(50);
    ASSERT_EQ(connector->State(), 1);
    const FileDialogRequest& open = dialogs.fileDialogs()[1];
    EXPECT_EQ(open.title, QStringLiteral("Open QUELM Zelo replay file"));
    EXPECT_EQ(open.flags, MDI::OpenReplayFlags);
    EXPECT_EQ(mdi.windowTitle(), QStringLiteral("Halvex 4 - ") + path);
    EXPECT_TRUE(shown("PicReplay"));
    EXPECT_EQ(mdi.PreferedFileList()->Item(1), path);
    EXPECT_TRUE(enabled("MnuFileReplaySpeed"));

    // The recent file opens again after the release prompt; a deleted one leaves the list.
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    mdi.MnuFileLastFile_Click(0);
    runFor(50);
    EXPECT_EQ(connector->State(), 1);
    EXPECT_THAT(prompts(), ElementsAre(kReplayPrompt));
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    mdi.MnuFileDisconnect_Click();
    runFor(50);
    QFile::remove(path);
    mdi.MnuFileLastFile_Click(0);
    EXPECT_EQ(mdi.PreferedFileList()->count(), 0);
    EXPECT_FALSE(mdi.MnuFileLastFile(0)->isVisible());
    EXPECT_FALSE(enabled("MnuFileRecentFile"));
}

TEST_F(Connection, ExtractTramellReportsItsResult)
{
    MDI& mdi = start();
    const QString path = trace(QStringLiteral("x.zf2"));
    dialogs.answerFileDialog(path);
    mdi.MnuToolsExtractTramell_Click();
    const std::vector<Box> shownBoxes = boxes();
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].prompt, ("Tramell frame have been extracted from " + path).toStdString());
    EXPECT_EQ(shownBoxes[0].title, "Extract tramell");
    EXPECT_EQ(shownBoxes[0].style, MsgBoxStyle::Information);
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".raw")));
    EXPECT_EQ(connector->State(), 0);

    // An output that cannot be written: the file and the system's reason are told.
    const QString blocked = trace(QStringLiteral("y.zf2"));
    ASSERT_TRUE(QDir().mkdir(blocked + QStringLiteral(".raw")));
    dialogs.answerFileDialog(blocked);
    mdi.MnuToolsExtractTramell_Click();
    const std::vector<Box> failed = boxes();
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[1].prompt, ("Tramell frame could not be extracted from " + blocked + ".\r\ncannot write " + blocked
                                 + ".raw: Is a directory").toStdString());
    EXPECT_EQ(failed[1].title, "Extract tramell");
    EXPECT_EQ(failed[1].style, MsgBoxStyle::Exclamation);
}

} // namespace mainwindowconnectiontest
