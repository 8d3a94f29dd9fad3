/*
 * Checks the list of channel entries that Cls2G5RLSNR reads from a frame: channel number, receive
 * level and C/I text. The first content byte gives the header length, the low six bits of the
 * second the entry count, and the third the distance between entries. Most checks run a whole
 * report through Decode and compare its entries as text; the C/I scale is checked by decoding
 * single entries at given offsets. A failed Decode must leave the earlier entries in place, and
 * CLear empties the list.
 */
#include "Cls2G5RLSNR.h"

#include "AppError.h"
#include "RadioLinkScanFrames.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace cls2G5RLSNRTest {

using radio_test::Fields;
using radio_test::RadioLinkFrame;

namespace {

// Holds the exported texts rather than numbers, so one comparison covers both the decoding and the
// formatting of an entry.
struct EntryText {
    QString arfcn, rxLev, snr;
};

// Copies the entries in the report's own iteration order, so comparing the resulting vectors also
// checks the order.
std::vector<EntryText> Entries(const Cls2G5RLSNR& report)
{
    std::vector<EntryText> texts;
    for (const Cls2G5RLSNRArfcn& entry : report)
        texts.push_back({entry.ARFCN(), entry.RxLev(), entry.SNR()});
    return texts;
}

// Comparing two vectors of EntryText needs this operator. It has to stay in the namespace of the
// type, where argument-dependent lookup finds it from inside the standard library.
bool operator==(const EntryText& a, const EntryText& b)
{
    return a.arfcn == b.arfcn && a.rxLev == b.rxLev && a.snr == b.snr;
}

// GoogleTest finds this by argument-dependent lookup and uses it to print readable entries when a
// comparison fails.
void PrintTo(const EntryText& e, std::ostream* os)
{
    *os << e.arfcn.toStdString() << "/" << e.rxLev.toStdString() << "/" << e.snr.toStdString();
}

} // namespace

TEST(Cls2G5RLSNR, DecodesEntriesAndExportsThemInFrameOrder)
{
    Cls2G5RLSNR report;
    // The first entry starts at offset 1 + 2 = 3. Its bytes 0x02 0x0F give channel 2 * 256 + 15 =
    // 527, and 0x28 gives 40 - 110 = -70. The level byte is signed, so 0xF6 in the second entry is
    // -10 and gives -120.
    report.Decode(RadioLinkFrame(1, {0x02, 0x02, 0x04, 0x02, 0x0F, 0x28, 0x7B, 0x00, 0x55, 0xF6, 0x00}));
    report.setTimeStamp(QStringLiteral("1234567"));

    EXPECT_EQ(Entries(report), (std::vector<EntryText>{{"527", "-70", "9,06"}, {"85", "-120", "<-5"}}));
    // Stops the test here on a wrong count, because Item throws for a position beyond it.
    // Positions start at 1.
    ASSERT_EQ(report.count(), 2);
    EXPECT_EQ(report.Item(1).ARFCN(), "527");
    EXPECT_EQ(report.Item(2).SNR(), "<-5");
    EXPECT_EQ(report.FormatToExport(), "1234567;longitude;latitude;527;-70;9,06;85;-120;<-5");
    EXPECT_EQ(report.TraceName(), "SubType71");
    EXPECT_EQ(report.ExportFileName(), "RL_CoverI");
}

TEST(Cls2G5RLSNR, LayoutFollowsHeaderLengthCountBitsAndEntrySize)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> content;
        std::vector<EntryText> entries;
    };
    // In the first case 0xC2 keeps only its low six bits, giving a count of 2. With entry size 5
    // the second entry starts at offset 3 + 5 = 8, and its bytes 0xFE 0x01 keep two bits of the
    // first, giving 2 * 256 + 1 = 513. Level bytes 0x80 and 0x7F are the ends of the signed range:
    // -238 and 17.
    const Case cases[] = {
        {"count from the low six bits", {0x02, 0xC2, 0x04, 0x02, 0x0F, 0x28, 0x7B, 0x00, 0x55, 0xF6, 0x00},
         {{"527", "-70", "9,06"}, {"85", "-120", "<-5"}}},
        {"entry size 5 skips the fifth byte", {0x02, 0x02, 0x05, 0x01, 0x00, 0x00, 0x09, 0xEE, 0xFE, 0x01, 0x7F, 0xFF, 0xEE},
         {{"256", "-110", "-5"}, {"513", "17", ">20"}}},
        {"header length 4: first entry at offset 5", {0x04, 0x01, 0x04, 0xAA, 0xBB, 0xFF, 0xFF, 0x80, 0xBA},
         {{"1023", "-238", "12"}}},
        {"bits 2-7 of the first entry byte are not read", {0x02, 0x01, 0x04, 0xFC, 0x01, 0x00, 0xE1},
         {{"1", "-110", "14"}}},
        {"no entries", {0x02, 0x00, 0x04}, {}},
    };
    for (const Case& c : cases) {
        Cls2G5RLSNR report;
        report.Decode(RadioLinkFrame(1, c.content));
        EXPECT_EQ(Entries(report), c.entries) << c.what;
    }
}

TEST(Cls2G5RLSNR, EveryCodeReadsItsFixedTextWithADecimalComma)
{
    // The whole C/I scale in rows of 16 codes (row = code rounded down to a multiple of 16).
    struct Row {
        int base;
        const char* texts[16];
    };
    // The steps are uneven and both ends are clamped, so every code is listed instead of computed.
    // Trailing zeros are dropped: code 186, row 176 column 10, reads "12".
    const Row rows[] = {
        {0, {"<-5", "<-5", "<-5", "<-5", "<-5", "<-5", "<-5", "<-5",
              "<-5", "-5", "-4,9", "-4,4", "-3,9", "-3,5", "-3,1", "-2,7"}},
        {16, {"-2,3", "-2", "-1,7", "-1,4", "-1,1", "-0,9", "-0,6", "-0,4",
              "-0,2", "0,1", "0,3", "0,5", "0,7", "0,9", "1,1", "1,25"}},
        {32, {"1,42", "1,59", "1,75", "1,91", "2,06", "2,21", "2,35", "2,5",
              "2,64", "2,77", "2,9", "3,2", "3,16", "3,28", "3,39", "3,51"}},
        {48, {"3,62", "3,74", "3,85", "3,95", "4,06", "4,16", "4,26", "4,37",
              "4,46", "4,56", "4,65", "4,75", "4,84", "4,93", "5,02", "5,1"}},
        {64, {"5,19", "5,27", "5,36", "5,44", "5,52", "5,6", "5,68", "5,76",
              "5,83", "5,9", "5,98", "6,05", "6,12", "6,19", "6,26", "6,32"}},
        {80, {"6,39", "6,46", "6,52", "6,58", "6,65", "6,71", "6,78", "6,84",
              "6,91", "6,98", "7,05", "7,12", "7,2", "7,27", "7,35", "7,42"}},
        {96, {"7,5", "7,58", "7,65", "7,72", "7,8", "7,87", "7,93", "7,99",
              "8,05", "8,11", "8,17", "8,23", "8,28", "8,33", "8,39", "8,42"}},
        {112, {"8,5", "8,55", "8,6", "8,65", "8,7", "8,75", "8,8", "8,85",
              "8,9", "8,95", "9,01", "9,06", "9,11", "9,16", "9,21", "9,26"}},
        {128, {"9,31", "9,36", "9,4", "9,46", "9,5", "9,55", "9,6", "9,65",
              "9,7", "9,75", "9,79", "9,84", "9,89", "9,94", "9,99", "10,04"}},
        {144, {"10,09", "10,14", "10,19", "10,24", "10,29", "10,34", "10,39", "10,44",
              "10,49", "10,54", "10,59", "10,64", "10,69", "10,74", "10,79", "10,84"}},
        {160, {"10,88", "10,93", "10,98", "11,02", "11,07", "11,11", "11,16", "11,2",
              "11,24", "11,28", "11,33", "11,37", "11,41", "11,45", "11,5", "11,54"}},
        {176, {"11,58", "11,62", "11,66", "11,7", "11,75", "11,79", "11,83", "11,89",
              "11,92", "11,96", "12", "12,05", "12,09", "12,13", "12,18", "12,22"}},
        {192, {"12,27", "12,31", "12,35", "12,4", "12,44", "12,49", "12,53", "12,58",
              "12,64", "12,67", "12,72", "12,76", "12,81", "12,86", "12,91", "12,96"}},
        {208, {"13,01", "13,06", "13,11", "13,17", "13,22", "13,27", "13,33", "13,38",
              "13,44", "13,5", "13,56", "13,62", "13,68", "13,74", "13,81", "13,87"}},
        {224, {"13,93", "14", "14,07", "14,14", "14,21", "14,27", "14,35", "14,42",
              "14,5", "14,58", "14,66", "14,75", "14,84", "14,94", "15,06", "15,2"}},
        {240, {"15,4", "15,67", "15,96", "16,2", "16,45", "16,75", "17,08", "17,54",
              "18,12", "18,8", "19,99", "20", ">20", ">20", ">20", ">20"}},
    };
    // There is no report header here: entries are decoded directly, and the one for a code starts
    // at offset 4 * code.
    std::vector<std::uint8_t> content;
    for (int code = 0; code < 256; ++code)
        content.insert(content.end(), {0x00, 0x00, 0x00, static_cast<std::uint8_t>(code)});
    const ClsFrame frame = RadioLinkFrame(1, content);

    // The default locale is shared by the whole process, so it is kept here and put back after the
    // loops.
    const QLocale saved;
    // English writes a decimal point and German a comma, so a text that depended on the default
    // locale would fail under one of them.
    for (const QLocale& locale : {QLocale(QLocale::English), QLocale(QLocale::German)}) {
        QLocale::setDefault(locale);
        for (const Row& row : rows) {
            for (int column = 0; column < 16; ++column) {
                const int code = row.base + column;
                Cls2G5RLSNRArfcn entry;
                entry.Decode(frame, 4 * code);
                // This must stay an EXPECT: an ASSERT would return at the first mismatch and skip
                // restoring the locale for the tests that follow.
                EXPECT_EQ(entry.SNR(), QString::fromLatin1(row.texts[column])) << "code " << code;
            }
        }
    }
    QLocale::setDefault(saved);
}

TEST(Cls2G5RLSNR, HeaderHasThreeColumnsForEachOf63Entries)
{
    const QStringList header = Fields(Cls2G5RLSNR().TraceColumnHeader());
    // Three leading columns and 63 * 3 entry columns make 192; 63 is the largest count that six
    // bits can hold.
    ASSERT_EQ(header.size(), 192);
    EXPECT_EQ(header.mid(0, 9), (QStringList{"Timestamp", "longitude", "latitude", "ARFCN 1", "RXLev 1", "C/I 1",
                                             "ARFCN 2", "RXLev 2", "C/I 2"}));
    // The last entry's columns start at 3 + 62 * 3 = 189.
    EXPECT_EQ(header.mid(189), (QStringList{"ARFCN 63", "RXLev 63", "C/I 63"}));

    // The largest report fills the header exactly.
    std::vector<std::uint8_t> content = {0x02, 0x3F, 0x04};
    // The channel number is the zero-based index, so entry 63 carries channel 62.
    for (int k = 0; k < 63; ++k)
        content.insert(content.end(), {0x00, static_cast<std::uint8_t>(k), 0x28, 0x7B});
    Cls2G5RLSNR report;
    report.Decode(RadioLinkFrame(1, content));
    report.setTimeStamp(QStringLiteral("5"));
    const QStringList row = Fields(report.FormatToExport());
    ASSERT_EQ(row.size(), 192);
    EXPECT_EQ(row.mid(189), (QStringList{"62", "-70", "9,06"}));
}

TEST(Cls2G5RLSNR, ShortFrameRaisesTheIndexErrorAndKeepsThePreviousEntries)
{
    Cls2G5RLSNR report;
    report.Decode(RadioLinkFrame(1, {0x02, 0x01, 0x04, 0x00, 0x55, 0xF6, 0x00}));
    // The contents are empty, cut before the entry size, and one byte short in the second entry.
    // In the last one the first entry is complete, yet it must not replace the old list, so
    // entries may only be taken over once all have been read.
    for (const std::vector<std::uint8_t>& content : std::vector<std::vector<std::uint8_t>>{
             {}, {0x02, 0x01}, {0x02, 0x02, 0x04, 0x02, 0x0F, 0x28, 0x7B, 0x00, 0x55, 0xF6}}) {
        try {
            report.Decode(RadioLinkFrame(1, content));
            ADD_FAILURE() << "no error for " << content.size() << " bytes";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), -1000);
            EXPECT_EQ(e.description(), "Index out of bound");
        }
        // The same report is used for each short frame, so the entry decoded before the loop has
        // to survive all three failures.
        EXPECT_EQ(Entries(report), (std::vector<EntryText>{{"85", "-120", "<-5"}}));
    }
}

TEST(Cls2G5RLSNR, PositionsRunFromOneToCountAndCLearEmptiesTheList)
{
    Cls2G5RLSNR report;
    report.Decode(RadioLinkFrame(1, {0x02, 0x01, 0x04, 0x00, 0x55, 0xF6, 0x00}));
    EXPECT_THROW(report.Item(0), AppError);
    EXPECT_THROW(report.Item(2), AppError);
    report.CLear();
    EXPECT_EQ(report.count(), 0);
    EXPECT_THROW(report.Item(1), AppError);
    report.setTimeStamp(QStringLiteral("9"));
    // An empty list leaves just the three leading columns; the row is not padded to the width of
    // the header.
    EXPECT_EQ(report.FormatToExport(), "9;longitude;latitude");
}

} // namespace cls2G5RLSNRTest
