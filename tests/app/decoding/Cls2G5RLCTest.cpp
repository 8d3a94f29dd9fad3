/*
 * Checks how Cls2G5RLC splits a frame into a downlink and an uplink block and turns each into
 * text. The content is a length byte and the downlink block, then a length byte and the uplink
 * block, while the exported row puts the uplink first. In a block, octet 0 is the timeslot bit
 * map, octets 1 to 4 hold a four-bit coding scheme code per timeslot, and octet 5 holds the TFI
 * and the acknowledge mode. The bit map decides only whether a timeslot's text is shown; the
 * numeric type and value are read regardless.
 */
#include "Cls2G5RLC.h"
#include "GprsLayerStateTestSupport.h"

namespace cls2G5RLCTest {

using namespace nas_test;
using gprs_test::FuzzWholeOrUntouched;
using gprs_test::ExpectTruncationsRefused;

namespace {

// Downlink: timeslots 0 and 2, codes 0 to 7, TFI 10 acknowledged. Uplink: timeslots 4 to 7,
// codes 8 to 15, TFI 31 unacknowledged.
const Bytes kDownBlock = {0x05, 0x10, 0x32, 0x54, 0x76, 0x2A};
// The low half of an octet belongs to the earlier timeslot: 0xDC gives timeslot 4 code 12, "MCS9",
// and timeslot 5 code 13, "MCS3".
const Bytes kUpBlock = {0xF0, 0x98, 0xBA, 0xDC, 0xFE, 0xBF};
const Bytes kValid = Concat({{6}, kDownBlock, {6}, kUpBlock});

Cls2G5RLC Decoded(const Bytes& content)
{
    Cls2G5RLC rlc;
    rlc.Decode(TraceFrame(2, 2, content));
    return rlc;
}

// A report whose two directions carry `block`.
Cls2G5RLC BothDirections(const Bytes& block)
{
    return Decoded(Concat({{6}, block, {6}, block}));
}

} // namespace

TEST(Cls2G5RLC, WholeRowsWithTheUplinkFirst)
{
    Cls2G5RLC rlc = Decoded(kValid);
    rlc.setTimeStamp("1234567");
    EXPECT_EQ(rlc.TraceName(), "SubType22");
    EXPECT_EQ(rlc.ExportFileName(), "LS_RLC");
    EXPECT_EQ(rlc.TraceColumnHeader(),
              "Timestamp;longitude;latitude;UL_TFI;UL_Ack Mode;UL_CS_TS0;UL_CS_TS1;UL_CS_TS2;UL_CS_TS3;UL_CS_TS4;"
              "UL_CS_TS5;UL_CS_TS6;UL_CS_TS7;DL_TFI;DL_Ack Mode;DL_CS_TS0;DL_CS_TS1;DL_CS_TS2;DL_CS_TS3;"
              "DL_CS_TS4;DL_CS_TS5;DL_CS_TS6;DL_CS_TS7");
    EXPECT_EQ(rlc.FormatToExport(), "1234567;longitude;latitude;31;UNACK;***;***;***;***;MCS9;MCS3;MCS6;T;"
                                    "10;ACK;CS1;***;CS3;***;***;***;***;***");
    EXPECT_EQ(rlc.DownLink().TimeslotAlloc(), 0x05);
    EXPECT_EQ(rlc.UpLink().TimeslotAlloc(), 0xF0);
}

TEST(Cls2G5RLC, AllocationGatesOnlyTheText)
{
    const Cls2G5RLC rlc = Decoded(kValid);
    const ClsRLCinfo& down = rlc.DownLink();
    const char* const texts[8] = {"CS1", "***", "CS3", "***", "***", "***", "***", "***"};
    // Codes 0 to 7 sit in timeslots 0 to 7, so the values run 1 to 4 twice and the type changes at
    // timeslot 4. Bit map 0x05 hides six of the texts but none of these numbers.
    const int values[8] = {1, 2, 3, 4, 1, 2, 3, 4};
    const int types[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    for (int ts = 0; ts < 8; ++ts) {
        EXPECT_EQ(down.CsToStr(ts), texts[ts]) << ts;
        EXPECT_EQ(down.CSvalue(ts), values[ts]) << ts;
        EXPECT_EQ(down.CSType(ts), types[ts]) << ts;
    }
}

TEST(Cls2G5RLC, EveryCodingSchemeCode)
{
    struct Case { std::uint8_t code; const char* text; int type; int value; };
    // Codes 13 and 14 repeat the text and value of codes 6 and 9; only type 2 tells them apart.
    // Code 15 is the one code with value 0.
    const Case cases[] = {
        {0, "CS1", 0, 1},   {1, "CS2", 0, 2},   {2, "CS3", 0, 3},   {3, "CS4", 0, 4},
        {4, "MCS1", 1, 1},  {5, "MCS2", 1, 2},  {6, "MCS3", 1, 3},  {7, "MCS4", 1, 4},
        {8, "MCS5", 1, 5},  {9, "MCS6", 1, 6},  {10, "MCS7", 1, 7}, {11, "MCS8", 1, 8},
        {12, "MCS9", 1, 9}, {13, "MCS3", 2, 3}, {14, "MCS6", 2, 6}, {15, "T", 0, 0},
    };
    for (const Case& c : cases) {
        const std::uint8_t pair = static_cast<std::uint8_t>(c.code << 4 | c.code);
        // Bit map 0xFF allocates all eight timeslots, since a cleared bit would replace the text
        // with "***". Code 9 gives the octet 0x99, which puts the same code in both of its
        // timeslots.
        const Cls2G5RLC rlc = BothDirections({0xFF, pair, pair, pair, pair, 0x00});
        for (const ClsRLCinfo* direction : {&rlc.DownLink(), &rlc.UpLink()})
            for (int ts = 0; ts < 8; ++ts) {
                EXPECT_EQ(direction->CsToStr(ts), c.text) << int{c.code} << " ts " << ts;
                EXPECT_EQ(direction->CSType(ts), c.type) << int{c.code} << " ts " << ts;
                EXPECT_EQ(direction->CSvalue(ts), c.value) << int{c.code} << " ts " << ts;
            }
    }
}

TEST(Cls2G5RLC, TfiOctet)
{
    // Bit 7 selects "UNACK", bit 5 says that a TFI is present, and bits 4-0 hold it. 0x2A is 0010
    // 1010 in binary, so TFI 10 and "ACK"; 0x8A has the same low bits but bit 5 clear, so its TFI
    // reads "***" while the mode is still given.
    struct Case { std::uint8_t octet; const char* tfi; const char* mode; };
    const Case cases[] = {
        {0x2A, "10", "ACK"}, {0x8A, "***", "UNACK"}, {0x20, "0", "ACK"},  {0xBF, "31", "UNACK"},
        {0x1F, "***", "ACK"}, {0x40, "***", "ACK"},  {0x60, "0", "ACK"}, // bit 6 is not used
        {0xFF, "31", "UNACK"},
    };
    for (const Case& c : cases) {
        const Cls2G5RLC rlc = BothDirections({0x00, 0x00, 0x00, 0x00, 0x00, c.octet});
        EXPECT_EQ(rlc.DownLink().TFI(), c.tfi) << int{c.octet};
        EXPECT_EQ(rlc.DownLink().AckMode(), c.mode) << int{c.octet};
        EXPECT_EQ(rlc.UpLink().TFI(), c.tfi) << int{c.octet};
        EXPECT_EQ(rlc.UpLink().AckMode(), c.mode) << int{c.octet};
    }
}

TEST(Cls2G5RLC, UplinkBlockFollowsTheDownlinkLength)
{
    // Three octets more in the downlink block than are used; the uplink length byte is not used.
    const Bytes longer = Concat({{9}, kDownBlock, {0xEE, 0xEE, 0xEE}, {0x00}, kUpBlock});
    // Length 9 places the uplink length byte at offset 1 + 9 = 10 and the uplink block at offset
    // 11.
    const Cls2G5RLC rlc = Decoded(longer);
    EXPECT_EQ(rlc.DownLink().FormatToExport(), "10;ACK;CS1;***;CS3;***;***;***;***;***");
    EXPECT_EQ(rlc.UpLink().FormatToExport(), "31;UNACK;***;***;***;***;MCS9;MCS3;MCS6;T");

    ExpectFrameError([&] { Decoded(Concat({{200}, kDownBlock, {6}, kUpBlock})); }, "downlink length past the end");
}

TEST(Cls2G5RLC, UndecodedReport)
{
    // A new report reads "UNACK", whereas a decoded octet with bit 7 clear reads "ACK", so the
    // initial state is not the same as that of a block of zeros.
    const Cls2G5RLC blank;
    EXPECT_EQ(blank.UpLink().FormatToExport(), "***;UNACK;***;***;***;***;***;***;***;***");
    EXPECT_EQ(blank.FormatToExport(), ";longitude;latitude;***;UNACK;" + Stars(8) + ";***;UNACK;" + Stars(8));
    EXPECT_EQ(blank.DownLink().CSType(7), 0);
    EXPECT_EQ(blank.DownLink().CSvalue(0), 1); // code 0 is CS1
}

TEST(Cls2G5RLC, TimeslotOutsideTheRangeIsAnIndexError)
{
    const Cls2G5RLC rlc = Decoded(kValid);
    const ClsRLCinfo& down = rlc.DownLink();
    for (int ts : {-1, 8, 1000}) {
        // Each accessor gets its own try block, because the exception from the first would
        // otherwise keep the other two from being called.
        for (const auto& call : std::initializer_list<std::function<void()>>{
                 [&] { (void)down.CsToStr(ts); }, [&] { (void)down.CSType(ts); }, [&] { (void)down.CSvalue(ts); }}) {
            try {
                call();
                ADD_FAILURE() << ts << ": no error";
            } catch (const AppError& e) {
                EXPECT_EQ(e.code(), AppError::IndexOutOfRange) << ts;
            }
        }
    }
}

TEST(Cls2G5RLC, ShortFramesAreRefusedWhole)
{
    ExpectTruncationsRefused<Cls2G5RLC>(2, kValid);
}

TEST(Cls2G5RLC, RandomFramesNeverFault)
{
    EXPECT_GT(FuzzWholeOrUntouched<Cls2G5RLC>(2, kValid, 24), 100);
}

} // namespace cls2G5RLCTest
