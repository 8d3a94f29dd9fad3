// Packet-mode records of the layer-1 report: selection parameters, serving and neighbour cells.
#include "Layer1TestFrames.h"

#include <gtest/gtest.h>

namespace layer1PacketRecordsTest {

using namespace l1_test;

namespace {

using P = Cls2G5L1PckSelectionParam;
using S = Cls2G5L1PckServing;
using N = Cls2G5L1PckNeighbour;

// Takes the block by value, so the shared constants stay intact and each case starts again from
// the valid record. Nothing here extends the block, so the index must lie inside it.
Bytes With(Bytes bytes, std::size_t at, std::uint8_t value)
{
    bytes[at] = value;
    return bytes;
}

// A packet report from its three kinds of blocks (every neighbour the same).
Cls2G5L1 PacketReport(const Bytes& selection, const Bytes& serving, const Bytes& neighbour = PckNeighbour(1))
{
    // Order matters here: format 2, then the selection and serving blocks, each behind its own
    // length byte. The neighbour size is written just once, because a single length covers all six
    // records.
    Bytes content = Concat({{0x02}, Block(selection), Block(serving), {static_cast<std::uint8_t>(neighbour.size())}});
    // The six copies are identical, so a test can change one byte and read the result back through
    // neighbour 1.
    for (int k = 1; k <= 6; ++k)
        content.insert(content.end(), neighbour.begin(), neighbour.end());
    return Decoded(content);
}

} // namespace

// In the first byte bit 0 marks the parameters valid and bit 1 selects TRANSFER. The second byte
// holds RA hysteresis in bits 6-5, C31 hysteresis in bit 4, C32 qualifier in bit 3 and GPRS
// hysteresis in bits 2-0. For example 0x5A is 0 10 1 1 010, which reads 2,1,1,2.
TEST(Cls2G5L1Packet, SelectionParameters)
{
    struct Case { Bytes block; const char* mode; const char* values; };
    // The mode does not depend on the valid bit: 0x02 still gives TRANSFER while the four values
    // turn to "***". In 0xFD bit 1 is clear and bit 0 set, hence IDLE with valid parameters.
    const Case cases[] = {
        {{0x02, 0x7F}, "TRANSFER", "***,***,***,***"}, // parameters not valid
        {{0x01, 0x7F}, "IDLE", "3,1,1,7"},
        {{0x03, 0x5A}, "TRANSFER", "2,1,1,2"},
        {{0xFD, 0x80}, "IDLE", "0,0,0,0"},              // bits outside the fields are ignored
    };
    for (const Case& c : cases) {
        const Cls2G5L1 report = PacketReport(c.block, kPckServing);
        const P* p = report.CellSelectionParam();
        // ASSERT rather than EXPECT, because the lines below dereference the pointer.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->PacketTransfertMode(), c.mode);
        const QStringList values = {p->RaReselectHyst(), p->C31Hyst(), p->C32Qual(), p->GPRSCellReselHyst()};
        EXPECT_EQ(values.join(','), c.values);
    }
    // Items 2 and 3 are decoded whatever X says.
    const ClsFrame frame = L1Frame({0x02, 0x00, 0x01, 0x7F});
    P p;
    p.Decode(frame);
    EXPECT_EQ(p.GPRSCellReselHyst(), "7");
    // X announces two bytes but the frame ends after the first, so reading item 3 must raise the
    // frame error.
    nas_test::ExpectFrameError([&] { p.Decode(L1Frame({0x02, 0x02, 0x01})); }, "selection");
}

TEST(Cls2G5L1Packet, ServingMembers)
{
    // This content has distinct neighbours and a realistic value in each field, so a getter that
    // reads the wrong field is likely to give a different text.
    const Cls2G5L1 report = Decoded(PacketContent());
    const auto* s = report.ServingAs<S>();
    ASSERT_NE(s, nullptr);
    // Levels are stored as an offset from -110: the low six bits of 0xAD are 45, giving -65, and
    // those of 0xCC are 12, giving -98. C1, C31 and C32 are signed bytes, so 0xFB reads -5 and
    // 0xF0 reads -16. In byte 11 the high nibble 3 gives a PsiCountHr of 4, one more than stored,
    // while the low nibble is the repeat period as it stands.
    ExpectMembers<S>(*s, {{"NCC", &S::NCC, "3"},           {"BCC", &S::BCC, "5"},
                          {"BCCH", &S::BCCH, "1023"},      {"Rxlevel", &S::Rxlevel, "-65"},
                          {"C1", &S::C1, "-5"},            {"C31", &S::C31, "15"},
                          {"C32", &S::C32, "-16"},         {"RM", &S::RM, "-98"},
                          {"Tx", &S::Tx, "4"},             {"HcsThr", &S::HcsThr, "-48"},
                          {"PriorityClass", &S::PriorityClass, "5"}, {"RAColour", &S::RAColour, "3"},
                          {"Ps1RepeatPeriod", &S::Ps1RepeatPeriod, "0"},
                          {"PBCCHLocation", &S::PBCCHLocation, "200"},
                          {"PsiCountLr", &S::PsiCountLr, "1"}, {"PsiCountHr", &S::PsiCountHr, "4"}});

    struct Case { std::size_t byte; std::uint8_t value; QString (S::*get)() const; const char* text; };
    // Each row replaces one byte of the valid block, mostly to clear one validity bit and show
    // which members depend on it. 0x9D clears bit 6 of byte 0, which hides NCC and BCC but leaves
    // BCCH readable. A value and its validity bit may sit in different bytes: the level is in byte
    // 3, but bit 7 of byte 7 validates it. The HCS threshold is 2 x code - 110, so codes 0 and 31
    // give -110 and -48.
    const Case cases[] = {
        // All sixteen bits of the ARFCN.
        {1, 0x13, &S::BCCH, "5119"}, {1, 0x00, &S::BCCH, "255"},
        {0, 0x9D, &S::NCC, "***"},   {0, 0x9D, &S::BCC, "***"},  {0, 0x9D, &S::BCCH, "1023"},
        {3, 0x2D, &S::C1, "***"},    {3, 0x2D, &S::Rxlevel, "-65"},
        {4, 0x4C, &S::C31, "***"},   {4, 0x8C, &S::C32, "***"},
        {7, 0x44, &S::Rxlevel, "***"}, {7, 0x84, &S::RM, "***"}, {7, 0x84, &S::Tx, "***"},
        {8, 0x1F, &S::HcsThr, "***"}, {8, 0x1F, &S::PriorityClass, "***"},
        {8, 0x20, &S::HcsThr, "-110"}, {8, 0xFF, &S::HcsThr, "-48"},
        {5, 0x7F, &S::C1, "127"},    {6, 0x80, &S::C31, "-128"},
        {10, 0xFF, &S::PsiCountLr, "64"}, {11, 0xFF, &S::PsiCountHr, "16"}, {11, 0xFF, &S::Ps1RepeatPeriod, "15"},
        {12, 0x03, &S::PBCCHLocation, "3"},
    };
    for (const Case& c : cases) {
        // The record pointer belongs to this report, so the report is kept in a local that
        // outlives the getter call.
        const Cls2G5L1 one = PacketReport(kPckSelection, With(kPckServing, c.byte, c.value));
        EXPECT_EQ((one.ServingAs<S>()->*c.get)(), c.text) << "byte " << c.byte << " = " << int(c.value);
    }

    // Cell not valid: every member "***".
    const Cls2G5L1 notValid = PacketReport(kPckSelection, With(kPckServing, 0, 0x5D));
    const auto* none = notValid.ServingAs<S>();
    ExpectStars<S>(*none, {&S::NCC, &S::BCC, &S::BCCH, &S::Rxlevel, &S::C1, &S::C31, &S::C32, &S::RM, &S::Tx,
                           &S::HcsThr, &S::PriorityClass, &S::RAColour, &S::Ps1RepeatPeriod, &S::PBCCHLocation,
                           &S::PsiCountLr, &S::PsiCountHr});
}

TEST(Cls2G5L1Packet, ServingValueBytesNeedTheBlockToHoldThem)
{
    // C1, C31 and C32 are bytes 5, 6 and 13: a shorter block leaves the value "***", and the
    // byte that follows such a block (the next block's length byte) is never taken for it.
    struct Case { std::size_t length; const char* c1; const char* c31; const char* c32; };
    // Byte positions count from 0, so a value at byte n needs a length of at least n + 1. Length 6
    // just reaches C1 at byte 5, length 7 adds C31, and C32 needs 14.
    const Case cases[] = {{14, "-5", "15", "-16"}, {20, "-5", "15", "-16"}, {13, "-5", "15", "***"},
                          {7, "-5", "15", "***"},  {6, "-5", "***", "***"}, {5, "***", "***", "***"}};
    for (const Case& c : cases) {
        Bytes serving = kPckServing;
        // For the lengths below 13 the real bytes stay in the frame beyond the announced end. With
        // length 5, byte 5 still holds 0xFB, so a decoder that ignored the length would print -5
        // instead of "***". The 0xEE filler appears only for length 20.
        serving.resize(std::max<std::size_t>(c.length, 13), 0xEE);
        // The decoder still reads its first 13 bytes, so a short block is padded out by what follows it.
        const ClsFrame frame = L1Frame(Concat({{0x02, 2}, kPckSelection, {static_cast<std::uint8_t>(c.length)}, serving}));
        S s;
        s.Decode(frame);
        EXPECT_EQ(s.C1(), c.c1) << c.length;
        EXPECT_EQ(s.C31(), c.c31) << c.length;
        EXPECT_EQ(s.C32(), c.c32) << c.length;
    }
    // A block that announces byte 13 in a frame that ends before it is a truncated frame.
    S cut;
    // The same 13 bytes decode without error when the length byte says 13, as in the third case
    // above. Announcing 14 is what turns the absent C32 into an error instead of "***".
    nas_test::ExpectFrameError(
        [&] { cut.Decode(L1Frame(Concat({{0x02, 2}, kPckSelection, {14}, Bytes(kPckServing.begin(), kPckServing.end() - 1)}))); },
        "C32 byte");
}

TEST(Cls2G5L1Packet, NeighbourMembers)
{
    const Cls2G5L1 report = Decoded(PacketContent());
    // Neighbours are numbered from 1. The fifth has 0x02 0x05 as its ARFCN bytes, hence 517 below,
    // which also shows that the right record was picked.
    const auto* n = report.NeighbourAs<N>(5);
    ASSERT_NE(n, nullptr);
    // Byte 3 is 0x85: bit 7 valid, bits 6-3 zero for a repeat period of 0 + 1, bits 2-1 the
    // location 2, bit 0 the indicator. Byte 17 is 0xF5: the high nibble gives a penalty time of
    // (15 + 1) x 10 = 160, the low nibble an offset of 5 x 10 = 50.
    ExpectMembers<N>(*n, {{"NCC", &N::NCC, "1"},           {"BCC", &N::BCC, "2"},
                          {"BCCH", &N::BCCH, "517"},       {"Ps1RepeatPeriod", &N::Ps1RepeatPeriod, "1"},
                          {"PBCCHLocation", &N::PBCCHLocation, "2"},
                          {"PBCCHIndicator", &N::PBCCHIndicator, "True"},
                          {"Rxlevel", &N::Rxlevel, "-70"}, {"RM", &N::RM, "-104"},
                          {"C1", &N::C1, "20"},            {"C31", &N::C31, "-2"},
                          {"C32", &N::C32, "-128"},        {"FN", &N::FN, "-2"},
                          {"QBO", &N::QBO, "42"},          {"Tx", &N::Tx, "3"},
                          {"GprsIndicator", &N::GprsIndicator, "YES"}, {"RAColour", &N::RAColour, "5"},
                          {"GPRSReselOffset", &N::GPRSReselOffset, "-10"},
                          {"GPRSPenaltyTime", &N::GPRSPenaltyTime, "160"},
                          {"GPRSTempOffset", &N::GPRSTempOffset, "50"},
                          {"HcsThr", &N::HcsThr, "-110"},  {"PriorityClass", &N::PriorityClass, "3"}});

    struct Case { std::size_t byte; std::uint8_t value; QString (N::*get)() const; const char* text; };
    // As for the serving cell, each row changes one byte. Unlike there, the ARFCN takes only the
    // two low bits of byte 1, so 0xFF gives 0x301 = 769. Clearing bit 6 of byte 0 hides FN and QBO
    // as well as the BSIC, while bit 6 of byte 15 covers RM, Tx and both GPRS members. Bytes 10 to
    // 12 hold 0xFFFFFE = 16777214, and a set top bit in byte 9 subtracts 2^24, giving -2.
    const Case cases[] = {
        {0, 0x8A, &N::NCC, "***"}, {0, 0x8A, &N::FN, "***"}, {0, 0x8A, &N::QBO, "***"}, {0, 0x8A, &N::BCCH, "513"},
        {1, 0xFF, &N::BCCH, "769"},
        {3, 0x05, &N::Ps1RepeatPeriod, "***"}, {3, 0x05, &N::PBCCHLocation, "***"}, {3, 0x05, &N::PBCCHIndicator, "***"},
        {3, 0xFE, &N::Ps1RepeatPeriod, "16"}, {3, 0xFE, &N::PBCCHLocation, "3"}, {3, 0xFE, &N::PBCCHIndicator, "False"},
        {4, 0x28, &N::C1, "***"}, {5, 0x46, &N::C31, "***"}, {5, 0x86, &N::C32, "***"},
        {15, 0x43, &N::Rxlevel, "***"},
        {15, 0x83, &N::RM, "***"}, {15, 0x83, &N::Tx, "***"}, {15, 0x83, &N::GprsIndicator, "***"},
        {15, 0x83, &N::RAColour, "***"},
        {19, 0x1D, &N::GprsIndicator, "NO"}, {19, 0x1D, &N::RAColour, "***"},
        {16, 0x0B, &N::GPRSReselOffset, "***"}, {16, 0x0B, &N::GPRSPenaltyTime, "***"},
        {16, 0x0B, &N::GPRSTempOffset, "***"},
        {18, 0x1F, &N::HcsThr, "***"}, {18, 0x1F, &N::PriorityClass, "***"}, {18, 0x3F, &N::HcsThr, "-48"},
        {17, 0x0F, &N::GPRSPenaltyTime, "10"}, {17, 0x0F, &N::GPRSTempOffset, "150"},
        {17, 0xF0, &N::GPRSTempOffset, "0"},
        // Byte 9 contributes only its sign: with it clear the magnitude reads unsigned.
        {9, 0x00, &N::FN, "16777214"}, {9, 0x7F, &N::FN, "16777214"}, {9, 0xFF, &N::FN, "-2"},
    };
    for (const Case& c : cases) {
        const Cls2G5L1 one = PacketReport(kPckSelection, kPckServing, With(PckNeighbour(1), c.byte, c.value));
        EXPECT_EQ((one.NeighbourAs<N>(1)->*c.get)(), c.text) << "byte " << c.byte << " = " << int(c.value);
    }
}

TEST(Cls2G5L1Packet, GprsReselectOffsetTable)
{
    // code -> dB: 4c - 52 up to 10, 2c - 32 up to 22, 4c - 76 up to 31.
    const std::pair<int, const char*> table[] = {{0, "-52"}, {1, "-48"}, {10, "-12"}, {11, "-10"}, {12, "-8"},
                                                 {22, "12"}, {23, "16"}, {24, "20"}, {31, "48"}};
    for (const auto& [code, text] : table) {
        // Bit 7 marks the reselection parameters valid and the code fills the low bits. Without
        // 0x80 every row would read "***".
        const Cls2G5L1 report =
            PacketReport(kPckSelection, kPckServing, With(PckNeighbour(1), 16, static_cast<std::uint8_t>(0x80 | code)));
        EXPECT_EQ(report.NeighbourAs<N>(1)->GPRSReselOffset(), text) << code;
    }
}

} // namespace layer1PacketRecordsTest
