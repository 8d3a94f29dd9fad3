/*
 * Tests the DVB-H trace object, which holds the trace bitmap reported by the phone and turns
 * coverage traces into report objects. Replies of type 7, subtype 31 change the bitmap and raise
 * an event, while commands just send bytes worked out from it. Traces of type 7, subtypes 0 and 1
 * each produce a report, which the fixture keeps. The report's texts are then checked field by
 * field on objects decoded directly.
 */
#include "cDVBHTRC.h"

#include "AppError.h"
#include "DvbhTestSupport.h"
#include "NasTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace cDVBHTRCTest {

using namespace dvbh_test;

namespace {

class DvbhTrace : public ::testing::Test {
protected:
    DvbhTrace()
    {
        // The bitmap is printed as a signed number, so a bitmap with its top bit set appears
        // negative in the log.
        log.listen(&trc, &cDVBHTRC::ConfigChange, [](std::int32_t type, std::int32_t bitmap) {
            return "ConfigChange(" + std::to_string(type) + ", " + std::to_string(bitmap) + ")";
        });
        log.listen(&trc, &cDVBHTRC::RLCoverageReportChange, [this](const std::shared_ptr<cDVBHRLCoverageReport>& r) {
            reports.push_back(r);
            return std::string("RLCoverageReportChange");
        });
    }

    // The phone reports the type-7 bitmap.
    void store(std::uint32_t bitmap)
    {
        // Sends the bitmap high byte first: store(3) carries 00 00 00 03. Tests use it to set a
        // known starting point, and it raises a ConfigChange event.
        trc.Decode(Reply(7, 31, {0x04, static_cast<std::uint8_t>(bitmap >> 24), static_cast<std::uint8_t>(bitmap >> 16),
                                 static_cast<std::uint8_t>(bitmap >> 8), static_cast<std::uint8_t>(bitmap)}, 4));
    }

    SentFrames sent;
    cDVBHTRC trc;
    EventLog log;
    std::vector<std::shared_ptr<cDVBHRLCoverageReport>> reports;
};

// A coverage report: two items not read, validity, frequency (3), level, C/(I+N) (2),
// modulation, hierarchy, alpha, code rates, FEC BER (3).
Bytes Coverage(std::uint8_t validity, std::uint32_t frequency, std::uint8_t level, std::uint16_t cin, std::uint8_t modulation,
               std::uint8_t hierarchy, std::uint8_t alpha, std::uint8_t rates, std::uint32_t fec)
{
    // Builds 16 bytes with the high byte first in each number: 716800 is 0x0AF000 and becomes 0A
    // F0 00. The frequency and the FEC value keep their low 24 bits.
    return {0xAA, 0xBB, validity, static_cast<std::uint8_t>(frequency >> 16), static_cast<std::uint8_t>(frequency >> 8),
            static_cast<std::uint8_t>(frequency), level, static_cast<std::uint8_t>(cin >> 8), static_cast<std::uint8_t>(cin),
            modulation, hierarchy, alpha, rates, static_cast<std::uint8_t>(fec >> 16), static_cast<std::uint8_t>(fec >> 8),
            static_cast<std::uint8_t>(fec)};
}

cDVBHRLCoverageReport Decoded(const Bytes& items)
{
    cDVBHRLCoverageReport report;
    report.Decode(Trace(7, 0, items));
    return report;
}

} // namespace

TEST_F(DvbhTrace, ConfigurationFollowsThePhonesReplies)
{
    store(3);
    EXPECT_EQ(trc.Config(7), 3);
    // The new bitmap replaces the 3. Its top bit must survive, so all 32 bits have to be stored.
    trc.Decode(Reply(7, 31, {0x04, 0x80, 0x00, 0x00, 0x01}));
    EXPECT_EQ(trc.Config(7), static_cast<std::int32_t>(0x80000001));
    // Not the configuration subtype, a failed reply, a command or another type: nothing.
    trc.Decode(Reply(7, 0, {0x04, 0x00, 0x00, 0x00, 0x07}));
    trc.Decode(FailedReply(7, 31, 0x0201, {0x00, 0x00, 0x07}));
    trc.Decode(Received(7, 31, 0, {0x00, 0x00, 0x00, 0x07}));
    trc.Decode(Reply(4, 31, {0x04, 0x00, 0x00, 0x00, 0x07}));
    // 0x80000001 read as a signed number is -2147483648 + 1 = -2147483647.
    EXPECT_EQ(log.take(), (Events{"ConfigChange(7, 3)", "ConfigChange(7, -2147483647)"}));
    EXPECT_EQ(trc.Config(7), static_cast<std::int32_t>(0x80000001));
    nas_test::ExpectFrameError([&] { trc.Decode(Reply(7, 31, {0x04, 0x00, 0x00})); }, "short bitmap");

    trc.Reset();
    EXPECT_EQ(trc.Config(7), 0);
    // A single event here also proves that the short reply above announced nothing.
    EXPECT_EQ(log.take(), Events{"ConfigChange(7, 0)"});
    EXPECT_THROW(trc.Config(10), AppError);
    EXPECT_THROW(trc.Config(-1), AppError);
}

TEST_F(DvbhTrace, CommandsAndRequestBuildTheirBytes)
{
    // The cases below start from bitmap 3. The event of this reply is removed so that the check at
    // the end sees just what the calls raise.
    store(3);
    log.take();
    struct Case {
        std::function<void(cDVBHTRC&)> call;
        std::vector<std::string> frames;
    };
    // Activate sends nothing when the wanted bitmap equals the stored one, 3. ChangeConfig sets or
    // clears one bit of the stored bitmap and sends the result even if it is unchanged: clearing
    // bit 0 gives 2, setting it gives 3, setting bit 4 gives 0x13. Each result starts from the
    // stored 3, not from the bitmap sent before. Byte 1F is subtype 31.
    const Case cases[] = {
        {[](cDVBHTRC& t) { t.Activate(7, 3); }, {}},
        {[](cDVBHTRC& t) { t.Activate(7, 1); }, {"03 70 1F 00 00 00 01"}},
        {[](cDVBHTRC& t) { t.Activate(7, -1); }, {"03 70 1F FF FF FF FF"}},
        {[](cDVBHTRC& t) { t.ChangeConfig(7, 0, false); }, {"03 70 1F 00 00 00 02"}},
        {[](cDVBHTRC& t) { t.ChangeConfig(7, 0, true); }, {"03 70 1F 00 00 00 03"}},
        {[](cDVBHTRC& t) { t.ChangeConfig(7, 4, true); }, {"03 70 1F 00 00 00 13"}},
        {[](cDVBHTRC& t) { t.request(); }, {"03 71 1F"}},
        {[](cDVBHTRC& t) { t.DeactivateAll(); }, {"03 70 1F 00 00 00 00"}},
    };
    for (const Case& c : cases) {
        c.call(trc);
        EXPECT_EQ(sent.take(), c.frames);
    }
    // Sending never changes the stored bitmap.
    EXPECT_EQ(trc.Config(7), 3);
    EXPECT_TRUE(log.take().empty());
}

TEST_F(DvbhTrace, CoverageReportsOfSubtypesZeroAndOne)
{
    const Bytes items = Coverage(0x03, 716800, 0x4B, 1234, 0x39, 1, 1, 0x27, 0x000064);
    trc.Decode(Trace(7, 0, items, 4242));
    trc.Decode(Trace(7, 1, items, 4243));
    // Subtype 2 and type 8 carry the same items and must produce no report.
    trc.Decode(Trace(7, 2, items));
    trc.Decode(Trace(8, 0, items));
    EXPECT_EQ(log.take(), (Events{"RLCoverageReportChange", "RLCoverageReportChange"}));
    // ASSERT, because the lines below index both reports.
    ASSERT_EQ(reports.size(), 2u);
    // Without a phone object the reports show the frame's own time stamp.
    EXPECT_EQ(reports[0]->TimeStamp(), "4242");
    EXPECT_EQ(reports[1]->TimeStamp(), "4243");
    EXPECT_EQ(reports[0]->Frequency(), "716800");
    for (std::size_t length = 0; length < items.size(); ++length) {
        const Bytes cut(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(length));
        nas_test::ExpectFrameError([&] { trc.Decode(Trace(7, 0, cut)); }, "coverage of " + std::to_string(length));
    }
    EXPECT_TRUE(log.take().empty());
}

TEST(cDVBHRLCoverageReport, Texts)
{
    struct Case {
        Bytes items;
        std::vector<const char*> texts;   // Frequency, RxLev, SNR, GuardInterval, FFTmode, Constellation,
                                          // Hierarchicalmode, Alpha, CodeRateHP, CodeRateLP, FEC_BER_RS
    };
    // Validity bit 0 covers the frequency, bit 1 the level and C/(I+N). The level is shown
    // negated, 0x4B as -75, and C/(I+N) in hundredths, 1234 as 12.34. The modulation byte holds
    // three fields of two bits: 0x39 is 11 10 01 in its low six bits, giving guard interval 1/4,
    // mode 4K and 16-QAM. The high half of the rates byte is HP, the low half LP: 0x27 gives 2/3
    // and 7/8. LP is shown in hierarchical mode alone, so 0x11 with hierarchy 0 gives 1/2 and ***.
    const Case cases[] = {
        {Coverage(0x03, 0x0AF000, 0x4B, 0x04D2, 0x39, 1, 1, 0x27, 0x000064),
         {"716800", "-75", "12.34", "1/4", "4K", "16-QAM", "Hierarchical", "uniform modulation", "2/3", "7/8", "0.000001"}},
        {Coverage(0x01, 474000, 0x4B, 1200, 0x00, 0, 2, 0x11, 0x1FFFFF),
         {"474000", "***", "***", "1/32", "2K", "QPSK", "Non hierarchical", "non uniform modulation", "1/2", "***", "Max."}},
        {Coverage(0x02, 474000, 0x00, 5, 0x16, 1, 4, 0x36, 0),
         {"***", "0", "0.05", "1/16", "8K", "64-QAM", "Hierarchical", "non uniform modulation", "3/4", "***", "0"}},
        {Coverage(0xFC, 0, 0xFF, 0xFFFF, 0xEF, 2, 3, 0x84, 0xFFFFFF),
         {"***", "***", "***", "1/8", "***", "***", "***", "***", "***", "***", "0.16777215"}},
        {Coverage(0x02, 0, 0x5A, 1230, 0x3F, 1, 0, 0x45, 0x1FFFFE),
         {"***", "-90", "12.3", "1/4", "***", "***", "Hierarchical", "***", "4/5", "5/6", "0.0209715"}},
        {Coverage(0x00, 0, 0, 0, 0, 1, 0, 0x0F, 0x000001), {"***", "***", "***", "1/32", "2K", "QPSK", "Hierarchical", "***",
                                                              "***", "***", "0.00000001"}},
    };
    for (const Case& c : cases) {
        const cDVBHRLCoverageReport r = Decoded(c.items);
        // The order must match that of the expected texts. The last one counts in steps of
        // 0.00000001: 100 gives 0.000001. Just the exact value 0x1FFFFF reads Max.; 0x1FFFFE and
        // 0xFFFFFF are shown as numbers.
        const QString texts[] = {r.Frequency(), r.RxLev(), r.SNR(), r.GuardInterval(), r.FFTmode(), r.Constellation(),
                                 r.Hierarchicalmode(), r.Alpha(), r.CodeRateHP(), r.CodeRateLP(), r.FEC_BER_RS()};
        // Runs over the eleven getters, so each case has to list eleven texts; a shorter list
        // would be read past its end.
        for (std::size_t i = 0; i < std::size(texts); ++i)
            EXPECT_EQ(texts[i], c.texts[i]) << "text " << i << " of " << nas_test::TraceFrame(7, 0, c.items).formatToString().toStdString();
    }
}

} // namespace cDVBHTRCTest
