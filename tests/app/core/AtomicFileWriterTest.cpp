// Whole-or-nothing saves: the new file takes the name only when every byte reached the disk;
// otherwise the older file stays byte-identical and the system's reason is given.
#include "AtomicFileWriter.h"

#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as "<missing>", so a comparison with the expected bytes fails
// visibly instead of matching an empty file.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The ASSERT_ macros return from this helper alone: a failed setup is recorded as fatal, yet the
// calling test goes on. The QFile closes on return, so its buffered bytes are handed to the system
// before the caller looks at the path.
void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Hidden and System are included so that a leftover with a dot name or a broken link shows up too.
// The tests compare the whole listing, which proves that no extra file stayed behind.
QStringList names(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

class AtomicFileWriterTest : public ::testing::Test {
protected:
    QString at(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(AtomicFileWriterTest, ReplacesTheOlderFileWholeAndKeepsItsPermissions)
{
    put(at("set.xml"), "older");
    // With the common umask 022 a fresh file would get 0644, so finding 0640 after the save shows
    // that the mode was carried over from the replaced file.
    ASSERT_EQ(::chmod(QFile::encodeName(at("set.xml")).constData(), 0640), 0);
    const QByteArray bytes(100000, 'n');
    // An empty string means success; otherwise the string is the reason for the failure.
    EXPECT_EQ(WriteFileAtomically(at("set.xml"), bytes, AtomicFileWriter::NewFile::UmaskDefault), QString());
    EXPECT_EQ(contents(at("set.xml")), bytes);
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(at("set.xml")).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(names(dir.path()), QStringList{QStringLiteral("set.xml")});
}

TEST_F(AtomicFileWriterTest, AStreamTakesItsNameOnlyAtTheCommit)
{
    put(at("run.csv"), "older");
    {
        // Leaving this block destroys the writer without a commit, which must discard the written
        // bytes and leave the folder as it was.
        AtomicFileWriter file(at("run.csv"), AtomicFileWriter::NewFile::UmaskDefault);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("new "));
        ASSERT_TRUE(file.write("rows"));
        EXPECT_EQ(contents(at("run.csv")), "older");
        EXPECT_EQ(names(dir.path()), QStringList{QStringLiteral("run.csv")}) << "the file being written has no name yet";
    }   // never committed
    EXPECT_EQ(contents(at("run.csv")), "older");
    EXPECT_EQ(names(dir.path()), QStringList{QStringLiteral("run.csv")});

    AtomicFileWriter file(at("run.csv"), AtomicFileWriter::NewFile::UmaskDefault);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new rows"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(contents(at("run.csv")), "new rows");
    EXPECT_EQ(names(dir.path()), QStringList{QStringLiteral("run.csv")});
}

TEST_F(AtomicFileWriterTest, AFolderThatCannotTakeTheFileGivesTheSystemsReason)
{
    put(at("plain"), "a file");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    // 0500 lets the owner list and enter the folder but not create entries in it.
    ASSERT_EQ(::chmod(QFile::encodeName(at("locked")).constData(), 0500), 0);
    struct Case {
        const char* path;
        const char* reason;
    };
    const Case cases[] = {
        {"missing/set.xml", "No such file or directory"},
        {"plain/set.xml", "Not a directory"},
        {"locked/set.xml", "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (std::string(c.reason) == "Permission denied" && ::geteuid() == 0)
            continue;   // the superuser writes anyway
        EXPECT_EQ(WriteFileAtomically(at(c.path), "bytes", AtomicFileWriter::NewFile::UmaskDefault), QString::fromLatin1(c.reason));
    }
    ::chmod(QFile::encodeName(at("locked")).constData(), 0700);
    EXPECT_TRUE(names(at("locked")).isEmpty());
}

TEST_F(AtomicFileWriterTest, AFullDiskLeavesTheOlderFileByteIdentical)
{
    const QString folder = at("small");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("small")));
    // The older 3000 bytes fit in 16 KiB, the 64 KiB replacement cannot. The callback answers with
    // one string, "reason|same or changed|file names", and the assertions are made on it outside.
    const std::optional<std::string> result = testsupport::onSmallDisk(folder, 16 * 1024, [&] {
        const QString path = QDir(folder).filePath(QStringLiteral("set.xml"));
        const QByteArray older(3000, 'o');
        QFile f(path);
        // QFile buffers its writes, so the flush is what would reveal that even the older file
        // does not fit.
        if (!f.open(QIODevice::WriteOnly) || f.write(older) != older.size() || !f.flush())
            return std::string("cannot write the older file");
        f.close();
        const QString reason = WriteFileAtomically(path, QByteArray(64 * 1024, 'n'), AtomicFileWriter::NewFile::UmaskDefault);
        return reason.toStdString() + "|" + (contents(path) == older ? "same" : "changed") + "|"
            + names(folder).join(QLatin1Char(',')).toStdString();
    });
    if (!result)
        GTEST_SKIP() << "no mount namespace to make a small file system in";
    EXPECT_EQ(*result, "No space left on device|same|set.xml");
}

} // namespace
