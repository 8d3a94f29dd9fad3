/*
 * Checks how ClsNASGMM decodes a type 2, subtype 6 trace frame and exports it as a
 * semicolon-separated row. Most tests start from the valid content kValid, change or cut some
 * octets, and compare the accessors or the row with fixed texts. Header and row must have equally
 * many columns whatever the number of equivalent PLMNs, because unused list columns are filled
 * with stars. A frame that is too short must raise an error and leave the object as if never
 * decoded.
 */
#include "ClsNASGMM.h"
#include "LocaleGuard.h"
#include "NasTestSupport.h"

#include <QLocale>

namespace nasGmmTest {

using namespace nas_test;
using testsupport::LocaleGuard;

namespace {

// Status 0xF3, P-TMSI, TLLI, PLMN 234-15, LAC 7000, RAC 17, T3314 44 s, T3302 720 s (12 min),
// T3312 3240 s (54 min), one equivalent PLMN.
const Bytes kValid = {0xF3, 0xD1, 0x02, 0x03, 0x04, 0x7A, 0xBB, 0xCC, 0xDD, 0x32, 0xF4, 0x51, 0x1B, 0x58,
                      0x11, 0x00, 0x2C, 0x02, 0xD0, 0x0C, 0xA8, 0x01, 0x32, 0xF4, 0x01};

ClsNASGMM Decoded(const Bytes& content)
{
    ClsNASGMM gmm;
    gmm.Decode(TraceFrame(2, 6, content));
    return gmm;
}

} // namespace

TEST(ClsNASGMM, WholeRowsInExportOrder)
{
    // Timer texts depend on the locale, so the row is compared under a named one.
    const LocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
    ClsNASGMM gmm = Decoded(kValid);
    gmm.setTimeStamp("01:02:03'045");

    EXPECT_EQ(gmm.TraceName(), "SubType26");
    EXPECT_EQ(gmm.ExportFileName(), "LS_GMM");
    EXPECT_EQ(gmm.LAC(), "7000"); // shown, not exported
    EXPECT_EQ(gmm.TraceColumnHeader(),
              "Timestamp;longitude;latitude;state;Connect;NMO;P-TMSI;TLLI;MCC;MNC;RAC;T3312;T3302;T3314;"
                  + kPlmnListHeader);
    // PLMN digits are stored with the nibbles swapped: 0x32 0xF4 0x51 reads 2 3 4, F for no third
    // MNC digit, then 1 5. The equivalent PLMN ends in 0x01 and gives MNC 10. It takes two of the
    // 30 list columns, which leaves 28 stars.
    EXPECT_EQ(gmm.FormatToExport(), "01:02:03'045;longitude;latitude;REGISTERED;YES;4;D1 02 03 04;7A BB CC DD;"
                                    "234;15;17;54 mn;12 mn;44 s;234;10;"
                                        + Stars(28));
}

TEST(ClsNASGMM, StatusByte)
{
    // Bit 7 says whether NMO is valid, bits 6 and 5 hold NMO minus one, bit 4 is Connect and bits
    // 2 to 0 are the state. For 0xA6, binary 1010 0110, that gives NMO 2, not connected, state 6.
    // 0x3D has bit 7 clear, so its NMO is stars whatever bits 6 and 5 say.
    struct Case { std::uint8_t status; const char* nmo; const char* connect; const char* state; };
    const Case cases[] = {
        {0x00, "***", "NO", "NULL"},           {0xF3, "4", "YES", "REGISTERED"},
        {0x80, "1", "NO", "NULL"},             {0xA6, "2", "NO", "SERVICE REQUEST INITIATED"},
        {0x3D, "***", "YES", "RAU INITIATED"}, {0x4F, "***", "NO", "UNKNOWN"}, // bit 3 is not used
        {0xC1, "3", "NO", "DEREGISTERED"},     {0x02, "***", "NO", "REGISTERED INITIATED"},
        {0x14, "***", "YES", "DEREGISTERED INITIATED"},
    };
    for (const Case& c : cases) {
        Bytes content = kValid;
        content[0] = c.status;
        const ClsNASGMM gmm = Decoded(content);
        EXPECT_EQ(gmm.NMO(), c.nmo) << int{c.status};
        EXPECT_EQ(gmm.Connect(), c.connect) << int{c.status};
        EXPECT_EQ(gmm.State(), c.state) << int{c.status};
    }
}

TEST(ClsNASGMM, TimersInMinutesWithTheLocaleDecimalMark)
{
    // T3312 and T3302 arrive in seconds and are shown as seconds divided by 60, with up to 15
    // significant digits: 90 gives 1.5 and 65535 gives 1092.25.
    struct Case { std::uint16_t seconds; const char* dot; const char* comma; };
    const Case cases[] = {{3240, "54 mn", "54 mn"},
                          {90, "1.5 mn", "1,5 mn"},
                          {0, "0 mn", "0 mn"},
                          {100, "1.66666666666667 mn", "1,66666666666667 mn"},
                          {65535, "1092.25 mn", "1092,25 mn"}}; // no digit grouping
    for (const auto& [locale, mark] : testsupport::groupingLocales()) {
        const LocaleGuard guard(locale);
        for (const Case& c : cases) {
            Bytes content = kValid;
            for (int at : {15, 17, 19}) { // T3314, T3302, T3312
                // Timers are stored high octet first, and the casts keep the low eight bits: 3240
                // is 0x0CA8, written as 0x0C and 0xA8.
                content[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(c.seconds >> 8);
                content[static_cast<std::size_t>(at + 1)] = static_cast<std::uint8_t>(c.seconds);
            }
            const ClsNASGMM gmm = Decoded(content);
            const char* expected = mark == ',' ? c.comma : c.dot;
            EXPECT_EQ(gmm.T3312(), expected) << c.seconds;
            EXPECT_EQ(gmm.T3302(), expected) << c.seconds;
            // T3314 stays in seconds. QString::number ignores the locale, so the expected text has
            // no grouping mark either.
            EXPECT_EQ(gmm.T3314(), QString::number(c.seconds) + " s");
        }
    }
}

TEST(ClsNASGMM, EquivalentPlmnCounts)
{
    // 22 octets end with the count octet at offset 21, so no list entry follows.
    Bytes none(kValid.begin(), kValid.begin() + 22);
    none[21] = 0xF0; // upper bits are not the count
    EXPECT_TRUE(Decoded(none).FormatToExport().endsWith(";44 s;" + Stars(30)));

    Bytes full = none;
    full[21] = 0x0F;
    // 15 is the largest count four bits can hold. The last entry, 0x13 0x00 0x1E, reads as MCC 310
    // and MNC E10: digits above 9 are shown in hexadecimal, not rejected. The content is 22 + 15 *
    // 3 = 67 octets long.
    for (int n = 0; n < 15; ++n)
        full.insert(full.end(), {0x13, 0x00, static_cast<std::uint8_t>(0x10 + n)});
    ASSERT_EQ(full.size(), 67u);
    const ClsNASGMM gmm = Decoded(full);
    ASSERT_EQ(gmm.EquivalentPLMN().count(), 15);
    EXPECT_EQ(gmm.EquivalentPLMN().Item(15).MNC(), "E10");
    EXPECT_EQ(gmm.FormatToExport().split(';').size(), gmm.TraceColumnHeader().split(';').size());
    full.pop_back();
    ExpectFrameError([&] { Decoded(full); }, "fifteenth entry cut");
}

TEST(ClsNASGMM, ShortFrameRaisesAndLeavesNothing)
{
    const ClsNASGMM blank;
    const QString blankRow = blank.FormatToExport();
    EXPECT_EQ(blankRow, ";longitude;latitude;NULL;NO;***;00 00 00 00;00 00 00 00;***;***;0;0 mn;0 mn;0 s;" + Stars(30));
    for (std::size_t n = 0; n < kValid.size(); ++n) {
        ClsNASGMM gmm;
        const Bytes cut(kValid.begin(), kValid.begin() + static_cast<std::ptrdiff_t>(n));
        // TraceFrame writes a length that matches the cut content, so the error comes from reading
        // past the items, not from a wrong frame length. Late cuts count too: at 24 octets just
        // the last PLMN octet is missing, and the row must still be blank.
        ExpectFrameError([&] { gmm.Decode(TraceFrame(2, 6, cut)); }, "length " + std::to_string(n));
        EXPECT_EQ(gmm.FormatToExport(), blankRow) << n;
    }
}

TEST(ClsNASGMM, RandomFramesNeverFault)
{
    FuzzFrames(2, 6, kValid, 72, [](const ClsFrame& frame) {
        ClsNASGMM gmm;
        gmm.Decode(frame);
        // Reached only when Decode succeeds; FuzzFrames swallows an AppError. Up to 72 octets
        // leaves room for a full list of 15 entries, which needs 67.
        EXPECT_EQ(gmm.FormatToExport().count(';'), gmm.TraceColumnHeader().count(';'));
    });
}

} // namespace nasGmmTest
