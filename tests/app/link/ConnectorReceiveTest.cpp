// The receive path: elapsed times, the frame log, acknowledgement matching, failed replies,
// dispatch by application id and type, and frames whose decoding fails.
#include "LinkTestSupport.h"

#include "ClsMobileCapabilities.h"
#include "c2G5FRC.h"
#include "c2G5SCN.h"
#include "c2G5Storage.h"
#include "c2G5TRC.h"
#include "cDVBHTRC.h"

#include "Cls2G5ScannedBCCH.h"

#include <gmock/gmock.h>

#include <numeric>

namespace connectorReceiveTest {

using namespace linktest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class Receive : public LinkFixture {};

TEST(LiveElapsedTime, IsTheFrameNumberDifferenceTimesTheTdmaFrameRoundedToEven)
{
    struct Case {
        std::uint32_t frameNumber;
        double start;
        std::int32_t ms;
    };
    const Case cases[] = {
        {1000, 1000, 0},
        {1100, 1000, 462},   // 461.5: the even neighbour
        {1013, 1000, 60},    // 59.995
        {1002, 1000, 9},     // 9.23
        {1, 1000, 12528105},              // the frame number wrapped: 2714649 frames on
        {2715647, 0, 12532711},           // the last frame of the hyperframe
        {0xFFFFFFFF, 0, 7050829},         // a number no phone sends still gives a time within a hyperframe
    };
    for (const Case& k : cases)
        EXPECT_EQ(LiveElapsedMs(k.frameNumber, k.start), k.ms) << k.frameNumber << " from " << k.start;
}

TEST_F(Receive, LiveFramesAreTimedFromTheFirstFrameLoggedAndCounted)
{
    TestPhone& phone = connectPhone();
    learnPhone(phone, phoneDeclares());   // the capabilities reply, then the answers it asked for
    ClsQuelmZeloConnector& c = *connector;
    ASSERT_GE(c.logger().count(), 4);

    // Every received frame is timed against the first one, whose time stamp is the reference.
    const double start = c.StartFrameNumber();
    ASSERT_NE(start, -1);
    int received = 0;
    for (const FrameRef& f : c.logger()) {
        if (f->Category() < 2)
            continue;
        ++received;
        EXPECT_EQ(f->ElapsedTime(), LiveElapsedMs(f->TimeStampValue(), start));
    }
    EXPECT_GE(received, 2);
    EXPECT_EQ(c.NbFrame(), received);
    std::vector<std::int32_t> counts(static_cast<std::size_t>(received));
    std::iota(counts.begin(), counts.end(), 1);
    EXPECT_EQ(frameCounts, counts);
    EXPECT_THAT(frameTimes, IsEmpty()) << "live frames report no replay time";
    EXPECT_EQ(infos().rawIMEI(), imei(1));
}

TEST_F(Receive, TraceFileFramesKeepTheServersElapsedTimeAndReportIt)
{
    openTrace(writeTrace(QStringLiteral("times.zf2"), {
        {0, frame(2, 2, 0, 3, {0, 0, 0, 9, 2})},
        {40, frame(2, 2, 0, 3, {0, 0, 0, 99, 2})},
        {-1, frame(2, 2, 0, 3, {0, 0, 0, 100, 2})},
        {1234, frame(2, 2, 0, 3, {0, 0, 1, 0, 2})},
    }));
    playToEnd();
    EXPECT_THAT(frameCounts, ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(frameTimes, ElementsAre(0, 40, 1234));
    std::vector<std::int32_t> logged;
    for (const FrameRef& f : connector->logger())
        logged.push_back(f->ElapsedTime());
    EXPECT_THAT(logged, ElementsAre(0, 40, -1, 1234));
    EXPECT_EQ(connector->StartFrameNumber(), 9);
}

TEST_F(Receive, TheLogKeepsTheNewestFramesOfALongFile)
{
    std::vector<TimedFrame> frames;
    for (int i = 0; i < 300; ++i)
        frames.push_back({i, frame(2, 2, 0, 3, {0, 0, 0, static_cast<std::uint8_t>(i), 2})});
    openTrace(writeTrace(QStringLiteral("long.zf2"), frames));
    int changes = 0;
    QObject scope;   // ends the connections before the counters go
    QObject::connect(&connector->logger(), &ClsLog::Change, &scope, [&] { ++changes; });
    playToEnd();
    EXPECT_EQ(connector->NbFrame(), 300);
    EXPECT_EQ(changes, 300);
    ASSERT_EQ(connector->logger().count(), ClsLog::DefaultMaxItemNumber);
    EXPECT_EQ(connector->logger().Item(1)->bytes(), frames[44].frame);
    EXPECT_EQ(connector->logger().Item(256)->bytes(), frames[299].frame);
}

// Frames reach the service of their application id and type, and nothing else.
TEST_F(Receive, FramesGoToTheServiceOfTheirApplicationAndType)
{
    openTrace(writeTrace(QStringLiteral("mix.zf2"), {
        {0, frame(2, 4, 1, 4, {0, 0, 0, 1, 0, 1, 0x21})},           // IMEI information: rawIMEI "1"
        {1, frame(2, 4, 12, 4, {0, 0, 0, 2, 0, 2, 0x00, 0x00})},     // an empty media list, not the IMEI
        {2, frame(2, 2, 31, 4, {0, 0, 0, 3, 0, 0, 0, 0, 0, 9})},    // layer-state configuration 9
        {3, frame(2, 3, 2, 4, {0, 0, 0, 4, 0, 0, 1, 1, 3})},        // forcing subtype 2 on
        {4, frame(2, 5, 2, 3, {0, 0, 0, 5, 0, 0x00, 0x20, 0x2B, 0x35})},   // a BCCH scan result
        {5, frame(2, 6, 3, 3, {0, 0, 0, 6, 7})},                    // a stored-trace block
        {6, frame(3, 7, 31, 4, {0, 0, 0, 7, 0, 0, 0, 0, 0, 1})},    // DVB-H trace configuration 1
        {7, frame(3, 5, 31, 4, {0, 0, 0, 8, 0, 0, 2})},             // DVB-H has no scanning
        {8, frame(2, 10, 31, 4, {0, 0, 0, 9, 0, 0, 2})},            // no service of type 10
        {9, frame(2, 5, 31, 2, {0, 0, 0, 10, 0, 0, 0})},            // scan state: no scan
    }));
    cAId2G5& aid2G5 = *connector->ConnectedZelo()->AId2G5();
    std::vector<std::string> seen;
    QObject scope;   // ends the connections before what they fill goes
    QObject::connect(&infos(), &c2G5IS::IMEIChange, &scope, [&](const QString& i) { seen.push_back("IMEI " + i.toStdString()); });
    QObject::connect(aid2G5.Trace(), &c2G5TRC::ConfigChange, &scope,
                     [&](std::int32_t t, std::int32_t b) { seen.push_back("trace " + std::to_string(t) + "=" + std::to_string(b)); });
    QObject::connect(aid2G5.Forcing(), &c2G5FRC::StateChange, &scope,
                     [&](std::int32_t s, std::int32_t v) { seen.push_back("forcing " + std::to_string(s) + "=" + std::to_string(v)); });
    QObject::connect(aid2G5.Scanning(), &c2G5SCN::StatusChange, &scope, [&](std::int32_t s) { seen.push_back("scan " + std::to_string(s)); });
    QObject::connect(aid2G5.Scanning(), &c2G5SCN::BCCHChange, &scope, [&](const std::shared_ptr<Cls2G5ScannedBCCH>& r) {
        seen.push_back("BCCH " + std::to_string(r->ARFCN()) + " at " + r->TimeStamp().toStdString());
    });
    QObject::connect(aid2G5.Storage(), &c2G5Storage::SessionBlocReceived, &scope,
                     [&](const ClsFrame& f) { seen.push_back("block " + f.TimeStamp().toStdString()); });
    QObject::connect(connector->ConnectedZelo()->AIdDVBH()->Trace(), &cDVBHTRC::ConfigChange, &scope,
                     [&](std::int32_t t, std::int32_t b) { seen.push_back("dvbh trace " + std::to_string(t) + "=" + std::to_string(b)); });
    playToEnd();
    EXPECT_THAT(seen, ElementsAre("IMEI 1", "trace 2=9", "forcing 2=1", "scan 1", "BCCH 32 at 5", "block 6",
                                  "dvbh trace 7=1", "scan 0"));
    EXPECT_EQ(aid2G5.Forcing()->NbActive(), 1);
    EXPECT_EQ(connector->NbFrame(), 10);
}

// An acknowledgement or a failed reply is logged and counted but decoded by no service.
TEST_F(Receive, FailedRepliesAndAcknowledgementsReachNoDecoder)
{
    openTrace(writeTrace(QStringLiteral("acks.zf2"), {
        {0, frame(2, 4, 1, 2, {0, 0, 0, 1, 2, 1, 0x21})},   // a failed IMEI reply: 0x0221
        {1, frame(2, 4, 1, 4, {0, 0, 0, 2, 2, 1, 0x21})},   // the same bytes as information
        {2, frame(2, 4, 1, 6, {0, 0, 0, 3, 3, 1, 2})},      // an acknowledgement nobody waits for
    }));
    takeEvents();
    int imeis = 0;
    QObject scope;
    QObject::connect(&infos(), &c2G5IS::IMEIChange, &scope, [&] { ++imeis; });
    playToEnd();
    EXPECT_THAT(takeEvents(), ElementsAre("AcknoledgeDefault"));
    EXPECT_EQ(imeis, 1);
    EXPECT_EQ(infos().rawIMEI(), QStringLiteral("1"));
    EXPECT_THAT(frameCounts, ElementsAre(1, 2, 3));
    EXPECT_THAT(frameTimes, ElementsAre(0, 1, 2));
    EXPECT_EQ(connector->logger().count(), 3);
}

// One frame that its decoder cannot read is dropped alone: logged, not counted, no time
// reported, and the frames after it are handled in the same go.
TEST_F(Receive, AFrameWhoseDecodingFailsIsDroppedAlone)
{
    openTrace(writeTrace(QStringLiteral("bad.zf2"), {
        {10, frame(2, 2, 31, 4, {0, 0, 0, 1, 0, 0, 0, 0, 0, 5})},
        {20, frame(2, 4, 1, 4, {0, 0, 0, 2, 0, 8, 0x21})},           // IMEI of 8 bytes, one given
        {30, frame(2, 2, 31, 4, {0, 0, 0, 3, 0, 0, 0, 0, 0, 6})},
    }));
    std::vector<std::int32_t> configs;
    QObject scope;
    QObject::connect(connector->ConnectedZelo()->AId2G5()->Trace(), &c2G5TRC::ConfigChange, &scope,
                     [&](std::int32_t, std::int32_t b) { configs.push_back(b); });
    playToEnd();
    EXPECT_THAT(configs, ElementsAre(5, 6));
    EXPECT_THAT(frameCounts, ElementsAre(1, 2));
    EXPECT_THAT(frameTimes, ElementsAre(10, 30));
    EXPECT_EQ(connector->logger().count(), 3);
    EXPECT_EQ(infos().rawIMEI(), QString());
}

// Acknowledgements remove the newest pending command of the same application id, type and
// subtype; one with a result code is reported.
TEST_F(Receive, AcknowledgementsMatchTheNewestPendingCommand)
{
    TestPhone& phone = connectPhone();
    learnPhone(phone, phoneDeclares());
    ClsQuelmZeloConnector& c = *connector;

    ZeloprotService::SendConfigBitmap(2, 2, 1);
    runFor(50);
    EXPECT_EQ(c.CommandList().count(), 0);
    EXPECT_FALSE(timeoutTimer.enabled());
    EXPECT_THAT(takeEvents(), IsEmpty());

    phone.engine().setResultCode(2, 2, 31, 0x0302);
    ZeloprotService::SendConfigBitmap(2, 2, 1);
    runFor(50);
    EXPECT_EQ(c.CommandList().count(), 0);
    EXPECT_THAT(takeEvents(), ElementsAre("AcknoledgeDefault"));

    // A request never waits for an acknowledgement.
    ZeloprotService::SendRequest(2, 2, 31);
    EXPECT_EQ(c.CommandList().count(), 0);
    EXPECT_FALSE(timeoutTimer.enabled());
}

} // namespace

} // namespace connectorReceiveTest
