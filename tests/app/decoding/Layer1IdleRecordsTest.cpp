// Idle-mode cell records of the layer-1 report: every member with its gate, the code
// conversions and the PLMN version gate.
#include "Layer1TestFrames.h"

#include <gtest/gtest.h>

namespace layer1IdleRecordsTest {

using namespace l1_test;
using nas_test::FakeMobileInfo;

namespace {

// PLMN octets are read for versions later than 4.06.00, so this phone gets them and kGatePhone
// does not.
const FakeMobileInfo kLaterPhone(QStringLiteral("4.10.00"));
const FakeMobileInfo kGatePhone(QStringLiteral("4.06.00"));

// An idle report with `serving` as serving block and `neighbour` as all six neighbour records.
Cls2G5L1 IdleReport(const Bytes& serving, const Bytes& neighbour, const MobileInfo* phone = nullptr)
{
    // The first content byte, 0x00, selects idle mode. The lambda ignores the position, so a test
    // may look at any neighbour and find the same bytes.
    return Decoded(CellsContent(0x00, serving, [&](int) { return neighbour; }), phone);
}

// Works on a copy, which keeps the shared blocks intact from one case to the next. The position
// must lie inside the block.
Bytes With(Bytes bytes, std::size_t at, std::uint8_t value)
{
    bytes[at] = value;
    return bytes;
}

} // namespace

TEST(Cls2G5L1Idle, ServingMembers)
{
    // Both parts are needed for a PLMN: content that carries the octets and a phone later than the
    // gate version.
    const Cls2G5L1 report = Decoded(IdleContent(true), &kLaterPhone);
    const auto* s = report.ServingAs<Cls2G5L1IdleServing>();
    ASSERT_NE(s, nullptr);
    using S = Cls2G5L1IdleServing;
    // C2 "-5" and C31 "251" come from the same byte value 0xFB, read as signed and as unsigned.
    // Levels are a code minus 110, so -68 stands for code 42.
    ExpectMembers<S>(*s, {{"PLMN", &S::PLMN, "208 10"},       {"NCO", &S::NCO, "1"},
                          {"CellID", &S::CellID, "12345"},    {"NCC", &S::NCC, "3"},
                          {"BCC", &S::BCC, "5"},              {"BSIC", &S::BSIC, "3.5"},
                          {"BCCH", &S::BCCH, "556"},          {"Rxlevel", &S::Rxlevel, "-68"},
                          {"C1", &S::C1, "30"},               {"C2", &S::C2, "-5"},
                          {"RM", &S::RM, "-102"},             {"Tx", &S::Tx, "5"},
                          {"GprsIndicator", &S::GprsIndicator, "E-GPRS"},
                          {"RAColor", &S::RAColor, "2"},      {"CellReselHyst", &S::CellReselHyst, "6"},
                          {"CellReselOffset", &S::CellReselOffset, "8"},
                          {"PenaltyTime", &S::PenaltyTime, "60"},
                          {"TempOffset", &S::TempOffset, "30"},
                          {"PSIStatus", &S::PSIStatus, "Yes"}, {"PacketPSIStatus", &S::PacketPSIStatus, "Yes"},
                          {"PFC", &S::PFC, "No"},             {"DTM", &S::DTM, "Yes"},
                          {"EDGE", &S::EDGE, "Yes"},          {"MSCRelease", &S::MSCRelease, "R99 onwards"},
                          {"SGSNRelease", &S::SGSNRelease, "R99 onwards"},
                          {"LAC", &S::LAC, "1234"},           {"C31", &S::C31, "251"},
                          {"C32", &S::C32, "20"}});
    EXPECT_TRUE(s->GERANServingCell());
    EXPECT_EQ(s->FormatToExport(), kIdleServingRow);
    EXPECT_EQ(s->FormatToExport().split(';').size(), 23);
}

TEST(Cls2G5L1Idle, NeighbourMembers)
{
    const Cls2G5L1 report = Decoded(IdleContent(true), &kLaterPhone);
    const auto* n = report.NeighbourAs<Cls2G5L1IdleNeighbour>(3);
    ASSERT_NE(n, nullptr);
    using N = Cls2G5L1IdleNeighbour;
    // The penalty time and temporary offset of this neighbour are the special codes that read as
    // words instead of numbers. The FN is signed here, unlike that of the dedicated neighbour.
    ExpectMembers<N>(*n, {{"PLMN", &N::PLMN, "234 15"},       {"CellID", &N::CellID, "4097"},
                          {"BSIC", &N::BSIC, "1.2"},          {"NCC", &N::NCC, "1"},
                          {"BCC", &N::BCC, "2"},              {"BCCH", &N::BCCH, "63"},
                          {"Rxlevel", &N::Rxlevel, "-75"},    {"C1", &N::C1, "12"},
                          {"C2", &N::C2, "-10"},              {"FN", &N::FN, "-2"},
                          {"QBO", &N::QBO, "300"},            {"RM", &N::RM, "-100"},
                          {"Tx", &N::Tx, "7"},                {"GprsIndicator", &N::GprsIndicator, "YES"},
                          {"RAColor", &N::RAColor, "3"},      {"CellReselHyst", &N::CellReselHyst, "4"},
                          {"CellReselOffset", &N::CellReselOffset, "10"},
                          {"PenaltyTime", &N::PenaltyTime, "no off."},
                          {"TempOffset", &N::TempOffset, "inf."},
                          {"C31", &N::C31, "10"},             {"C32", &N::C32, "5"},
                          {"LAC", &N::LAC, "1235"},           {"CellBarredState", &N::CellBarredState, "barred"}});
    EXPECT_TRUE(n->CellInfoValidity());
    EXPECT_EQ(n->FormatToExport(), IdleNeighbourRow(3));
    EXPECT_EQ(n->FormatToExport().split(';').size(), 17);
}

TEST(Cls2G5L1Idle, InvalidCellReadsStarsButFlagsFollowTheirBits)
{
    // Byte 0 = 0x00 with every other bit set, PLMNs included: all gated members read "***".
    const Cls2G5L1 report = IdleReport(With(Bytes(22, 0xFF), 0, 0x00), With(Bytes(26, 0xFF), 0, 0x00), &kLaterPhone);
    // The blocks are 19 + 3 and 23 + 3 bytes long, so the PLMN octets are present. With all the
    // other validity bits set, the cell-valid bit in byte 0 is the sole cause of the stars below.
    const auto* s = report.ServingAs<Cls2G5L1IdleServing>();
    const auto* n = report.NeighbourAs<Cls2G5L1IdleNeighbour>(1);
    using S = Cls2G5L1IdleServing;
    using N = Cls2G5L1IdleNeighbour;
    ExpectStars<S>(*s, {&S::PLMN, &S::NCO, &S::CellID, &S::NCC, &S::BCC, &S::BSIC, &S::BCCH, &S::Rxlevel, &S::C1,
                        &S::C2, &S::RM, &S::Tx, &S::GprsIndicator, &S::RAColor, &S::CellReselHyst,
                        &S::CellReselOffset, &S::PenaltyTime, &S::TempOffset, &S::LAC, &S::C31, &S::C32});
    ExpectStars<N>(*n, {&N::PLMN, &N::CellID, &N::BSIC, &N::NCC, &N::BCC, &N::BCCH, &N::Rxlevel, &N::C1, &N::C2,
                        &N::FN, &N::QBO, &N::RM, &N::Tx, &N::GprsIndicator, &N::RAColor, &N::CellReselHyst,
                        &N::CellReselOffset, &N::PenaltyTime, &N::TempOffset, &N::C31, &N::C32, &N::LAC,
                        &N::CellBarredState});
    EXPECT_FALSE(n->CellInfoValidity());
    // The serving flags are not gated; release code 3 reads as an empty text, not "***".
    ExpectMembers<S>(*s, {{"PSIStatus", &S::PSIStatus, "Yes"}, {"PacketPSIStatus", &S::PacketPSIStatus, "Yes"},
                          {"PFC", &S::PFC, "Yes"},             {"DTM", &S::DTM, "Yes"},
                          {"EDGE", &S::EDGE, "Yes"},           {"MSCRelease", &S::MSCRelease, ""},
                          {"SGSNRelease", &S::SGSNRelease, ""}});
    // This flag is inverted: the bit set means false. The all-zero block below therefore reads
    // true, although its cell is not valid.
    EXPECT_FALSE(s->GERANServingCell());

    // No phone is given, so 19 and 23 bytes without PLMN octets are enough.
    const Cls2G5L1 zeros = IdleReport(Bytes(19, 0x00), Bytes(23, 0x00));
    const auto* z = zeros.ServingAs<Cls2G5L1IdleServing>();
    ExpectMembers<S>(*z, {{"PSIStatus", &S::PSIStatus, "No"}, {"EDGE", &S::EDGE, "No"},
                          {"MSCRelease", &S::MSCRelease, "R98 or older"},
                          {"SGSNRelease", &S::SGSNRelease, "R98 or older"}});
    EXPECT_TRUE(z->GERANServingCell());
}

TEST(Cls2G5L1Idle, EachValidityBitGatesItsMembers)
{
    using S = Cls2G5L1IdleServing;
    using N = Cls2G5L1IdleNeighbour;
    // Serving: one bit cleared in the full block, and the members that must turn to "***".
    struct ServingCase { std::size_t byte; std::uint8_t value; std::vector<QString (S::*)() const> starred; };
    // The values clear one gate and keep the data bits, so a "***" comes from the gate and not
    // from changed data. Byte 0 = 0x9D has bit 6 clear and still holds NCC 3 and BCC 5. Byte 7 has
    // three gates above the TX code 5: bit 7 for the level (0x65), bit 6 for the selection group
    // (0xA5) and bit 5 for C31 (0xC5).
    const ServingCase servingCases[] = {
        {0, 0x9D, {&S::NCC, &S::BCC, &S::BSIC}},                                   // BSIC valid
        {4, 0x48, {&S::C1}},                                                       // C1 valid
        {4, 0x88, {&S::C2}},                                                       // C2 valid
        {7, 0xA5, {&S::RM, &S::Tx, &S::GprsIndicator, &S::RAColor, &S::CellReselHyst}}, // selection
        {7, 0x65, {&S::Rxlevel}},                                                  // RX level valid
        {7, 0xC5, {&S::C31}},                                                      // C31 valid
        {8, 0x0B, {&S::C32}},                                                      // C32 valid
        {9, 0x44, {&S::CellReselOffset, &S::PenaltyTime, &S::TempOffset}},         // reselection
        {11, 0x5A, {&S::RAColor}},                                                 // no GPRS
    };
    for (const ServingCase& c : servingCases) {
        const Cls2G5L1 report = IdleReport(With(kIdleServing, c.byte, c.value), IdleNeighbour(1));
        const auto* s = report.ServingAs<S>();
        for (auto get : c.starred)
            EXPECT_EQ((s->*get)(), "***") << "byte " << c.byte;
        // BCCH and cell identity depend on none of the bits cleared above, so they show that the
        // cell itself still counts as valid.
        EXPECT_EQ(s->BCCH(), "556");
        EXPECT_EQ(s->CellID(), "12345");
    }
    // Without GPRS the indicator is a definite "NO", while the RA colour has no meaning and reads
    // "***".
    EXPECT_EQ(IdleReport(With(kIdleServing, 11, 0x5A), IdleNeighbour(1)).ServingAs<S>()->GprsIndicator(), "NO");

    struct NeighbourCase { std::size_t byte; std::uint8_t value; std::vector<QString (N::*)() const> starred; };
    // Byte 12 is laid out like serving byte 7, with TX code 7 below its three gates. In byte 13,
    // bit 5 gates C32 and bit 4 the LAC, which also hides the PLMN. In byte 14, bit 7 gates the
    // reselection values and bit 6 the cell identity.
    const NeighbourCase neighbourCases[] = {
        {0, 0x8A, {&N::NCC, &N::BCC, &N::BSIC, &N::FN, &N::QBO}},                  // BSIC valid
        {12, 0xA7, {&N::RM, &N::Tx, &N::GprsIndicator, &N::RAColor, &N::CellReselHyst}},
        {12, 0x67, {&N::Rxlevel}},
        {12, 0xC7, {&N::C31}},
        {13, 0x52, {&N::C32}},
        {13, 0x62, {&N::LAC, &N::PLMN}},                                           // LAC valid
        {14, 0x85, {&N::CellID}},                                                  // cell identity valid
        {14, 0x45, {&N::CellReselOffset, &N::PenaltyTime, &N::TempOffset}},
        {16, 0x03, {&N::RAColor}},
    };
    for (const NeighbourCase& c : neighbourCases) {
        // The PLMN octets and a later phone are supplied so that the "***" for PLMN is due to the
        // LAC bit and not to octets that were not read.
        const Cls2G5L1 report =
            IdleReport(kIdleServing, Concat({With(IdleNeighbour(1), c.byte, c.value), kPlmn23415}), &kLaterPhone);
        const auto* n = report.NeighbourAs<N>(1);
        for (auto get : c.starred)
            EXPECT_EQ((n->*get)(), "***") << "byte " << c.byte;
        EXPECT_EQ(n->BCCH(), "61");
    }
}

TEST(Cls2G5L1Idle, CodeConversions)
{
    using S = Cls2G5L1IdleServing;
    // byte, value, member, text: C1/C2 signed, C31/C32 unsigned, levels code - 110, reselection codes.
    struct Case { std::size_t byte; std::uint8_t value; QString (S::*get)() const; const char* text; };
    // The RX level has seven bits, so 0xFF reads 127 - 110 = 17, whereas RM has six and 0xFF reads
    // 63 - 110 = -47. The reselection offset is twice its six-bit code: 63 gives 126. Byte 10
    // holds the penalty code in its top five bits, read as (code + 1) x 20, so 0xF3 with code 30
    // gives 620; the low three bits are the temporary offset in tens, so 6 gives 60. Byte 1 gives
    // the two top BCCH bits: 0xFF turns 0x22C into 0x32C = 812.
    const Case cases[] = {
        {5, 0xFB, &S::C1, "-5"},       {5, 0x7F, &S::C1, "127"},      {5, 0x80, &S::C1, "-128"},
        {6, 0xFF, &S::C2, "-1"},       {14, 0xFB, &S::C31, "251"},    {15, 0xFF, &S::C32, "255"},
        {3, 0x00, &S::Rxlevel, "-110"}, {3, 0x3F, &S::Rxlevel, "-47"}, {3, 0xFF, &S::Rxlevel, "17"},
        {4, 0xC0, &S::RM, "-110"},     {4, 0xFF, &S::RM, "-47"},
        {9, 0xBF, &S::CellReselOffset, "126"}, {8, 0x1B, &S::NCO, "3"}, {8, 0x1B, &S::CellReselHyst, "6"},
        {10, 0x00, &S::PenaltyTime, "20"}, {10, 0xF3, &S::PenaltyTime, "620"},
        {10, 0x06, &S::TempOffset, "60"},
        // Penalty code 31: "no off." and the temporary offset "***", unless its code is 7 ("inf.").
        {10, 0xFB, &S::PenaltyTime, "no off."}, {10, 0xFB, &S::TempOffset, "***"},
        {10, 0xFF, &S::TempOffset, "inf."}, {10, 0x07, &S::TempOffset, "inf."},
        {16, 0x20, &S::MSCRelease, ""}, {16, 0x02, &S::SGSNRelease, ""},
        {1, 0xFF, &S::BCCH, "812"},   {1, 0x7C, &S::BCCH, "44"},
    };
    for (const Case& c : cases) {
        const Cls2G5L1 report = IdleReport(With(kIdleServing, c.byte, c.value), IdleNeighbour(1));
        EXPECT_EQ((report.ServingAs<S>()->*c.get)(), c.text) << "byte " << c.byte << " = " << int(c.value);
    }

    // Neighbour FN: 24-bit two's complement.
    struct Fn { Bytes bytes; const char* text; };
    // The sign is in bit 23: 0xFFFFFE - 0x1000000 = -2. The last two rows are the largest and the
    // smallest value that fit.
    const Fn fns[] = {{{0xFF, 0xFF, 0xFE}, "-2"}, {{0x00, 0x01, 0x00}, "256"}, {{0x7F, 0xFF, 0xFF}, "8388607"},
                      {{0x80, 0x00, 0x00}, "-8388608"}};
    for (const Fn& f : fns) {
        Bytes record = IdleNeighbour(1);
        // The FN takes bytes 7 to 9 of the record, most significant byte first.
        std::copy(f.bytes.begin(), f.bytes.end(), record.begin() + 7);
        EXPECT_EQ(IdleReport(kIdleServing, record).NeighbourAs<Cls2G5L1IdleNeighbour>(1)->FN(), f.text);
    }

    // Cell bar qualify (bit 7) and access (bit 6) of neighbour byte 13.
    struct Bar { std::uint8_t byte13; const char* text; };
    // A cell is barred when the access bit is set and the qualify bit is clear. 0x72 meets both
    // conditions; 0xF2 sets qualify, 0x32 clears access and 0xB2 does both, so these read
    // "normal".
    for (const Bar& b : {Bar{0x72, "barred"}, Bar{0xF2, "normal"}, Bar{0x32, "normal"}, Bar{0xB2, "normal"}})
        EXPECT_EQ(IdleReport(kIdleServing, With(IdleNeighbour(1), 13, b.byte13))
                      .NeighbourAs<Cls2G5L1IdleNeighbour>(1)
                      ->CellBarredState(),
                  b.text);

    // GPRS and EDGE: only the serving cell has an "E-GPRS" case.
    struct Gprs { std::uint8_t byte11; const char* text; };
    // Bit 7 of byte 11 is GPRS and bit 3 is EDGE. 0x08 shows that EDGE without GPRS still reads
    // "NO".
    for (const Gprs& g : {Gprs{0x88, "E-GPRS"}, Gprs{0x80, "YES"}, Gprs{0x08, "NO"}, Gprs{0x00, "NO"}})
        EXPECT_EQ(IdleReport(With(kIdleServing, 11, g.byte11), IdleNeighbour(1))
                      .ServingAs<S>()
                      ->GprsIndicator(),
                  g.text);
    // With all bits of the byte set, the neighbour still reads "YES".
    EXPECT_EQ(IdleReport(kIdleServing, With(IdleNeighbour(1), 16, 0xFF))
                  .NeighbourAs<Cls2G5L1IdleNeighbour>(1)
                  ->GprsIndicator(),
              "YES");
}

// Checks the PLMN gate from both sides, first through whole reports and then with frames that end
// exactly after the serving block.
TEST(Cls2G5L1Idle, PlmnOnlyForVersionsLaterThan40600)
{
    // Version 4.06.00 itself and older ones: no PLMN; the serving decoder reads 19 bytes and
    // the neighbour 23, so the records without PLMN octets decode up to the frame's end.
    for (const char* version : {"4.06.00", "4.05.99", "3.10.00", ""}) {
        // 4.05.99 and 3.10.00 have a lower component above that of 4.06.00, so the comparison must
        // start with the leading number. An empty version counts as not later.
        const FakeMobileInfo phone{QString::fromLatin1(version)};
        const Cls2G5L1 atGate = Decoded(IdleContent(), &phone);
        EXPECT_EQ(atGate.ServingAs<Cls2G5L1IdleServing>()->PLMN(), "***") << version;
        EXPECT_EQ(atGate.NeighbourAs<Cls2G5L1IdleNeighbour>(6)->PLMN(), "***") << version;
        // At or below the gate the row must equal the one decoded without a phone.
        EXPECT_EQ(atGate.FormatToExport(), Decoded(IdleContent()).FormatToExport()) << version;
    }
    const Cls2G5L1 noPhone = Decoded(IdleContent());
    EXPECT_EQ(noPhone.ServingAs<Cls2G5L1IdleServing>()->PLMN(), "***");

    // Exactly the serving block's bytes: 19 are enough at the gate, 22 are needed later.
    const ClsFrame servingOnly = L1Frame(Concat({{0x00, 19}, kIdleServing}));
    Cls2G5L1IdleServing serving;
    serving.Decode(servingOnly, &kGatePhone);
    EXPECT_EQ(serving.LAC(), "1234");
    Cls2G5L1IdleServing laterServing;
    // A later phone wants three PLMN octets after the 19 bytes, and the frame has none.
    nas_test::ExpectFrameError([&] { laterServing.Decode(servingOnly, &kLaterPhone); }, "serving PLMN");
    Cls2G5L1IdleServing withPlmn;
    // The length byte grows to 22 = 19 + 3 together with the octets.
    withPlmn.Decode(L1Frame(Concat({{0x00, 22}, kIdleServing, kPlmn20810})), &kLaterPhone);
    EXPECT_EQ(withPlmn.PLMN(), "208 10");

    // Each neighbour reads its own octets after its 23 bytes.
    const Cls2G5L1 laterReport = Decoded(IdleContent(true), &kLaterPhone);
    // The sixth neighbour lies behind five records of 26 bytes. Stepping by 23 would land 15 bytes
    // too early.
    EXPECT_EQ(laterReport.NeighbourAs<Cls2G5L1IdleNeighbour>(6)->PLMN(), "234 15");
    // 4.06.01 is the smallest step past the gate, and 5.00.00 is later although its other
    // components are lower.
    for (const char* version : {"5.00.00", "4.06.01", "4.10.00"}) {
        const FakeMobileInfo phone{QString::fromLatin1(version)};
        EXPECT_EQ(Decoded(IdleContent(true), &phone).ServingAs<Cls2G5L1IdleServing>()->PLMN(), "208 10") << version;
    }
}

} // namespace layer1IdleRecordsTest
