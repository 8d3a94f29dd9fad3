// Every writer of a user file (the XML saves, the export, the registry store, keeping a
// recording, Tramell extraction) on real files: a link is followed and stays (but another
// user's in a sticky folder open to all is not), a file the user may not write is left as it
// was with the system's reason, exactly the older file's access list and attributes are kept
// (and none a folder's default access list would add), the longest name a folder takes is
// saved, and the temporaries killed saves left in the folder are removed.
#include "LinkTestSupport.h"

#include "AccessList.h"
#include "AppError.h"
#include "AtomicFileWriter.h"
#include "ChildProcess.h"
#include "ClsMobile.h"
#include "FileRights.h"
#include "MappingFile.h"
#include "NoUnnamedFiles.h"
#include "OtherUsers.h"
#include "RecordingKeeper.h"
#include "SmallDisk.h"
#include "cExportFile.h"
#include "cFreqSets.h"
#include "cLmForcing.h"
#include "server/TramellExtraction.h"

#include <FileStore.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gmock/gmock.h>

#include <csignal>
#include <functional>
#include <map>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace userfilewriterstest {

// An older file each writer may replace (the registry store reads it first: it is a store).
const QByteArray kOlder("Windows Registry Editor Version 5.00\n\n; end of registry file\n");

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool putFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

unsigned modeOf(const QString& path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

struct Writer {
    std::string name;
    QString ending;                                   // of the names it saves
    std::function<QString(const QString& path)> save; // empty when saved, else what failed
};

class UserFileWriters : public linktest::LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        connectPhone();
        trace = writeTrace(QStringLiteral("in.zf2"), {{0, linktest::frame(4, 1, 2, 3, {0, 0, 0, 1, 0xAA})}});
        sources = MakeFolder(QStringLiteral("sources"));
    }

    std::vector<Writer> writers()
    {
        const auto appError = [](const std::function<void()>& save) {
            try {
                save();
                return QString();
            } catch (const AppError& error) {
                return error.description();
            }
        };
        return {
            {"mapping file", QStringLiteral(".qm2"),
             [](const QString& path) {
                 const MappingDocument document{MappingFile::kVersion, QStringLiteral("walk.zf2"), QStringLiteral("plan.png"),
                                                {{QStringLiteral("Marker 1"), QStringLiteral("Numeric"), 15, 30}}};
                 QString error;
                 return MappingFile::Save(path, document, &error) ? QString() : QStringLiteral("failed: ") + error;
             }},
            {"trace configuration", QStringLiteral(".xml"),
             [this, appError](const QString& path) { return appError([&] { connector->ConnectedZelo()->SaveTraceConfig(path); }); }},
            {"frequency set", QStringLiteral(".xml"),
             [](const QString& path) {
                 cFreqSets set;
                 set.setName(QStringLiteral("drive"));
                 set.FreqSet(1).Add({10, 20});
                 QString error;
                 return set.Save(path, &error) ? QString() : QStringLiteral("failed: ") + error;
             }},
            {"layer-message forcing", QStringLiteral(".xml"),
             [appError](const QString& path) { return appError([&] { cLmForcing().Save(path); }); }},
            {"export", QStringLiteral(".csv"),
             [appError](const QString& path) {
                 return appError([&] {
                     cExportFile file;
                     file.Create(QStringLiteral("header"), QStringLiteral("columns"), path.chopped(4), QStringLiteral("trace"));
                     file.AddData(QStringLiteral("a row"));
                     file.closeFile();
                 });
             }},
            {"registry store", QStringLiteral(".reg"),
             [](const QString& path) {
                 hregistry::FileStore store(QFile::encodeName(path).toStdString());
                 const hregistry::LoadReport report = store.load();
                 if (report.outcome != hregistry::LoadReport::Outcome::Loaded
                     && report.outcome != hregistry::LoadReport::Outcome::Missing)
                     return QStringLiteral("not loaded: ") + QString::fromStdString(report.message);
                 return store.createKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\QUELM\\Halvex4") == hregistry::Status::Ok
                            ? QString()
                            : QString::fromStdString(store.lastSaveError());
             }},
            {"kept recording", QStringLiteral(".zf2"),
             [this](const QString& path) {
                 const QString recording = QDir(sources).filePath(QStringLiteral("Record_%1.zf2").arg(++recordings));
                 if (!putFile(recording, "a recorded session"))
                     return QStringLiteral("no recording");
                 ::chmod(QFile::encodeName(recording).constData(), 0600);   // as the recorder makes it
                 QString reason;
                 return RecordingKeeper::MoveReplacing(recording, path, &reason) ? QString() : reason;
             }},
            {"Tramell extraction", QStringLiteral(".raw"),
             [this](const QString& path) {
                 try {
                     vorn::extractTramell(trace, path);
                     return QString();
                 } catch (const vorn::VornError& error) {
                     return error.message();
                 }
             }},
        };
    }

    // A folder of its own for each writer.
    QString folderFor(const Writer& writer, const char* use)
    {
        return MakeFolder(QString::fromStdString(writer.name + " " + use).replace(QLatin1Char(' '), QLatin1Char('-')));
    }

    QString trace;
    QString sources;
    int recordings = 0;
};

TEST_F(UserFileWriters, ASaveThroughALinkWritesTheFileTheLinkNamesAndTheLinkStays)
{
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const QString folder = folderFor(writer, "link");
        QDir(folder).mkdir(QStringLiteral("real"));
        const QString real = folder + QStringLiteral("/real/file") + writer.ending;
        ASSERT_TRUE(putFile(real, kOlder));
        const QString link = folder + QStringLiteral("/link") + writer.ending;
        const QString dangling = folder + QStringLiteral("/dangling") + writer.ending;
        ASSERT_TRUE(QFile::link(QStringLiteral("real/file") + writer.ending, link));
        ASSERT_TRUE(QFile::link(QStringLiteral("real/new") + writer.ending, dangling));

        EXPECT_EQ(writer.save(link), QString());
        EXPECT_EQ(writer.save(dangling), QString());
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(QFileInfo(dangling).isSymLink());
        EXPECT_NE(contentOf(real), kOlder);
        EXPECT_NE(contentOf(real), "<missing>");
        EXPECT_NE(contentOf(folder + QStringLiteral("/real/new") + writer.ending), "<missing>");
        EXPECT_EQ(entriesOf(folder), QStringList({QStringLiteral("dangling") + writer.ending,
                                                  QStringLiteral("link") + writer.ending, QStringLiteral("real")}));
        EXPECT_EQ(entriesOf(folder + QStringLiteral("/real")),
                  QStringList({QStringLiteral("file") + writer.ending, QStringLiteral("new") + writer.ending}));
    }
}

// Another user's link in a folder like the system's temporary folder, named as the user's next
// save: the save is refused with a reason that names the link, and the file it points to stays.
TEST_F(UserFileWriters, ALinkOfAnotherUserInAStickyFolderOpenToAllIsNotFollowed)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files of other users";
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const QString folder = folderFor(writer, "shared");
        const QString shared = folder + QStringLiteral("/tmp");
        ASSERT_TRUE(testsupport::makeFolderOf(QFile::encodeName(shared).toStdString(), testsupport::kOtherUser, 01777));
        const QString victim = folder + QStringLiteral("/victim") + writer.ending;
        ASSERT_TRUE(putFile(victim, kOlder));
        const QString link = shared + QStringLiteral("/walk") + writer.ending;
        ASSERT_TRUE(testsupport::makeLinkOf(QFile::encodeName(victim).toStdString(), QFile::encodeName(link).toStdString(),
                                            testsupport::kThirdUser));
        QString reason;
        {
            const testsupport::WithoutRightsOverride ordinaryUser;
            reason = writer.save(link);
        }
        EXPECT_THAT(reason.toStdString(), ::testing::HasSubstr("is not followed (" + link.toStdString() + ")"));
        EXPECT_EQ(contentOf(victim), kOlder);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(entriesOf(shared), QStringList{QStringLiteral("walk") + writer.ending});
    }
}

// A 0640 file that also gives a named user rights, with an attribute of its own: each writer's
// new file keeps both, and the group only its read right (the mode's group bits show the mask).
TEST_F(UserFileWriters, TheNewFileKeepsTheOlderFilesAccessListAndAttributes)
{
    const std::string access = testsupport::accessListGivingToo(testsupport::kOtherUser);
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const QString folder = folderFor(writer, "acl");
        const QString path = folder + QStringLiteral("/kept") + writer.ending;
        const std::string file = QFile::encodeName(path).toStdString();
        ASSERT_TRUE(putFile(path, kOlder));
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        if (!testsupport::setAttribute(file, "system.posix_acl_access", access)
            || !testsupport::setAttribute(file, "user.survey", "floor 3"))
            GTEST_SKIP() << "no access lists or user attributes on this file system";
        EXPECT_EQ(writer.save(path), QString());
        EXPECT_NE(contentOf(path), kOlder);
        EXPECT_EQ(testsupport::attributeOf(file, "system.posix_acl_access"), access);
        EXPECT_EQ(testsupport::attributeOf(file, "user.survey"), "floor 3");
        EXPECT_EQ(modeOf(path), 0660u);
        EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("kept") + writer.ending});
    }
}

// A folder whose default access list lets another user read and write its new files: each
// writer's save over a 0640 file without an access list leaves the new file as the older one
// was, and that user, who could not read the older file, cannot read the new one either.
TEST_F(UserFileWriters, ASaveInAFolderWithADefaultAccessListGivesNoneOfItsRights)
{
    const std::string access = testsupport::accessListGivingToo(testsupport::kOtherUser);
    ASSERT_EQ(::chmod(QFile::encodeName(TempPath({})).constData(), 0711), 0);   // the other user reaches the folders
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const QString folder = folderFor(writer, "default-acl");
        const std::string native = QFile::encodeName(folder).toStdString();
        ASSERT_EQ(::chmod(native.c_str(), 0711), 0);
        if (!testsupport::setAttribute(native, "system.posix_acl_default", access))
            GTEST_SKIP() << "no access lists on this file system";
        const QString path = folder + QStringLiteral("/kept") + writer.ending;
        const std::string file = QFile::encodeName(path).toStdString();
        ASSERT_TRUE(putFile(path, kOlder));
        ASSERT_EQ(::removexattr(file.c_str(), "system.posix_acl_access"), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        EXPECT_EQ(writer.save(path), QString());
        EXPECT_NE(contentOf(path), kOlder);
        EXPECT_EQ(testsupport::attributeOf(file, "system.posix_acl_access"), std::nullopt);
        EXPECT_EQ(modeOf(path), 0640u);
        if (testsupport::canMakeOthersFiles()) {
            EXPECT_FALSE(testsupport::canRead(testsupport::kOtherUser, file));
        }
        EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("kept") + writer.ending});
    }
}

// A recording kept on another file system than its record folder's is copied there: the copy
// has the recording's own rights exactly, its access list among them, as a rename keeps them.
TEST_F(UserFileWriters, ARecordingKeptOnAnotherFileSystemKeepsItsOwnAccessList)
{
    const std::string access = testsupport::accessListGivingToo(testsupport::kOtherUser);
    const QString disk = MakeFolder(QStringLiteral("disk"));
    const QString kept = MakeFolder(QStringLiteral("kept")) + QStringLiteral("/walk.zf2");
    const std::optional<std::string> moved = testsupport::onSmallDisk(disk, 1 << 20, [&] {
        const QString recording = disk + QStringLiteral("/Record_1.zf2");
        if (!putFile(recording, "a recorded session"))
            return std::string("no recording");
        const std::string native = QFile::encodeName(recording).toStdString();
        ::chmod(native.c_str(), 0600);
        if (!testsupport::setAttribute(native, "system.posix_acl_access", access))
            return std::string("no access lists");
        QString reason;
        return RecordingKeeper::MoveReplacing(recording, kept, &reason) ? std::string("kept") : reason.toStdString();
    });
    if (!moved || *moved == "no access lists")
        GTEST_SKIP() << "no small disk with access lists on this machine";
    EXPECT_EQ(*moved, "kept");
    EXPECT_EQ(contentOf(kept), "a recorded session");
    EXPECT_EQ(testsupport::attributeOf(QFile::encodeName(kept).toStdString(), "system.posix_acl_access"), access);
    EXPECT_EQ(modeOf(kept), 0660u);   // the group bits show the mask, as the recording's did
}

// What carries trace content (an export, a kept recording, a Tramell extraction) is created for
// the user alone, as the registry store is; the other files as the umask says.
TEST_F(UserFileWriters, AFileCarryingTraceContentIsCreatedForTheUserAlone)
{
    const std::map<std::string, unsigned> alone = {
        {"export", 0600}, {"registry store", 0600}, {"kept recording", 0600}, {"Tramell extraction", 0600}};
    const mode_t umask = ::umask(022);
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const QString path = folderFor(writer, "new") + QStringLiteral("/new") + writer.ending;
        EXPECT_EQ(writer.save(path), QString());
        EXPECT_EQ(modeOf(path), alone.count(writer.name) ? alone.at(writer.name) : 0644u);
    }
    ::umask(umask);
}

TEST_F(UserFileWriters, AFileTheUserMayNotWriteIsLeftAsItWasWithTheSystemsReason)
{
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const QString folder = folderFor(writer, "read-only");
        const QString path = folder + QStringLiteral("/kept") + writer.ending;
        ASSERT_TRUE(putFile(path, kOlder));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        QString reason;
        {
            const testsupport::WithoutRightsOverride ordinaryUser;
            reason = writer.save(path);
        }
        EXPECT_THAT(reason.toStdString(), ::testing::HasSubstr("Permission denied"));
        EXPECT_EQ(contentOf(path), kOlder);
        EXPECT_EQ(modeOf(path), 0444u);
        EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("kept") + writer.ending});
    }
}

TEST_F(UserFileWriters, TheLongestNameAFolderTakesIsSaved)
{
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const QString folder = folderFor(writer, "long");
        const QString name = QString(255 - writer.ending.size(), QLatin1Char('n')) + writer.ending;
        EXPECT_EQ(writer.save(folder + QLatin1Char('/') + name), QString());
        EXPECT_EQ(entriesOf(folder), QStringList{name});
    }
}

// A save killed before its rename, on a file system without unnamed temporary files, leaves
// its temporary in the folder: the next save of any writer there removes it.
TEST_F(UserFileWriters, ASaveRemovesTheTemporariesThatKilledSavesLeftInItsFolder)
{
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const QString folder = folderFor(writer, "killed");
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            AtomicFileWriter killed(folder + QStringLiteral("/other.csv"), AtomicFileWriter::NewFile::UmaskDefault);
            const char started = testsupport::refuseUnnamedFiles() && killed.open() && killed.write("half a file") ? 1 : 0;
            if (::write(progress[1], &started, 1) == 1 && started)
                ::pause();
            ::_exit(0);
        }
        ::close(progress[1]);
        char started = 0;
        ASSERT_EQ(::read(progress[0], &started, 1), 1);
        ::close(progress[0]);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        if (!started)
            GTEST_SKIP() << "no system-call filter for a file system without unnamed files";
        ASSERT_EQ(entriesOf(folder).size(), 1) << "the killed save left its temporary";

        EXPECT_EQ(writer.save(folder + QStringLiteral("/file") + writer.ending), QString());
        EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("file") + writer.ending});
    }
}

} // namespace userfilewriterstest
