// Channel ranges of a band: the parser of the typed text with its error codes and
// positions, the text form, the look-ups of the spectrum view and the decoding of a
// scan-parameter reply.
#include "ServiceTestSupport.h"

#include "AppError.h"
#include "cFreqSets.h"

namespace controltest {
namespace {

TEST(ChannelSets, FormatChannelListParsesTheTypedText)
{
    struct Case {
        int band;
        const char* text;
        std::int32_t code;
        const char* ranges;   // ToAscii afterwards
        std::int32_t start, end;   // the positions; -1: not looked at
    };
    const Case cases[] = {
        {1, "", 0, "", -1, -1},
        {1, ";;", 0, "", -1, -1},
        {1, "12;3;25-45;56", 0, "12;3;25-45;56", 12, 14},
        {1, ";;12;;", 0, "12", 3, 5},
        {1, "12-12", 0, "12", 4, 6},
        {1, "0128", -1001, "", 1, 5},
        {1, "-12", -1002, "", -1, -1},
        {1, "12-", -1002, "", 1, 3},
        {1, "12--5", -1002, "", 1, 3},
        {1, "12-15-17", -1002, "", 4, 6},
        {1, "1 2", -1002, "", 1, 2},
        {1, "45-25", -1003, "", 4, 6},
        {1, "45-2000", -1000, "", 4, 8},
        {1, "128", -1001, "", 1, 4},
        {1, "960", -1001, "", 1, 4},        // Band R
        {1, "1024", 0, "1024", 1, 5},
        {1, "12;x", -1002, "12", 1, 3},      // what came before stays
        {1, "99999999999999999999", -1000, "", 1, 21},   // too long for any channel
        {3, "512-810", 0, "512-810", 5, 8},
        {3, "811", -1000, "", 1, 4},
        {2, "512", 0, "512", 1, 4},
        {0, "128-251;200", 0, "128-251;200", 9, 12},
    };
    for (const Case& c : cases) {
        ClsChannelSets band;
        band.Add({1, 2});   // replaced by the parse
        EXPECT_EQ(band.FormatChannelList(c.band, QString::fromLatin1(c.text)), c.code) << c.text;
        EXPECT_EQ(band.ToAscii(), QString::fromLatin1(c.ranges)) << c.text;
        if (c.start >= 0) {
            EXPECT_EQ(band.StartDefaultIndex(), c.start) << c.text;
            EXPECT_EQ(band.EndDefaultIndex(), c.end) << c.text;
        }
    }
}

TEST(ChannelSets, RangesAreFoundRemovedAndClearedByTheirTextForm)
{
    ClsChannelSets band;
    EXPECT_EQ(band.FormatChannelList(1, QStringLiteral("12;3;25-45;56")), 0);
    EXPECT_EQ(band.StartDefaultIndex(), 12);
    band.Add({25, 45});   // an equal range is kept beside the first
    band.Remove(QStringLiteral("25-45"));
    band.Remove(QStringLiteral("99"));
    EXPECT_EQ(band.ToAscii(), QStringLiteral("12;3;56;25-45"));
    EXPECT_EQ(band.count(), 4);
    EXPECT_EQ(band.Item(2).StartChannel(), 3);
    EXPECT_THROW(band.Item(5), AppError);
    // A parse keeps the positions until its first digit.
    band.FormatChannelList(1, QStringLiteral(";x"));
    EXPECT_EQ(band.StartDefaultIndex(), 12);
    band.CLear();
    EXPECT_EQ(band.count(), 0);
    EXPECT_EQ(band.StartDefaultIndex(), 0);
    EXPECT_EQ(band.EndDefaultIndex(), 0);
}

TEST(FreqSets, TheLastContainingRangeBoundsAChannel)
{
    cFreqSets set;
    set.FreqSet(1).Add({10, 30});
    set.FreqSet(1).Add({15, 25});
    EXPECT_EQ(set.FindInfBound(20), 15);
    EXPECT_EQ(set.FindInfBound(5), cFreqSets::NotInSet);
    EXPECT_TRUE(set.IsRFinSet(10));
    EXPECT_TRUE(set.IsRFinSet(30));
    EXPECT_FALSE(set.IsRFinSet(31));
    set.FreqSet(4).Add({5, 5});
    EXPECT_EQ(set.FindInfBound(5), 5);
    EXPECT_THROW(set.FreqSet(5), AppError);
    set.CLear();
    EXPECT_FALSE(set.IsRFinSet(20));
}

TEST(FreqSets, AParameterReplyFillsTheBandsOfItsStarts)
{
    cFreqSets set;
    set.FreqSet(2).Add({600, 610});
    // The count in item 3, then 11-bit starts and ends; a range starting at 300 is in no band.
    set.Decode(3, report(5, 2, 2, {15, 2, 13, 3, 0x00, 0x0A, 0x00, 0x14, 0xFE, 0x00, 0x06, 0x10, 0x01, 0x2C, 0x01, 0x40}));
    EXPECT_EQ(set.FreqSet(1).ToAscii(), QStringLiteral("10-20"));
    EXPECT_EQ(set.FreqSet(3).ToAscii(), QStringLiteral("1536-1552"));   // upper bits ignored, 1024 kept
    EXPECT_EQ(set.FreqSet(2).count(), 0);
    EXPECT_EQ(set.FreqSet(0).count(), 0);
    // A reply shorter than its count changes nothing.
    EXPECT_THROW(set.Decode(3, report(5, 2, 2, {6, 2, 5, 2, 0x00, 0x0A, 0x00, 0x14})), AppError);
    EXPECT_EQ(set.FreqSet(1).ToAscii(), QStringLiteral("10-20"));
}

} // namespace
} // namespace controltest
