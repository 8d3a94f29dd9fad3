/*
 * Builds block-header frames octet by octet and checks what the decoder makes of them: export
 * rows, time stamps, record stepping and refusals. A frame carries its own table of record
 * lengths, so the tests vary that table apart from the records to show which of the two the
 * decoder follows. Decode returns 0 on success and 1 on failure, and a failed report still holds
 * the headers read before the fault.
 */
#include "AppError.h"
#include "ClsLM2G5RLCBlockHeaders.h"
#include "TestFrames.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <array>

namespace {

using Lengths = std::array<std::uint8_t, 11>;

// Record sizes: type and offset octets, then the header octets of each type.
constexpr Lengths kRecordSizes = {5, 5, 6, 4, 3, 7, 6, 6, 7, 6, 6};

// A block-header frame: an unused octet, the record count, the base frame number, the
// length table, then the records.
ClsFrame BlockHeaderFrame(int records, std::uint32_t base, const Lengths& lengths, const Bytes& recordOctets)
{
    // The base is sent high octet first: 1000 becomes 00 00 03 E8. These six octets and the eleven
    // of the length table make the 17 that stand before the first record.
    Bytes items = {0x5A, static_cast<std::uint8_t>(records), static_cast<std::uint8_t>(base >> 24),
                   static_cast<std::uint8_t>(base >> 16), static_cast<std::uint8_t>(base >> 8),
                   static_cast<std::uint8_t>(base)};
    items.insert(items.end(), lengths.begin(), lengths.end());
    items.insert(items.end(), recordOctets.begin(), recordOctets.end());
    return TraceFrame(4, items);
}

QStringList Rows(const ClsLM2G5RLCBlockHeaders& report)
{
    QStringList rows;
    // The headers are variants with one alternative per record type, so a generic lambda calls the
    // formatter of whichever is held.
    for (const RlcMacBlockHeader& header : report)
        rows << std::visit([](const auto& h) { return h.FormatToExport(); }, header);
    return rows;
}

QStringList Times(const ClsLM2G5RLCBlockHeaders& report)
{
    QStringList times;
    for (const RlcMacBlockHeader& header : report)
        times << std::visit([](const auto& h) { return h.TimeStamp(); }, header);
    return times;
}

// One record of every type, at offsets 0, 3, 6 ... from the base.
const Bytes kOneOfEach = {
    0, 0, 0x16, 0x06, 0x22,
    1, 3, 0x3C, 0x46, 0x23,
    2, 6, 0x8F, 0x01, 0x4B, 0x28,
    3, 9, 0x40, 0x04,
    4, 12, 0x7A,
    5, 15, 0x93, 0x35, 0x12, 0x0B, 0xA3,
    6, 18, 0x2A, 0x16, 0x40, 0x06,
    7, 21, 0xCC, 0x27, 0x05, 0x1F,
    8, 24, 0x6D, 0x22, 0xC7, 0x02, 0x75,
    9, 27, 0x49, 0x1B, 0x84, 0x07,
    10, 30, 0xB2, 0x0C, 0x41, 0x3E,
};

} // namespace

TEST(ClsLM2G5RLCBlockHeaders, OneRecordOfEveryTypeGivesOneRowEach)
{
    ClsLM2G5RLCBlockHeaders report;
    ASSERT_EQ(report.Decode(BlockHeaderFrame(11, 1000, kRecordSizes, kOneOfEach)), 0);
    ASSERT_EQ(report.count(), 11);
    // Times are base plus offset, 1000 + 30 for the last row. In the first row 0x06 >> 1 gives TFI
    // 3 and 0x22 >> 1 gives BSN 17. The EGPRS headers spread a BSN over several octets: in 93 35
    // 12 0B A3 the low bit of 0B adds 1024 and 0x12 << 2 adds 72, making 1096, while BSN2 is (0x0B
    // >> 1) + (3 << 7) = 389.
    EXPECT_EQ(Rows(report), QStringList({
        "1000;longitude;latitude;DL data;16 06 22;3;17",
        "1003;longitude;latitude;UL data;3C 46 23;3;17",
        "1006;longitude;latitude;DL control;8F 01 4B 28;5",
        "1009;longitude;latitude;UL control;40 04;",
        "1012;longitude;latitude;Access BURST;7A",
        "1015;longitude;latitude;DL MCS7, MCS8, MCS9;93 35 12 0B A3;11;1096;389",
        "1018;longitude;latitude;DL MCS5, MCS6;2A 16 40 06;12;256",
        "1021;longitude;latitude;DL MCS1, MCS2, MCS3, MCS4;CC 27 05 1F;15;1044",
        "1024;longitude;latitude;UL MCS7, MCS8, MCS9;6D 22 C7 02 75;9;228;11",
        "1027;longitude;latitude;UL MCS5, MCS6;49 1B 84 07;13;131",
        "1030;longitude;latitude;UL MCS1, MCS2, MCS3, MCS4;B2 0C 41 3E;18;33",
    }));
    // Item counts from 1 while the variant index counts from 0. The index equals the record type
    // here because the records were sent in type order.
    for (int i = 1; i <= report.count(); ++i)
        EXPECT_EQ(static_cast<int>(report.Item(i).index()), i - 1);
    EXPECT_THROW(report.Item(0), AppError);
    EXPECT_THROW(report.Item(12), AppError);
    EXPECT_EQ(report.TraceName(), "SubType04");
    // Eight columns, which the MCS7 to MCS9 rows fill; rows of the other types end earlier.
    EXPECT_EQ(report.TraceColumnHeader(), "TimeStamp;Longitude;Latitude;Block Type;Content;TFI;BSN;BSN2");
}

TEST(ClsLM2G5RLCBlockHeaders, HeaderTimesFollowTheFormat)
{
    // Format 1 gives the time since refTS at 4.615 ms a frame: 1000 + 200 - 1000 frames make 923
    // ms, and a later reference makes the time negative. The 780065 case pins the factor, since
    // 120/26 ms would end in '300. The other formats tried give the plain frame number and ignore
    // refTS; 0x7FFFFFFF + 255 shows that the sum must not wrap at 31 bits.
    const struct {
        std::int32_t tsFormat;
        double refTS;
        std::uint32_t base;
        std::uint8_t offset;
        const char* time;
    } cases[] = {
        {0, 0, 1000, 5, "1005"},
        {0, 5000, 1000, 5, "1005"},
        {2, 5000, 1000, 5, "1005"},
        {-1, 0, 0, 0, "0"},
        {0, 0, 0x7FFFFFFF, 255, "2147483902"},
        {1, 1000, 1000, 200, "00:00:00'923"},
        {1, 1000, 1000, 0, "00:00:00'000"},
        {1, 2000, 1000, 200, "-00:00:03'692"},
        {1, 0, 780065, 0, "01:00:00'000"},
        {1, 0.5, 1000, 0, "00:00:04'613"},
    };
    for (const auto& c : cases) {
        ClsLM2G5RLCBlockHeaders report;
        report.setRefTS(c.refTS);
        report.setTSformat(c.tsFormat);
        EXPECT_EQ(report.RefTS(), c.refTS);
        EXPECT_EQ(report.TSformat(), c.tsFormat);
        ASSERT_EQ(report.Decode(BlockHeaderFrame(1, c.base, kRecordSizes, {4, c.offset, 0x7A})), 0) << c.time;
        EXPECT_EQ(Times(report), QStringList({c.time}));
    }
}

TEST(ClsLM2G5RLCBlockHeaders, OnlyTheLengthTableSaysWhereTheNextRecordStarts)
{
    ClsLM2G5RLCBlockHeaders empty;
    EXPECT_EQ(empty.Decode(BlockHeaderFrame(0, 1000, kRecordSizes, {})), 0);
    EXPECT_EQ(empty.count(), 0);

    // Length 0: the same record on every pass.
    Lengths zero = kRecordSizes;
    zero[4] = 0;
    ClsLM2G5RLCBlockHeaders copies;
    // With no step forward, the record count alone ends the loop, after three copies.
    ASSERT_EQ(copies.Decode(BlockHeaderFrame(3, 1000, zero, {4, 7, 0x7A})), 0);
    EXPECT_EQ(Rows(copies), QStringList(3, "1007;longitude;latitude;Access BURST;7A"));

    // A length shorter than the record: the next record starts inside it, and octets beyond a
    // longer length are skipped.
    Lengths odd = kRecordSizes;
    odd[3] = 2;
    odd[4] = 4;
    ClsLM2G5RLCBlockHeaders overlapping;
    // The first record (type 3) steps 2 octets, so 04 02 is both its content and the start of a
    // type 4 record with offset 2 and content EE. That one steps 4, over the second EE, to the
    // last record at octet 6.
    ASSERT_EQ(overlapping.Decode(BlockHeaderFrame(3, 1000, odd, {3, 1, 0x04, 0x02, 0xEE, 0xEE, 3, 9, 0x41, 0x08})),
              0);
    EXPECT_EQ(Rows(overlapping), QStringList({
        "1001;longitude;latitude;UL control;04 02;",
        "1002;longitude;latitude;Access BURST;EE",
        "1009;longitude;latitude;UL control;41 08;",
    }));
}

TEST(ClsLM2G5RLCBlockHeaders, MalformedFramesFail)
{
    // Type 11 is the first one past the table. A base above 0x7FFFFFFF and a short length table
    // are refused even when the record count is 0. The cut type 5 record has 6 of its 7 octets.
    const struct {
        const char* what;
        ClsFrame frame;
        int decodedBefore;
    } cases[] = {
        {"type 11", BlockHeaderFrame(2, 1000, kRecordSizes, {4, 0, 0x7A, 11, 0, 0, 0, 0}), 1},
        {"type 255", BlockHeaderFrame(1, 1000, kRecordSizes, {255, 0, 0, 0, 0}), 0},
        {"base 0x80000000", BlockHeaderFrame(1, 0x80000000, kRecordSizes, {4, 0, 0x7A}), 0},
        {"base 0xFF000000", BlockHeaderFrame(0, 0xFF000000, kRecordSizes, {}), 0},
        {"more records than the frame holds", BlockHeaderFrame(3, 1000, kRecordSizes, {4, 0, 0x7A, 4, 1, 0x7B}), 2},
        {"header octets past the end", BlockHeaderFrame(2, 1000, kRecordSizes, {4, 0, 0x7A, 5, 1, 1, 2, 3, 4}), 1},
        {"no frame-number offset", BlockHeaderFrame(1, 1000, kRecordSizes, {4}), 0},
        {"no records at all", BlockHeaderFrame(1, 1000, kRecordSizes, {}), 0},
        {"no content", TraceFrame(4, {}), 0},
        {"content of one octet", TraceFrame(4, {0x00}), 0},
        {"length table cut short", Truncated(BlockHeaderFrame(0, 1000, kRecordSizes, {}), 1), 0},
    };
    for (const auto& c : cases) {
        ClsLM2G5RLCBlockHeaders report;
        EXPECT_EQ(report.Decode(c.frame), 1) << c.what;
        EXPECT_EQ(report.count(), c.decodedBefore) << c.what;
    }
}

// Every cut of a good frame fails cleanly, keeping the headers decoded before the cut.
TEST(ClsLM2G5RLCBlockHeaders, EveryTruncationFails)
{
    const ClsFrame whole = BlockHeaderFrame(11, 1000, kRecordSizes, kOneOfEach);
    // The bound is the whole content: 17 leading octets and 61 of records. Even a cut of one octet
    // spoils the last record, so the count stays below 11.
    for (std::size_t cut = 1; cut <= 17 + kOneOfEach.size(); ++cut) {
        ClsLM2G5RLCBlockHeaders report;
        EXPECT_EQ(report.Decode(Truncated(whole, cut)), 1) << cut;
        EXPECT_LT(report.count(), 11) << cut;
        for (const QString& row : Rows(report))
            EXPECT_TRUE(row.startsWith("10")) << row.toStdString();
    }
}
