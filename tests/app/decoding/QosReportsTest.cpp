/*
 * Checks the decoding and the export rows of four quality reports: RLC, LLC, GSM and AMR. Decoded
 * runs a built frame through a report, optionally with phone information, and sets a fixed time
 * stamp so that a whole row can be compared. The RLC and GSM reports read some fields only for a
 * later phone version: old_ and later_ lie on either side of that limit, and without phone
 * information these fields are skipped. Decimal texts depend on the default locale, which the
 * fixture therefore sets before each test.
 */
#include "Cls2G5QOSLLC.h"
#include "Cls2G5QOSRLC.h"
#include "ClsQoSGSM.h"
#include "LocaleGuard.h"
#include "NasTestSupport.h"
#include "c2G5QoSAMR.h"

#include <QLocale>

#include <algorithm>
#include <string>

namespace qosReportsTest {

using nas_test::Bytes;
using nas_test::Concat;
using nas_test::FakeMobileInfo;
using nas_test::TraceFrame;

namespace {

class QosReports : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    // The default locale is shared by the whole process. TearDown also runs after a failed
    // assertion, so a locale set inside a test does not reach the next one.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    const FakeMobileInfo old_{QStringLiteral("4.06.00")};
    const FakeMobileInfo later_{QStringLiteral("4.07.00")};
};

// The time stamp is set after Decode, so the rows start with 77 whatever the frame carried.
template <typename Report>
Report Decoded(int subtype, const Bytes& content, const MobileInfo* info = nullptr)
{
    Report r;
    r.Decode(TraceFrame(1, subtype, content), info);
    r.setTimeStamp(QStringLiteral("77"));
    return r;
}

// An RLC block: validity, rate, throughput, transmitted, [retransmitted, total, [errors]].
Bytes RlcBlock(std::uint8_t validity, std::uint8_t rate, std::uint32_t throughput, std::uint32_t transmitted,
               std::vector<std::uint32_t> gated = {})
{
    // Counters are written high byte first. A block has 10 bytes without gated counters, 18 with
    // two and 22 with three; tests put these lengths in front of it.
    Bytes b{validity, rate};
    for (std::uint32_t v : std::vector<std::uint32_t>{throughput, transmitted})
        b.insert(b.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    for (std::uint32_t v : gated)
        b.insert(b.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    return b;
}

} // namespace

TEST_F(QosReports, RlcAbsentBlocksAndBler)
{
    // Both block lengths are 0, so the third byte is the downlink BLER: the top bit marks it valid
    // and the low seven hold the value. 0x80 is a valid 0, while 0x05 below has a value but no
    // validity. The BLER has no column in the row.
    auto r = Decoded<Cls2G5QOSRLC>(0, {0x00, 0x00, 0x80});
    EXPECT_EQ(r.DownlinkBLER(), "0");
    for (const QString& text : {r.UpLink().Rbr(), r.UpLink().DataThroughput(), r.UpLink().RetransmittedRate(),
                                r.DownLink().BER(), r.DownLink().BlocksInError(), r.DownLink().TotalBlocksTransmitted()})
        EXPECT_EQ(text, "***");
    EXPECT_EQ(Decoded<Cls2G5QOSRLC>(0, {0x00, 0x00, 0x05}).DownlinkBLER(), "***");
    EXPECT_EQ(r.FormatToExport(), "77;longitude;latitude;" + nas_test::Stars(9));
    EXPECT_EQ(r.TraceColumnHeader(),
              "Timestamp;longitude;latitude;UL Data Throughput;UL Data blocks Transmitted;UL Data blocks retransmitted;"
              "UL blocks transmitted;DL Data Throughput;DL Total data blocks transmitted;DL data blocks retransmitted;"
              "DL blocks transmitted;DL blocks in error");
}

TEST_F(QosReports, RlcCountersAndVersionGate)
{
    // 0x06 marks throughput and transmitted blocks as valid. Throughput turns from bytes per
    // second into kbit/s with 1024 to the kilo: 3200 * 8 / 1024 = 25.0. The rate byte 0x05 lacks
    // its top bit and reads ***, where 0x85 further down reads 5.
    const Bytes up = RlcBlock(0x06, 0x05, 3200, 250);
    auto r = Decoded<Cls2G5QOSRLC>(0, Concat({{std::uint8_t(up.size())}, up, {0x00, 0x00}}));
    EXPECT_EQ(r.UpLink().DataThroughput(), "25.0");
    EXPECT_EQ(r.UpLink().DataBlocksTransmitted(), "250");
    EXPECT_EQ(r.UpLink().RetransmittedRate(), "***");

    // An older phone: the gated counters are not read, their set validity bits make them "0".
    const Bytes oldUp = RlcBlock(0x1F, 0x85, 0, 0x80000001u);
    auto o = Decoded<Cls2G5QOSRLC>(0, Concat({{10}, oldUp, {0x00, 0x81}}), &old_);
    EXPECT_EQ(o.UpLink().DataBlocksRetransmitted(), "0");
    EXPECT_EQ(o.UpLink().TotalBlocksTransmitted(), "0");
    EXPECT_EQ(o.UpLink().RetransmittedRate(), "5");
    EXPECT_EQ(o.UpLink().DataBlocksTransmitted(), "2147483649");  // top bit set: unsigned
    EXPECT_EQ(o.DownlinkBLER(), "1");

    // 0x3E sets bits 1 to 5, one for each of the five counters, and the version passes the gate,
    // so all 22 bytes are read. 2048 * 8 / 1024 gives 16.0.
    const Bytes down = RlcBlock(0x3E, 0, 2048, 100, {7, 90, 3});
    auto l = Decoded<Cls2G5QOSRLC>(0, Concat({{0}, {std::uint8_t(down.size())}, down, {0x00}}), &later_);
    EXPECT_EQ(l.FormatToExport(), "77;longitude;latitude;***;***;***;***;16.0;100;7;90;3");

    // The gated counters run past a frame that only an older phone's layout fits.
    nas_test::ExpectFrameError([&] { Decoded<Cls2G5QOSRLC>(0, Concat({{10}, oldUp, {0x00, 0x81}}), &later_); },
                               "gated counters past the end");
}

TEST_F(QosReports, RbrAndBerAgainstThePreviousReport)
{
    struct Case { std::uint32_t tx, prevTx, re, prevRe; const char* text; };
    // (45 - 20) * 100 / (1000 - 800) is 12.5 and gives 12, while 13.5 gives 14: halves go to the
    // even number. No new blocks, or fewer than before, give 0 instead of a division by zero or a
    // negative rate. Three retransmissions for one new block give 300, as there is no cap at 100.
    for (const Case& c : {Case{1000, 800, 45, 20, "12"}, {1000, 800, 47, 20, "14"}, {800, 800, 20, 20, "0"},
                          {700, 800, 30, 20, "0"}, {801, 800, 3, 0, "300"}}) {
        const Bytes up = RlcBlock(0x0C, 0, 0, c.tx, {c.re, 0});
        auto r = Decoded<Cls2G5QOSRLC>(0, Concat({{18}, up, {0x00, 0x00}}), &later_);
        // The previous counters are set after Decode, so the rate has to be worked out when Rbr is
        // called, not while decoding.
        r.UpLink().PrevDataTransmitted = c.prevTx;
        r.UpLink().PrevDataRetransmitted = c.prevRe;
        EXPECT_EQ(r.UpLink().Rbr(), c.text) << c.tx << "/" << c.re;
    }
    // 25 new errors among 200 new blocks are 12.5 and again give 12. 0x30 leaves the bits of the
    // transmitted and retransmitted data blocks unset, so Rbr stays ***.
    const Bytes down = RlcBlock(0x30, 0, 0, 0, {0, 1000, 45});
    auto r = Decoded<Cls2G5QOSRLC>(0, Concat({{0}, {22}, down, {0x00}}), &later_);
    r.DownLink().PrevTotalTransmitted = 800;
    r.DownLink().PrevError = 20;
    EXPECT_EQ(r.DownLink().BER(), "12");
    EXPECT_EQ(r.DownLink().Rbr(), "***");
}

TEST_F(QosReports, LlcRecordsAtFixedOffsets)
{
    // A record is validity, rate, four bytes of throughput and four of total. The downlink's
    // 0x00001000 is 4096 bytes per second, or 32.0 kbit/s, and its rate 0x05 does not count
    // without the top bit.
    auto r = Decoded<Cls2G5QOSLLC>(1, Concat({{0x0A}, Bytes(10, 0), {0x0A},
                                              {0x06, 0x05, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00}}));
    EXPECT_EQ(r.UpLink().DataThroughput(), "***");
    EXPECT_EQ(r.UpLink().TotalTransmitted(), "***");
    EXPECT_EQ(r.UpLink().RetransmittedRate(), "***");
    EXPECT_EQ(r.DownLink().DataThroughput(), "32.0");
    EXPECT_EQ(r.DownLink().TotalTransmitted(), "256");
    EXPECT_EQ(r.DownLink().RetransmittedRate(), "***");

    // 0x03 has the throughput bit but not the one for the total. 0xFF is a valid rate of 127, the
    // most seven bits can hold.
    const Bytes up{0x03, 0xFF, 0x00, 0x00, 0x04, 0x00, 0, 0, 0, 0};
    const Bytes down{0x02, 0x00, 0x00, 0x00, 0x08, 0x00, 0, 0, 0, 0};
    auto e = Decoded<Cls2G5QOSLLC>(1, Concat({{10}, up, {10}, down}));
    EXPECT_EQ(e.UpLink().RetransmittedRate(), "127");
    EXPECT_EQ(e.FormatToExport(), "77;longitude;latitude;8.0;***;127;16.0;***;***");
    EXPECT_EQ(e.TraceColumnHeader(),
              "Timestamp;longitude;latitude;UL Data Throughput;UL Total Transmitted;UL Retransmitted Rate;"
              "DL Data Throughput;DL Total Transmitted;DL Retransmitted Rate");

    // A first byte of 0 still decodes the uplink at item 1, and the downlink length sits inside it.
    auto z = Decoded<Cls2G5QOSLLC>(1, Concat({{0}, {0x02, 0, 0, 0, 0x04, 0, 0, 0, 0, 0}, {0}}));
    EXPECT_EQ(z.UpLink().DataThroughput(), "8.0");
    EXPECT_EQ(z.DownLink().DataThroughput(), "***");
}

TEST_F(QosReports, GsmIdleAndDedicated)
{
    // The frame has the maximum first (0x002D is 45) and the current counter after it (0x0014 is
    // 20); the row gives them the other way round.
    auto idle = Decoded<ClsQoSGSM>(2, {0x00, 0x00, 0x00, 0x2D, 0x00, 0x14});
    EXPECT_EQ(idle.sMode(), "IDLE");
    ASSERT_NE(idle.Idle(), nullptr);
    EXPECT_EQ(idle.Idle()->MaxDSCCounter(), "45");
    EXPECT_EQ(idle.Idle()->DSCCounter(), "20");
    EXPECT_EQ(idle.FormatToExport(), "77;longitude;latitude;IDLE;20;45");
    // 16-bit counters above 255 are kept whole.
    EXPECT_EQ(Decoded<ClsQoSGSM>(2, {0x00, 0x00, 0x01, 0x2D, 0x00, 0x14}).Idle()->MaxDSCCounter(), "301");

    // After 0x85 for the FER come the maximum 0x40, the current counter 0x3A and two 16-bit
    // handover counters, 0x0102 = 258 and 0x00FF = 255. These nine items are enough for an older
    // phone, whose layout has no FER full.
    const Bytes dedicated{0x01, 0x00, 0x85, 0x40, 0x3A, 0x01, 0x02, 0x00, 0xFF};
    auto d = Decoded<ClsQoSGSM>(2, dedicated, &old_);
    ASSERT_NE(d.Dedicated(), nullptr);
    EXPECT_EQ(d.sMode(), "DEDICATED");
    EXPECT_EQ(d.Dedicated()->DTX(), "True");
    EXPECT_EQ(d.Dedicated()->FER(), "5 %");
    EXPECT_EQ(d.Dedicated()->MaxRLTCounter(), "64");
    EXPECT_EQ(d.Dedicated()->RLTCounter(), "58");
    EXPECT_EQ(d.Dedicated()->AttemptedHO(), "258");
    EXPECT_EQ(d.Dedicated()->SuccessfulHO(), "255");
    EXPECT_EQ(d.Dedicated()->FERFull(), "***");
    EXPECT_EQ(d.FormatToExport(), "77;longitude;latitude;DEDICATED;***;***;58;64;258;255;5 %;True;***");

    // The tenth item is read only for a version known to be later: 0x8C is then a valid 12.
    // Without phone information the same frame gives ***, so an unknown version counts as older.
    EXPECT_EQ(Decoded<ClsQoSGSM>(2, Concat({dedicated, {0x8C}}), &later_).Dedicated()->FERFull(), "12 %");
    EXPECT_EQ(Decoded<ClsQoSGSM>(2, Concat({dedicated, {0x8C}})).Dedicated()->FERFull(), "***");
    // Mode 3 has no mode text, yet decoding goes through and the row keeps its places with an
    // empty mode and starred idle columns.
    auto three = Decoded<ClsQoSGSM>(2, Concat({{0x03}, Bytes(dedicated.begin() + 1, dedicated.end())}));
    EXPECT_EQ(three.sMode(), "");
    EXPECT_TRUE(three.FormatToExport().startsWith("77;longitude;latitude;;***;***;"));
    EXPECT_EQ(three.TraceColumnHeader(),
              "Timestamp;longitude;latitude;Mode;DSC counter;MAX DSC counter;RLT Counter;Max RLT Counter;"
              "Attempted HO;Successful HO;FER sub;DTX;FER full");
    nas_test::ExpectFrameError([&] { Decoded<ClsQoSGSM>(2, dedicated, &later_); }, "FER full past the end");
}

TEST_F(QosReports, AmrDescriptorsAndConfiguration)
{
    // The first byte gives the number of descriptors, the second the size of one. SNR comes in
    // half steps, so 0x19 = 25 gives 12.5 and 0x18 gives 12 without a decimal. 0x21 is 2 for the
    // downlink and 1 for the uplink.
    auto plain = Decoded<c2G5QoSAMR>(3, {0x02, 0x02, 0x19, 0x21, 0x18, 0x00});
    ASSERT_EQ(plain.count(), 2);
    EXPECT_EQ(plain.Item(1).SNR(), "12.5");
    EXPECT_EQ(plain.Item(1).CmiDL(), "2");
    EXPECT_EQ(plain.Item(1).CmiUL(), "1");
    EXPECT_EQ(plain.Item(2).SNR(), "12");
    EXPECT_EQ(plain.Config(), nullptr);
    EXPECT_EQ(plain.FormatToExport(), "77;longitude;latitude;12.5;2;1\r\n77;longitude;latitude;12;0;0");
    EXPECT_THROW(plain.Item(3), AppError);

    // The top bit of 0x81 announces a configuration after the single descriptor. The top three
    // bits of 0x6B are the cause, 3. After 0x3C = 60 come two pairs, again in half steps: 0x1E and
    // 0x04 give 15 and 2, 0x22 and 0x06 give 17 and 3.
    auto conf = Decoded<c2G5QoSAMR>(3, {0x81, 0x02, 0x19, 0x21, 0x00, 0x6B, 0x3C, 0x02, 0x1E, 0x04, 0x22, 0x06});
    ASSERT_NE(conf.Config(), nullptr);
    const cAMRConfiguration& c = *conf.Config();
    EXPECT_EQ(c.ReconfigurationCause(), "Reception of L3 Handover message");
    EXPECT_EQ(c.CMI(), "1");
    EXPECT_EQ(c.CMIP(), "1");
    EXPECT_EQ(c.ACS(), 60);
    EXPECT_EQ(c.NumberOfThreshold(), 2);
    EXPECT_EQ(c.Threshold(1), "15");
    EXPECT_EQ(c.Threshold(2), "17");
    EXPECT_EQ(c.Hysteresis(1), "2");
    EXPECT_EQ(c.Hysteresis(2), "3");
    // There are three slots: the third was not sent and reads ***, while index 4 is out of range
    // and raises.
    EXPECT_EQ(c.Threshold(3), "***");
    EXPECT_EQ(c.Hysteresis(3), "***");
    EXPECT_THROW(c.Threshold(4), AppError);
    EXPECT_EQ(conf.FormatToExport(),
              "77;longitude;latitude;12.5;2;1;Reception of L3 Handover message;1;1;60;15;2;17;3;***;***");
    EXPECT_EQ(conf.TraceColumnHeader().count(';') + 1, 16);

    struct Cause { std::uint8_t byte; const char* cause; const char* cmi; };
    // The top three bits of 0xA0, 0xC0 and 0xE6 are causes 5, 6 and 7, which have no text. 0xE6
    // gives CMI 3, whereas 0x16, with 0x10 set, gives a text in place of a number.
    for (const Cause& k : {Cause{0x16, "Initialisation", "GSM 05.09"}, {0xA0, "", "0"}, {0xC0, "", "0"},
                           {0xE6, "", "3"}, {0x20, "Reception of L3 Channel Modify message", "0"}}) {
        auto r = Decoded<c2G5QoSAMR>(3, {0x80, 0x02, 0x00, k.byte, 0x00, 0x00});
        EXPECT_EQ(r.Config()->ReconfigurationCause(), k.cause) << int(k.byte);
        EXPECT_EQ(r.Config()->CMI(), k.cmi) << int(k.byte);
        // Rows are written per descriptor, and the count here is 0, so a configuration alone
        // exports nothing.
        EXPECT_EQ(r.FormatToExport(), "");
    }

    // Three descriptors of three bytes each: the third byte is skipped; only line 1 has the configuration.
    auto three = Decoded<c2G5QoSAMR>(3, {0x83, 0x03, 0x02, 0x11, 0xEE, 0x04, 0x22, 0xEE, 0x06, 0x33, 0xEE, 0x00,
                                         0x00, 0x01, 0x00});
    // Exactly three parts mean that no line break follows the last row.
    const QStringList lines = three.FormatToExport().split("\r\n");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].count(';') + 1, 16);
    EXPECT_EQ(lines[1], "77;longitude;latitude;2;2;2");
    EXPECT_EQ(lines[2].count(';') + 1, 6);
}

// The numbers the QoS reports write with decimals, as they show them and in their export rows,
// under locales that group digits: one decimal with the locale's decimal mark, never a
// grouping mark, however large the number.
TEST_F(QosReports, DecimalTextsTakeTheLocalesMarkAndNoDigitGrouping)
{
    // Bytes per second, and their kbit/s text written with ".".
    struct Throughput { std::uint32_t bytesPerSecond; const char* kbits; };
    // 128000 * 8 / 1024 is 1000.0, the first size where a grouping mark could appear, with 999.0
    // just below it. The largest counter gives 33554431.99, which rounds up to 33554432.0.
    const Throughput throughputs[] = {{3200, "25.0"},     {127872, "999.0"},      {128000, "1000.0"},
                                      {262272, "2049.0"}, {0xFFFFFFFF, "33554432.0"}};
    for (const auto& [locale, mark] : testsupport::groupingLocales()) {
        QLocale::setDefault(locale);
        SCOPED_TRACE(locale.name().toStdString());
        for (const Throughput& t : throughputs) {
            std::string kbits = t.kbits;
            std::replace(kbits.begin(), kbits.end(), '.', mark);
            // Throughput alone valid, in both directions; an LLC record has the RLC block's
            // first ten bytes.
            const Bytes block = RlcBlock(0x02, 0, t.bytesPerSecond, 0);
            // 0x02 is the throughput bit alone, so the other columns are stars and a stray mark
            // can come only from the two throughputs.
            const auto llc = Decoded<Cls2G5QOSLLC>(1, Concat({{10}, block, {10}, block}));
            EXPECT_EQ(llc.UpLink().DataThroughput().toStdString(), kbits);
            EXPECT_EQ(llc.DownLink().DataThroughput().toStdString(), kbits);
            EXPECT_EQ(llc.FormatToExport().toStdString(), "77;longitude;latitude;" + kbits + ";***;***;" + kbits + ";***;***");
            // No phone information is passed, so each block is read as ten bytes, without gated
            // counters.
            const auto rlc = Decoded<Cls2G5QOSRLC>(0, Concat({{10}, block, {10}, block, {0}}));
            EXPECT_EQ(rlc.UpLink().DataThroughput().toStdString(), kbits);
            EXPECT_EQ(rlc.DownLink().DataThroughput().toStdString(), kbits);
            EXPECT_EQ(rlc.FormatToExport().toStdString(),
                      "77;longitude;latitude;" + kbits + ";***;***;***;" + kbits + ";***;***;***;***");
        }
        const auto amr = Decoded<c2G5QoSAMR>(3, {0x01, 0x02, 0x19, 0x21});
        EXPECT_EQ(amr.Item(1).SNR().toStdString(), std::string("12") + mark + "5");
        EXPECT_EQ(amr.FormatToExport().toStdString(), std::string("77;longitude;latitude;12") + mark + "5;2;1");
    }
}

TEST_F(QosReports, RandomAndTruncatedFrames)
{
    // Well formed for the later version, with blocks of 18 and 22 bytes, so the fuzzing starts
    // from content that reaches the gated counters.
    const Bytes rlc = Concat({{18}, RlcBlock(0x1F, 1, 2, 3, {4, 5}), {22}, RlcBlock(0x3F, 1, 2, 3, {4, 5, 6}), {0x85}});
    nas_test::FuzzFrames(1, 0, rlc, 60, [&](const ClsFrame& f) { Cls2G5QOSRLC().Decode(f, &later_); });
    nas_test::FuzzFrames(1, 1, Concat({{10}, Bytes(10, 7), {10}, Bytes(10, 9)}), 30,
                         [](const ClsFrame& f) { Cls2G5QOSLLC().Decode(f); });
    nas_test::FuzzFrames(1, 2, {0x01, 0x00, 0x85, 0x40, 0x3A, 0x01, 0x02, 0x00, 0xFF, 0x8C}, 16,
                         [&](const ClsFrame& f) {
                             // The export runs too, because it works on whatever a damaged frame
                             // left in the report.
                             ClsQoSGSM r;
                             r.Decode(f, &later_);
                             r.FormatToExport();
                         });
    nas_test::FuzzFrames(1, 3, {0x83, 0x03, 0x02, 0x11, 0, 0x04, 0x22, 0, 0x06, 0x33, 0, 0, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6},
                         300, [](const ClsFrame& f) {
                             c2G5QoSAMR r;
                             r.Decode(f);
                             r.FormatToExport();
                         });
    // A failed decode leaves the report as it was.
    auto r = Decoded<ClsQoSGSM>(2, {0x00, 0x00, 0x00, 0x2D, 0x00, 0x14});
    // Mode 1 is there but its counters are missing. Had the mode been stored before they were
    // read, sMode would no longer be IDLE.
    EXPECT_THROW(r.Decode(TraceFrame(1, 2, {0x01, 0x00}), nullptr), AppError);
    EXPECT_EQ(r.sMode(), "IDLE");
}

} // namespace qosReportsTest
