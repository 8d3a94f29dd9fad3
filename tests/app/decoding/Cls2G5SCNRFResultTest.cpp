/*
 * Tests how a scan result frame of channel records is decoded and how its levels are spread over
 * six export parts, each covering a range of channels in one band. The helpers work as a pair:
 * RFFrame and Record build the input bytes, and Row builds the expected export line. Decoded joins
 * them to the class by decoding a frame and stamping it with the time "42" that Row also starts
 * with. The kParts table holds the expected layout of each part and drives the loops over parts.
 * The last tests cover record sizes, item bounds and frames that must be refused without changing
 * the earlier result.
 */
#include "Cls2G5SCNRFResult.h"

#include "AppError.h"
#include "RadioLinkScanFrames.h"

#include <gtest/gtest.h>

namespace cls2G5SCNRFResultTest {

using radio_test::Fields;
using radio_test::ScanFrame;

namespace {

// An RF result frame of 3-byte records.
ClsFrame RFFrame(const std::vector<std::vector<std::uint8_t>>& records)
{
    // The header is the record size in bytes, then the record count with its high byte first. The
    // size is fixed at 3, so each record passed in must hold exactly three bytes, or size and
    // content disagree.
    std::vector<std::uint8_t> content = {0x03, static_cast<std::uint8_t>(records.size() >> 8),
                                         static_cast<std::uint8_t>(records.size())};
    for (const auto& record : records)
        content.insert(content.end(), record.begin(), record.end());
    return ScanFrame(1, content);
}

// A record of channel `arfcn` with the PCS flag as given and the raw level byte.
std::vector<std::uint8_t> Record(int arfcn, bool pcs, std::uint8_t level)
{
    // The channel number takes ten bits: two in the low bits of the first byte and eight in the
    // second. Bit 2 of the first byte is the PCS flag, so arfcn must stay at or below 1023 or it
    // would run into that flag. Channel 556 with the flag gives 0x06, 0x2C, because 556 is 2 * 256
    // + 44.
    return {static_cast<std::uint8_t>((arfcn >> 8) | (pcs ? 4 : 0)), static_cast<std::uint8_t>(arfcn & 0xFF), level};
}

Cls2G5SCNRFResult Decoded(const ClsFrame& frame)
{
    Cls2G5SCNRFResult result;
    result.Decode(frame);
    result.setTimeStamp(QStringLiteral("42"));
    return result;
}

// The expected row of a band part with `columns` columns, the given ones filled.
QString Row(int columns, const std::vector<std::pair<int, QString>>& filled)
{
    // Three leading fields precede the band columns, so column c lands in field 3 + c. Columns not
    // listed in `filled` stay empty but keep their separators, which holds the row at its full
    // width.
    QStringList fields = {"42", "longitude", "latitude"};
    for (int c = 0; c < columns; ++c)
        fields << QString();
    for (const auto& [column, value] : filled)
        fields[3 + column] = value;
    return fields.join(QLatin1Char(';'));
}

struct PartLayout {
    int part;
    const char* fileName;
    int columns;
    const char* firstColumn;
    const char* lastColumn;
};
// Entries must stay in part order, because one test also uses the part number as an index into
// this table. The GSM 900 part has 174 columns: 49 for 975 to 1023, followed by 125 for 0 to 124.
constexpr PartLayout kParts[] = {
    {0, "SCN_RF_GSM850", 124, "128", "251"}, {1, "SCN_RF_GSM900", 174, "975", "124"},
    {2, "SCN_RF_DCS1", 189, "512", "700"},   {3, "SCN_RF_DCS2", 185, "701", "885"},
    {4, "SCN_RF_PCS1", 189, "512", "700"},   {5, "SCN_RF_PCS2", 110, "701", "810"},
};

} // namespace

TEST(Cls2G5SCNRFResult, ChannelRecordsGiveNumberBandAndLevel)
{
    struct Case {
        std::vector<std::uint8_t> record;
        std::int32_t arfcn, band;
        std::int16_t rxLev;
    };
    // The level byte is signed and 110 is subtracted from it: 0x20 is 32 and gives -78, 0xF6 is
    // -10 and gives -120. The lowest byte, 0x80, gives -238, which no longer fits in eight bits.
    const Case cases[] = {
        {{0x06, 0x2C, 0x20}, 556, 3, -78},  // PCS flag
        {{0x00, 0x0A, 0xF6}, 10, 1, -120},  // GSM 900, negative level
        {{0x00, 0x80, 0x7F}, 128, 0, 17},   // GSM 850
        {{0x02, 0xBC, 0x80}, 700, 2, -238}, // DCS
        {{0x03, 0xC0, 0x00}, 960, 4, -110}, // railway band
        {{0x01, 0x2C, 0x00}, 300, -1, -110}, // no band
        {{0xFB, 0xFF, 0x00}, 1023, 1, -110}, // bits 3-7 of the first byte are not read
    };
    for (const Case& c : cases) {
        const Cls2G5SCNRFResult result = Decoded(RFFrame({c.record}));
        ASSERT_EQ(result.count(), 1);
        // Items are numbered from 1, so the only record is item 1.
        const Cls2G5SCNRFScannedARFCN& channel = result.Item(1);
        EXPECT_EQ(channel.ARFCN(), c.arfcn);
        EXPECT_EQ(channel.Band(), c.band) << c.arfcn;
        EXPECT_EQ(channel.RxLev(), c.rxLev) << c.arfcn;
    }
}

TEST(Cls2G5SCNRFResult, EachBandPartHasItsNamesAndColumns)
{
    // Nothing is decoded here: names and column headers depend on the part number alone.
    const Cls2G5SCNRFResult result;
    for (const PartLayout& p : kParts) {
        EXPECT_EQ(result.TraceName(p.part), QStringLiteral("SubType51") + QString::number(p.part));
        EXPECT_EQ(result.ExportFileName(p.part), p.fileName);
        const QStringList header = Fields(result.TraceColumnHeader(p.part));
        ASSERT_EQ(header.size(), 3 + p.columns) << p.fileName;
        EXPECT_EQ(header.mid(0, 3), (QStringList{"Timestamp", "longitude", "latitude"}));
        EXPECT_EQ(header[3], p.firstColumn) << p.fileName;
        EXPECT_EQ(header.last(), p.lastColumn) << p.fileName;
        // The loop starts at field 4 because field 3 is the first channel and has no channel
        // before it to compare with.
        for (int c = 4; c < header.size(); ++c) {
            // Consecutive channels, except where the GSM 900 part wraps from 1023 to 0.
            const int step = header[c].toInt() - header[c - 1].toInt();
            EXPECT_TRUE(step == 1 || (p.part == 1 && step == -1023)) << p.fileName << " column " << c;
        }
    }
    const QStringList gsm900 = Fields(result.TraceColumnHeader(1));
    // Channel 1023 is column 1023 - 975 = 48, so channel 0 follows in column 49. This is the
    // offset the later tests add to low GSM 900 channels.
    EXPECT_EQ(gsm900.mid(3 + 48, 2), (QStringList{"1023", "0"}));
    // One number on each side of the valid range 0 to 5 gives only the common file name prefix and
    // the three leading columns.
    for (std::int32_t outside : {-1, 6}) {
        EXPECT_EQ(result.ExportFileName(outside), "SCN_RF_");
        EXPECT_EQ(result.TraceColumnHeader(outside), "Timestamp;longitude;latitude");
    }
}

TEST(Cls2G5SCNRFResult, ChannelsGoToTheColumnOfTheirBandPart)
{
    // PCS 556 at -78 dBm goes to part 4 alone; GSM 900 channel 10 after the 49 columns of 975-1023.
    const Cls2G5SCNRFResult result = Decoded(RFFrame({Record(556, true, 0x20), Record(10, false, 0xF6)}));
    EXPECT_EQ(result.FormatToExport(4), Row(189, {{556 - 512, "-78"}}));
    EXPECT_EQ(result.FormatToExport(1), Row(174, {{49 + 10, "-120"}}));
    for (int part : {0, 2, 3, 5})
        EXPECT_EQ(result.FormatToExport(part), Row(kParts[part].columns, {})) << part;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> record;
        int part, column;
    };
    // The cases sit on the edges of the parts, where an offset wrong by one would show. Numbers
    // 512 to 810 occur in both DCS and PCS, so there the flag picks the band: 701 goes to part 3
    // without it and to part 5 with it.
    const Case cases[] = {
        {"GSM 850 first channel", Record(128, false, 0x00), 0, 0},
        {"GSM 900 975 first", Record(975, false, 0x00), 1, 0},
        {"GSM 900 124 last", Record(124, false, 0x00), 1, 173},
        {"DCS 700 in DCS1", Record(700, false, 0x00), 2, 188},
        {"DCS 701 in DCS2", Record(701, false, 0x00), 3, 0},
        {"DCS 885 last of DCS2", Record(885, false, 0x00), 3, 184},
        {"PCS 512 first of PCS1", Record(512, true, 0x00), 4, 0},
        {"PCS 701 in PCS2", Record(701, true, 0x00), 5, 0},
        {"PCS 810 last of PCS2", Record(810, true, 0x00), 5, 109},
    };
    for (const Case& c : cases) {
        const Cls2G5SCNRFResult one = Decoded(RFFrame({c.record}));
        // Every part is compared, not just the expected one, so a level written to a second part
        // as well would fail.
        for (const PartLayout& p : kParts) {
            const QString expected = p.part == c.part ? Row(p.columns, {{c.column, "-110"}}) : Row(p.columns, {});
            EXPECT_EQ(one.FormatToExport(p.part), expected) << c.what << ", part " << p.part;
        }
    }
}

TEST(Cls2G5SCNRFResult, ChannelsOutsideEveryColumnAreNotWritten)
{
    // Railway band, no band, and PCS-flagged numbers outside 512-810 keep their band but
    // have no column in any part.
    const Cls2G5SCNRFResult result = Decoded(
        RFFrame({Record(960, false, 0x10), Record(300, false, 0x10), Record(511, true, 0x10), Record(811, true, 0x10)}));
    // Items 3 and 4 are the flagged channels 511 and 811, one below and one above the PCS columns.
    // The flag alone sets their band, whatever the number.
    EXPECT_EQ(result.Item(3).Band(), 3);
    EXPECT_EQ(result.Item(4).Band(), 3);
    for (const PartLayout& p : kParts)
        EXPECT_EQ(result.FormatToExport(p.part), Row(p.columns, {})) << p.part;
}

TEST(Cls2G5SCNRFResult, TheLaterRecordOfAChannelGivesTheValue)
{
    const Cls2G5SCNRFResult result =
        Decoded(RFFrame({Record(20, false, 0x10), Record(21, false, 0x11), Record(20, false, 0x30)}));
    // Both records of channel 20 stay in the list; only the export column is overwritten. The
    // first would give 16 - 110 = -94, the second gives 48 - 110 = -62.
    EXPECT_EQ(result.count(), 3);
    EXPECT_EQ(result.FormatToExport(1), Row(174, {{49 + 20, "-62"}, {49 + 21, "-93"}}));
}

TEST(Cls2G5SCNRFResult, EmptyResultGivesEveryPartARowOfEmptyFields)
{
    const Cls2G5SCNRFResult result = Decoded(ScanFrame(1, {0x03, 0x00, 0x00}));
    EXPECT_EQ(result.count(), 0);
    EXPECT_EQ(result.begin(), result.end());
    for (const PartLayout& p : kParts) {
        EXPECT_EQ(result.FormatToExport(p.part), Row(p.columns, {}));
        // Header and row must have the same number of fields even with no channels, or values
        // would no longer line up with their column titles.
        EXPECT_EQ(Fields(result.FormatToExport(p.part)).size(), Fields(result.TraceColumnHeader(p.part)).size());
    }
    // A record size that could not hold a channel does not matter when there are no records.
    EXPECT_EQ(Decoded(ScanFrame(1, {0x00, 0x00, 0x00})).count(), 0);
}

TEST(Cls2G5SCNRFResult, LongerRecordsSkipTheirUnusedBytesAndKeepFrameOrder)
{
    // The record size is 5, so the second record starts five bytes after the first. The 0xEE bytes
    // are filler: a decoder stepping by three would read them as channel data.
    const Cls2G5SCNRFResult result =
        Decoded(ScanFrame(1, {0x05, 0x00, 0x02, 0x06, 0x2C, 0x20, 0xEE, 0xEE, 0x00, 0x0A, 0xF6, 0xEE, 0xEE}));
    std::vector<std::int32_t> channels;
    for (const Cls2G5SCNRFScannedARFCN& channel : result)
        channels.push_back(channel.ARFCN());
    EXPECT_EQ(channels, (std::vector<std::int32_t>{556, 10}));
    // With two records, 0 and 3 are the nearest numbers outside the valid range 1 to 2.
    EXPECT_THROW(result.Item(0), AppError);
    EXPECT_THROW(result.Item(3), AppError);
}

TEST(Cls2G5SCNRFResult, ResultRunningPastTheFrameIsDroppedWhole)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> content;
        int code;
    };
    // Two kinds of error are told apart. Code -1000 means the frame is too short: size 4 with
    // count 2 needs eight bytes after the header, and only seven are there. InvalidArgument means
    // the size cannot hold a three-byte channel, even where size times count fits the frame, as
    // with 2 * 2 = 4 bytes.
    const Case cases[] = {
        {"no header", {0x03, 0x00}, -1000},
        {"count past the frame", {0x03, 0x00, 0x03, 0x06, 0x2C, 0x20, 0x00, 0x0A, 0xF6}, -1000},
        {"largest count in a short frame", {0xFF, 0xFF, 0xFF, 0x06, 0x2C, 0x20}, -1000},
        {"last record short of its unused bytes", {0x04, 0x00, 0x02, 0x06, 0x2C, 0x20, 0xEE, 0x00, 0x0A, 0xF6}, -1000},
        {"records overlap", {0x02, 0x00, 0x02, 0x06, 0x2C, 0x20, 0x00}, AppError::InvalidArgument},
        {"record size 0", {0x00, 0x00, 0x01, 0x06, 0x2C, 0x20}, AppError::InvalidArgument},
    };
    for (const Case& c : cases) {
        // The object already holds a good result, so the checks after the failed decode can show
        // that it was left untouched.
        Cls2G5SCNRFResult result = Decoded(RFFrame({Record(556, true, 0x20)}));
        try {
            result.Decode(ScanFrame(1, c.content));
            ADD_FAILURE() << c.what << ": no error";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
        }
        ASSERT_EQ(result.count(), 1) << c.what;
        EXPECT_EQ(result.Item(1).ARFCN(), 556) << c.what;
    }
}

} // namespace cls2G5SCNRFResultTest
