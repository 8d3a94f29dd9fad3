#pragma once
// A simulated phone on a virtual clock behind the real connector client: the tests switch
// reports on through the phone's own configuration commands, let the drive run and read every
// frame the client delivers, kept with the clock time it arrived at. A replica of the phone's
// drive-test scenario (same seed) tells what the radio state was at that moment.
#include "ClsFrame.h"
#include "MobileInfo.h"
#include "ProtocolVersion.h"
#include "VornClient.h"
#include "phone/DriveScenario.h"
#include "phone/SimulatedPhone.h"
#include "server/InProcessServer.h"

#include "VirtualClock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

// Texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace simtest {

using vorn::Bytes;

inline constexpr std::uint64_t Seed = 7;
inline constexpr std::int64_t ClockAtPlug = 1700000000;
inline constexpr std::uint32_t FirstFrameNumber = 5000;

// The phone information object as the decoders see it: the phone's protocol version.
class PhoneVersion final : public MobileInfo {
public:
    explicit PhoneVersion(QString version) : version_(std::move(version)) {}
    bool LaterProtocolVersion(const QString& reference) const override { return IsLaterProtocolVersion(version_, reference); }

private:
    QString version_;
};

struct Received {
    ClsFrame frame;
    std::int64_t atMs = 0;   // since the phone was plugged
};

inline vorn::PhoneConfig phoneConfig(const QString& protocolVersion = QStringLiteral("4.08.00"), std::uint8_t technologies = 0x17)
{
    vorn::PhoneConfig config;
    config.imei = vorn::PhoneConfig::defaultImei(3);
    config.protocolVersion = protocolVersion;
    config.technologies = technologies;   // GPRS, EDGE, GAN and WiFi unless told otherwise
    config.clockAtPlugSeconds = ClockAtPlug;
    config.firstFrameNumber = FirstFrameNumber;
    config.scenarioSeed = Seed;
    return config;
}

class SimPhone : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "sim_reports_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        ASSERT_TRUE(dir.isValid());
        server = std::make_shared<vorn::InProcessServer>(clock, dir.filePath(QStringLiteral("records")));
    }

    // Plugs the phone (the drive starts now), opens its port and keeps every frame it sends.
    void plug(const vorn::PhoneConfig& config = phoneConfig())
    {
        plugMs = clock.nowMs();
        phone = &server->plugPhone(config);
        version = std::make_unique<PhoneVersion>(config.protocolVersion);
        client = std::make_unique<vorn::VornClient>(server);
        QObject::connect(client.get(), &vorn::VornClient::Connected, &context,
                         [this](std::int32_t, const vorn::PortParam& p) { port = p.PortHandle; });
        QObject::connect(client.get(), &vorn::VornClient::FramesReceived, &context, [this](std::int32_t from) {
            while (client->IsQueueEmpty(from) == 0) {
                Bytes bytes;
                std::int32_t length = 0, elapsed = 0;
                client->ReadFrame(from, bytes, length, elapsed);
                if (length == 0)
                    continue;
                Received r;
                r.frame.setDataArray(bytes);
                r.atMs = clock.nowMs() - plugMs;
                frames.push_back(std::move(r));
            }
        });
        client->OpenPort(2, config.imei);
        QCoreApplication::processEvents();
        ASSERT_GT(port, 0);
    }

    // Sends a frame of application 2 (type byte, subtype byte, content) to the phone.
    void send(std::uint8_t type, std::uint8_t subtype, std::uint8_t category, const Bytes& content = {})
    {
        // Sized at once: gcc 12 takes an insert into a two-byte vector for a copy past its end.
        Bytes body(2 + content.size());
        body[0] = static_cast<std::uint8_t>(type << 4 | category);
        body[1] = subtype;
        std::copy(content.begin(), content.end(), body.begin() + 2);
        client->SendFrame(port, 2, body, static_cast<std::int32_t>(body.size()));
    }

    // Switches the subtypes of `bitmap` on for trace type `type`, as the program does.
    void switchOn(std::uint8_t type, std::uint32_t bitmap)
    {
        send(type, 31, 0, {static_cast<std::uint8_t>(bitmap >> 24), static_cast<std::uint8_t>(bitmap >> 16),
                           static_cast<std::uint8_t>(bitmap >> 8), static_cast<std::uint8_t>(bitmap)});
        runFor(25);
    }

    // Moves the clock on one millisecond at a time, delivering the client's events each time.
    void runFor(std::int64_t ms)
    {
        for (std::int64_t i = 0; i < ms; ++i) {
            clock.advance(1);
            QCoreApplication::processEvents();
        }
    }

    // The frames of one kind, in arrival order.
    std::vector<const Received*> of(std::uint8_t type, std::uint8_t subtype, std::uint8_t category = 3) const
    {
        std::vector<const Received*> out;
        for (const Received& r : frames) {
            if (r.frame.AID() == 2 && r.frame.lType() == type && r.frame.SubType() == subtype && r.frame.Category() == category)
                out.push_back(&r);
        }
        return out;
    }

    // The scenario as the phone lived it at `atMs` after plugging.
    const vorn::ScenarioState& truthAt(std::int64_t atMs)
    {
        const auto step = static_cast<std::size_t>(atMs / vorn::DriveScenario::StepMs);
        while (truthSteps.size() <= step)
            truthSteps.push_back(truth.at(static_cast<std::int64_t>(truthSteps.size()) * vorn::DriveScenario::StepMs));
        return truthSteps[step];
    }

    hclock::VirtualClock clock;
    QTemporaryDir dir;
    std::shared_ptr<vorn::InProcessServer> server;
    vorn::SimulatedPhone* phone = nullptr;
    std::unique_ptr<PhoneVersion> version;
    std::unique_ptr<vorn::VornClient> client;
    QObject context;
    std::int32_t port = 0;
    std::int64_t plugMs = 0;
    std::vector<Received> frames;
    vorn::DriveScenario truth{Seed};
    std::vector<vorn::ScenarioState> truthSteps;
};

// Every trace report the phone emits, with the subtype bitmaps that switch them on.
inline const std::map<std::uint8_t, std::uint32_t>& allTraceSubtypes()
{
    static const std::map<std::uint8_t, std::uint32_t> bitmaps = {
        {0, 0x1F}, {1, 0x0F}, {2, 0x3FF}, {7, 0x0F}, {9, 0x07},
    };
    return bitmaps;
}

} // namespace simtest
