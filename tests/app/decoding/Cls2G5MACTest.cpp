#include "Cls2G5MAC.h"
#include "RrMacTestFrames.h"

#include <gtest/gtest.h>

#include <functional>

namespace cls2G5MACTest {

using namespace rrmac_test;

namespace {

// Bytes 0 to 10 with every field distinct: A, B and C set, "Dynamic", PCL 5, PDTCH, C value
// code 42, NCO 2, SIGN_VAR 21, SPLIT_PG_CYCLE 200, RxQual 5, 11-bit bursts, four access bursts,
// threshold 3, I_LEVEL 1 to 8.
const Bytes kHead = {0xE0, 0x25, 0x6A, 0x95, 0xC8, 0xB3, 0x77, 0x12, 0x34, 0x56, 0x78};
// One channel, ARFCN 60, TSC 3, TA 5.
const Bytes kPdtch = {0x0C, 0x85, 0x00, 0x00, 0x00, 0x3C};
// Window sizes 64 and 256, the global block, then bit map 0x81: timeslot 7's block, then timeslot 0's.
const Bytes kEdge = {0x00, 0x40, 0x01, 0x00,                         // window sizes
                     0x00, 0x00, 0x20, 0x00, 0x3A, 0x98, 0x10, 0x27, // global: 7, 4, 1, 16
                     0x81,                                           // bit map
                     0x40, 0x00, 0x08, 0x01, 0x00, 0x11, 0x00, 0x10, // timeslot 7: 0, 6, 30, 31
                     0x08, 0x00, 0x3F, 0xFF, 0x4E, 0x20, 0x3A, 0x98}; // timeslot 0: 7, 0, 0, 2

// The MAC content: bytes 0 to 10, the PDTCH part with its length, the EDGE presence byte and part.
Bytes MacContent(const Bytes& head, const Bytes& pdtch, const Bytes& edge)
{
    return Concat({head, {static_cast<std::uint8_t>(pdtch.size())}, pdtch,
                   {static_cast<std::uint8_t>(edge.empty() ? 0 : 1)}, edge});
}

Cls2G5MAC Decoded(const Bytes& content)
{
    Cls2G5MAC report;
    report.Decode(LayerStateFrame(1, content));
    report.setTimeStamp(QStringLiteral("12"));
    return report;
}

Cls2G5MAC WithPower(std::uint8_t validity, std::uint8_t pcl, std::int32_t arfcn)
{
    const Bytes pdtch = {0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(arfcn >> 8), static_cast<std::uint8_t>(arfcn)};
    return Decoded(MacContent({validity, pcl, 0, 0, 0, 0, 0, 0, 0, 0, 0}, pdtch, {}));
}

} // namespace

TEST(Cls2G5MAC, NamesAndHeader)
{
    const Cls2G5MAC report;
    EXPECT_EQ(report.TraceName(), "SubType21");
    EXPECT_EQ(report.ExportFileName(), "LS_MAC");
    const QString header = report.TraceColumnHeader();
    EXPECT_EQ(header,
              "Timestamp;longitude;latitude;Allocation Type;Output Power;PC Meas Chnl;C_VALUE;SIGN_VAR;GPRS_RXQUAL;"
              "SPLIT_PG_CYCLE;NCO;Acces burst type;Ctrl Ack  type;"
              "TSC;Hopp. type;TA;TA TN UL;TA index UL;TA TN DL;TA index DL;MAIO;HSN;ARFCN;"
              "UL win size;DL win size;"
              "CV_BEP_GMSK Global;CV_BEP_8PSK Global;MEAN_BEP_GMSK Global;MEAN_BEP_8PSK Global;"
              "CV_BEP_GMSK TS0;CV_BEP_8PSK TS0;MEAN_BEP_GMSK TS0;MEAN_BEP_8PSK TS0;"
              "CV_BEP_GMSK TS1;CV_BEP_8PSK TS1;MEAN_BEP_GMSK TS1;MEAN_BEP_8PSK TS1;"
              "CV_BEP_GMSK TS2;CV_BEP_8PSK TS2;MEAN_BEP_GMSK TS2;MEAN_BEP_8PSK TS2;"
              "CV_BEP_GMSK TS3;CV_BEP_8PSK TS3;MEAN_BEP_GMSK TS3;MEAN_BEP_8PSK TS3;"
              "CV_BEP_GMSK TS4;CV_BEP_8PSK TS4;MEAN_BEP_GMSK TS4;MEAN_BEP_8PSK TS4;"
              "CV_BEP_GMSK TS5;CV_BEP_8PSK TS5;MEAN_BEP_GMSK TS5;MEAN_BEP_8PSK TS5;"
              "CV_BEP_GMSK TS6;CV_BEP_8PSK TS6;MEAN_BEP_GMSK TS6;MEAN_BEP_8PSK TS6;"
              "CV_BEP_GMSK TS7;CV_BEP_8PSK TS7;MEAN_BEP_GMSK TS7;MEAN_BEP_8PSK TS7");
    EXPECT_EQ(header.split(';').size(), 3 + 10 + 10 + 38);
}

TEST(Cls2G5MAC, WholeRowWithPdtchAndEdge)
{
    const Cls2G5MAC report = Decoded(MacContent(kHead, kPdtch, kEdge));
    const QString row = report.FormatToExport();
    EXPECT_EQ(row, "12;longitude;latitude;Dynamic;33;PDTCH;-68;21;5;200;2;11 bits;4 Acc bursts;"
                   "3;0;5;***;***;***;***;***;***;60;"
                   "64;256;7;4;1;16;7;0;0;2;" +
                       Repeated("***", 24) + ";0;6;30;31");
    EXPECT_EQ(row.split(';').size(), report.TraceColumnHeader().split(';').size());
    EXPECT_EQ(report.priorityAccessThreshold(), "3");
    EXPECT_EQ(report.SPLIT_PG_CYCLE(), 200);
    EXPECT_EQ(report.GPRSmultislotClass(), 0);
    EXPECT_EQ(report.EDGEmultislotClass(), 0);
}

TEST(Cls2G5MAC, ValidityBitsGateTheirFields)
{
    struct Case { std::uint8_t byte0; const char* gatedByA; const char* gatedByB; const char* power; };
    const Case cases[] = {
        {0x00, "***,***,***,***,***", "***,***", "***"},
        {0x80, "PDTCH,2,11 bits,4 Acc bursts,3", "***,***", "***"},
        {0x40, "***,***,***,***,***", "21,5", "***"},
        {0x20, "***,***,***,***,***", "***,***", "33"},
        {0x1F, "***,***,***,***,***", "***,***", "***"}, // bits 4-0 are no validity bits
    };
    for (const Case& c : cases) {
        Bytes head = kHead;
        head[0] = c.byte0;
        const Cls2G5MAC r = Decoded(MacContent(head, kPdtch, {}));
        EXPECT_EQ(QStringList({r.PCMeasChannel(), r.NCO(), r.AccessBurstType(), r.CtrlAckType(),
                               r.priorityAccessThreshold()})
                      .join(','),
                  c.gatedByA)
            << int(c.byte0);
        EXPECT_EQ(QStringList({r.SIGN_VAR(), r.RxQUAL()}).join(','), c.gatedByB) << int(c.byte0);
        EXPECT_EQ(r.OutputPower(), c.power) << int(c.byte0);
        // Read whatever the validity bits.
        EXPECT_EQ(QStringList({r.AllocationType(), r.C_VALUE(), QString::number(r.SPLIT_PG_CYCLE())}).join(','),
                  "Dynamic,-68,200");
    }
    // The other text of each two-valued field.
    const Cls2G5MAC other = Decoded(MacContent({0x80, 0, 0x00, 0, 0, 0x08, 0, 0, 0, 0, 0}, {}, {}));
    EXPECT_EQ(QStringList({other.PCMeasChannel(), other.AccessBurstType(), other.CtrlAckType()}).join(','),
              "BCCH,8 bits,RLC/MAC Ctrl Blck");
}

TEST(Cls2G5MAC, AllocationTypesAndCValue)
{
    const char* types[] = {"0", "Dynamic", "Single multi", "Fixed", "No alloc.", "5", "6", "7"};
    for (std::uint8_t code = 0; code < 8; ++code)
        EXPECT_EQ(Decoded(MacContent({0, static_cast<std::uint8_t>(code << 5 | 0x1F), 0, 0, 0, 0, 0, 0, 0, 0, 0}, {},
                                     {}))
                      .AllocationType(),
                  types[code]);
    EXPECT_EQ(Decoded(MacContent({0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, {})).C_VALUE(), "-110");
    EXPECT_EQ(Decoded(MacContent({0, 0, 0xBF, 0, 0, 0, 0, 0, 0, 0, 0}, {}, {})).C_VALUE(), "-47");
}

TEST(Cls2G5MAC, OutputPowerByBandAndPcl)
{
    // The power tables, written out per band from the PCL rows.
    auto gsm = [](int n) { return n <= 2 ? 39 : n <= 19 ? 43 - 2 * n : -1; };
    auto dcs = [](int n) { return n <= 14 ? 30 - 2 * n : n <= 28 ? 0 : 36 - 2 * (n - 29); };
    struct Band { std::int32_t arfcn; std::function<int(int)> power; };
    // GSM 850 (128), GSM 900 (60 and the extended 1000), DCS 1800 (700); PCS 1900 is carried
    // as 1536 and up, beyond a 10-bit channel, so its table cannot be reached from a frame.
    const Band bands[] = {{128, gsm}, {60, gsm}, {1000, gsm}, {700, dcs}};
    for (const Band& band : bands) {
        for (std::uint8_t pcl = 0; pcl < 32; ++pcl) {
            const int dbm = band.power(pcl);
            EXPECT_EQ(WithPower(0x20, pcl, band.arfcn).OutputPower(), dbm < 0 ? "***" : QString::number(dbm))
                << "ARFCN " << band.arfcn << " PCL " << int(pcl);
        }
    }

    // The examples: GSM 900 PCL 5 is 33 dBm, DCS PCL 29 is 36, GSM PCL 29 has no power.
    EXPECT_EQ(WithPower(0x20, 0x25, 60).OutputPower(), "33");
    EXPECT_EQ(WithPower(0x20, 29, 700).OutputPower(), "36");
    EXPECT_EQ(WithPower(0x20, 29, 60).OutputPower(), "***");
    // No band (125), band R (960), no channel, bit C clear.
    EXPECT_EQ(WithPower(0x20, 5, 125).OutputPower(), "***");
    EXPECT_EQ(WithPower(0x20, 5, 960).OutputPower(), "***");
    EXPECT_EQ(Decoded(MacContent({0x20, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, {})).OutputPower(), "***");
    EXPECT_EQ(WithPower(0xC0, 5, 60).OutputPower(), "***");
    // A hopping PDTCH takes its first listed channel; a hopping list without channel gives none.
    const Bytes hopping = {0x01, 0, 0, 0, 0, 0, 0x02, 0x02, 0xBC, 0x00, 0x3C}; // 700, then 60
    EXPECT_EQ(Decoded(MacContent({0x20, 29, 0, 0, 0, 0, 0, 0, 0, 0, 0}, hopping, {})).OutputPower(), "36");
    EXPECT_EQ(Decoded(MacContent({0x20, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0, 0, 0, 0, 0, 0}, {})).OutputPower(),
              "***");
}

TEST(Cls2G5MAC, InterferenceLevels)
{
    const Cls2G5MAC report = Decoded(MacContent(kHead, {}, {}));
    for (int ts = 0; ts < 8; ++ts)
        EXPECT_EQ(report.I_LEVEL(ts), ts + 1);
    Bytes head = kHead;
    head[7] = 0xF0;
    head[10] = 0x0F;
    const Cls2G5MAC high = Decoded(MacContent(head, {}, {}));
    EXPECT_EQ(high.I_LEVEL(0), 15); // four bits: up to 15
    EXPECT_EQ(high.I_LEVEL(1), 0);
    EXPECT_EQ(high.I_LEVEL(7), 15);
    for (int ts : {-1, 8}) {
        try {
            (void)report.I_LEVEL(ts);
            ADD_FAILURE() << "timeslot " << ts;
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), AppError::IndexOutOfRange);
        }
    }
}

TEST(Cls2G5MAC, NoPdtchAndNoEdge)
{
    const Cls2G5MAC report = Decoded(MacContent(kHead, {}, {}));
    EXPECT_EQ(report.FormatToExport(), "12;longitude;latitude;Dynamic;***;PDTCH;-68;21;5;200;2;11 bits;4 Acc bursts;" +
                                           Repeated("***", 9) + ";;" + Repeated("***", 38));
    EXPECT_EQ(report.PDTCH().TSC(), "***");
    EXPECT_TRUE(report.PDTCH().ARFCN().empty());
    EXPECT_EQ(report.EDGEFeature().UplinkWindowSize(), "***");
}

TEST(Cls2G5MAC, PdtchLengthLocatesTheEdgePresenceByte)
{
    // P = 8 though the one-channel description reads six bytes: the two bytes after it are
    // skipped and the presence byte is the ninth after P.
    const Bytes content = Concat({kHead, {8}, kPdtch, {0xAA, 0xBB}, {0x02}, kEdge});
    const Cls2G5MAC report = Decoded(content);
    EXPECT_EQ(report.PDTCH().ARFCN(), (std::vector<std::int32_t>{60}));
    EXPECT_EQ(report.EDGEFeature().UplinkWindowSize(), "64");
    EXPECT_EQ(report.EDGEFeature().BEP(7).MEAN_BEP_8PSK(), "31");
}

TEST(Cls2G5MAC, TruncatedFramesFailAndLeaveTheReportAsCreated)
{
    const Cls2G5MAC fresh;
    for (const Bytes& full : {MacContent(kHead, kPdtch, kEdge), MacContent(kHead, {}, {}),
                              MacContent(kHead, {0x0D, 0x3F, 0x95, 0xA7, 0x05, 0x21, 0x02, 0x03, 0x20, 0x00, 0x7C}, {})}) {
        for (std::size_t n = 0; n < full.size(); ++n) {
            Cls2G5MAC report;
            ExpectIndexOutOfBound([&] { report.Decode(LayerStateFrame(1, Bytes(full.begin(), full.begin() + n))); },
                                  "cut at " + std::to_string(n));
            EXPECT_EQ(report.FormatToExport(), fresh.FormatToExport()) << n;
            EXPECT_EQ(report.I_LEVEL(0), 0);
            EXPECT_TRUE(report.PDTCH().ARFCN().empty());
        }
    }
}

} // namespace cls2G5MACTest
