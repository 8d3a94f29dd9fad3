/*
 * Tests a one-byte report whose top bit marks it valid and whose two lowest bits tell whether
 * header and data compression are on. The decoded texts are checked both alone and as a whole
 * export row, then short and random frames are tried.
 */
#include "Cls2G5SNDCP.h"
#include "GprsLayerStateTestSupport.h"

namespace cls2G5SNDCPTest {

using namespace nas_test;

TEST(Cls2G5SNDCP, WholeRows)
{
    Cls2G5SNDCP sndcp;
    sndcp.Decode(TraceFrame(2, 8, {0x82}));
    sndcp.setTimeStamp("42");
    EXPECT_EQ(sndcp.TraceName(), "SubType28");
    EXPECT_EQ(sndcp.ExportFileName(), "LS_SNDCP");
    EXPECT_EQ(sndcp.TraceColumnHeader(), "Timestamp;longitude;latitude;Header compression;Data compression");
    EXPECT_EQ(sndcp.FormatToExport(), "42;longitude;latitude;YES;NO");
    // A report that was never decoded gives the same "***" texts as one marked not valid, with an
    // empty time.
    EXPECT_EQ(Cls2G5SNDCP().FormatToExport(), ";longitude;latitude;***;***");
}

TEST(Cls2G5SNDCP, CompressionOctet)
{
    struct Case { std::uint8_t octet; const char* header; const char* data; };
    // Without bit 7 the low bits are ignored. With it, bit 1 is the header and bit 0 the data:
    // 0x82 gives YES and NO.
    const Case cases[] = {
        {0x00, "***", "***"}, {0x02, "***", "***"}, {0x03, "***", "***"}, {0x82, "YES", "NO"},
        {0x81, "NO", "YES"},  {0x83, "YES", "YES"}, {0x80, "NO", "NO"},
        {0xFC, "NO", "NO"}, // bits 6-2 are not used
    };
    for (const Case& c : cases) {
        Cls2G5SNDCP sndcp;
        sndcp.Decode(TraceFrame(2, 8, {c.octet}));
        EXPECT_EQ(sndcp.HeaderCompression(), c.header) << int{c.octet};
        EXPECT_EQ(sndcp.DataCompression(), c.data) << int{c.octet};
    }
}

TEST(Cls2G5SNDCP, EmptyFrameIsRefused)
{
    // The valid frame is one byte long, so the empty frame is the only shorter one.
    gprs_test::ExpectTruncationsRefused<Cls2G5SNDCP>(8, {0x81});
}

TEST(Cls2G5SNDCP, RandomFramesNeverFault)
{
    EXPECT_GT(gprs_test::FuzzWholeOrUntouched<Cls2G5SNDCP>(8, {0x81}, 4), 100);
}

} // namespace cls2G5SNDCPTest
