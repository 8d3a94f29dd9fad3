// Dedicated-mode cell records of the layer-1 report.
#include "Layer1TestFrames.h"

#include <gtest/gtest.h>

namespace layer1DedicatedRecordsTest {

using namespace l1_test;
using nas_test::FakeMobileInfo;

namespace {

// The serving PLMN is read for versions later than 4.06.00. This phone lies above that gate, and
// kGatePhone sits exactly on it and is excluded.
const FakeMobileInfo kLaterPhone(QStringLiteral("4.10.00"));
const FakeMobileInfo kGatePhone(QStringLiteral("4.06.00"));

// Builds and decodes a dedicated-mode report that repeats one neighbour record at all positions.
// Without a phone the PLMN octets are not read, so a 13-byte serving block is enough.
Cls2G5L1 DedicatedReport(const Bytes& serving, const Bytes& neighbour = DedicatedNeighbour(1),
                         const MobileInfo* phone = nullptr)
{
    return Decoded(CellsContent(0x01, serving, [&](int) { return neighbour; }), phone);
}

// Takes the block by value, so the shared constants stay as they are. The position is not checked
// and must be below the size.
Bytes With(Bytes bytes, std::size_t at, std::uint8_t value)
{
    bytes[at] = value;
    return bytes;
}

using S = Cls2G5L1DedicatedServing;
using N = Cls2G5L1DedicatedNeighbour;

} // namespace

TEST(Cls2G5L1Dedicated, ServingMembers)
{
    const Cls2G5L1 report = Decoded(DedicatedContent(true), &kLaterPhone);
    const auto* s = report.ServingAs<S>();
    // Stops the test here, since the checks below dereference the record.
    ASSERT_NE(s, nullptr);
    ExpectMembers<S>(*s, {{"PLMN", &S::PLMN, "234 15"},           {"BCCH", &S::BCCH, "110"},
                          {"BSIC", &S::BSIC, "3.5"},              {"NCC", &S::NCC, "3"},
                          {"BCC", &S::BCC, "5"},                  {"TimingAdvance", &S::TimingAdvance, "5"},
                          {"TxPower", &S::TxPower, "7"},          {"RxLevelFull", &S::RxLevelFull, "-62"},
                          {"RxLevelSub", &S::RxLevelSub, "-64"},  {"RxQualFull", &S::RxQualFull, "2"},
                          {"RxQualSub", &S::RxQualSub, "1"},      {"BCCHRxLevel", &S::BCCHRxLevel, "-60"},
                          {"CellID", &S::CellID, "4660"},         {"LAC", &S::LAC, "100"}});
    EXPECT_EQ(s->FormatToExport(), kDedicatedServingRow);
    // The same width as the idle serving record, which also has 23 fields.
    EXPECT_EQ(s->FormatToExport().split(';').size(), 23);
}

TEST(Cls2G5L1Dedicated, ServingGatesAndCodes)
{
    struct Case { std::size_t byte; std::uint8_t value; QString (S::*get)() const; const char* text; };
    // Byte 1 carries two gates above the five TX power bits: 0x47 has bit 7 clear and hides the
    // timing values, 0x87 has bit 6 clear and hides the measurements while TX power still reads 7.
    // In byte 4, 0x75 = 0111 0101 gives full quality 7 and sub quality 5. Levels are a seven-bit
    // code minus 110, so 0xFF reads 127 - 110 = 17. Byte 6 gives the two top bits of the BCCH: 3 x
    // 256 + 110 = 878.
    const Case cases[] = {
        // Byte 0 = 0xBF with byte 1 = 0x9F gives TA 63 and TX power 31 (see below); all six bits of TA.
        {0, 0xBF, &S::TimingAdvance, "63"},
        {1, 0x9F, &S::TxPower, "31"},
        {1, 0x47, &S::TimingAdvance, "***"}, {1, 0x47, &S::TxPower, "***"},   // timing not valid
        {1, 0x87, &S::RxLevelFull, "***"},   {1, 0x87, &S::RxLevelSub, "***"}, // measurements not valid
        {1, 0x87, &S::RxQualFull, "***"},    {1, 0x87, &S::RxQualSub, "***"},
        {1, 0x87, &S::TxPower, "7"},
        // Bits 7 and 3 of byte 4 are ignored.
        {4, 0x75, &S::RxQualFull, "7"}, {4, 0x75, &S::RxQualSub, "5"}, {4, 0xFF, &S::RxQualSub, "7"},
        {2, 0xFF, &S::RxLevelFull, "17"}, {3, 0x00, &S::RxLevelSub, "-110"},
        {5, 0x32, &S::BCCHRxLevel, "***"}, {5, 0x80, &S::BCCHRxLevel, "-110"},
        {6, 0xFF, &S::BCCH, "878"},
        {8, 0x1D, &S::BSIC, "***"}, {8, 0x1D, &S::NCC, "***"}, {8, 0x1D, &S::BCC, "***"},
    };
    for (const Case& c : cases) {
        const Cls2G5L1 report = DedicatedReport(With(kDedicatedServing, c.byte, c.value));
        EXPECT_EQ((report.ServingAs<S>()->*c.get)(), c.text) << "byte " << c.byte << " = " << int(c.value);
    }

    // 0xBF keeps bit 7, cell valid, and sets the six TA bits. 0x9F keeps bit 7, timing valid, and
    // sets the five TX power bits.
    Bytes both = With(With(kDedicatedServing, 0, 0xBF), 1, 0x9F);
    const Cls2G5L1 bothReport = DedicatedReport(both);
    const auto* s = bothReport.ServingAs<S>();
    EXPECT_EQ(s->TimingAdvance(), "63");
    EXPECT_EQ(s->TxPower(), "31");

    // Cell not valid: everything "***" but NCC and BCC, which follow the BSIC-valid bit alone.
    const Cls2G5L1 notValid = DedicatedReport(With(With(kDedicatedServing, 0, 0x3F), 8, 0x5D), DedicatedNeighbour(1),
                                              &kLaterPhone);
    // 0x3F clears the cell-valid bit of byte 0. 0x5D = 01 011 101 has the BSIC-valid bit set,
    // followed by NCC 3 and BCC 5.
    const auto* n = notValid.ServingAs<S>();
    ExpectStars<S>(*n, {&S::PLMN, &S::BCCH, &S::BSIC, &S::TimingAdvance, &S::TxPower, &S::RxLevelFull,
                        &S::RxLevelSub, &S::RxQualFull, &S::RxQualSub, &S::BCCHRxLevel, &S::CellID, &S::LAC});
    EXPECT_EQ(n->NCC(), "3");
    EXPECT_EQ(n->BCC(), "5");
    EXPECT_EQ(n->FormatToExport(), "***;3;5;" + Stars(20));
}

TEST(Cls2G5L1Dedicated, ServingPlmnGate)
{
    // Version 4.06.00 itself: 13 bytes are read and PLMN reads "***".
    const ClsFrame thirteen = L1Frame(Concat({{0x01, 13}, kDedicatedServing}));
    // The frame ends right after the 13 bytes announced, so a decoder that tried to read PLMN
    // octets here would fail.
    S atGate;
    atGate.Decode(thirteen, &kGatePhone);
    EXPECT_EQ(atGate.PLMN(), "***");
    EXPECT_EQ(atGate.LAC(), "100");
    S noPhone;
    noPhone.Decode(thirteen, nullptr);
    EXPECT_EQ(noPhone.PLMN(), "***");
    S later;
    // A later version needs 13 + 3 = 16 bytes, and the missing octets raise the frame error.
    nas_test::ExpectFrameError([&] { later.Decode(thirteen, &kLaterPhone); }, "dedicated PLMN");
    // The neighbours are found from S whatever the version: S = 16 with the PLMN.
    const Cls2G5L1 report = Decoded(DedicatedContent(true), &kGatePhone);
    // The three octets are present but skipped. If the neighbours were looked for right after the
    // 13 bytes read, they would start 3 bytes early and the BCCH below would be wrong.
    EXPECT_EQ(report.ServingAs<S>()->PLMN(), "***");
    EXPECT_EQ(report.NeighbourAs<N>(6)->BCCH(), "1006");
}

TEST(Cls2G5L1Dedicated, NeighbourMembers)
{
    const Cls2G5L1 report = Decoded(DedicatedContent());
    const auto* n = report.NeighbourAs<N>(4);
    ASSERT_NE(n, nullptr);
    ExpectMembers<N>(*n, {{"BSIC", &N::BSIC, "4.1"}, {"NCC", &N::NCC, "4"}, {"BCC", &N::BCC, "1"},
                          {"BCCH", &N::BCCH, "1004"}, {"Rxlevel", &N::Rxlevel, "-80"},
                          // Unsigned, unlike the idle neighbour's FN.
                          {"FN", &N::FN, "16777215"}, {"QBO", &N::QBO, "16"}});
    const QStringList fields = n->FormatToExport().split(';');
    // The row is as wide as that of the idle neighbour, and members that dedicated mode does not
    // report are filled with "***".
    ASSERT_EQ(fields.size(), 17);
    EXPECT_EQ(fields[3], "***");
    EXPECT_EQ(fields[4], "***");
    for (int i = 6; i < 17; ++i)
        EXPECT_EQ(fields[i], "***") << i;

    struct Case { std::size_t byte; std::uint8_t value; QString (N::*get)() const; const char* text; };
    // Byte 0 holds cell valid in bit 7, BSIC valid in bit 6 and the BSIC below: 0xA1 clears bit 6
    // and 0x61 clears bit 7. Unlike in the serving record, NCC is hidden too when the cell is not
    // valid. 0x00 in byte 4 removes the top byte of FN 0xFFFFFF and leaves 65535. 0xFC in byte 1
    // clears the two top BCCH bits, so 1001 = 0x3E9 becomes 0x0E9 = 233.
    const Case cases[] = {
        {0, 0xA1, &N::BSIC, "***"}, {0, 0xA1, &N::FN, "***"}, {0, 0xA1, &N::QBO, "***"}, {0, 0xA1, &N::BCCH, "1001"},
        {0, 0x61, &N::BCCH, "***"}, {0, 0x61, &N::Rxlevel, "***"}, {0, 0x61, &N::NCC, "***"},
        {3, 0x1E, &N::Rxlevel, "***"}, {3, 0x80, &N::Rxlevel, "-110"},
        {4, 0x00, &N::FN, "65535"}, {1, 0xFC, &N::BCCH, "233"},
    };
    for (const Case& c : cases) {
        const Cls2G5L1 one = DedicatedReport(kDedicatedServing, With(DedicatedNeighbour(1), c.byte, c.value));
        EXPECT_EQ((one.NeighbourAs<N>(1)->*c.get)(), c.text) << "byte " << c.byte << " = " << int(c.value);
    }
}

} // namespace layer1DedicatedRecordsTest
