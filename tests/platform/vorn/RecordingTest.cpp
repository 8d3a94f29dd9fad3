// The recorder of a live port on a disk that fills up.
#include "SmallDisk.h"
#include "VornTestSupport.h"

#include "server/Device.h"
#include "tracefile/TraceFileReader.h"

#include <QDir>

#include <sstream>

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

} // namespace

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
