/*
 * Tests the decoding of a five-byte result for one scanned channel: number, cell code and level.
 * The band derived from the channel bytes then selects the trace name and export file name. One
 * object can be decoded repeatedly; a good frame replaces its values and a short one must leave
 * them as they were.
 */
#include "Cls2G5ScannedBCCH.h"

#include "AppError.h"
#include "RadioLinkScanFrames.h"

#include <gtest/gtest.h>

namespace cls2G5ScannedBCCHTest {

using radio_test::ScanFrame;

TEST(Cls2G5ScannedBCCH, DecodesChannelLevelAndBSIC)
{
    struct Case {
        std::vector<std::uint8_t> content;
        std::int32_t arfcn;
        bool isBCCH;
        const char* bsic;
        std::int16_t rxLev;
    };
    // Bit 7 of byte 3 tells whether the cell code counts; the six bits below it are two three-bit
    // numbers. 0xAB is 1 0 101 011 in binary and gives "5.3", while 0x2B has the same code without
    // the flag and gives "***". Byte 4 is a signed level less 110.
    const Case cases[] = {
        {{0xEE, 0x06, 0x2C, 0xAB, 0x20}, 556, true, "5.3", -78},
        {{0xEE, 0x06, 0x2C, 0x2B, 0x20}, 556, false, "***", -78},
        {{0x00, 0x00, 0x0A, 0xBF, 0xF6}, 10, true, "7.7", -120},
        {{0x00, 0xFB, 0xFF, 0x80, 0x7F}, 1023, true, "0.0", 17}, // bits 3-7 of byte 1 are not read
    };
    for (const Case& c : cases) {
        Cls2G5ScannedBCCH result;
        result.Decode(ScanFrame(2, c.content));
        EXPECT_EQ(result.ARFCN(), c.arfcn);
        EXPECT_EQ(result.isBCCH(), c.isBCCH) << c.bsic;
        EXPECT_EQ(result.BSIC(), c.bsic);
        EXPECT_EQ(result.RxLev(), c.rxLev);
    }
}

TEST(Cls2G5ScannedBCCH, BandGivesTraceNameAndExportFileName)
{
    struct Case {
        std::uint8_t high, low;
        std::int32_t band;
        const char* traceName;
        const char* fileName;
    };
    // Channel 600 appears twice, as 0x02 0x58 and 0x06 0x58; only the PCS flag differs, and it
    // moves the band from 2 to 3. The trace name ends in the band number, even for -1. Bands 4 and
    // -1 have no file suffix, so both give the bare prefix.
    const Case cases[] = {
        {0x00, 0x80, 0, "SubType520", "SCN_BCCH_GSM850"}, {0x00, 0x0A, 1, "SubType521", "SCN_BCCH_GSM900"},
        {0x02, 0x58, 2, "SubType522", "SCN_BCCH_DCS"},    {0x06, 0x58, 3, "SubType523", "SCN_BCCH_PCS"},
        {0x03, 0xC0, 4, "SubType524", "SCN_BCCH_"},       {0x01, 0x2C, -1, "SubType52-1", "SCN_BCCH_"},
    };
    for (const Case& c : cases) {
        Cls2G5ScannedBCCH result;
        result.Decode(ScanFrame(2, {0x00, c.high, c.low, 0xAB, 0x20}));
        EXPECT_EQ(result.Band(), c.band) << c.traceName;
        EXPECT_EQ(result.TraceName(), c.traceName);
        EXPECT_EQ(result.ExportFileName(), c.fileName);
    }
}

TEST(Cls2G5ScannedBCCH, ExportsChannelBSICAndLevel)
{
    Cls2G5ScannedBCCH result;
    EXPECT_EQ(result.TraceColumnHeader(), "Timestamp;longitude;latitude;ARFCN;BSIC;RX lev");
    result.Decode(ScanFrame(2, {0x00, 0x06, 0x2C, 0xAB, 0x20}));
    result.setTimeStamp(QStringLiteral("1234"));
    EXPECT_EQ(result.FormatToExport(), "1234;longitude;latitude;556;5.3;-78");
    // The second decode replaces channel, level and cell code, including a valid code by "***",
    // but keeps the time set before it.
    result.Decode(ScanFrame(2, {0x00, 0x00, 0x0A, 0x2B, 0xF6}));
    EXPECT_EQ(result.FormatToExport(), "1234;longitude;latitude;10;***;-120");
}

TEST(Cls2G5ScannedBCCH, ShortFrameRaisesTheIndexErrorAndKeepsTheResult)
{
    Cls2G5ScannedBCCH result;
    result.Decode(ScanFrame(2, {0x00, 0x06, 0x2C, 0xAB, 0x20}));
    // Each length from 0 to 4 must fail. At 4 only the level is missing, so channel 10 could
    // already be read; finding 556 afterwards shows that nothing is stored before the whole frame
    // is known to fit.
    for (std::size_t length = 0; length < 5; ++length) {
        const std::vector<std::uint8_t> content = std::vector<std::uint8_t>{0x00, 0x00, 0x0A, 0x2B, 0xF6};
        try {
            result.Decode(ScanFrame(2, {content.begin(), content.begin() + static_cast<std::ptrdiff_t>(length)}));
            ADD_FAILURE() << "no error for " << length << " bytes";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), -1000);
        }
        EXPECT_EQ(result.ARFCN(), 556);
        EXPECT_EQ(result.BSIC(), "5.3");
    }
}

} // namespace cls2G5ScannedBCCHTest
