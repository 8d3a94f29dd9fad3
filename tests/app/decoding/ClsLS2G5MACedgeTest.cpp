/*
 * Checks the decoding of the EDGE part of a layer-state frame into BEP levels. The part holds two
 * window sizes, a global block of four 16-bit values, a timeslot bit map and one further block for
 * each bit set. Raw values become level numbers, by equal steps for CV_BEP and by a threshold
 * table per modulation for MEAN_BEP. Blocks arrive in the order of the bits from bit 0 up, which
 * is timeslot 7 first, but are exported from timeslot 0 up. A part that is cut short raises the
 * index error and leaves a fresh object unset.
 */
#include "ClsLS2G5MACedge.h"
#include "RrMacTestFrames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace clsLS2G5MACedgeTest {

using namespace rrmac_test;

namespace {

// The MEAN_BEP thresholds T0 to T31 of each modulation.
constexpr std::int32_t kGmsk[32] = {16462, 13076, 10387, 8250, 6554, 5206, 4135, 3285, 2609, 2072, 1646,
                                    1308,  1039,  825,   655,  521,  414,  328,  261,  207,  165,  131,
                                    104,   83,    66,    52,   41,   33,   26,   21,   16,   16};
// Both tables must fall strictly from T0 to T30, since the level tests below expect T(k) + 1 to
// lie no higher than T(k - 1).
constexpr std::int32_t k8psk[32] = {16462, 15013, 13692, 12488, 11389, 10387, 9473, 8639, 7879, 7186, 6554,
                                    5977,  5451,  4971,  4534,  4135,  2861,  1979, 1369, 947,  655,  453,
                                    314,   217,   150,   104,   72,    50,    34,   24,   16,   16};

// High byte first: 0x1234 becomes 0x12, 0x34. The casts drop the bits above the low byte, so the
// value must lie in 0 to 65535.
Bytes U16(std::int32_t v)
{
    return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// An EDGE part with window sizes 1 and 2, a global block of the four raw values and no
// timeslot block; returns the global block's texts.
QStringList GlobalLevels(std::int32_t cvGmsk, std::int32_t cv8psk, std::int32_t meanGmsk, std::int32_t mean8psk)
{
    // The closing 0x00 is the bit map. It has to be there even with no timeslot block, because a
    // part that ends before it is refused as too short.
    ClsLS2G5MACedge edge;
    edge.Decode(LayerStateFrame(1, Concat({U16(1), U16(2), U16(cvGmsk), U16(cv8psk), U16(meanGmsk), U16(mean8psk),
                                           {0x00}})),
                0);
    const ClsLS2G5MACBepBlock& b = edge.GlobalBEP();
    return {b.CV_BEP_GMSK(), b.CV_BEP_8PSK(), b.MEAN_BEP_GMSK(), b.MEAN_BEP_8PSK()};
}

} // namespace

TEST(ClsLS2G5MACedge, CvBepLevels)
{
    // The steps are 2048 wide and include their upper end: 0 to 2048 reads 7, 2049 to 4096 reads
    // 6, and so on down to 1, which ends at 14336. From 14337 up to 65535 the level stays 0 and
    // does not go below it.
    const std::pair<std::int32_t, const char*> cases[] = {{0, "7"},     {1, "7"},     {2048, "7"}, {2049, "6"},
                                                          {8192, "4"},  {16383, "0"}, {16384, "0"}, {65535, "0"},
                                                          {14336, "1"}, {14337, "0"}, {4096, "6"}, {4097, "5"}};
    // Both modulations share the CV_BEP scale, so the same raw value must give the same level in
    // both fields.
    for (const auto& [raw, level] : cases) {
        const QStringList levels = GlobalLevels(raw, raw, 0, 0);
        EXPECT_EQ(levels[0], level) << raw;
        EXPECT_EQ(levels[1], level) << raw;
    }
}

TEST(ClsLS2G5MACedge, ThresholdTablesFollowTheirBoundaries)
{
    // Each threshold is 65536 x 10^x rounded, x the MEAN_BEP boundary in log10 of the bit error
    // probability; T31 repeats T30.
    for (int k = 0; k <= 30; ++k) {
        // For k = 0 the boundary is -0.60, and 65536 x 10^-0.60 rounds to 16462.
        const double xGmsk = -0.60 - 0.10 * k;
        // The 8PSK boundaries change slope at k = 15, where both formulas give -1.20. At k = 16
        // the value is -1.36, which yields 2861.
        const double x8psk = k <= 15 ? -0.60 - 0.04 * k : -1.20 - 0.16 * (k - 15);
        EXPECT_EQ(kGmsk[k], std::lround(65536 * std::pow(10.0, xGmsk))) << k;
        EXPECT_EQ(k8psk[k], std::lround(65536 * std::pow(10.0, x8psk))) << k;
    }
    EXPECT_EQ(kGmsk[31], kGmsk[30]);
    EXPECT_EQ(k8psk[31], k8psk[30]);
}

TEST(ClsLS2G5MACedge, MeanBepLevelsOfBothTables)
{
    // At every threshold the level steps: T(k) + 1 reads k, T(k) reads k + 1, down to 31.
    for (int k = 0; k <= 30; ++k) {
        // The loop ends at 30 because T31 equals T30: 17 is one above both and reads 30, while 16
        // reads 31, the lowest quality level in the table.
        const QStringList above = GlobalLevels(0, 0, kGmsk[k] + 1, k8psk[k] + 1);
        const QStringList at = GlobalLevels(0, 0, kGmsk[k], k8psk[k]);
        EXPECT_EQ(above[2], QString::number(k)) << "GMSK k " << k;
        EXPECT_EQ(above[3], QString::number(k)) << "8PSK k " << k;
        EXPECT_EQ(at[2], QString::number(k + 1)) << "GMSK k " << k;
        EXPECT_EQ(at[3], QString::number(k + 1)) << "8PSK k " << k;
    }
    const std::pair<std::int32_t, const char*> gmsk[] = {{20000, "0"}, {16462, "1"}, {15000, "1"}, {13076, "2"},
                                                         {17, "30"},   {16, "31"},   {0, "31"},    {65535, "0"}};
    for (const auto& [raw, level] : gmsk)
        EXPECT_EQ(GlobalLevels(0, 0, raw, 0)[2], level) << raw;
    // 15000 reads 2 here but 1 in the GMSK list, as it lies below the 8PSK T1 of 15013 and above
    // the GMSK T1 of 13076. Such values show whether the two tables are swapped.
    const std::pair<std::int32_t, const char*> psk[] = {{16462, "1"}, {15000, "2"}, {13076, "3"}, {4135, "16"}};
    for (const auto& [raw, level] : psk)
        EXPECT_EQ(GlobalLevels(0, 0, 0, raw)[3], level) << raw;
}

TEST(ClsLS2G5MACedge, BitMapOrderPutsTheHighestTimeslotFirst)
{
    const Bytes head = Concat({U16(0x1234), U16(0xFFFF), U16(0), U16(0), U16(0), U16(0)});
    const Bytes first = Concat({U16(2049), U16(16383), U16(13076), U16(4135)});  // 6, 0, 2, 16
    const Bytes second = Concat({U16(8192), U16(1), U16(16), U16(15000)});       // 4, 7, 31, 2
    ClsLS2G5MACedge edge;
    // Bit map 0x81 sets bits 0 and 7. Bit 0 is taken first, so the first block belongs to timeslot
    // 7 and the second to timeslot 0.
    edge.Decode(LayerStateFrame(1, Concat({head, {0x81}, first, second})), 0);
    EXPECT_EQ(edge.UplinkWindowSize(), "4660");
    EXPECT_EQ(edge.DownlinkWindowSize(), "65535");
    EXPECT_EQ(edge.BEP(7).FormatToExport(), "6;0;2;16");
    EXPECT_EQ(edge.BEP(0).FormatToExport(), "4;7;31;2");
    for (int ts = 1; ts <= 6; ++ts) {
        EXPECT_FALSE(edge.BEP(ts).Valid());
        EXPECT_EQ(edge.BEP(ts).FormatToExport(), "***;***;***;***");
    }
    // The 24 stars are the four fields of timeslots 1 to 6. Zero raw values in the global block
    // read 7 for CV_BEP and 31 for MEAN_BEP.
    EXPECT_EQ(edge.FormatToExport(), "4660;65535;7;7;31;31;4;7;31;2;" + Repeated("***", 24) + ";6;0;2;16");

    // One bit at a time: bit i selects timeslot 7 - i.
    for (int i = 0; i < 8; ++i) {
        // A new object for each bit, so that no block of the previous pass can count as valid. One
        // block is enough because one bit is set.
        ClsLS2G5MACedge single;
        single.Decode(LayerStateFrame(1, Concat({head, {static_cast<std::uint8_t>(1 << i)}, first})), 0);
        for (int ts = 0; ts < 8; ++ts)
            EXPECT_EQ(single.BEP(ts).Valid(), ts == 7 - i) << "bit " << i << " timeslot " << ts;
    }

    // Bit map 0: after the global block's four fields, 32 fields of "***".
    ClsLS2G5MACedge none;
    none.Decode(LayerStateFrame(1, Concat({head, {0x00}})), 0);
    const QStringList fields = none.FormatToExport().split(';');
    // 2 window sizes + 4 global fields + 8 x 4 timeslot fields = 38, whatever the bit map says.
    ASSERT_EQ(fields.size(), 38);
    EXPECT_EQ(fields.mid(6).join(';'), Repeated("***", 32));
}

TEST(ClsLS2G5MACedge, HeaderResetAndRangeErrors)
{
    const QString header = ClsLS2G5MACedge::TraceColumnHeader();
    EXPECT_EQ(header.split(';').size(), 38);
    EXPECT_TRUE(header.startsWith("UL win size;DL win size;CV_BEP_GMSK Global;CV_BEP_8PSK Global;MEAN_BEP_GMSK Global;"
                                  "MEAN_BEP_8PSK Global;CV_BEP_GMSK TS0;"));
    EXPECT_TRUE(header.endsWith(";CV_BEP_GMSK TS7;CV_BEP_8PSK TS7;MEAN_BEP_GMSK TS7;MEAN_BEP_8PSK TS7"));
    EXPECT_EQ(ClsLS2G5MACBepBlock::TraceColumnHeader("X"), "CV_BEP_GMSK X;CV_BEP_8PSK X;MEAN_BEP_GMSK X;MEAN_BEP_8PSK X");
    EXPECT_EQ(ClsLS2G5MACBepBlock::Length(), 8);

    const ClsLS2G5MACedge fresh;
    EXPECT_EQ(fresh.FormatToExport(), Repeated("***", 38));

    // Reset clears the window sizes only; the blocks keep their state.
    ClsLS2G5MACedge edge;
    // Bit map 0x80 selects timeslot 0. Its zero raw values read 7 and 31, which can be told from
    // the "***" of a block that was not decoded.
    edge.Decode(LayerStateFrame(1, Concat({U16(1), U16(2), U16(0), U16(0), U16(0), U16(0), {0x80}, U16(0), U16(0),
                                           U16(0), U16(0)})),
                0);
    edge.Reset();
    EXPECT_EQ(edge.UplinkWindowSize(), "***");
    EXPECT_EQ(edge.DownlinkWindowSize(), "***");
    EXPECT_EQ(edge.GlobalBEP().FormatToExport(), "7;7;31;31");
    EXPECT_EQ(edge.BEP(0).FormatToExport(), "7;7;31;31");

    // The values just outside the valid timeslots 0 to 7.
    for (int ts : {-1, 8}) {
        try {
            (void)edge.BEP(ts);
            ADD_FAILURE() << "timeslot " << ts;
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), AppError::IndexOutOfRange);
        }
    }
}

TEST(ClsLS2G5MACedge, ShortPartFailsAndChangesNothing)
{
    const Bytes full = Concat({U16(1), U16(2), U16(3), U16(4), U16(5), U16(6), {0x81}, U16(7), U16(8), U16(9),
                               U16(10), U16(11), U16(12), U16(13), U16(14)});
    // The full part has 13 + 2 x 8 = 29 bytes. A cut at 21 leaves the block of timeslot 7 complete
    // and the next one absent, and still nothing may be stored, not even the window sizes.
    for (std::size_t n = 0; n < full.size(); ++n) {
        ClsLS2G5MACedge edge;
        ExpectIndexOutOfBound([&] { edge.Decode(LayerStateFrame(1, Bytes(full.begin(), full.begin() + n)), 0); },
                              "cut at " + std::to_string(n));
        EXPECT_EQ(edge.FormatToExport(), Repeated("***", 38)) << n;
    }
}

} // namespace clsLS2G5MACedgeTest
