// The recorder of a live port: its files are the user's own, in a folder of the user's own,
// never written through a link; and on a disk that fills up.
#include "OtherUsers.h"
#include "SmallDisk.h"
#include "VornTestSupport.h"

#include "VornError.h"
#include "server/Device.h"
#include "tracefile/TraceFileReader.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sstream>

#include <sys/stat.h>

using namespace vorntest;

namespace {

// A device that sends what the test gives it.
class Talker final : public vorn::Device {
public:
    QString imei() const override { return QStringLiteral("004401000000099"); }
    std::int32_t kind() const override { return vorn::DevicePhone; }
    void connect(vorn::DeviceLink* link) override { link_ = link; }
    void receive(const Bytes&) override {}
    std::int64_t clockSeconds() const override { return 1700000000; }
    void say(const Bytes& frame) { link_->deliver(frame); }

private:
    vorn::DeviceLink* link_ = nullptr;
};

// Writes down the server events, as they come.
struct Events final : vorn::ServerListener {
    void portConnected(std::int32_t, const vorn::PortParam& param) override { port = param.PortHandle; }
    void portDisconnected(std::int32_t, const QString&, std::int32_t) override {}
    void framesReceived(std::int32_t) override {}
    void markersReceived(std::int32_t) override {}
    void endOfFile(std::int32_t) override {}
    void mobilePlugged(const QString&, std::int32_t) override {}
    void mobileUnplugged(const QString&, std::int32_t) override {}
    void serverEvent(std::int32_t type, std::int32_t code, std::int32_t at, const QString& message) override
    {
        text += QStringLiteral("%1 %2 %3 %4\n").arg(type).arg(code).arg(at).arg(message).toStdString();
    }
    void systemError(std::int32_t, const QString&) override {}
    std::int32_t port = -1;
    std::string text;
};

unsigned modeOf(const QString& path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A server on a virtual clock with the talker plugged and its port open.
struct LivePort {
    explicit LivePort(const QString& folder) : server(clock, folder)
    {
        server.plug(talker);
        client = server.attach(events);
        server.openPort(client, 2, talker->imei(), 1);
    }
    hclock::VirtualClock clock;
    vorn::InProcessServer server;
    std::shared_ptr<Talker> talker = std::make_shared<Talker>();
    Events events;
    vorn::ClientId client{};
};

// What the phone's clock gives the talker's recordings as their names.
const QString kFirstName = QStringLiteral("Record_004401000000099_20231114-221320_1.zf2");

} // namespace

// A recording can carry subscriber identities and ciphering keys: the default record folder is
// the user's own (it was one fixed name in the shared temporary folder, mode 0755, with
// recordings of mode 0644 every local user could read).
TEST(Recording, RecordingsGoToAFolderOfTheUsersOwnThatOnlyTheUserCanRead)
{
    ensureApp();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const QString folder = vorn::InProcessServer::defaultRecordFolder();
    LivePort live(folder);
    live.server.startRecording(live.client, live.events.port);
    const QString file = live.server.recordingFileName(live.client, live.events.port);
    live.server.closePort(live.client, live.events.port);
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_EQ(folder, home.filePath(QStringLiteral("Halvex4/Recordings")));
    EXPECT_EQ(file, QDir(folder).filePath(kFirstName));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(home.filePath(QStringLiteral("Halvex4"))), 0700u);   // the data folder it made
    EXPECT_EQ(modeOf(file), 0600u);
}

// The next recording's name can be guessed (IMEI and the phone's clock): a link planted there,
// even one that names no file yet, is passed over, and so is a file.
TEST(Recording, ARecordingIsCreatedAnewAndNeverThroughALink)
{
    ensureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("records"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString stolen = dir.filePath(QStringLiteral("stolen.zf2"));
    ASSERT_TRUE(QFile::link(stolen, QDir(folder).filePath(kFirstName)));
    QFile taken(QDir(folder).filePath(QString(kFirstName).replace(QStringLiteral("_1.zf2"), QStringLiteral("_2.zf2"))));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly) && taken.write("an older session") > 0);
    taken.close();
    LivePort live(folder);
    live.server.startRecording(live.client, live.events.port);
    live.talker->say(frame(2, 0, 1, 3));
    const QString file = live.server.recordingFileName(live.client, live.events.port);
    live.server.closePort(live.client, live.events.port);
    EXPECT_EQ(QFileInfo(file).fileName(), QString(kFirstName).replace(QStringLiteral("_1.zf2"), QStringLiteral("_3.zf2")));
    EXPECT_EQ(vorn::TraceFileReader(file).frameCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(stolen));
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(kFirstName)).isSymLink());
    EXPECT_EQ(fileBytes(taken.fileName()), "an older session");
    EXPECT_EQ(modeOf(file), 0600u);
}

// Another user's record folder would show that user the recordings' names and let him put links
// among them: it is refused, with the reason.
TEST(Recording, ARecordFolderOfAnotherUserIsRefusedWithItsReason)
{
    ensureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Root gives a folder away; another user's folder is there already for anyone else: "/".
    QString folder = QStringLiteral("/");
    if (testsupport::canMakeOthersFiles()) {
        folder = dir.filePath(QStringLiteral("theirs"));
        ASSERT_TRUE(testsupport::makeFolderOf(QFile::encodeName(folder).toStdString(), testsupport::kOtherUser, 0777));
    }
    LivePort live(folder);
    try {
        live.server.startRecording(live.client, live.events.port);
        ADD_FAILURE() << "the recording started in " << folder.toStdString();
    } catch (const vorn::VornError& error) {
        EXPECT_EQ(error.code(), vorn::VornError::FileError);
        EXPECT_EQ(error.message(), QStringLiteral("cannot use the record folder %1: The folder belongs to another user").arg(folder));
    }
    EXPECT_TRUE(live.server.recordingFileName(live.client, live.events.port).isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
    live.server.closePort(live.client, live.events.port);
}

TEST(Recording, AFullDiskEndsTheRecordingAtItsLastWholeRecordAndTellsThePortsClientWhy)
{
    ensureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // 100 frames of 280 bytes do not fit in 16 KiB.
    const Bytes big = frame(2, 0, 1, 3, Bytes(268, 0x5A));
    const std::optional<std::string> result = testsupport::onSmallDisk(folder, 16 * 1024, [&] {
        hclock::VirtualClock clock;
        vorn::InProcessServer server(clock, folder);
        auto talker = std::make_shared<Talker>();
        server.plug(talker);
        Events events;
        const vorn::ClientId client = server.attach(events);
        server.openPort(client, 2, talker->imei(), 1);
        server.startRecording(client, events.port);
        for (int i = 0; i < 100; ++i)
            talker->say(big);
        const QString file = server.recordingFileName(client, events.port);
        server.closePort(client, events.port);
        return std::to_string(events.port) + " " + std::to_string(vorn::TraceFileReader(file).frameCount()) + "\n" + events.text;
    });
    if (!result)
        GTEST_SKIP() << "no mount namespace to make a small file system in";
    std::istringstream in(*result);
    int port = 0, recorded = 0;
    in >> port >> recorded;
    EXPECT_GT(recorded, 0);
    EXPECT_LT(recorded, 100);
    const std::string events = result->substr(result->find('\n') + 1);
    const std::string stopped = "9 0 " + std::to_string(port) + " ";
    EXPECT_EQ(events.rfind(stopped, 0), 0u) << events;
    EXPECT_NE(events.find("No space left on device"), std::string::npos) << events;
    EXPECT_EQ(std::count(events.begin(), events.end(), '\n'), 1) << "told once: " << events;
}
