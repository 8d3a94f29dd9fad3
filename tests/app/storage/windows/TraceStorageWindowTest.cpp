// The trace storage window against a simulated phone that stores sessions: its media and
// session list, retrieval into session folders (files, overwrite, cancel, failures), the
// deletion of one session, names that would leave the destination folder, and Escape, which
// closes it.
#include "StorageWindowFixture.h"

#include "FileRights.h"
#include "OtherUsers.h"

#include "ClsMArker.h"
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "FrmRetreiveInfo.h"
#include "cAId2G5.h"
#include "FrmTraceStorage.h"
#include "Reasons.h"
#include "RetrievalPaths.h"
#include "ZeloprotService.h"

#include "tracefile/TraceFormat.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>

#include <gmock/gmock.h>

namespace tracestoragewindowtest {

using namespace storagewindowtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

unsigned ModeOf(const QString& path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QByteArray AsBytes(const vorn::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Everything below `folder`, by path inside it: a file's bytes (a long file's size and SHA-1),
// "<folder>" or a link's target.
std::map<std::string, std::string> Tree(const QString& folder)
{
    std::map<std::string, std::string> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const std::string name = QDir(folder).relativeFilePath(entry.filePath()).toStdString();
        if (entry.isSymLink())
            tree[name] = "-> " + entry.symLinkTarget().toStdString();
        else if (entry.isDir())
            tree[name] = "<folder>";
        else if (const QByteArray bytes = Contents(entry.filePath()); bytes.size() <= 64)
            tree[name] = bytes.toStdString();
        else
            tree[name] = std::to_string(bytes.size()) + " bytes, SHA-1 "
                         + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toStdString();
    }
    return tree;
}

// A file of `owner` holding `bytes`.
bool MakeFileOf(const QString& path, const QByteArray& bytes, uid_t owner)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chown(Native(path).c_str(), owner, owner) == 0;
}

std::string Text(hfiles::Reason reason)
{
    return hfiles::reasonText(reason);
}

class TraceStorageWindow : public StorageWindowFixture {
protected:
    FrmTraceStorage& open()
    {
        window->MnuFileStorage_Click();
        settle();
        auto* f = qobject_cast<FrmTraceStorage*>(FormRegistry::global().find(QStringLiteral("FrmTraceStorage")));
        EXPECT_NE(f, nullptr);
        return *f;
    }
    QTreeWidget& list() { return *control<QTreeWidget>("FrmTraceStorage", "lvwSession"); }
    QTabBar& tabs() { return *control<QTabBar>("FrmTraceStorage", "TbsMedia"); }
    QPushButton& button(const char* name) { return *control<QPushButton>("FrmTraceStorage", name); }
    QString label(const char* name) { return control<QLabel>("FrmTraceStorage", name)->text(); }

    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (int i = 0; i < list().topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list().topLevelItem(i);
            out.push_back(QStringList({item->text(0), item->text(1), item->text(2), item->text(3)}).join('|').toStdString());
        }
        return out;
    }

    // Runs the phone until the window's retrieval sequence has ended, every selected session
    // done and the progress dialog closed.
    void retrieveToTheEnd(const FrmTraceStorage& f)
    {
        constexpr std::int64_t kBoundMs = 20000;
        for (std::int64_t t = 0; t < kBoundMs && (f.State() != FrmTraceStorage::Idle || f.ProgressDialog()); t += 10)
            runFor(10);
    }

    // Picks the destination folder through the folder button.
    QString pickFolder(FrmTraceStorage& f, const QString& name = QStringLiteral("dest"))
    {
        const QString folder = TempPath(name);
        QDir().mkpath(folder);
        dialogs.answerFolderDialog(folder);
        f.SNBChangeDir_Click();
        return folder;
    }

    // Shows medium `id` and selects the sessions at these list positions (0-based).
    void select(FrmTraceStorage& f, std::int32_t id, std::initializer_list<int> positions)
    {
        for (int t = 0; t < tabs().count(); ++t)
            if (tabs().tabData(t).toInt() == id)
                f.TbsMedia_Click(t);
        list().clearSelection();
        for (int p : positions)
            list().topLevelItem(p)->setSelected(true);
        list().setCurrentItem(list().topLevelItem(*positions.begin()), 0, QItemSelectionModel::NoUpdate);
    }

    // Picks the destination folder, retrieves the sessions at `positions` of medium `id` and
    // runs until the first block is written; returns the folder.
    QString retrieveToFirstBlock(FrmTraceStorage& f, std::int32_t id, std::initializer_list<int> positions)
    {
        const QString dest = pickFolder(f);
        select(f, id, positions);
        f.CmdRetreive_Click();
        runFor(vorn::storage::RetrievalBlockPeriodMs + 70);
        return dest;
    }

    QString sessionFolder(const QString& dest, std::uint8_t medium, std::uint8_t id)
    {
        const ClsSession& s = *medias().Media(medium)->Sessions()->Item(id);
        return QDir(dest).filePath(RetrievalPaths::SessionFolderName(s.StartTime(), RetrievalPaths::SessionText(id)));
    }

    void expectRetrieved(const QString& folder, std::uint8_t medium, std::uint8_t id)
    {
        const vorn::storage::StoredSession& recorded = *stored().medium(medium)->session(id);
        EXPECT_EQ(Contents(QDir(folder).filePath("Traces.zf2")), AsBytes(recorded.trace)) << folder.toStdString();
        QStringList markers = QDir(QDir(folder).filePath("VocalMarker")).entryList(QDir::Files);
        QStringList expected;
        for (const auto& [number, bytes] : recorded.vocalMarkers) {
            expected << RetrievalPaths::MarkerFileName(number);
            EXPECT_EQ(Contents(QDir(folder).filePath("VocalMarker/" + RetrievalPaths::MarkerFileName(number))), AsBytes(bytes));
        }
        EXPECT_EQ(markers, expected);
    }
};

TEST_F(TraceStorageWindow, ListsEachMediumWithItsSessionsAndMemory)
{
    EXPECT_TRUE(enabled("MnuFileStorage"));
    FrmTraceStorage& f = open();
    ASSERT_EQ(tabs().count(), 2);
    EXPECT_EQ(tabs().tabText(0), "Zelo mem");
    EXPECT_EQ(tabs().tabText(1), "SD card");
    QStringList headers;
    for (int c = 0; c < list().columnCount(); ++c)
        headers << list().headerItem()->text(c);
    EXPECT_EQ(headers.join('|'), "Session ID|Size|Start time|End time");
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(list().topLevelItem(0)->data(0, FrmTraceStorage::KeyRole).toString(), "K1");

    f.TbsMedia_Click(1);
    const ClsSession& seven = *medias().Media(2)->Sessions()->Item(7);
    EXPECT_THAT(rows(), ElementsAre("Session_007|" + seven.FormatedSize().toStdString() + "|14/11/2023 19:12:41|14/11/2023 19:13:21"));
    EXPECT_EQ(label("LblMemory"), "1048576 Ko");
    EXPECT_EQ(label("LblFreeMemory"), medias().Media(2)->FormatedFreeMemory());
    EXPECT_TRUE(button("CmdRetreive").isEnabled() && button("CmdDelete").isEnabled() && button("CmdDeleteAll").isEnabled());
    EXPECT_TRUE(list().topLevelItem(0)->isSelected());
}

TEST_F(TraceStorageWindow, EscapeWithTheFocusInsideClosesIt)
{
    open();
    // No button closes it: Escape does, from the session list as from the window.
    list().setFocus();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&list(), &escape);
    EXPECT_FALSE(window->IsFormLoaded(QStringLiteral("FrmTraceStorage")));
}

TEST_F(TraceStorageWindow, RetrieveWithoutFolderAsksForOneAndSendsNothing)
{
    FrmTraceStorage& f = open();
    f.CmdRetreive_Click();
    runFor(100);
    EXPECT_THAT(prompts(), ElementsAre("Select a directory before retrieving trace storage file !"));
    EXPECT_EQ(boxes().back().style, MsgBoxStyle::Information);
    EXPECT_THAT(phone->takeSent(), IsEmpty());
    EXPECT_EQ(f.State(), FrmTraceStorage::Idle);
}

TEST_F(TraceStorageWindow, RetrievalWritesEachSessionFolderAndRecordsItsTrace)
{
    FrmTraceStorage& f = open();
    const QString dest = pickFolder(f);
    EXPECT_EQ(control<QLineEdit>("FrmTraceStorage", "TxtDir")->text(), dest);
    ASSERT_EQ(dialogs.folderDialogs().size(), 1u);
    EXPECT_EQ(dialogs.folderDialogs()[0].title.toStdString(),
              "Select directory in wich you want to import stored trace file and vocal markers");

    // Both sessions of medium 1; the first one's folder exists and the user keeps it.
    const QString first = sessionFolder(dest, 1, 1);
    const QString second = sessionFolder(dest, 1, 2);
    QDir().mkpath(first);
    dialogs.answerMessageBox(MsgBoxAnswer::No);
    select(f, 1, {0, 1});
    f.CmdRetreive_Click();
    EXPECT_FALSE(list().isEnabled());
    EXPECT_EQ(prompts().back(), "Trace storage file already exists.\r\nOverwrite ?");
    runFor(vorn::storage::RetrievalBlockPeriodMs + 100);
    ASSERT_NE(f.ProgressDialog(), nullptr);
    EXPECT_EQ(control<QLabel>("FrmRetreiveInfo", "LblInfo"), nullptr);   // a child of the window, not a form
    EXPECT_EQ(f.ProgressDialog()->findChild<QLabel*>("LblInfo")->text(), "Retreiving Session #2 From Zelo mem");
    EXPECT_TRUE(f.ProgressDialog()->isVisible());
    retrieveToTheEnd(f);
    EXPECT_EQ(f.State(), FrmTraceStorage::Idle);
    EXPECT_EQ(f.ProgressDialog(), nullptr);
    EXPECT_TRUE(QDir(first).isEmpty());
    expectRetrieved(second, 1, 2);
    EXPECT_THAT(recentFiles, ElementsAre(QDir(second).filePath("Traces.zf2")));
    EXPECT_TRUE(list().isEnabled() && button("CmdRetreive").isEnabled());

    // The retrieved trace is a stored trace file the program opens.
    const QByteArray trace = Contents(QDir(second).filePath("Traces.zf2"));
    vorn::tracefile::Header header;
    std::size_t headerSize = 0;
    QString error;
    EXPECT_TRUE(vorn::tracefile::decodeHeader(vorn::Bytes(trace.begin(), trace.end()), header, headerSize, error))
        << error.toStdString();

    // Overwriting replaces the files; session 7 of the SD card has a date-named folder.
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    select(f, 1, {1});
    f.CmdRetreive_Click();
    retrieveToTheEnd(f);
    expectRetrieved(second, 1, 2);
    select(f, 2, {0});
    f.CmdRetreive_Click();
    retrieveToTheEnd(f);
    EXPECT_EQ(QFileInfo(f.SessionFolder()).fileName(), "20231114_Session_007");
    expectRetrieved(f.SessionFolder(), 2, 7);
    EXPECT_EQ(recentFiles.size(), 3u);
}

// While a session is retrieved, "Retreiving in progress" stays up long enough to be followed:
// it names the trace, its bars move, and it closes when the session is complete.
TEST_F(TraceStorageWindow, TheProgressDialogFollowsTheRetrievalUntilTheSessionEnds)
{
    FrmTraceStorage& f = open();
    const QString dest = pickFolder(f);
    select(f, 1, {0});
    f.CmdRetreive_Click();
    constexpr std::int64_t kStepMs = 10;
    std::int64_t shownMs = 0;
    std::set<std::string> objects;
    std::set<int> totals;
    for (std::int64_t t = 0; t < 20000 && f.State() != FrmTraceStorage::Idle; t += kStepMs) {
        runFor(kStepMs);
        const FrmRetreiveInfo* dialog = f.ProgressDialog();
        if (!dialog || !dialog->isVisible())
            continue;
        shownMs += kStepMs;
        objects.insert(dialog->findChild<QLabel*>("LblObject")->text().toStdString());
        totals.insert(dialog->findChild<QProgressBar*>("PgbTotal")->value());
    }
    EXPECT_GE(shownMs, 1000);
    EXPECT_THAT(objects, ElementsAre("Trace record"));
    // The total went through values on the way, not from 0 straight to the end.
    EXPECT_GE(std::count_if(totals.begin(), totals.end(), [](int v) { return v > 0 && v < 100; }), 3);
    EXPECT_EQ(f.State(), FrmTraceStorage::Idle);
    EXPECT_EQ(f.ProgressDialog(), nullptr);
    EXPECT_THAT(recentFiles, ElementsAre(QDir(sessionFolder(dest, 1, 1)).filePath("Traces.zf2")));
}

TEST_F(TraceStorageWindow, RetrievedTraceReplaysTheFramesThePhoneStored)
{
    FrmTraceStorage& f = open();
    pickFolder(f);
    select(f, 1, {0});
    f.CmdRetreive_Click();
    retrieveToTheEnd(f);
    const QString path = QDir(f.SessionFolder()).filePath("Traces.zf2");
    ASSERT_THAT(recentFiles, ElementsAre(path));

    connector->Disconnect(imei(1), 2);
    runFor(200);
    openTrace(path);
    ASSERT_NE(connector->ConnectedZelo(), nullptr);
    std::vector<std::string> markers;
    QObject::connect(connector->ConnectedZelo()->AId2G5()->Storage(), &c2G5Storage::MarkerReached, &context,
                     [&](const std::shared_ptr<ClsMArker>& m) {
                         markers.push_back(m->sMarkerType().toStdString() + " " + std::to_string(m->ID()));
                     });
    playToEnd();
    runFor(100);
    EXPECT_THAT(markers, ElementsAre("Numeric 1", "Vocal 2", "Numeric 3"));
}

TEST_F(TraceStorageWindow, CancelRemovesWhatWasWrittenAndKeepsTheSession)
{
    FrmTraceStorage& f = open();
    const QString dest = retrieveToFirstBlock(f, 2, {0});
    ASSERT_NE(f.ProgressDialog(), nullptr);
    EXPECT_EQ(f.FileState(), FrmTraceStorage::TraceFileOpen);
    EXPECT_EQ(f.ProgressDialog()->findChild<QLabel*>("LblObject")->text(), "Trace record");
    const int total = f.ProgressDialog()->findChild<QProgressBar*>("PgbTotal")->value();
    EXPECT_TRUE(total > 0 && total < 100) << total;
    f.ProgressDialog()->CmdCancel_Click();
    EXPECT_NE(f.ProgressDialog(), nullptr);   // until the phone's answer
    runFor(300);
    EXPECT_EQ(f.ProgressDialog(), nullptr);
    EXPECT_EQ(f.State(), FrmTraceStorage::Idle);
    EXPECT_TRUE(QDir(dest).isEmpty());
    EXPECT_THAT(recentFiles, IsEmpty());
    EXPECT_NE(stored().medium(2)->session(7), nullptr);
}

TEST_F(TraceStorageWindow, ARefusedRetrievalEndsItsSessionAndTheNextOneRuns)
{
    FrmTraceStorage& f = open();
    const QString dest = pickFolder(f);
    // The phone lost session 1 without telling: it refuses its retrieval.
    std::vector<vorn::storage::StoredSession>& sessions = stored().medium(1)->sessions;
    sessions.erase(sessions.begin());
    select(f, 1, {0, 1});
    f.CmdRetreive_Click();
    retrieveToTheEnd(f);
    EXPECT_EQ(f.State(), FrmTraceStorage::Idle);
    EXPECT_TRUE(list().isEnabled());
    EXPECT_FALSE(QFileInfo::exists(sessionFolder(dest, 1, 1)));
    expectRetrieved(sessionFolder(dest, 1, 2), 1, 2);
}

// Another command the phone refuses while the window waits for the retrieval to start leaves
// that retrieval to come: it is written and recorded as any other.
TEST_F(TraceStorageWindow, AnotherRefusalWhileWaitingForTheStartKeepsTheRetrieval)
{
    const struct {
        const char* name;
        std::function<void()> send;
    } refusals[] = {
        {"delete all of a medium the phone does not have", [] { ZeloprotService::SendCommand(2, 6, 0, 0, {1, 9}); }},
        {"information of a session the phone does not have", [] { ZeloprotService::SendRequest(2, 6, 1, {2, 1, 99}); }},
    };
    FrmTraceStorage& f = open();
    const QString dest = pickFolder(f);
    std::vector<FrmTraceStorage::RetrievalState> atRefusal;
    QObject::connect(connector.get(), &ClsQuelmZeloConnector::AcknoledgeDefault, &context,
                     [&] { atRefusal.push_back(f.State()); });
    for (std::uint8_t id : {1, 2}) {
        const auto& refusal = refusals[id - 1];
        SCOPED_TRACE(refusal.name);
        atRefusal.clear();
        select(f, 1, {id - 1});
        f.CmdRetreive_Click();
        refusal.send();   // answered just after the retrieve command
        retrieveToTheEnd(f);
        EXPECT_THAT(atRefusal, ElementsAre(FrmTraceStorage::WaitingForStart));
        EXPECT_EQ(f.State(), FrmTraceStorage::Idle);
        expectRetrieved(sessionFolder(dest, 1, id), 1, id);
        ASSERT_FALSE(recentFiles.empty());
        EXPECT_EQ(recentFiles.back(), QDir(sessionFolder(dest, 1, id)).filePath("Traces.zf2"));
    }
}

TEST_F(TraceStorageWindow, ClosingDuringARetrievalStopsItAndRemovesItsFiles)
{
    FrmTraceStorage& f = open();
    const QString dest = pickFolder(f);
    select(f, 2, {0});
    f.CmdRetreive_Click();
    runFor(70);
    ASSERT_TRUE(stored().retrieval.running);
    f.close();
    runFor(300);
    EXPECT_FALSE(stored().retrieval.running);
    EXPECT_TRUE(QDir(dest).isEmpty());
    EXPECT_THAT(recentFiles, IsEmpty());
    EXPECT_NE(stored().medium(2)->session(7), nullptr);
}

// File > Exit while a session is being written: the program's end leaves nothing of the
// session, where a half-written trace file would read as a whole retrieval.
TEST_F(TraceStorageWindow, ExitDuringARetrievalLeavesNothingOfTheSession)
{
    FrmTraceStorage& f = open();
    const QString dest = retrieveToFirstBlock(f, 1, {1});
    ASSERT_EQ(f.FileState(), FrmTraceStorage::TraceFileOpen);
    ASSERT_EQ(f.State(), FrmTraceStorage::Retrieving);
    // The trace file takes its name only once it is whole.
    EXPECT_FALSE(QFileInfo::exists(QDir(sessionFolder(dest, 1, 2)).filePath("Traces.zf2")));
    window->MnuFileExit_Click();
    ASSERT_EQ(programEnds, 1);
    window.reset();   // the program's end deletes its windows
    EXPECT_TRUE(QDir(dest).isEmpty()) << QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
    EXPECT_THAT(recentFiles, IsEmpty());
}

// A Disconnect while a session is being written closes "Retreiving in progress" at once and
// says that the session was cut, before anything else is asked.
TEST_F(TraceStorageWindow, ADisconnectDuringARetrievalClosesItsProgressAndSaysTheSessionWasCut)
{
    FrmTraceStorage& f = open();
    const QString dest = retrieveToFirstBlock(f, 1, {1});
    const QPointer<FrmRetreiveInfo> progress = f.ProgressDialog();
    ASSERT_TRUE(progress && progress->isVisible());
    // Each message box, and whether the progress dialog showed behind it.
    std::vector<std::pair<std::string, bool>> seen;
    dialogs.whileMessageBoxShows([&](const MessageBoxRequest& box) {
        seen.emplace_back(box.prompt.toStdString(), progress && progress->isVisible());
    });
    window->MnuFileDisconnect_Click();
    runFor(300);
    EXPECT_THAT(seen, ElementsAre(std::pair<std::string, bool>("The retrieval of Session #2 from Zelo mem was cut by the "
                                                               "disconnection. The files written for it were removed.",
                                                               false),
                                  std::pair<std::string, bool>(mainwindowtest::kSaveLogPrompt, false)));
    EXPECT_EQ(progress, nullptr);
    EXPECT_TRUE(QDir(dest).isEmpty());
    EXPECT_THAT(recentFiles, IsEmpty());
}

TEST_F(TraceStorageWindow, FoldersAndFilesThatCannotBeWrittenAreReportedAndNothingIsLost)
{
    FrmTraceStorage& f = open();
    const QString dest = pickFolder(f);
    // A file in the place of session 7's folder: the folder cannot be made.
    const QString blocked = sessionFolder(dest, 2, 7);
    QFile occupying(blocked);
    ASSERT_TRUE(occupying.open(QIODevice::WriteOnly));
    occupying.close();
    select(f, 2, {0});
    f.CmdRetreive_Click();
    runFor(500);
    EXPECT_THAT(prompts().back(), ::testing::StartsWith("The folder \""));
    EXPECT_THAT(phone->takeSent(), IsEmpty());
    EXPECT_EQ(f.State(), FrmTraceStorage::Idle);

    // A folder in the place of the trace file: it cannot be opened; the retrieval stops, the
    // marker files written go, and nothing is recorded.
    const QString folder = sessionFolder(dest, 1, 1);
    QDir().mkpath(QDir(folder).filePath("Traces.zf2"));
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    select(f, 1, {0});
    f.CmdRetreive_Click();
    runFor(2000);
    EXPECT_THAT(prompts().back(), ::testing::StartsWith("The file \""));
    EXPECT_EQ(f.State(), FrmTraceStorage::Idle);
    EXPECT_THAT(recentFiles, IsEmpty());
    EXPECT_TRUE(QDir(QDir(folder).filePath("VocalMarker")).entryList({"*.vm2"}, QDir::Files).isEmpty());
    EXPECT_EQ(stored().medium(1)->sessions.size(), 2u);
    EXPECT_EQ(stored().medium(2)->sessions.size(), 1u);
}

// The destination is a folder open to all, where another user put his links at the names of
// the files of the user's session folder (one that others may write to), one of them dangling;
// the user answers Yes to overwrite it. The links go, not what they name, and the retrieved
// files take their places, each the user's alone; a session folder the window makes is the
// user's alone too.
TEST_F(TraceStorageWindow, LinksInASessionFolderAreReplacedNotWrittenThroughAndTheFilesAreTheUsersAlone)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files of other users";
    FrmTraceStorage& f = open();
    const QString dest = TempPath(QStringLiteral("shared"));
    ASSERT_TRUE(testsupport::makeFolderOf(Native(dest), testsupport::kOtherUser, 01777));
    dialogs.answerFolderDialog(dest);
    f.SNBChangeDir_Click();
    // The user's own session folder, left open to all.
    const QString folder = sessionFolder(dest, 1, 2);
    const QString markers = QDir(folder).filePath("VocalMarker");
    ASSERT_TRUE(testsupport::makeFolderOf(Native(folder), ::geteuid(), 0777));
    ASSERT_TRUE(testsupport::makeFolderOf(Native(markers), ::geteuid(), 0777));
    const QString mine = MakeFolder(QStringLiteral("mine"));
    const QString notes = QDir(mine).filePath("notes.txt");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("mine") == 4);
    file.close();
    const std::pair<QString, QString> links[] = {{QDir(folder).filePath("Traces.zf2"), notes},
                                                 {QDir(markers).filePath("Marker_001.vm2"), notes},
                                                 {QDir(markers).filePath("Marker_002.vm2"), QDir(mine).filePath("new.vm2")}};
    for (const auto& [link, target] : links)
        ASSERT_TRUE(testsupport::makeLinkOf(Native(target), Native(link), testsupport::kOtherUser));
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    {
        const testsupport::WithoutRightsOverride ordinaryUser;
        select(f, 1, {1});
        f.CmdRetreive_Click();
        retrieveToTheEnd(f);
        select(f, 2, {0});
        f.CmdRetreive_Click();
        retrieveToTheEnd(f);
    }
    EXPECT_EQ(Contents(notes), "mine");
    EXPECT_EQ(QDir(mine).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList{"notes.txt"});
    expectRetrieved(folder, 1, 2);
    for (const QString& retrieved : {QDir(folder).filePath("Traces.zf2"), QDir(markers).filePath("Marker_002.vm2")}) {
        EXPECT_FALSE(QFileInfo(retrieved).isSymLink()) << retrieved.toStdString();
        EXPECT_EQ(ModeOf(retrieved), 0600u) << retrieved.toStdString();
    }
    const QString made = f.SessionFolder();
    expectRetrieved(made, 2, 7);
    EXPECT_EQ(ModeOf(made), 0700u);
    EXPECT_EQ(ModeOf(QDir(made).filePath("VocalMarker")), 0700u);
    EXPECT_EQ(ModeOf(QDir(made).filePath("Traces.zf2")), 0600u);
    EXPECT_THAT(prompts(), ElementsAre("Trace storage file already exists.\r\nOverwrite ?"));
}

// The destination is a sticky folder open to all. Another user puts there, at the name of the
// session folder, a link to a folder of the user's own, or his own session folder with a link
// to one at "VocalMarker", or just his own session folder. The user asks for the session and
// would answer Yes: he is told why the folder is not used instead, nothing is asked, sent or
// removed, and the folder of his own is as it was, byte for byte.
TEST_F(TraceStorageWindow, ASessionFolderOfAnotherUserOrReachedThroughHisLinkIsNotOverwritten)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files of other users";
    using testsupport::kOtherUser;
    const std::string notOverwritten = "\" is not overwritten: ";
    const struct {
        const char* name;
        // Makes the session folder `folder` of the other user's, beside the user's own `mine`.
        std::function<bool(const QString& folder, const QString& mine)> plant;
        std::string told;     // what the user is told after the folder's name
        std::string reason;   // and why
    } cases[] = {
        {"a link of his at the session folder's name",
         [](const QString& folder, const QString& mine) { return testsupport::makeLinkOf(Native(mine), Native(folder), kOtherUser); },
         "\" cannot be written: ", Text(hfiles::LinkNotFollowed)},
        {"his session folder, with a link of his at its marker folder",
         [](const QString& folder, const QString& mine) {
             return testsupport::makeFolderOf(Native(folder), kOtherUser, 0755)
                    && testsupport::makeLinkOf(Native(QDir(mine).filePath("VocalMarker")),
                                               Native(QDir(folder).filePath("VocalMarker")), kOtherUser);
         },
         notOverwritten, Text(hfiles::FolderOfAnotherUser)},
        {"his session folder with his files",
         [](const QString& folder, const QString&) {
             const QString markers = QDir(folder).filePath("VocalMarker");
             return testsupport::makeFolderOf(Native(folder), kOtherUser, 0777)
                    && testsupport::makeFolderOf(Native(markers), kOtherUser, 0777)
                    && MakeFileOf(QDir(folder).filePath("Traces.zf2"), "his trace", kOtherUser)
                    && MakeFileOf(QDir(markers).filePath("Marker_002.vm2"), "his marker", kOtherUser);
         },
         notOverwritten, Text(hfiles::FolderOfAnotherUser)},
    };
    FrmTraceStorage& f = open();
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const QString dest = TempPath(QStringLiteral("shared%1").arg(round));
        ASSERT_TRUE(testsupport::makeFolderOf(Native(dest), testsupport::kThirdUser, 01777));
        const QString mine = MakeFolder(QStringLiteral("mine%1").arg(round));
        MakeFile(QStringLiteral("mine%1/Traces.zf2").arg(round), "my trace");
        MakeFolder(QStringLiteral("mine%1/VocalMarker").arg(round));
        MakeFile(QStringLiteral("mine%1/VocalMarker/Marker_001.vm2").arg(round), "my first marker");
        MakeFile(QStringLiteral("mine%1/VocalMarker/Marker_002.vm2").arg(round), "my second marker");
        const std::map<std::string, std::string> before = Tree(mine);
        dialogs.answerFolderDialog(dest);
        f.SNBChangeDir_Click();
        const QString folder = sessionFolder(dest, 1, 2);
        ASSERT_TRUE(c.plant(folder, mine));
        const std::map<std::string, std::string> his = Tree(folder);
        phone->takeSent();
        const std::size_t told = prompts().size();
        dialogs.answerMessageBox(MsgBoxAnswer::Yes);
        {
            const testsupport::WithoutRightsOverride ordinaryUser;
            select(f, 1, {1});
            f.CmdRetreive_Click();
            retrieveToTheEnd(f);
        }
        EXPECT_EQ(Tree(mine), before);
        EXPECT_EQ(Tree(folder), his);
        const std::vector<std::string> all = prompts();
        const std::vector<std::string> shown(all.begin() + static_cast<std::ptrdiff_t>(told), all.end());
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_THAT(shown[0], ::testing::StartsWith("The folder \"" + folder.toStdString() + c.told));
        EXPECT_THAT(shown[0], ::testing::HasSubstr(c.reason));
        EXPECT_EQ(boxes().back().style, MsgBoxStyle::Exclamation);
        EXPECT_THAT(phone->takeSent(), IsEmpty());
        EXPECT_THAT(recentFiles, IsEmpty());
        EXPECT_EQ(f.State(), FrmTraceStorage::Idle);
        EXPECT_TRUE(list().isEnabled());
    }
}

// Overwriting the user's own earlier retrieval removes what a retrieval writes, its trace and
// its marker files, and leaves his own files there; a cancelled overwrite then removes only what
// it saved itself.
TEST_F(TraceStorageWindow, AnOverwriteAndItsCancelRemoveOnlyWhatARetrievalWrites)
{
    // A marker of several blocks, so that a cancel can come while it is written.
    stored().medium(1)->session(2)->vocalMarkers.at(2).resize(1000, 0x7C);
    FrmTraceStorage& f = open();
    pickFolder(f);
    select(f, 1, {1});
    f.CmdRetreive_Click();
    retrieveToTheEnd(f);
    const QString folder = f.SessionFolder();
    const QString markers = QDir(folder).filePath("VocalMarker");
    expectRetrieved(folder, 1, 2);
    const QString older = QDir(markers).filePath("Marker_099.vm2");
    const std::pair<QString, QByteArray> own[] = {{QDir(folder).filePath("notes.txt"), "notes"},
                                                 {QDir(markers).filePath("Memo.vm2"), "memo"},
                                                 {QDir(markers).filePath("Marker_001.txt"), "text"}};
    for (const auto& [path, bytes] : own) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    QFile olderFile(older);
    ASSERT_TRUE(olderFile.open(QIODevice::WriteOnly));
    olderFile.close();

    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    select(f, 1, {1});
    f.CmdRetreive_Click();
    retrieveToTheEnd(f);
    const vorn::storage::StoredSession& recorded = *stored().medium(1)->session(2);
    EXPECT_EQ(Contents(QDir(folder).filePath("Traces.zf2")), AsBytes(recorded.trace));
    EXPECT_EQ(Contents(QDir(markers).filePath("Marker_002.vm2")), AsBytes(recorded.vocalMarkers.at(2)));
    EXPECT_FALSE(QFileInfo::exists(older));
    for (const auto& [path, bytes] : own)
        EXPECT_EQ(Contents(path), bytes) << path.toStdString();
    EXPECT_EQ(recentFiles.size(), 2u);

    // Cancelled once the trace is saved, while its marker is written.
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    select(f, 1, {1});
    f.CmdRetreive_Click();
    for (int t = 0; t < 20000 && f.FileState() != FrmTraceStorage::MarkerFileOpen; t += 10)
        runFor(10);
    ASSERT_EQ(f.FileState(), FrmTraceStorage::MarkerFileOpen);
    EXPECT_EQ(Contents(QDir(folder).filePath("Traces.zf2")), AsBytes(recorded.trace));
    f.ProgressDialog()->CmdCancel_Click();
    retrieveToTheEnd(f);
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath("Traces.zf2")));
    EXPECT_FALSE(QFileInfo::exists(QDir(markers).filePath("Marker_002.vm2")));
    for (const auto& [path, bytes] : own)
        EXPECT_EQ(Contents(path), bytes) << path.toStdString();
    EXPECT_EQ(recentFiles.size(), 2u);
    EXPECT_THAT(prompts(), ElementsAre("Trace storage file already exists.\r\nOverwrite ?",
                                       "Trace storage file already exists.\r\nOverwrite ?"));
}

TEST_F(TraceStorageWindow, DeleteRemovesOnlyThatSessionWhenThePhoneReportsIt)
{
    FrmTraceStorage& f = open();
    select(f, 1, {1});
    f.CmdDelete_Click();
    EXPECT_EQ(rows().size(), 2u);   // until the phone's deletion information
    runFor(200);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_THAT(rows()[0], ::testing::StartsWith("Session_001|"));
    ASSERT_EQ(stored().medium(1)->sessions.size(), 1u);
    EXPECT_EQ(stored().medium(1)->sessions[0].id, 1);
    EXPECT_EQ(stored().medium(2)->sessions.size(), 1u);

    // Delete all on the SD card: its sessions go, medium 1 keeps its own.
    f.TbsMedia_Click(1);
    f.CmdDeleteAll_Click();
    medias().Media(2)->RequestSessionsList();
    runFor(200);
    EXPECT_THAT(rows(), IsEmpty());
    EXPECT_FALSE(button("CmdDeleteAll").isEnabled());
    EXPECT_EQ(stored().medium(1)->sessions.size(), 1u);
}

TEST(RetrievalPathsTest, NamesStayInsideTheirFolder)
{
    using namespace RetrievalPaths;
    EXPECT_EQ(SessionFolderName("13/05/2008 10:00:00", SessionText(3)), "20080513_Session_003");
    EXPECT_EQ(SessionFolderName("***", SessionText(7)), "Session_007");
    EXPECT_EQ(MarkerFileName(12), "Marker_012.vm2");
    const struct {
        const char* name;
        bool plain;
    } cases[] = {{"Session_007", true}, {"..", false},         {".", false},    {"a/b", false},
                 {"..\\up", false},     {"../Session", false}, {"", false},     {"/abs", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsPlainName(c.name), c.plain) << c.name;
        EXPECT_EQ(Child("/dest", c.name).isEmpty(), !c.plain) << c.name;
    }
    // A start text that would carry a separator is no date: the folder is the list text.
    EXPECT_EQ(SessionFolderName("../../etc x", SessionText(1)), "Session_001");
}

} // namespace

} // namespace tracestoragewindowtest
