// Keeping a recording on another file system, and saving a trace configuration on a disk
// that is full: either the new file is whole, or nothing changed.
#include "LinkTestSupport.h"

#include "AppError.h"
#include "RecordingKeeper.h"
#include "DiskFiller.h"
#include "SmallDisk.h"

#include <QDir>
#include <QFile>

#include <gmock/gmock.h>

#include <sys/stat.h>

namespace userFilesOnAFullDiskTest {

using namespace linktest;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

std::string modeText(const QString& path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? QString::number(info.st_mode & 07777, 8).toStdString() : "-";
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class FullDisk : public LinkFixture {
protected:
    // `body` runs with a file system of `bytes` on the folder "small".
    std::optional<std::string> onSmallDisk(std::size_t bytes, const std::function<std::string()>& body)
    {
        small = MakeFolder(QStringLiteral("small"));
        return testsupport::onSmallDisk(small, bytes, body);
    }
    QString small;
};

// The source is not touched before it is kept: its mode stays too (it was set to the older
// file's before the rename that then failed across the file systems).
TEST_F(FullDisk, ARecordingKeptOnAnotherFileSystemLeavesItsSourceUntilTheCopyIsWhole)
{
    // More than one read of the copy: the disk fills up in its last, short write.
    QByteArray recorded(1024 * 1024 + 8 * 1024, 'R');
    recorded.back() = 'E';
    const QByteArray older("an older session of that name");
    struct Case {
        const char* name;
        std::size_t room;   // bytes left free on the small disk
        bool kept;
    };
    const Case cases[] = {
        {"the copy does not fit", 1024 * 1024 + 4 * 1024, false},
        {"the copy fits", 1536 * 1024, true},
    };
    for (const Case& c : cases) {
        const QString source = TempPath(QStringLiteral("Record_1.zf2"));
        ASSERT_TRUE(put(source, recorded));
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
        const std::optional<std::string> result = onSmallDisk(2 * 1024 * 1024, [&] {
            const QString target = small + QStringLiteral("/session.zf2");
            if (!put(target, older) || ::chmod(QFile::encodeName(target).constData(), 0600) != 0
                || !testsupport::fillUp(small, c.room))
                return std::string("setup failed");
            const bool kept = RecordingKeeper::MoveReplacing(source, target);
            testsupport::emptyFiller(small);
            const QStringList left = QDir(small).entryList(QDir::Files);
            const auto same = [&](const QString& path, const QByteArray& bytes) {
                return std::string(contents(path) == bytes ? "= " : "changed ") + modeText(path);
            };
            return std::string(kept ? "kept" : "not kept") + "|source " + (QFile::exists(source) ? same(source, recorded) : "gone")
                   + "|target " + (contents(target) == recorded ? "recording " : contents(target) == older ? "older " : "torn ")
                   + modeText(target) + "|" + left.join(QLatin1Char(',')).toStdString();
        });
        if (!result)
            GTEST_SKIP() << "no mount namespace to make a small file system in";
        EXPECT_EQ(*result, c.kept ? "kept|source gone|target recording 600|session.zf2"
                                  : "not kept|source = 644|target older 600|session.zf2") << c.name;
    }
}

TEST_F(FullDisk, ATraceConfigurationThatDoesNotFitLeavesTheOlderFileAndGivesTheReason)
{
    connectPhone();
    const QByteArray older("<older configuration/>");
    const std::optional<std::string> result = onSmallDisk(16 * 1024, [&] {
        const QString path = small + QStringLiteral("/night.xml");
        if (!put(path, older) || !testsupport::fillUp(small))
            return std::string("setup failed");
        std::string reason = "saved";
        try {
            connector->ConnectedZelo()->SaveTraceConfig(path);
        } catch (const AppError& error) {
            reason = error.what();
        }
        testsupport::emptyFiller(small);
        return reason + "|" + contents(path).toStdString() + "|" + QDir(small).entryList(QDir::Files).join(QLatin1Char(',')).toStdString();
    });
    if (!result)
        GTEST_SKIP() << "no mount namespace to make a small file system in";
    EXPECT_THAT(*result, ::testing::HasSubstr("No space left on device"));
    EXPECT_THAT(*result, ::testing::EndsWith("|" + older.toStdString() + "|night.xml"));
}

} // namespace

} // namespace userFilesOnAFullDiskTest
