/*
 * Checks how a Cls2g5PDTCH part is decoded from a frame and exported. A test places raw bytes in a
 * layer-state frame, calls Decode with the offset of the part, then compares the member texts, the
 * channel list and the export row. The scalar members read "***" until a decode succeeds. A
 * further decode appends to the channel list, so an object that is used again needs Reset first.
 */
#include "Cls2g5PDTCH.h"
#include "RrMacTestFrames.h"

#include <gtest/gtest.h>

namespace cls2g5PDTCHTest {

using namespace rrmac_test;

namespace {

// The part placed at content byte 3 of a frame, behind three bytes that must not be read.
Cls2g5PDTCH DecodedAt3(const Bytes& part)
{
    Cls2g5PDTCH pdtch;
    pdtch.Decode(LayerStateFrame(1, Concat({{0xFF, 0xFF, 0xFF}, part})), 3);
    return pdtch;
}

QString Members(const Cls2g5PDTCH& p)
{
    return QStringList({p.TSC(), p.HoppingType().toString(), p.TA(), p.TA_TN_UL(), p.TA_INDEX_UL(), p.TA_TN_DL(),
                        p.TA_INDEX_DL(), p.MAIO(), p.HSN()})
        .join(',');
}

} // namespace

TEST(Cls2g5PDTCH, DecodesTheExamples)
{
    struct Case { Bytes part; int hopping; const char* members; std::vector<std::int32_t> arfcn; const char* row; };
    // In the second row 0x0D holds TSC 3 and hopping code 1, and 0x3F has bit 7 clear, so TA reads
    // "***". 0x95 gives TN 1 and index 5, 0xA7 gives TN 2 and index 7, then come MAIO 5, HSN 33, a
    // count of 2 and the channels 0x0320 = 800 and 0x007C = 124.
    const Case cases[] = {
        {{0x0C, 0x85, 0x00, 0x00, 0x00, 0x3C}, 0, "3,0,5,***,***,***,***,***,***", {60},
         "3;0;5;***;***;***;***;***;***;60"},
        {{0x0D, 0x3F, 0x95, 0xA7, 0x05, 0x21, 0x02, 0x03, 0x20, 0x00, 0x7C}, 1, "3,1,***,1,5,2,7,5,33", {800, 124},
         "3;1;***;1;5;2;7;5;33;800,124"},
        // Every unused bit set: hopping code 3, TA 63, MAIO and HSN 63, no channel.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0}, 3, "7,3,63,7,15,7,15,63,63", {}, "7;3;63;7;15;7;15;63;63;"},
    };
    for (const Case& c : cases) {
        const Cls2g5PDTCH p = DecodedAt3(c.part);
        EXPECT_EQ(p.HoppingType(), QVariant(c.hopping)) << c.row;
        EXPECT_EQ(Members(p), c.members);
        EXPECT_EQ(p.ARFCN(), c.arfcn);
        EXPECT_EQ(p.FormatToExport(), c.row);
    }
    EXPECT_EQ(Cls2g5PDTCH::TraceColumnHeader(), "TSC;Hopp. type;TA;TA TN UL;TA index UL;TA TN DL;TA index DL;MAIO;HSN;ARFCN");
}

TEST(Cls2g5PDTCH, ResetAndAppending)
{
    const Cls2g5PDTCH fresh;
    EXPECT_EQ(fresh.HoppingType(), QVariant(QStringLiteral("***")));
    // Nine scalar fields and an empty channel field, hence the trailing separator.
    EXPECT_EQ(fresh.FormatToExport(), Repeated("***", 9) + ";");

    const ClsFrame frame = LayerStateFrame(1, {0x0C, 0x85, 0x00, 0x00, 0x00, 0x3C});
    Cls2g5PDTCH p;
    p.Decode(frame, 0);
    p.Decode(frame, 0); // a second decode appends to the list
    EXPECT_EQ(p.ARFCN(), (std::vector<std::int32_t>{60, 60}));
    p.Reset();
    EXPECT_EQ(Members(p), "***,***,***,***,***,***,***,***,***");
    EXPECT_EQ(p.HoppingType(), QVariant(QStringLiteral("***")));
    EXPECT_TRUE(p.ARFCN().empty());
    EXPECT_EQ(p.FormatToExport(), fresh.FormatToExport());
}

TEST(Cls2g5PDTCH, ShortPartFailsAndChangesNothing)
{
    const Bytes hopping = {0x0D, 0x3F, 0x95, 0xA7, 0x05, 0x21, 0x02, 0x03, 0x20, 0x00, 0x7C};
    // All 11 bytes would decode, so the loop stops one short. At 9 bytes the first channel is
    // complete, yet it must not reach the row.
    for (std::size_t n = 0; n < hopping.size(); ++n) {
        Cls2g5PDTCH p;
        ExpectIndexOutOfBound([&] { p.Decode(LayerStateFrame(1, Bytes(hopping.begin(), hopping.begin() + n)), 0); },
                              "cut at " + std::to_string(n));
        EXPECT_EQ(p.FormatToExport(), Cls2g5PDTCH().FormatToExport()) << n;
    }
}

} // namespace cls2g5PDTCHTest
