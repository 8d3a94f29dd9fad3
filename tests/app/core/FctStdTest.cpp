/*
 * Checks the conversion helpers for numbers, bytes, times, bands, paths and texts against fixed
 * expected results. The tests share no state and can run in any order. Most of them walk a table
 * of inputs chosen at the edges of a range or at malformed text, and print the input on failure so
 * that the broken row can be found.
 */
#include "AppError.h"
#include "FctStd.h"
#include "FctStdText.h"

#include <gtest/gtest.h>

using namespace FctStd;

// A negative count shifts the other way: 6 by -1 gives 3, and 5 shifted right by -2 gives 20.
// Right shifts round down, so -17 / 16 = -1.06 becomes -2, not -1. A count of 40 gives 0, although
// the built-in operator is undefined for a count that large on 32 bits.
TEST(FctStd, ShiftsFloorTowardsMinusInfinity)
{
    EXPECT_EQ(ShiftLeft(255, 23), 2139095040);
    EXPECT_EQ(ShiftLeft(6, -1), 3);
    EXPECT_EQ(ShiftLeft(1, 0), 1);
    EXPECT_EQ(ShiftRight(0x1234, 8), 0x12);
    EXPECT_EQ(ShiftRight(-1, 4), -1);
    EXPECT_EQ(ShiftRight(-17, 4), -2);
    EXPECT_EQ(ShiftRight(-2147483648, 31), -1);
    EXPECT_EQ(ShiftRight(5, 40), 0);
    EXPECT_EQ(ShiftRight(5, -2), 20);
}

TEST(FctStd, ShiftLeftOverflowsInsteadOfTruncating)
{
    // 128 << 24 is 2147483648, one more than a signed 32-bit number holds. 256 and -1 are refused
    // even with a shift of 0, so the value itself is checked as well as the result.
    for (auto [value, n] : {std::pair{128, 24}, {255, 24}, {256, 0}, {-1, 0}}) {
        try {
            ShiftLeft(value, n);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // pairs run.
            ADD_FAILURE() << value << " << " << n;
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), AppError::Overflow);
        }
    }
}

TEST(FctStd, SignedByteAndHexPadded)
{
    // Values from 0x80 up have 256 taken off: 128 - 256 = -128 and 255 - 256 = -1.
    EXPECT_EQ(SignedByte(0x7F), 127);
    EXPECT_EQ(SignedByte(0x80), -128);
    EXPECT_EQ(SignedByte(0xFF), -1);
    // The second argument counts bytes, each giving two digits. 256 needs three digits, so with
    // one byte it throws instead of being cut.
    EXPECT_EQ(HexPadded(255, 4), "000000FF");
    EXPECT_EQ(HexPadded(10, 1), "0A");
    EXPECT_EQ(HexPadded(-1, 4), "FFFFFFFF");
    EXPECT_EQ(HexPadded(0, 1), "00");
    EXPECT_THROW(HexPadded(256, 1), AppError);
}

TEST(FctStd, TextFormats)
{
    // The digits are split into groups of 6, 2 and 6, and whatever remains follows the dash. Short
    // input keeps the separators, so empty text still gives two spaces and a dash.
    EXPECT_EQ(FormatIMEI("123456789012345"), "123456 78 901234-5");
    EXPECT_EQ(FormatIMEI("1234567890123456"), "123456 78 901234-56");
    EXPECT_EQ(FormatIMEI(""), "  -");
    EXPECT_EQ(FormatIMEI("1234567"), "123456 7 -");
    // The position in the table is the class number; 0, 7 and 11 have no text, nor does a negative
    // class.
    const char* classes[] = {"", "1 (1+1)", "2 (2+1)", "3 (2+2 max=3)", "4 (3+1)", "5 (2+2)",
                             "6 (3+2 max=4)", "", "8 (4+1)", "9 (3+2)", "10 (4+2 max=5)", ""};
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(MultislotClassText(c), classes[c]) << c;
    EXPECT_EQ(MultislotClassText(-3), "");
}

// Rounding to whole milliseconds comes before the split into fields, so 3599999.6 carries all the
// way to one hour. Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Hours may grow past
// two digits.
TEST(FctStd, TimeTextsRoundTiesToEven)
{
    struct Case { double ms; const char* text; };
    for (const Case& c : {Case{13.845, "00:00:00'014"}, {2.5, "00:00:00'002"}, {3.5, "00:00:00'004"},
                          {3599999.6, "01:00:00'000"}, {3723004, "01:02:03'004"}, {0, "00:00:00'000"},
                          {360000000, "100:00:00'000"}, {-1500, "-00:00:01'500"}})
        EXPECT_EQ(MsToTimeText(c.ms), c.text) << c.ms;
    EXPECT_EQ(TimeTextToMs("01:02:03'004"), 3723004);
    EXPECT_EQ(TimeTextToMs(""), 0);
    EXPECT_EQ(TimeTextToMs("99:59:59'999"), 359999999);
    // Each field counts only as far as it reads as a number: " 1" is one hour, "xx" is 0 and "4z"
    // is 4 ms.
    EXPECT_EQ(TimeTextToMs(" 1:xx:03'4z"), 3600000 + 3000 + 4);
    for (int ms : {0, 1, 999, 61000, 3723004, 359999999})
        EXPECT_EQ(TimeTextToMs(MsToTimeText(ms)), ms);
}

TEST(FctStd, Bands)
{
    struct Case { std::int32_t arfcn, band; };
    // The rows sit on both sides of each boundary. Band 1 appears at both ends, up to 124 and
    // again from 975 to 1024, while numbers in the gaps give -1.
    for (const Case& c : {Case{0, 1}, {1, 1}, {124, 1}, {125, -1}, {127, -1}, {128, 0}, {251, 0}, {252, -1},
                          {511, -1}, {512, 2}, {810, 2}, {885, 2}, {886, -1}, {954, -1}, {955, 4}, {974, 4},
                          {975, 1}, {1023, 1}, {1024, 1}, {1025, -1}, {1535, -1}, {1536, 3}, {1834, 3},
                          {1835, -1}, {-1, -1}})
        EXPECT_EQ(BandOfARFCN(c.arfcn), c.band) << c.arfcn;
    EXPECT_EQ(BandName(3), "PCS 1900");
    EXPECT_EQ(BandName(4), "Band R");
    EXPECT_EQ(BandName(5), "Unknown Band");
    EXPECT_EQ(BandName(-1), "Unknown Band");
    // The argument is a bit mask: 6 has bits 1 and 2 set, so the names of bands 1 and 2 are joined
    // without a separator. Bit 4 adds nothing, although band 4 has a name.
    EXPECT_EQ(BandListText(6), "GSM 900DCS 1800");
    EXPECT_EQ(BandListText(1), "GSM 850");
    EXPECT_EQ(BandListText(16), "");
    EXPECT_EQ(BandListText(15), "GSM 850GSM 900DCS 1800PCS 1900");
}

TEST(FctStd, PathsTakeEitherSeparator)
{
    struct Case { const char* path; const char* folder; const char* name; };
    // The split is at the last separator, which belongs to neither part. A trailing separator
    // leaves the name empty, and a file directly under the root gets an empty folder, just like a
    // bare name.
    for (const Case& c : {Case{"\\x", "", "x"}, {"name", "", "name"}, {"C:\\a\\b.zf2", "C:\\a", "b.zf2"},
                          {"C:\\a", "C:", "a"}, {"C:\\dir\\", "C:\\dir", ""}, {"name.zf2", "", "name.zf2"},
                          {"", "", ""}, {"/home/u/t.zf2", "/home/u", "t.zf2"}, {"/x", "", "x"}}) {
        EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
        EXPECT_EQ(FileNameOfPath(c.path), c.name) << c.path;
    }
}

// The result is the index plus 2. The flag admits one more index, 2, and an index out of range
// gives -1.
TEST(FctStd, AIDFromIndex)
{
    EXPECT_EQ(AIDFromIndex(0, false), 2);
    EXPECT_EQ(AIDFromIndex(1, false), 3);
    EXPECT_EQ(AIDFromIndex(2, false), -1);
    EXPECT_EQ(AIDFromIndex(2, true), 4);
    EXPECT_EQ(AIDFromIndex(3, true), -1);
    EXPECT_EQ(AIDFromIndex(-1, true), -1);
}

TEST(FctStd, PhoneTextsAndNumbers)
{
    const std::uint8_t bytes[] = {'A', 0x80, 0x81, 0x9F, 0xE9, 0x00};
    // Byte 0x81 has no character in Windows-1252 and becomes U+0081, which lets the bytes survive
    // the way back. The zero is appended separately because fromUtf16 stops at the first zero
    // unit.
    EXPECT_EQ(Windows1252Text(bytes), QString::fromUtf16(u"A\u20AC\u0081\u0178\u00E9") + QChar(0));
    EXPECT_EQ(Windows1252Bytes(Windows1252Text(bytes)), std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)));
    // U+0080 cannot become byte 0x80, since that byte stands for the euro sign; like the Chinese
    // character it turns into a question mark.
    EXPECT_EQ(Windows1252Bytes(QString::fromUtf16(u"\u0080\u4E2D")), (std::vector<std::uint8_t>{'?', '?'}));
    const std::uint8_t key[] = {0x01, 0xAB, 0xFF};
    EXPECT_EQ(HexOctets(key), "01 AB FF");
    EXPECT_EQ(HexOctets({}), "");
    struct Case { const char* text; double value; };
    // The longest numeric start of the text counts. In "2e" the exponent has no digits, so only
    // the 2 is used; text with no number at its start gives 0.
    for (const Case& c : {Case{"12abc", 12}, {"  -3.5x", -3.5}, {"", 0}, {"abc", 0}, {"2e3", 2000}, {"2e", 2},
                          {".5", 0.5}, {"+7", 7}})
        EXPECT_EQ(LeadingNumber(c.text), c.value) << c.text;
}

// QChar::digitValue would accept digits of other scripts, so the last two cases make sure that
// such characters are refused.
TEST(FctStdText, HexDigitValueTakesAsciiHexadecimalDigitsOnly)
{
    const std::pair<QChar, int> cases[] = {{u'0', 0}, {u'9', 9}, {u'a', 10}, {u'F', 15}, {u'G', -1}, {u' ', -1},
                                           {QChar(0x0663), -1}, {QChar(0xFF11), -1}};   // Arabic-Indic 3, fullwidth 1
    for (const auto& [c, value] : cases)
        EXPECT_EQ(FctStd::HexDigitValue(c), value) << int{c.unicode()};
}
