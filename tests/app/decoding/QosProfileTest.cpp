/*
 * Checks that eleven octets are unpacked into the fields of a quality-of-service profile and
 * written as an export row. Decoded builds a profile from octets placed in a trace frame, and the
 * tests compare its getters or its row. The row does not follow the order of the octets, so
 * getters and columns are tested apart.
 */
#include "ClsQosProfile.h"
#include "NasTestSupport.h"

namespace qosProfileTest {

using namespace nas_test;

namespace {

const Bytes kExample = {0x23, 0x92, 0x1F, 0x73, 0x96, 0x40, 0x40, 0x74, 0x4B, 0x40, 0x40};
// Every field a different value, so that a column out of place shows.
const Bytes kDistinct = {0x2B, 0x6A, 0x11, 0x8E, 0x99, 0x21, 0x22, 0xA9, 0xDD, 0x41, 0x42};

ClsQosProfile Decoded(const Bytes& octets, int offset = 0)
{
    ClsQosProfile profile;
    profile.Decode(TraceFrame(2, 7, octets), offset);
    return profile;
}

} // namespace

TEST(ClsQosProfile, DecodesTheFieldsOfEachOctet)
{
    // The two 0xEE octets in front show that reading starts at the given offset. 0x73 is 011 10
    // 011 in bits, hence traffic class 3, delivery order 2 and erroneous SDU 3; 0x4B splits into
    // 18 and 3.
    const ClsQosProfile p = Decoded(Concat({{0xEE, 0xEE}, kExample}), 2);
    const std::pair<int, int> fields[] = {
        {p.DelayClass(), 4},      {p.ReliabilityClass(), 3},       {p.PeakThroughput(), 9},
        {p.PrecedenceClass(), 2}, {p.MeanThroughput(), 31},        {p.TrafficClass().toInt(), 3},
        {p.DeliveryOrder(), 2},   {p.DeliveryOfErroneousSDU(), 3}, {p.MaxSDUSize(), 150},
        {p.ULMaximumBitRate(), 64}, {p.DLMAximumBitRate(), 64},    {p.ResidualBER(), 7},
        {p.SDUErrorRadio(), 4},   {p.TransferDelay(), 18},         {p.TrafficHandlingPriority(), 3},
        {p.ULGuaranteedBitRate(), 64}, {p.DLGuaranteedBitRate(), 64}};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        EXPECT_EQ(fields[i].first, fields[i].second) << "field " << i;
}

TEST(ClsQosProfile, ExportRowsAndHeader)
{
    struct Case { const char* what; ClsQosProfile profile; const char* row; };
    // The distinct row has 33, 65, 34, 66 because it pairs maximum and guaranteed rate for each
    // direction, while the octets hold 0x21 0x22 together and 0x41 0x42 at the end. All ones shows
    // the field widths, such as 63 for six bits of transfer delay.
    const Case cases[] = {
        {"blank", ClsQosProfile(), "0;0;0;;0;0;0;0;0;0;0;0;0;0;0;0;0"},
        {"example", Decoded(kExample), "4;3;2;3;31;9;2;3;150;4;64;64;64;64;7;18;3"},
        {"distinct", Decoded(kDistinct), "5;3;2;4;17;6;1;6;153;9;33;65;34;66;10;55;1"},
        {"all ones", Decoded(Bytes(11, 0xFF)), "7;7;7;7;255;15;3;7;255;15;255;255;255;255;15;63;3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.profile.FormatToExport(), c.row) << c.what;
    // An invalid QVariant leaves the column empty, which tells a profile never decoded from one
    // whose traffic class is really 0.
    EXPECT_FALSE(ClsQosProfile().TrafficClass().isValid());
    EXPECT_EQ(Decoded(Bytes(11, 0x00)).TrafficClass(), QVariant(0));

    EXPECT_EQ(ClsQosProfile::TraceColumnHeader("[PDP1] QOS Minimal:"),
              "[PDP1] QOS Minimal:Delay Class;[PDP1] QOS Minimal:Reliability Class;"
              "[PDP1] QOS Minimal:Precedence Class;[PDP1] QOS Minimal:Traffic Class;"
              "[PDP1] QOS Minimal:Mean Throughput;[PDP1] QOS Minimal:Peak Throughput;"
              "[PDP1] QOS Minimal:Delivery Order;[PDP1] QOS Minimal:Delivery Of Err. SDU;"
              "[PDP1] QOS Minimal:Max SDU Size;[PDP1] QOS Minimal:SDU Err Radio;"
              "[PDP1] QOS Minimal:UL Max Bit Rate;[PDP1] QOS Minimal:UL Guaranteed Bit Rate;"
              "[PDP1] QOS Minimal:DL Max Bit Rate;[PDP1] QOS Minimal:DL Guaranteed Bit Rate;"
              "[PDP1] QOS Minimal:Residual BER;[PDP1] QOS Minimal:Transfer Delay;"
              "[PDP1] QOS Minimal:Traffic Handling Priority");
}

TEST(ClsQosProfile, ShortFrameRaisesAndKeepsTheProfile)
{
    ClsQosProfile profile = Decoded(kDistinct);
    // These octets differ from those already decoded, so storing fields before the missing last
    // octet is noticed would change the row.
    const Bytes cut(kExample.begin(), kExample.end() - 1);
    ExpectFrameError([&] { profile.Decode(TraceFrame(2, 7, cut), 0); }, "ten octets");
    EXPECT_EQ(profile.FormatToExport(), "5;3;2;4;17;6;1;6;153;9;33;65;34;66;10;55;1");
}

} // namespace qosProfileTest
