// The simulated phone's protocol engine, its tables, clocks and drive-test scenario.
#include "VornTestSupport.h"

#include "phone/DriveScenario.h"
#include "phone/FrameNumberClock.h"
#include "phone/PhoneEngine.h"

#include <QDateTime>

#include <gmock/gmock.h>

#include <set>

using namespace vorntest;
using vorn::PhoneEngine;
namespace zelo = vorn::zelo;

namespace {

// Fixture that drives one engine on a virtual clock: nothing waits in real time, and frames reach
// sent only while a test advances the clock or hands the engine a frame.
class Phone : public ::testing::Test {
protected:
    Phone()
    {
        // Tests below count from these two values: expected frame stamps start at 500, and
        // clockSeconds() at 1700000000.
        config.firstFrameNumber = 500;
        config.clockAtPlugSeconds = 1700000000;
        engine = std::make_unique<PhoneEngine>(clock, config);
        engine->setTransmit([this](Bytes f) { sent.push_back(std::move(f)); });
    }

    // Sends a frame of application 2 to the phone and returns what it sent back once the
    // answer delay has passed.
    std::vector<Bytes> ask(std::uint8_t type, std::uint8_t subtype, std::uint8_t category, Bytes content = {}, std::uint8_t aid = 2)
    {
        // Frames left from an earlier step would shift the indices the tests use, such as
        // answer[0] for the acknowledgement.
        sent.clear();
        engine->receive(zelo::build(aid, type, subtype, category, content));
        clock.advance(config.answerDelayMs);
        // A member is not moved implicitly on return, so the move saves a copy. It also leaves
        // sent empty, which lets a test check for silence after ask() without clearing it first.
        return std::move(sent);
    }

    // Cuts the first `from` bytes and the two that close the frame. Content starts at 10; callers
    // pass 11 to skip the result byte of a reply. The frame must hold at least from + 2 bytes, or
    // the range runs backwards.
    static Bytes itemsOf(const Bytes& f, std::size_t from) { return Bytes(f.begin() + static_cast<std::ptrdiff_t>(from), f.end() - 2); }

    // Declared before engine, which is built on it, so that it is destroyed after it.
    hclock::VirtualClock clock;
    vorn::PhoneConfig config;
    std::unique_ptr<PhoneEngine> engine;
    std::vector<Bytes> sent;
};

} // namespace

TEST_F(Phone, AcknowledgesCommandsWithTheirResultCode)
{
    struct Case {
        const char* name;
        std::uint8_t aid, type, subtype;
        Bytes content;
        Bytes result;   // family, detail flag, detail
    };
    // The four content bytes are a bitmap, high byte first, with bit n for subtype n: {0, 0, 0x04,
    // 0} is 0x400, which asks for subtype 10. A refusal sets the flag to 1 and gives its detail;
    // success is three zeros.
    const Case cases[] = {
        {"configuration of type 2", 2, 2, 31, {0, 0, 0, 1}, {0, 0, 0}},
        {"configuration of type 2, subtype without report", 2, 2, 31, {0, 0, 0x04, 0}, {0x02, 1, 0x01}},
        {"configuration with a short bitmap", 2, 2, 31, {0, 1}, {0x01, 1, 0x06}},
        {"undefined subtype", 2, 4, 20, {1}, {0x01, 1, 0x03}},
        {"undefined type", 2, 12, 0, {}, {0x01, 1, 0x01}},
        {"application not supported", 9, 2, 31, {0, 0, 0, 0}, {0x01, 1, 0x07}},
    };
    for (const Case& c : cases) {
        const std::vector<Bytes> answer = ask(c.type, c.subtype, zelo::Command, c.content, c.aid);
        ASSERT_FALSE(answer.empty()) << c.name;
        EXPECT_EQ(zelo::headerOf(answer[0]), (zelo::Header{c.aid, c.type, c.subtype, zelo::Acknowledge})) << c.name;
        EXPECT_EQ(itemsOf(answer[0], 10), c.result) << c.name;
        // An accepted configuration is followed by a second frame that reports the bitmap now in
        // force; a refusal is the acknowledgement alone.
        EXPECT_EQ(answer.size(), c.result[0] == 0 ? 2u : 1u) << c.name;
    }
}

TEST_F(Phone, AChosenResultCodeAnswersInsteadOfTheHandler)
{
    // The high byte of the code is the family and the low byte the detail, so 0x0302 comes back as
    // 3, flag 1, 2. With a low byte of zero, as in 0x0500 below, the flag is 0 too.
    engine->setResultCode(2, 2, 31, 0x0302);
    std::vector<Bytes> answer = ask(2, 31, zelo::Command, {0, 0, 0, 1});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(itemsOf(answer[0], 10), (Bytes{0x03, 1, 0x02}));
    EXPECT_EQ(engine->traceConfiguration(2, 2), 0u);   // rejected: nothing switched on
    // Long enough for several reports of subtype 0, which come once a second when it is on.
    clock.advance(5000);
    EXPECT_TRUE(sent.empty());

    engine->setResultCode(2, 4, 0, 0x0500);   // a family without detail
    answer = ask(4, 0, zelo::Request);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(zelo::headerOf(answer[0]), (zelo::Header{2, 4, 0, zelo::Reply}));
    EXPECT_EQ(itemsOf(answer[0], 10), (Bytes{0x05, 0, 0}));

    // Code 0 ends the refusal: the reply again has result byte 0 at offset 10.
    engine->setResultCode(2, 4, 0, 0);
    answer = ask(4, 0, zelo::Request);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0][10], 0);
}

TEST_F(Phone, AnswersItsIdentity)
{
    config.imei = QStringLiteral("004401000000017");
    // The new engine is built from the changed configuration and has no transmit callback yet, so
    // that is set again.
    engine = std::make_unique<PhoneEngine>(clock, config);
    engine->setTransmit([this](Bytes f) { sent.push_back(std::move(f)); });
    struct Case {
        std::uint8_t subtype;
        Bytes items;   // after the result byte
    };
    // Each item starts with its length. The 15 IMEI digits are packed two to a byte: the pair 0, 1
    // becomes 0x10, and the last digit, 7, shares its byte with the filler as 0xF7.
    const Case cases[] = {
        {0, {15, 'S', 'i', 'm', 'u', 'l', 'a', 't', 'e', 'd', ' ', 'p', 'h', 'o', 'n', 'e'}},
        {1, {8, 0x00, 0x44, 0x10, 0x00, 0x00, 0x00, 0x10, 0xF7}},   // low nibble first, F filler
        {2, {9, 'S', 'I', 'M', '.', '0', '1', '.', '0', '0'}},
        {3, {7, '4', '.', '0', '8', '.', '0', '0'}},
    };
    for (const Case& c : cases) {
        const std::vector<Bytes> answer = ask(4, c.subtype, zelo::Request);
        ASSERT_EQ(answer.size(), 1u) << int(c.subtype);
        EXPECT_EQ(zelo::headerOf(answer[0]), (zelo::Header{2, 4, c.subtype, zelo::Reply}));
        EXPECT_EQ(answer[0][10], 0);
        EXPECT_EQ(itemsOf(answer[0], 11), c.items) << int(c.subtype);
    }
}

TEST_F(Phone, DeclaresInItsCapabilitiesWhatItsTablesAnswer)
{
    const std::vector<Bytes> answer = ask(4, 4, zelo::Request);
    ASSERT_EQ(answer.size(), 1u);
    // Read the chain of sections the way the program reads it.
    const Bytes items = itemsOf(answer[0], 11);
    ASSERT_GE(items.size(), 2u);
    // The first byte counts all that follow it, itself excluded.
    EXPECT_EQ(items[0], items.size() - 1);
    std::size_t at = 1;
    // Reads a length byte and that many bytes, then moves `at` past them. The calls must therefore
    // stay in the order of the sections.
    const auto section = [&] {
        const std::size_t length = items.at(at);
        const Bytes value(items.begin() + static_cast<std::ptrdiff_t>(at + 1), items.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
        at += 1 + length;
        return value;
    };
    EXPECT_EQ(section(), (Bytes{0x1F}));
    EXPECT_EQ(section(), (Bytes{0x03}));
    EXPECT_EQ(section(), (Bytes{12, 12}));
    // The number of records is a bare byte without a length in front, so it is read directly and
    // not through section().
    const std::size_t records = items.at(at++);
    std::map<int, std::uint32_t> bitmaps;
    for (std::size_t r = 0; r < records; ++r) {
        const Bytes record = section();
        ASSERT_EQ(record.size(), 5u);
        // The low four bits of the first byte are the type; the other four bytes are its bitmap,
        // high byte first. A record {2, 0, 0, 1, 0xFF} would give type 2 the bitmap 0x1FF.
        bitmaps[record[0] & 0x0F] = std::uint32_t{record[1]} << 24 | std::uint32_t{record[2]} << 16 | std::uint32_t{record[3]} << 8 | record[4];
    }
    EXPECT_EQ(section(), (Bytes{0}));
    // Nothing may follow the last section.
    EXPECT_EQ(at, items.size());
    // With no records the loop below would pass without comparing anything.
    ASSERT_FALSE(bitmaps.empty());
    for (const auto& [type, bitmap] : bitmaps)
        EXPECT_EQ(bitmap, engine->tables().supportedSubtypes(2, static_cast<std::uint8_t>(type), 0x03)) << "type " << type;
    // Only what it reports: a GPRS and EDGE phone has neither GAN nor WiFi reports.
    EXPECT_EQ(bitmaps[2] & 0x3FF, 0x1FFu) << "layer states 0 to 8, no GAN layer state";
    EXPECT_EQ(bitmaps[7] & 0x0F, 0x07u) << "layer 1, C/I and BA list, no WiFi radio link";
}

TEST_F(Phone, AnswersAfterItsDelayInOrder)
{
    // Each request has its own delay of 20 ms: this one, made at 0, is answered at 20, and the two
    // made at 5 are answered at 25, in the order they came.
    engine->receive(zelo::build(2, 4, 0, zelo::Request, {}));
    clock.advance(5);
    engine->receive(zelo::build(2, 4, 3, zelo::Request, {}));
    engine->receive(zelo::build(2, 7, 31, zelo::Request, {}));
    clock.advance(14);
    EXPECT_TRUE(sent.empty());
    clock.advance(1);
    ASSERT_EQ(sent.size(), 1u);
    clock.advance(5);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(zelo::headerOf(sent[1]).subtype, 3);
    EXPECT_EQ(zelo::headerOf(sent[2]), (zelo::Header{2, 7, 31, zelo::Reply}));
    EXPECT_EQ(itemsOf(sent[2], 11), (Bytes{4, 0, 0, 0, 0}));   // type 7: nothing switched on

    // Any category but command and request is refused with an error frame.
    const std::vector<Bytes> answer = ask(4, 0, zelo::Trace);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(zelo::headerOf(answer[0]), (zelo::Header{2, 4, 0, zelo::Error}));
    EXPECT_EQ(itemsOf(answer[0], 10), (Bytes{0x01, 1, 0x05}));
}

TEST_F(Phone, StampsFramesWithTheTdmaFrameNumber)
{
    struct Case {
        std::int64_t atMs;
        std::uint32_t first;
        std::uint32_t expected;
    };
    // A frame lasts 4.615 ms, so the count is the first number plus ms * 1000 / 4615, rounded down
    // and wrapped at Hyperframe. 4 ms gives 0 frames and 5 ms gives 1; 10 ms gives 2, which takes
    // Hyperframe - 1 to 1. A first number beyond the range wraps as well.
    const Case cases[] = {
        {0, 500, 500}, {4, 500, 500}, {5, 500, 501}, {4615, 500, 1500}, {46150, 0, 10000},
        {10, vorn::FrameNumberClock::Hyperframe - 1, 1}, {0, vorn::FrameNumberClock::Hyperframe + 7, 7},
    };
    for (const Case& c : cases) {
        hclock::VirtualClock local;
        local.advance(1234);   // the origin is wherever the clock stood
        const vorn::FrameNumberClock numbers(local, c.first);
        local.advance(c.atMs);
        EXPECT_EQ(numbers.now(), c.expected) << c.atMs << " " << c.first;
    }
    clock.advance(4615);
    const std::vector<Bytes> answer = ask(4, 0, zelo::Request);
    // The stamp is that of the moment the answer leaves, 20 ms after the request: 4635 * 1000 /
    // 4615 is 1004, so 1504 and not 1500.
    EXPECT_EQ(zelo::timeStampOf(answer.at(0)), 500u + (4615 + 20) * 1000 / 4615);
}

TEST_F(Phone, ReportsWhileTheSubtypeIsOnAndStopsWhenItIsOff)
{
    const std::vector<Bytes> on = ask(2, 31, zelo::Command, {0, 0, 0, 1});
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(zelo::headerOf(on[1]), (zelo::Header{2, 2, 31, zelo::Information}));
    EXPECT_EQ(itemsOf(on[1], 10), (Bytes{0, 4, 0, 0, 0, 1}));   // bitmap at frame offsets 12-15
    EXPECT_EQ(itemsOf(ask(2, 31, zelo::Request)[0], 11), (Bytes{4, 0, 0, 0, 1}));

    sent.clear();
    clock.advance(3000);
    // One report a second.
    ASSERT_EQ(sent.size(), 3u);
    for (const Bytes& report : sent) {
        EXPECT_EQ(zelo::headerOf(report), (zelo::Header{2, 2, 0, zelo::Trace}));
        EXPECT_EQ(itemsOf(report, 10), (Bytes{engine->scenario().serviceState}));
    }

    // The bitmap replaces the whole configuration of the type, so zeros switch subtype 0 off.
    ask(2, 31, zelo::Command, {0, 0, 0, 0});
    sent.clear();
    clock.advance(3000);
    EXPECT_TRUE(sent.empty());

    // The end of the connection switches everything off and drops what was pending.
    ask(2, 31, zelo::Command, {0, 0, 0, 1});
    // Still waiting for its delay when the connection ends on the next line, so its answer must be
    // dropped.
    engine->receive(zelo::build(2, 4, 0, zelo::Request, {}));
    engine->setTransmit({});
    EXPECT_EQ(engine->traceConfiguration(2, 2), 0u);
    // A new connection must start silent: neither the old subtype nor the old request may come
    // back with it.
    engine->setTransmit([this](Bytes f) { sent.push_back(std::move(f)); });
    sent.clear();
    clock.advance(3000);
    EXPECT_TRUE(sent.empty());
}

TEST_F(Phone, TheGpsReportsOfAFixGoOutTogetherItsRmcSentenceFirst)
{
    std::vector<std::pair<std::int64_t, Bytes>> timed;
    engine->setTransmit([&](Bytes f) { timed.emplace_back(clock.nowMs(), std::move(f)); });
    // The sentences first; the position and quality join their time base later.
    engine->setTraceConfiguration(2, 9, 0x1);
    clock.advance(600);
    // Switched on at 600 ms, the new subtypes still report at 1000 and 2000, not at 1600: they
    // keep the time base the sentences started.
    engine->setTraceConfiguration(2, 9, 0x7);
    clock.advance(1400);

    std::vector<std::string> seen;   // each frame: its time, its subtype, a sentence's kind
    for (std::size_t i = 0; i < timed.size(); ++i) {
        const auto& [ms, f] = timed[i];
        const std::uint8_t subtype = zelo::headerOf(f).subtype;
        const Bytes items = itemsOf(f, 10);
        // Three bytes precede the sentence text, so its six-character kind, such as $GPRMC, is at
        // 3 to 8.
        seen.push_back(std::to_string(ms) + " " + std::to_string(subtype)
                       + (subtype == 0 ? " " + std::string(items.begin() + 3, items.begin() + 9) : std::string()));
        if (subtype == 1 && i > 0) {
            // One fix: the RMC sentence just before holds the report's UTC time of day.
            const Bytes rmc = itemsOf(timed[i - 1].second, 10);
            // Seconds since 1970, high byte first; 1700000000 would read as 221320. In the RMC
            // items the time begins at 10, after the three leading bytes and the seven characters
            // of "$GPRMC,".
            const std::uint32_t utc = static_cast<std::uint32_t>(items[12] << 24 | items[13] << 16 | items[14] << 8 | items[15]);
            const QString time = QDateTime::fromSecsSinceEpoch(utc, Qt::UTC).toString(QStringLiteral("hhmmss"));
            EXPECT_EQ(std::string(rmc.begin() + 10, rmc.begin() + 16), time.toStdString()) << ms;
        }
    }
    EXPECT_THAT(seen, ::testing::ElementsAre("250 0 $GPGGA", "500 0 $GPGSA", "750 0 $GPGSV", "1000 0 $GPRMC", "1000 1",
                                             "1000 2", "1250 0 $GPGGA", "1500 0 $GPGSA", "1750 0 $GPGSV",
                                             "2000 0 $GPRMC", "2000 1", "2000 2"));
}

TEST_F(Phone, ClockSecondsRunFromThePlugTime)
{
    EXPECT_EQ(engine->clockSeconds(), 1700000000);
    // Part seconds are cut off, not rounded: 2999 ms adds 2.
    clock.advance(2999);
    EXPECT_EQ(engine->clockSeconds(), 1700000002);
}

TEST(DriveScenario, TheSameSeedDrivesTheSameRoute)
{
    vorn::DriveScenario a(42), b(42), c(43);
    bool differs = false;
    for (std::int64_t t = 0; t <= 120000; t += 480) {
        const vorn::ScenarioState& sa = a.at(t);
        const vorn::ScenarioState& sb = b.at(t);
        ASSERT_EQ(sa.serving.levelDbm, sb.serving.levelDbm) << t;
        ASSERT_EQ(sa.serving.arfcn, sb.serving.arfcn) << t;
        // One differing level is enough; once it is found, c is no longer advanced.
        differs = differs || c.at(t).serving.levelDbm != sa.serving.levelDbm;
    }
    EXPECT_TRUE(differs);
}

TEST(DriveScenario, LevelsDriftCellsChangeAndEveryPhaseComes)
{
    vorn::DriveScenario scenario(7);
    std::set<vorn::RadioPhase> phases;
    std::set<std::uint16_t> servingCells;
    // Both start outside the levels expected, so the first sample replaces them.
    double lowest = 0, highest = -200;
    // Ten minutes in steps of 480 ms, the grid to which the scenario rounds its time down.
    for (std::int64_t t = 0; t <= 10 * 60 * 1000; t += 480) {
        const vorn::ScenarioState& s = scenario.at(t);
        EXPECT_EQ(s.timeMs, t / 480 * 480);
        phases.insert(s.phase);
        servingCells.insert(s.serving.arfcn);
        for (const vorn::ScenarioCell& cell : s.neighbours) {
            ASSERT_GE(cell.levelDbm, -115);
            ASSERT_LE(cell.levelDbm, -40);
            EXPECT_NE(cell.arfcn, s.serving.arfcn);
        }
        lowest = std::min(lowest, s.serving.levelDbm);
        highest = std::max(highest, s.serving.levelDbm);
        // The code is the level above -110 dBm in whole dB, held within 0 to 63: -75.4 gives 35,
        // and -112 gives 0.
        EXPECT_EQ(s.serving.rxLevelCode(), std::clamp(std::lround(s.serving.levelDbm + 110), 0L, 63L));
    }
    EXPECT_EQ(phases.size(), 3u);
    EXPECT_GT(scenario.state().cellChanges, 0u);
    EXPECT_GT(servingCells.size(), 1u);
    EXPECT_GT(highest - lowest, 10);
    EXPECT_EQ(scenario.at(1000).timeMs, scenario.state().timeMs);   // time never goes back
    // Each check takes a fresh scenario, since the one above already stands at ten minutes. 62
    // steps of 480 ms end at 29760 ms, so 20000 is still idle and 40000 is past it.
    EXPECT_EQ(vorn::DriveScenario(7).at(20000).phase, vorn::RadioPhase::Idle);
    EXPECT_EQ(vorn::DriveScenario(7).at(40000).phase, vorn::RadioPhase::Dedicated);   // 62 idle steps, then a call
    EXPECT_EQ(vorn::DriveScenario(7).at(70000).phase, vorn::RadioPhase::Packet);
}
