/*
 * Checks the decoding of a list of ARFCN and RxLev pairs and its export as one row. The content
 * starts with an entry size and an entry count, and the entries follow at that stride. Decoding
 * replaces the list as a whole or, on a short frame, raises an AppError and keeps the earlier
 * entries. The row grows with the list, while the header has a fixed width.
 */
#include "ClsBAList.h"

#include "AppError.h"
#include "RadioLinkScanFrames.h"

#include <gtest/gtest.h>

#include <utility>

namespace clsBAListTest {

using radio_test::Fields;
using radio_test::RadioLinkFrame;

namespace {

// Positions run from 1 to count() inclusive; 0 and count() + 1 raise an AppError.
std::vector<std::pair<std::int32_t, QString>> Entries(const ClsBAList& list)
{
    std::vector<std::pair<std::int32_t, QString>> entries;
    for (std::int32_t i = 1; i <= list.count(); ++i)
        entries.emplace_back(list.Rf(i).ARFCN(), list.Rf(i).RxLev());
    return entries;
}

using EntryList = std::vector<std::pair<std::int32_t, QString>>;

} // namespace

TEST(ClsBAList, DecodesEntriesWithValidAndMissingLevels)
{
    ClsBAList list;
    // Entry size 3, two entries. 0x03FF is ARFCN 1023, and 0xAF has the valid bit 7 set with code
    // 47, so the level is 47 - 110 = -63. 0x2F holds the same code with bit 7 clear and reads
    // "***".
    list.Decode(RadioLinkFrame(2, {0x03, 0x02, 0x03, 0xFF, 0xAF, 0x00, 0x3C, 0x2F}));
    list.setTimeStamp(QStringLiteral("00:01:02'003"));

    EXPECT_EQ(Entries(list), (EntryList{{1023, "-63"}, {60, "***"}}));
    EXPECT_EQ(list.FormatToExport(), "00:01:02'003;longitude;latitude;1023;-63;60;***");
    EXPECT_EQ(list.TraceName(), "SubType72");
    EXPECT_EQ(list.ExportFileName(), "RL_BAList");
}

TEST(ClsBAList, LayoutFollowsEntrySizeAndLevelByte)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> content;
        EntryList entries;
    };
    // In the size 4 case 0xFE03 reads 515 = 0x203, because the ARFCN keeps the low ten bits. The
    // 0xEE bytes would shift the second entry if the stride were fixed at 3.
    const Case cases[] = {
        {"no entries", {0x03, 0x00}, {}},
        {"entry size 4 skips the fourth byte", {0x04, 0x02, 0x01, 0x02, 0xFF, 0xEE, 0xFE, 0x03, 0x80, 0xEE},
         {{258, "17"}, {515, "-110"}}},
        {"level byte 0x80 reads -110", {0x03, 0x01, 0x00, 0x05, 0x80}, {{5, "-110"}}},
        {"level not valid whatever its value", {0x03, 0x01, 0x00, 0x05, 0x7F}, {{5, "***"}}},
    };
    for (const Case& c : cases) {
        ClsBAList list;
        list.Decode(RadioLinkFrame(2, c.content));
        EXPECT_EQ(Entries(list), c.entries) << c.what;
    }
}

TEST(ClsBAList, HeaderHas32GroupsWhateverTheListLength)
{
    const QStringList header = Fields(ClsBAList().TraceColumnHeader());
    ASSERT_EQ(header.size(), 67);
    EXPECT_EQ(header.mid(0, 7),
              (QStringList{"TimeStamp", "longitude", "latitude", "ARFCN #1", "RxLev #1", "ARFCN #2", "RxLev #2"}));
    EXPECT_EQ(header.mid(65), (QStringList{"ARFCN #32", "RxLev #32"}));

    struct Case {
        int entries;
        int fields;
    };
    // A row has 3 + 2 x entries fields: 40 entries give 83, wider than the 67 of the header, and
    // 255 is the largest count its byte can hold.
    for (const Case& c : {Case{0, 3}, {1, 5}, {32, 67}, {40, 83}, {255, 513}}) {
        std::vector<std::uint8_t> content = {0x03, static_cast<std::uint8_t>(c.entries)};
        for (int k = 0; k < c.entries; ++k)
            content.insert(content.end(), {0x00, static_cast<std::uint8_t>(k), 0xAF});
        ClsBAList list;
        list.Decode(RadioLinkFrame(2, content));
        list.setTimeStamp(QStringLiteral("7"));
        const QStringList row = Fields(list.FormatToExport());
        EXPECT_EQ(row.size(), c.fields) << c.entries << " entries";
        // With no entries the last two fields would be longitude and latitude, not a pair.
        if (c.entries > 0) {
            EXPECT_EQ(row.mid(row.size() - 2), (QStringList{QString::number(c.entries - 1), "-63"}));
        }
    }
}

TEST(ClsBAList, ShortFrameRaisesTheIndexErrorAndKeepsThePreviousEntries)
{
    ClsBAList list;
    list.Decode(RadioLinkFrame(2, {0x03, 0x01, 0x00, 0x3C, 0xAF}));
    // The last content announces two entries but lacks the second level byte. Its first entry,
    // 1023, is complete and still must not replace the earlier 60.
    for (const std::vector<std::uint8_t>& content :
         std::vector<std::vector<std::uint8_t>>{{}, {0x03}, {0x03, 0x02, 0x03, 0xFF, 0xAF, 0x00, 0x3C}}) {
        try {
            list.Decode(RadioLinkFrame(2, content));
            ADD_FAILURE() << "no error for " << content.size() << " bytes";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), -1000);
        }
        EXPECT_EQ(Entries(list), (EntryList{{60, "-63"}}));
    }
}

TEST(ClsBAList, PositionOutsideOneToCountIsAnError)
{
    ClsBAList list;
    list.Decode(RadioLinkFrame(2, {0x03, 0x01, 0x00, 0x3C, 0xAF}));
    EXPECT_EQ(list.Rf(1).ARFCN(), 60);
    EXPECT_THROW(list.Rf(0), AppError);
    EXPECT_THROW(list.Rf(2), AppError);
}

} // namespace clsBAListTest
