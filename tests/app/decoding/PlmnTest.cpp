/*
 * Checks that a network code is read from three octets and that a list of codes is exported in
 * fixed columns. ClsPlmn takes the offset by reference and leaves it on the last octet it read, so
 * the increment of a calling loop reaches the next code. ClsPlmns collects the decoded entries and
 * pads its row to the width of its header.
 */
#include "ClsPlmns.h"
#include "NasTestSupport.h"

namespace plmnTest {

using namespace nas_test;

TEST(ClsPlmn, DecodesBcdDigitsAndStepsTheOffsetByTwo)
{
    struct Case { Bytes octets; const char* mcc; const char* mnc; };
    // Digits come low nibble first: 0x32 0xF4 0x51 gives 2, 3, 4 for the MCC, then 1, 5 from the
    // last octet and F from the middle one, which is dropped.
    const Case cases[] = {
        {{0x00, 0xF1, 0x10}, "001", "01"},  // stored MNC 01F
        {{0x00, 0x01, 0x21}, "001", "120"},
        {{0x32, 0xF4, 0x51}, "234", "15"},
        {{0x13, 0x00, 0x62}, "310", "260"},
        {{0x00, 0x1F, 0x0F}, "00F", "F01"}, // only a trailing F is dropped; the MCC keeps its filler
        {{0xBA, 0xDC, 0xFE}, "ABC", "EFD"}, // no digit is validated
    };
    for (const Case& c : cases) {
        const ClsFrame frame = TraceFrame(2, 5, Concat({{0x77}, c.octets, {0x88}}));
        ClsPlmn plmn;
        int offset = 1;
        plmn.Decode(frame, offset);
        EXPECT_EQ(offset, 3);
        EXPECT_EQ(plmn.MCC(), c.mcc);
        EXPECT_EQ(plmn.MNC(), c.mnc);
        EXPECT_EQ(plmn.FormatToExport(), QString(c.mcc) + ";" + c.mnc);
    }
}

TEST(ClsPlmn, NotDecodedReadsStars)
{
    const ClsPlmn plmn;
    EXPECT_EQ(plmn.MCC(), "***");
    EXPECT_EQ(plmn.MNC(), "***");
    EXPECT_EQ(plmn.FormatToExport(), "***;***");
}

TEST(ClsPlmn, ShortFrameRaisesAndChangesNothing)
{
    const ClsFrame frame = TraceFrame(2, 5, {0x00, 0xF1, 0x10, 0x02, 0xF8});
    ClsPlmn plmn;
    int offset = 0;
    plmn.Decode(frame, offset);
    ASSERT_EQ(offset, 2);
    offset = 3; // only two octets left
    // The values of the first decode and the offset must survive, so nothing may be stored before
    // all three octets are known to be there.
    ExpectFrameError([&] { plmn.Decode(frame, offset); }, "PLMN past the end");
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(plmn.MCC(), "001");
    EXPECT_EQ(plmn.MNC(), "01");
}

TEST(ClsPlmns, HeaderHasThirtyColumnsWithOnlyTheFirstPairSpaced)
{
    QStringList expected = {"MCC 1", "MNC 1"};
    for (int n = 2; n <= 15; ++n)
        expected << QString("MCC%1").arg(n) << QString("MNC%1").arg(n);
    EXPECT_EQ(ClsPlmns::TraceColumnHeader(), expected.join(';'));
    EXPECT_EQ(ClsPlmns::TraceColumnHeader().split(';').size(), 30);
}

TEST(ClsPlmns, ExportPadsToFifteenPairs)
{
    const ClsFrame frame = TraceFrame(2, 5, {0x00, 0xF1, 0x10, 0x32, 0xF4, 0x51, 0x13, 0x00, 0x62});
    ClsPlmns list;
    EXPECT_EQ(list.FormatToExport(), QStringList(QVector<QString>(30, "***")).join(';'));
    // Decode adds two and the loop one, so the codes start at 0, 3 and 6.
    for (int offset = 0; offset < 9; ++offset) {
        ClsPlmn plmn;
        plmn.Decode(frame, offset);
        list.Add(plmn);
    }
    ASSERT_EQ(list.count(), 3);
    QStringList row = {"001", "01", "234", "15", "310", "260"};
    for (int n = 4; n <= 15; ++n)
        row << "***" << "***";
    EXPECT_EQ(list.FormatToExport(), row.join(';'));

    EXPECT_EQ(list.Item(2).MCC(), "234");
    QStringList walked;
    for (const ClsPlmn& plmn : list)
        walked << plmn.MCC();
    EXPECT_EQ(walked, QStringList({"001", "234", "310"}));
    // Item counts from 1, so 0 is as invalid as 4 in a list of three.
    for (int bad : {0, 4, -1})
        EXPECT_THROW(list.Item(bad), AppError) << bad;

    list.CLear();
    EXPECT_EQ(list.count(), 0);
}

} // namespace plmnTest
