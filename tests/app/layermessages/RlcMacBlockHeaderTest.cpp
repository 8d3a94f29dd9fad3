/*
 * Checks how RLC/MAC block headers are cut out of frame octets and turned into texts. For each
 * header kind a table gives octets, the expected text of each field and the export row;
 * ExpectFields decodes the octets through Decoded and calls the getters through member pointers.
 * The same octet patterns recur across kinds, so a field read from the wrong bits shows up as a
 * wrong number. Further tests go through the RlcMacBlockHeader variant for the constants of each
 * kind, through fields that are absent or split over octets, and through reads beyond the end of
 * the frame.
 */
#include "RlcMacBlockHeader.h"
#include "TestFrames.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <utility>

namespace {

// A header of kind H decoded from `octets` (as frame items from 0 on), stamped "1005".
template <class H>
H Decoded(const Bytes& octets)
{
    H header;
    header.setTimeStamp(QStringLiteral("1005"));
    // EXPECT and not ASSERT, because GoogleTest's fatal checks can only be used in functions
    // returning void. A failed decode is reported here and the header is still returned.
    EXPECT_EQ(header.Decode(TraceFrame(0, octets), 0), 0);
    return header;
}

// H does not occur in the fields; it ties a list of cases to the same header kind as the member
// list beside it.
template <class H>
struct FieldCase {
    Bytes octets;
    std::vector<const char*> values; // one per member, in the members' order
    // The expected export row, semicolon-separated: time stamp, two position columns, block type,
    // the octets in hex, then the columns of the kind, such as TFI and BSN.
    const char* row;
};

// The name serves failure messages only. The getter must be const, take no arguments and return a
// QString, or its address will not convert.
template <class H>
using Member = std::pair<const char*, QString (H::*)() const>;

template <class H>
void ExpectFields(const std::vector<Member<H>>& members, const std::vector<FieldCase<H>>& cases)
{
    for (const FieldCase<H>& c : cases) {
        ASSERT_EQ(c.octets.size(), static_cast<std::size_t>(H::kKind.octets));
        // The fatal check stops before values is indexed past its end. It also leaves the
        // function, so the remaining cases of this call go unchecked.
        ASSERT_EQ(c.values.size(), members.size());
        const H header = Decoded<H>(c.octets);
        // Members and values are paired by position alone, so a new getter needs its value at the
        // same place in each case.
        for (std::size_t i = 0; i < members.size(); ++i)
            EXPECT_EQ((header.*members[i].second)(), c.values[i]) << members[i].first << " of " << c.row;
        EXPECT_EQ(header.FormatToExport(), c.row);
    }
}

} // namespace

// Field values from the bit positions of each header layout: all ones, two patterns, all zeros.
TEST(RlcMacBlockHeaderFields, DLData)
{
    // Octets A5 5A C3 show the layout. A5 is 10 10 0 101: PayloadType 2, RRBP 2, SP 0, USF 5. 5A
    // is 01 01101 0: PR 1, TFI 13, FBI 0. C3 is 1100001 1: BSN 97, E 1. SP is masked but not
    // shifted, so a set bit reads "8", not "1".
    ExpectFields<Cls2G5LMBlkHeadDLData>(
        {{"PayloadType", &Cls2G5LMBlkHeadDLData::PayloadType}, {"RRBP", &Cls2G5LMBlkHeadDLData::RRBP},
         {"SP", &Cls2G5LMBlkHeadDLData::SP}, {"USF", &Cls2G5LMBlkHeadDLData::USF},
         {"PR", &Cls2G5LMBlkHeadDLData::PR}, {"TFI", &Cls2G5LMBlkHeadDLData::TFI},
         {"FBI", &Cls2G5LMBlkHeadDLData::FBI}, {"BSN", &Cls2G5LMBlkHeadDLData::BSN},
         {"E", &Cls2G5LMBlkHeadDLData::E}},
        {
            {{0xFF, 0xFF, 0xFF}, {"3", "3", "8", "7", "3", "31", "1", "127", "1"},
             "1005;longitude;latitude;DL data;FF FF FF;31;127"},
            {{0xA5, 0x5A, 0xC3}, {"2", "2", "0", "5", "1", "13", "0", "97", "1"},
             "1005;longitude;latitude;DL data;A5 5A C3;13;97"},
            {{0x5A, 0xC3, 0x3C}, {"1", "1", "8", "2", "3", "1", "1", "30", "0"},
             "1005;longitude;latitude;DL data;5A C3 3C;1;30"},
            {{0x00, 0x00, 0x00}, {"0", "0", "0", "0", "0", "0", "0", "0", "0"},
             "1005;longitude;latitude;DL data;00 00 00;0;0"},
        });
}

TEST(RlcMacBlockHeaderFields, ULData)
{
    // The first octet splits differently from the downlink one: A5 is 10 1001 0 1, giving
    // PayloadType 2, CountdownValue 9, SI 0 and R 1. SI and PI keep their bit weight, so they read
    // "2" and "64" when set. The other two octets hold TFI and BSN where DL data has them.
    ExpectFields<Cls2G5LMBlkHeadULData>(
        {{"PayloadType", &Cls2G5LMBlkHeadULData::PayloadType},
         {"CountdownValue", &Cls2G5LMBlkHeadULData::CountdownValue}, {"SI", &Cls2G5LMBlkHeadULData::SI},
         {"R", &Cls2G5LMBlkHeadULData::R}, {"PI", &Cls2G5LMBlkHeadULData::PI},
         {"TFI", &Cls2G5LMBlkHeadULData::TFI}, {"TI", &Cls2G5LMBlkHeadULData::TI},
         {"BSN", &Cls2G5LMBlkHeadULData::BSN}, {"E", &Cls2G5LMBlkHeadULData::E}},
        {
            {{0xFF, 0xFF, 0xFF}, {"3", "15", "2", "1", "64", "31", "1", "127", "1"},
             "1005;longitude;latitude;UL data;FF FF FF;31;127"},
            {{0xA5, 0x5A, 0xC3}, {"2", "9", "0", "1", "64", "13", "0", "97", "1"},
             "1005;longitude;latitude;UL data;A5 5A C3;13;97"},
            {{0x5A, 0xC3, 0x3C}, {"1", "6", "2", "0", "64", "1", "1", "30", "0"},
             "1005;longitude;latitude;UL data;5A C3 3C;1;30"},
            {{0x00, 0x00, 0x00}, {"0", "0", "0", "0", "0", "0", "0", "0", "0"},
             "1005;longitude;latitude;UL data;00 00 00;0;0"},
        });
}

TEST(RlcMacBlockHeaderFields, DLControl)
{
    // Which octets are present depends on earlier ones. With PayloadType 2 the second octet holds
    // RBSN, RTI, FS and AC; if AC is 1, the third holds PR, TFI and D. Absent fields read "***".
    // MessageType is the upper six bits of the octet that follows: in 80 01 4B 28 it comes from 28
    // and is 10, in BF FE 4B 28 AC is 0 and 4B gives 18, and in 40 FF FF FF it comes from the
    // second octet and is 63.
    ExpectFields<Cls2G5LMBlkHeadDLControl>(
        {{"PayloadType", &Cls2G5LMBlkHeadDLControl::PayloadType}, {"RRB", &Cls2G5LMBlkHeadDLControl::RRB},
         {"SP", &Cls2G5LMBlkHeadDLControl::SP}, {"USF", &Cls2G5LMBlkHeadDLControl::USF},
         {"RBSN", &Cls2G5LMBlkHeadDLControl::RBSN}, {"RTI", &Cls2G5LMBlkHeadDLControl::RTI},
         {"FS", &Cls2G5LMBlkHeadDLControl::FS}, {"AC", &Cls2G5LMBlkHeadDLControl::AC},
         {"PR", &Cls2G5LMBlkHeadDLControl::PR}, {"TFI", &Cls2G5LMBlkHeadDLControl::TFI},
         {"D", &Cls2G5LMBlkHeadDLControl::D}, {"MessageType", &Cls2G5LMBlkHeadDLControl::MessageType}},
        {
            {{0xFF, 0xFF, 0xFF, 0xFF}, {"3", "3", "8", "7", "***", "***", "***", "***", "***", "***", "***", "63"},
             "1005;longitude;latitude;DL control;FF FF FF FF;***"},
            {{0xA5, 0x5A, 0xC3, 0x3C}, {"2", "2", "0", "5", "0", "22", "2", "0", "***", "***", "***", "48"},
             "1005;longitude;latitude;DL control;A5 5A C3 3C;***"},
            {{0x5A, 0xC3, 0x3C, 0x96}, {"1", "1", "8", "2", "***", "***", "***", "***", "***", "***", "***", "48"},
             "1005;longitude;latitude;DL control;5A C3 3C 96;***"},
            {{0x00, 0x00, 0x00, 0x00}, {"0", "0", "0", "0", "***", "***", "***", "***", "***", "***", "***", "0"},
             "1005;longitude;latitude;DL control;00 00 00 00;***"},
            {{0x40, 0xFF, 0xFF, 0xFF}, {"1", "0", "0", "0", "***", "***", "***", "***", "***", "***", "***", "63"},
             "1005;longitude;latitude;DL control;40 FF FF FF;***"},
            {{0x80, 0x00, 0xFF, 0xFF}, {"2", "0", "0", "0", "0", "0", "0", "0", "***", "***", "***", "63"},
             "1005;longitude;latitude;DL control;80 00 FF FF;***"},
            {{0x80, 0x01, 0x4B, 0x28}, {"2", "0", "0", "0", "0", "0", "0", "1", "1", "5", "1", "10"},
             "1005;longitude;latitude;DL control;80 01 4B 28;5"},
            {{0xBF, 0xFE, 0x4B, 0x28}, {"2", "3", "8", "7", "128", "31", "2", "0", "***", "***", "***", "18"},
             "1005;longitude;latitude;DL control;BF FE 4B 28;***"},
        });
}

TEST(RlcMacBlockHeaderFields, ULControl)
{
    // R is the lowest bit of the first octet and MessageType the upper six bits of the second, so
    // 5A gives 22. The row ends in a semicolon because its last column is empty for this kind.
    ExpectFields<Cls2G5LMBlkHeadULControl>(
        {{"PayloadType", &Cls2G5LMBlkHeadULControl::PayloadType}, {"R", &Cls2G5LMBlkHeadULControl::R},
         {"MessageType", &Cls2G5LMBlkHeadULControl::MessageType}},
        {
            {{0xFF, 0xFF}, {"3", "1", "63"},
             "1005;longitude;latitude;UL control;FF FF;"},
            {{0xA5, 0x5A}, {"2", "1", "22"},
             "1005;longitude;latitude;UL control;A5 5A;"},
            {{0x5A, 0xC3}, {"1", "0", "48"},
             "1005;longitude;latitude;UL control;5A C3;"},
            {{0x00, 0x00}, {"0", "0", "0"},
             "1005;longitude;latitude;UL control;00 00;"},
        });
}

TEST(RlcMacBlockHeaderFields, AccessBurst)
{
    // One octet, three bits of Format and five of sType: 5A is 010 11010, hence 2 and 26. The row
    // stops after the octets, without the trailing semicolon of UL control.
    ExpectFields<Cls2G5LMBlkHeadAccessBurst>(
        {{"Format", &Cls2G5LMBlkHeadAccessBurst::Format}, {"sType", &Cls2G5LMBlkHeadAccessBurst::sType}},
        {
            {{0xFF}, {"7", "31"},
             "1005;longitude;latitude;Access BURST;FF"},
            {{0xA5}, {"5", "5"},
             "1005;longitude;latitude;Access BURST;A5"},
            {{0x5A}, {"2", "26"},
             "1005;longitude;latitude;Access BURST;5A"},
            {{0x00}, {"0", "0"},
             "1005;longitude;latitude;Access BURST;00"},
        });
}

TEST(RlcMacBlockHeaderFields, EDGEDL789)
{
    // Fields run across octets with their low bits first. In A5 5A C3 3C 96, TFI takes its lowest
    // bit from the top of A5 and the other four from the low half of 5A: 10 * 2 + 1 = 21. BSN has
    // two bits from 5A, eight from C3 and its top bit from 3C: 1 + 195 * 4 + 0 = 781. BSN2 has
    // seven bits from 3C and three from 96: 30 + 6 * 128 = 798. CPS is the rest of 96, 18.
    ExpectFields<Cls2G5LMBlkHeadEDGEDL789>(
        {{"TFI", &Cls2G5LMBlkHeadEDGEDL789::TFI}, {"RRBP", &Cls2G5LMBlkHeadEDGEDL789::RRBP},
         {"ESP", &Cls2G5LMBlkHeadEDGEDL789::ESP}, {"USF", &Cls2G5LMBlkHeadEDGEDL789::USF},
         {"PR", &Cls2G5LMBlkHeadEDGEDL789::PR}, {"BSN", &Cls2G5LMBlkHeadEDGEDL789::BSN},
         {"BSN2", &Cls2G5LMBlkHeadEDGEDL789::BSN2}, {"CPS", &Cls2G5LMBlkHeadEDGEDL789::CPS}},
        {
            {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {"31", "3", "3", "7", "3", "2047", "1023", "31"},
             "1005;longitude;latitude;DL MCS7, MCS8, MCS9;FF FF FF FF FF;31;2047;1023"},
            {{0xA5, 0x5A, 0xC3, 0x3C, 0x96}, {"21", "1", "0", "5", "1", "781", "798", "18"},
             "1005;longitude;latitude;DL MCS7, MCS8, MCS9;A5 5A C3 3C 96;21;781;798"},
            {{0x5A, 0xC3, 0x3C, 0x96, 0x69}, {"6", "2", "3", "2", "0", "243", "203", "13"},
             "1005;longitude;latitude;DL MCS7, MCS8, MCS9;5A C3 3C 96 69;6;243;203"},
            {{0x00, 0x00, 0x00, 0x00, 0x00}, {"0", "0", "0", "0", "0", "0", "0", "0"},
             "1005;longitude;latitude;DL MCS7, MCS8, MCS9;00 00 00 00 00;0;0;0"},
        });
}

TEST(RlcMacBlockHeaderFields, EDGEDL56)
{
    // The first three octets and the lowest bit of the fourth are read as for MCS7 to MCS9. CPS is
    // the three bits above that lowest bit: 3C is 0011 110 0, hence 6.
    ExpectFields<Cls2G5LMBlkHeadEDGEDL56>(
        {{"TFI", &Cls2G5LMBlkHeadEDGEDL56::TFI}, {"RRBP", &Cls2G5LMBlkHeadEDGEDL56::RRBP},
         {"ESP", &Cls2G5LMBlkHeadEDGEDL56::ESP}, {"USF", &Cls2G5LMBlkHeadEDGEDL56::USF},
         {"PR", &Cls2G5LMBlkHeadEDGEDL56::PR}, {"BSN", &Cls2G5LMBlkHeadEDGEDL56::BSN},
         {"CPS", &Cls2G5LMBlkHeadEDGEDL56::CPS}},
        {
            {{0xFF, 0xFF, 0xFF, 0xFF}, {"31", "3", "3", "7", "3", "2047", "7"},
             "1005;longitude;latitude;DL MCS5, MCS6;FF FF FF FF;31;2047"},
            {{0xA5, 0x5A, 0xC3, 0x3C}, {"21", "1", "0", "5", "1", "781", "6"},
             "1005;longitude;latitude;DL MCS5, MCS6;A5 5A C3 3C;21;781"},
            {{0x5A, 0xC3, 0x3C, 0x96}, {"6", "2", "3", "2", "0", "243", "3"},
             "1005;longitude;latitude;DL MCS5, MCS6;5A C3 3C 96;6;243"},
            {{0x00, 0x00, 0x00, 0x00}, {"0", "0", "0", "0", "0", "0", "0"},
             "1005;longitude;latitude;DL MCS5, MCS6;00 00 00 00;0;0"},
        });
}

TEST(RlcMacBlockHeaderFields, EDGEDL1234)
{
    // Differs from MCS5 and MCS6 in the width of CPS, here four bits: 3C is 001 1110 0, hence 14
    // where the other kind reads 6.
    ExpectFields<Cls2G5LMBlkHeadEDGEDL1234>(
        {{"TFI", &Cls2G5LMBlkHeadEDGEDL1234::TFI}, {"RRBP", &Cls2G5LMBlkHeadEDGEDL1234::RRBP},
         {"ESP", &Cls2G5LMBlkHeadEDGEDL1234::ESP}, {"USF", &Cls2G5LMBlkHeadEDGEDL1234::USF},
         {"PR", &Cls2G5LMBlkHeadEDGEDL1234::PR}, {"BSN", &Cls2G5LMBlkHeadEDGEDL1234::BSN},
         {"CPS", &Cls2G5LMBlkHeadEDGEDL1234::CPS}},
        {
            {{0xFF, 0xFF, 0xFF, 0xFF}, {"31", "3", "3", "7", "3", "2047", "15"},
             "1005;longitude;latitude;DL MCS1, MCS2, MCS3, MCS4;FF FF FF FF;31;2047"},
            {{0xA5, 0x5A, 0xC3, 0x3C}, {"21", "1", "0", "5", "1", "781", "14"},
             "1005;longitude;latitude;DL MCS1, MCS2, MCS3, MCS4;A5 5A C3 3C;21;781"},
            {{0x5A, 0xC3, 0x3C, 0x96}, {"6", "2", "3", "2", "0", "243", "11"},
             "1005;longitude;latitude;DL MCS1, MCS2, MCS3, MCS4;5A C3 3C 96;6;243"},
            {{0x00, 0x00, 0x00, 0x00}, {"0", "0", "0", "0", "0", "0", "0"},
             "1005;longitude;latitude;DL MCS1, MCS2, MCS3, MCS4;00 00 00 00;0;0"},
        });
}

TEST(RlcMacBlockHeaderFields, EDGEUL789)
{
    // Uplink splits the fields at other places. In A5 5A C3 3C 96, TFI is the top two bits of A5
    // plus the low three of 5A: 2 + 2 * 4 = 10. BSN is the upper five bits of 5A plus the low six
    // of C3: 11 + 3 * 32 = 107. BSN2 is the top two bits of C3 plus all of 3C: 3 + 60 * 4 = 243.
    // PI and RSB keep their weights 64 and 32.
    ExpectFields<Cls2G5LMBlkHeadEDGEUL789>(
        {{"TFI", &Cls2G5LMBlkHeadEDGEUL789::TFI}, {"CountdownValue", &Cls2G5LMBlkHeadEDGEUL789::CountdownValue},
         {"SI", &Cls2G5LMBlkHeadEDGEUL789::SI}, {"R", &Cls2G5LMBlkHeadEDGEUL789::R},
         {"BSN", &Cls2G5LMBlkHeadEDGEUL789::BSN}, {"BSN2", &Cls2G5LMBlkHeadEDGEUL789::BSN2},
         {"PI", &Cls2G5LMBlkHeadEDGEUL789::PI}, {"RSB", &Cls2G5LMBlkHeadEDGEUL789::RSB},
         {"CPS", &Cls2G5LMBlkHeadEDGEUL789::CPS}},
        {
            {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {"31", "15", "2", "1", "2047", "1023", "64", "32", "31"},
             "1005;longitude;latitude;UL MCS7, MCS8, MCS9;FF FF FF FF FF;31;2047;1023"},
            {{0xA5, 0x5A, 0xC3, 0x3C, 0x96}, {"10", "9", "0", "1", "107", "243", "0", "0", "22"},
             "1005;longitude;latitude;UL MCS7, MCS8, MCS9;A5 5A C3 3C 96;10;107;243"},
            {{0x5A, 0xC3, 0x3C, 0x96, 0x69}, {"13", "6", "2", "0", "1944", "600", "64", "32", "9"},
             "1005;longitude;latitude;UL MCS7, MCS8, MCS9;5A C3 3C 96 69;13;1944;600"},
            {{0x00, 0x00, 0x00, 0x00, 0x00}, {"0", "0", "0", "0", "0", "0", "0", "0", "0"},
             "1005;longitude;latitude;UL MCS7, MCS8, MCS9;00 00 00 00 00;0;0;0"},
        });
}

TEST(RlcMacBlockHeaderFields, EDGEUL56)
{
    // CPS straddles two octets: the top two bits of the third are its low part and the lowest bit
    // of the fourth its high part. C3 3C gives 3 + 0 * 4 = 3. PI and RSB sit in the fourth octet
    // with weights 4 and 2.
    ExpectFields<Cls2G5LMBlkHeadEDGEUL56>(
        {{"TFI", &Cls2G5LMBlkHeadEDGEUL56::TFI}, {"CountdownValue", &Cls2G5LMBlkHeadEDGEUL56::CountdownValue},
         {"SI", &Cls2G5LMBlkHeadEDGEUL56::SI}, {"R", &Cls2G5LMBlkHeadEDGEUL56::R},
         {"BSN", &Cls2G5LMBlkHeadEDGEUL56::BSN}, {"PI", &Cls2G5LMBlkHeadEDGEUL56::PI},
         {"RSB", &Cls2G5LMBlkHeadEDGEUL56::RSB}, {"CPS", &Cls2G5LMBlkHeadEDGEUL56::CPS}},
        {
            {{0xFF, 0xFF, 0xFF, 0xFF}, {"31", "15", "2", "1", "2047", "4", "2", "7"},
             "1005;longitude;latitude;UL MCS5, MCS6;FF FF FF FF;31;2047"},
            {{0xA5, 0x5A, 0xC3, 0x3C}, {"10", "9", "0", "1", "107", "4", "0", "3"},
             "1005;longitude;latitude;UL MCS5, MCS6;A5 5A C3 3C;10;107"},
            {{0x5A, 0xC3, 0x3C, 0x96}, {"13", "6", "2", "0", "1944", "4", "2", "0"},
             "1005;longitude;latitude;UL MCS5, MCS6;5A C3 3C 96;13;1944"},
            {{0x00, 0x00, 0x00, 0x00}, {"0", "0", "0", "0", "0", "0", "0", "0"},
             "1005;longitude;latitude;UL MCS5, MCS6;00 00 00 00;0;0"},
        });
}

TEST(RlcMacBlockHeaderFields, EDGEUL1234)
{
    // CPS again starts in the top two bits of the third octet but takes two more from the fourth:
    // 3C 96 gives 0 + 2 * 4 = 8. SPB is the next two bits of 96, here 1, and above it RSB and PI
    // read 16 and 32 when set.
    ExpectFields<Cls2G5LMBlkHeadEDGEUL1234>(
        {{"TFI", &Cls2G5LMBlkHeadEDGEUL1234::TFI},
         {"CountdownValue", &Cls2G5LMBlkHeadEDGEUL1234::CountdownValue}, {"SI", &Cls2G5LMBlkHeadEDGEUL1234::SI},
         {"R", &Cls2G5LMBlkHeadEDGEUL1234::R}, {"BSN", &Cls2G5LMBlkHeadEDGEUL1234::BSN},
         {"PI", &Cls2G5LMBlkHeadEDGEUL1234::PI}, {"RSB", &Cls2G5LMBlkHeadEDGEUL1234::RSB},
         {"CPS", &Cls2G5LMBlkHeadEDGEUL1234::CPS}, {"SPB", &Cls2G5LMBlkHeadEDGEUL1234::SPB}},
        {
            {{0xFF, 0xFF, 0xFF, 0xFF}, {"31", "15", "2", "1", "2047", "32", "16", "15", "3"},
             "1005;longitude;latitude;UL MCS1, MCS2, MCS3, MCS4;FF FF FF FF;31;2047"},
            {{0xA5, 0x5A, 0xC3, 0x3C}, {"10", "9", "0", "1", "107", "32", "16", "3", "3"},
             "1005;longitude;latitude;UL MCS1, MCS2, MCS3, MCS4;A5 5A C3 3C;10;107"},
            {{0x5A, 0xC3, 0x3C, 0x96}, {"13", "6", "2", "0", "1944", "0", "16", "8", "1"},
             "1005;longitude;latitude;UL MCS1, MCS2, MCS3, MCS4;5A C3 3C 96;13;1944"},
            {{0x00, 0x00, 0x00, 0x00}, {"0", "0", "0", "0", "0", "0", "0", "0", "0"},
             "1005;longitude;latitude;UL MCS1, MCS2, MCS3, MCS4;00 00 00 00;0;0"},
        });
}

TEST(RlcMacBlockHeaderFields, KindConstants)
{
    // The position of a row is the index of the variant alternative it describes, so both must
    // keep the same order. The loop covers the rows of this table; an alternative added to the
    // variant needs a row here to be tested.
    const struct {
        const char* blocType;
        const char* direction;
        std::uint32_t color;
        int octets;
    } kinds[] = {
        {"DL data", "Down", 0x000000, 3},
        {"UL data", "Up", 0x000000, 3},
        {"DL control", "Down", 0xFF0000, 4},
        {"UL control", "Up", 0xFF0000, 2},
        {"Access BURST", "Up", 0xFF0000, 1},
        {"DL MCS7, MCS8, MCS9", "Down", 0x000000, 5},
        {"DL MCS5, MCS6", "Down", 0x000000, 4},
        {"DL MCS1, MCS2, MCS3, MCS4", "Down", 0x000000, 4},
        {"UL MCS7, MCS8, MCS9", "Up", 0x000000, 5},
        {"UL MCS5, MCS6", "Up", 0x000000, 4},
        {"UL MCS1, MCS2, MCS3, MCS4", "Up", 0x000000, 4},
    };
    // Five octets, enough for the longest kind. A shorter kind must show just its own first
    // octets, which is entry octets - 1 of contents.
    const Bytes octets = {0x0A, 0x1F, 0x00, 0xC4, 0x05};
    const char* const contents[] = {"0A", "0A 1F", "0A 1F 00", "0A 1F 00 C4", "0A 1F 00 C4 05"};
    for (std::size_t type = 0; type < std::size(kinds); ++type) {
        // emplace needs its index at compile time while type is a loop variable. The fold compares
        // type with each index of the variant and constructs the one alternative that matches.
        RlcMacBlockHeader header = [&]<std::size_t... I>(std::index_sequence<I...>) {
            RlcMacBlockHeader h;
            ((type == I ? (h.emplace<I>(), 0) : 0), ...);
            return h;
        }(std::make_index_sequence<std::variant_size_v<RlcMacBlockHeader>>());
        std::visit(
            [&](auto& h) {
                // Before any decode the content is already at full length and all zeros, such as
                // "00 00 00" for a kind of three octets.
                EXPECT_EQ(h.Content(), QStringList(kinds[type].octets, "00").join(' ')) << type;
                EXPECT_EQ(h.Decode(TraceFrame(0, octets), 0), 0);
                EXPECT_EQ(h.BlocType(), kinds[type].blocType);
                EXPECT_EQ(h.Direction(), kinds[type].direction);
                EXPECT_EQ(h.Color(), kinds[type].color) << type;
                EXPECT_EQ(h.Content(), contents[kinds[type].octets - 1]) << type;
            },
            header);
    }
}

TEST(RlcMacBlockHeaderFields, EdgeCases)
{
    // The second octet has its lowest bit set, but with PayloadType 1 it is not read as AC, so all
    // optional fields stay "***".
    const auto dlc = Decoded<Cls2G5LMBlkHeadDLControl>({0x40, 0x01, 0x4B, 0x00});
    for (const QString& field : {dlc.RBSN(), dlc.RTI(), dlc.FS(), dlc.AC(), dlc.PR(), dlc.TFI(), dlc.D()})
        EXPECT_EQ(field, "***");
    EXPECT_TRUE(dlc.FormatToExport().endsWith(";***"));

    // PayloadType 2 makes the first four optional fields present, here with value 0. AC is 0, so
    // the next three are absent, and "0" and "***" stay distinct.
    const auto noAc = Decoded<Cls2G5LMBlkHeadDLControl>({0x80, 0x00, 0x4B, 0x00});
    EXPECT_EQ(QStringList({noAc.RBSN(), noAc.RTI(), noAc.FS(), noAc.AC()}).join(','), "0,0,0,0");
    EXPECT_EQ(QStringList({noAc.PR(), noAc.TFI(), noAc.D()}).join(','), "***,***,***");

    // Just the AC bit is added to the octets above; 4B now reads as PR 1, TFI 5 and D 1.
    const auto withAc = Decoded<Cls2G5LMBlkHeadDLControl>({0x80, 0x01, 0x4B, 0x00});
    EXPECT_EQ(QStringList({withAc.PR(), withAc.TFI(), withAc.D()}).join(','), "1,5,1");

    // These cases set bits on both sides of an octet border: TFI 1 + 15 * 2 = 31, BSN 3 + 1 * 4 +
    // 1024 = 1031, BSN2 3 + 255 * 4 = 1023. A lost or swapped part would change the number.
    EXPECT_EQ(Decoded<Cls2G5LMBlkHeadEDGEDL789>({0x80, 0x0F, 0x00, 0x00, 0x00}).TFI(), "31");
    EXPECT_EQ(Decoded<Cls2G5LMBlkHeadEDGEDL789>({0x00, 0xC0, 0x01, 0x01, 0x00}).BSN(), "1031");
    EXPECT_EQ(Decoded<Cls2G5LMBlkHeadEDGEUL789>({0x00, 0x00, 0xC0, 0xFF, 0x00}).BSN2(), "1023");
    EXPECT_EQ(Decoded<Cls2G5LMBlkHeadULData>({0x00, 0x40, 0x00}).PI(), "64");
    EXPECT_EQ(Decoded<Cls2G5LMBlkHeadDLData>({0x00, 0x05, 0xFF}).Content(), "00 05 FF");
    EXPECT_EQ(Decoded<Cls2G5LMBlkHeadULControl>({0x41, 0x04}).FormatToExport(),
              "1005;longitude;latitude;UL control;41 04;");
    EXPECT_EQ(Decoded<Cls2G5LMBlkHeadAccessBurst>({0x7A}).FormatToExport(), "1005;longitude;latitude;Access BURST;7A");
}

TEST(RlcMacBlockHeaderFields, DecodePastTheFrameFails)
{
    const ClsFrame frame = TraceFrame(0, {0x00, 0x00, 0x00, 0x00, 0xAA, 0xBB});
    Cls2G5LMBlkHeadEDGEDL789 header; // five octets, only two are there from item 4 on
    // Items 4 and 5 are read, then item 6 is missing. The result is 1, and the octets not reached
    // keep their initial zeros.
    EXPECT_EQ(header.Decode(frame, 4), 1);
    EXPECT_EQ(header.Content(), "AA BB 00 00 00"); // the octets read before the failure stay
    Cls2G5LMBlkHeadAccessBurst burst;
    // The frame has items 0 to 5, so 6 is the first position past the end, and a negative start is
    // refused as well. The same object then decodes item 5, so earlier failures do not stick.
    EXPECT_EQ(burst.Decode(frame, 6), 1);
    EXPECT_EQ(burst.Decode(frame, -1), 1);
    EXPECT_EQ(burst.Decode(frame, 5), 0);
    EXPECT_EQ(burst.Content(), "BB");
}
