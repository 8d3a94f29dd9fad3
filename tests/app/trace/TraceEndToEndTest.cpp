// The whole receive path on virtual clocks: a simulated phone on the in-process server, the
// real connector with its dispatch, the trace service and the report classes. A live session
// with every trace switched on, its recording, and the recording replayed.
#include "LinkTestSupport.h"
#include "TraceEventLog.h"

#include "c2G5TRC.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <set>

using namespace linktest;
using tracetest::TraceEvent;
using tracetest::TraceEventLog;

namespace {

constexpr std::int64_t kSessionMs = 120000;

// Technologies the phone declares beside GPRS and EDGE, so that the GAN layer state and the
// WiFi radio link are reported too.
constexpr std::uint8_t kGan = 0x04;
constexpr std::uint8_t kWifi = 0x10;

class TraceEndToEnd : public LinkFixture {
protected:
    // Connects the default phone, declaring GAN and WiFi as well, and learns its capabilities.
    TestPhone& connectDefaultPhone()
    {
        vorn::PhoneConfig config;
        config.technologies |= kGan | kWifi;
        config.clockAtPlugSeconds = 1700000000;
        config.firstFrameNumber = 5000;
        auto phone = std::make_shared<TestPhone>(clock, config, tables);
        server->plug(phone);
        makeConnector();
        connector->Connect(2, config.imei, 1);
        settle();
        learnPhone(*phone, phoneDeclares());
        return *phone;
    }

    c2G5TRC& trace() { return *connector->ConnectedZelo()->AId2G5()->Trace(); }

    // Moves the clock on `ms` milliseconds, delivering what falls due on the way.
    void run(std::int64_t ms)
    {
        for (std::int64_t i = 0; i < ms; ++i) {
            clock.advance(1);
            clock.runDue();
            QCoreApplication::processEvents();
        }
        settle();
    }

    // Plays the open trace file at "Max" until the replay stops at its end.
    void playAllAtMax()
    {
        bool stopped = false;
        QObject scope;
        QObject::connect(&connector->Replay(), &ClsReplay::ReplayStop, &scope, [&stopped] { stopped = true; });
        connector->Replay().setSpeed(vorn::ReplayControl::MaxSpeed);
        connector->Replay().Play();
        // Each turn delivers a batch of frames; a file that never ends fails the bound.
        for (int turn = 0; turn < 100000 && !stopped; ++turn) {
            clock.runDue();
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(stopped);
    }
};

// What the events of a session show: every report kind at its rate, with values that follow
// the drive (several radio modes, GPS fixes, the access point).
void expectPlausibleSession(const std::vector<TraceEvent>& events)
{
    std::map<int, int> counts;
    std::set<std::int32_t> rrModes, l1Formats;
    for (const TraceEvent& e : events) {
        ++counts[e.number];
        switch (e.number) {
        case 7: rrModes.insert(e.as<Cls2G5RR>()->Mode()); break;
        case 18: l1Formats.insert(e.as<Cls2G5L1>()->ReportFormat()); break;
        case 4: {
            const QString state = e.as<Cls2G5ServiceState>()->State();
            EXPECT_FALSE(state.isEmpty());
            break;
        }
        case 20: EXPECT_GT(e.as<ClsBAList>()->count(), 0); break;
        case 21: EXPECT_NE(e.as<cRLWifi>()->SSID(), QStringLiteral("***")); break;
        case 22: {
            bool ok = false;
            const double latitude = e.as<cLOCCoordinates>()->sLatitudeEnDegre().toDouble(&ok);
            EXPECT_TRUE(ok && latitude >= -90 && latitude <= 90) << e.values;
            break;
        }
        case 23: EXPECT_TRUE(e.as<cLOCNmeaMessage>()->Message().startsWith(QLatin1String("$GP"))) << e.values; break;
        case 24: EXPECT_NE(e.as<cLOCQos>()->SatInUse(), QStringLiteral("***")); break;
        default: break;
        }
    }
    // Every kind of the dispatch table, none failed.
    for (int number = 2; number <= 24; ++number)
        EXPECT_GT(counts[number], 0) << "event " << number;
    EXPECT_EQ(counts[25], 0);
    // The rates of the phone: service state every second, RR every 480 ms, layer 1 every
    // 480 ms, BA list every 1920 ms, GPS coordinates every second (and one per RMC sentence).
    EXPECT_NEAR(counts[4], kSessionMs / 1000, 3);
    EXPECT_NEAR(counts[7], kSessionMs / 480, 3);
    EXPECT_NEAR(counts[18], kSessionMs / 480, 3);
    EXPECT_NEAR(counts[20], kSessionMs / 1920, 2);
    EXPECT_NEAR(counts[23], kSessionMs / 250, 3);
    EXPECT_NEAR(counts[22], kSessionMs / 1000 + counts[23] / 4, 4);
    // Idle, a call and a packet transfer within two minutes.
    EXPECT_GE(rrModes.size(), 3u);
    EXPECT_GE(l1Formats.size(), 3u);
}

TEST_F(TraceEndToEnd, LiveRecordedAndReplayedSessionsGiveTheSameReports)
{
    connectDefaultPhone();
    const std::int32_t location = infos().Capabilities().SupportedSubtype(9);
    ASSERT_NE(location, 0);

    // Reports stamped with their TDMA frame numbers, which the recording keeps as they were.
    connector->ConnectedZelo()->setTSformat(0);
    auto live = std::make_unique<TraceEventLog>(trace(), &infos(), false);
    std::vector<std::pair<std::int32_t, std::int32_t>> configs;
    QObject scope;
    QObject::connect(&trace(), &c2G5TRC::ConfigChange, &scope,
                     [&configs](std::int32_t type, std::int32_t bitmap) { configs.emplace_back(type, bitmap); });
    trace().ActivateAll();
    // Location is not part of ActivateAll: the location window switches it on by itself.
    trace().Activate(9, location);
    run(kSessionMs);

    // The phone confirmed every configuration, which the service announced and stored.
    for (const std::int32_t type : {0, 2, 1, 7, 9}) {
        EXPECT_EQ(trace().Config(type), infos().Capabilities().SupportedSubtype(type)) << type;
        EXPECT_NE(std::find(configs.begin(), configs.end(), std::make_pair(type, trace().Config(type))), configs.end()) << type;
    }
    EXPECT_THAT(takeEvents(), ::testing::Not(::testing::Contains("AcknoledgeDefault")));

    // Switched off, the phone confirms bitmap 0 for every type and reports nothing more.
    trace().DeactivateAll();
    run(100);
    for (const std::int32_t type : {0, 2, 1, 7, 9})
        EXPECT_EQ(trace().Config(type), 0) << type;
    const std::size_t reportsWhileOn = live->events().size();
    run(5000);
    EXPECT_EQ(live->events().size(), reportsWhileOn);

    connector->Disconnect(imei(1), 2);
    settle();
    const std::vector<TraceEvent> liveEvents = live->take();
    live.reset();
    expectPlausibleSession(liveEvents);

    const QString recording = TempPath(QStringLiteral("session.zf2"));
    ASSERT_TRUE(connector->EndRecord(true, recording));

    // At "Max" the same reports arrive, with the same values, in the same order.
    openTrace(recording);
    {
        TraceEventLog replayed(trace(), &infos(), false);
        frameTimes.clear();
        playAllAtMax();
        const std::vector<TraceEvent> replayEvents = replayed.events();
        ASSERT_EQ(replayEvents.size(), liveEvents.size());
        for (std::size_t i = 0; i < liveEvents.size(); ++i) {
            ASSERT_EQ(replayEvents[i].name, liveEvents[i].name) << i;
            ASSERT_EQ(replayEvents[i].values, liveEvents[i].values) << i << " " << liveEvents[i].name;
        }
    }
    const std::vector<std::int32_t> recordedTimes = frameTimes;
    ASSERT_FALSE(recordedTimes.empty());
    ASSERT_TRUE(std::is_sorted(recordedTimes.begin(), recordedTimes.end()));

    // At "1:1" every frame arrives when the replay has run for its recorded elapsed time.
    connector->Replay().Stop_();
    connector->Replay().setSpeed(vorn::ReplayControl::NormalSpeed);
    frameTimes.clear();
    connector->Replay().Play();
    settle();
    const std::int32_t first = recordedTimes.front();
    std::int64_t played = 0;
    for (const std::int64_t checkpoint : {1000, 30000, 75000}) {
        run(checkpoint - played);
        played = checkpoint;
        const auto due = std::upper_bound(recordedTimes.begin(), recordedTimes.end(), first + checkpoint - 5) - recordedTimes.begin();
        const auto notYet = std::upper_bound(recordedTimes.begin(), recordedTimes.end(), first + checkpoint + 5) - recordedTimes.begin();
        EXPECT_GE(static_cast<std::ptrdiff_t>(frameTimes.size()), due) << checkpoint;
        EXPECT_LE(static_cast<std::ptrdiff_t>(frameTimes.size()), notYet) << checkpoint;
    }
}

} // namespace
