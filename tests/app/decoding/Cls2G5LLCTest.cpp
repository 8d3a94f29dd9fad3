/*
 * Feeds hand-built frames of eight key octets and one ciphering octet to Cls2G5LLC and checks the
 * texts it exports. Bits 5-3 of the last octet select the algorithm and bits 2-0 hold the sequence
 * number; with algorithm code 0 both the key and the number read "***", whatever the frame holds
 * for them. The closing tests pass the same valid content to the shared truncation and
 * random-frame helpers.
 */
#include "Cls2G5LLC.h"
#include "GprsLayerStateTestSupport.h"

namespace cls2G5LLCTest {

using namespace nas_test;

namespace {

// Octets below 0x10 show that a leading zero is kept in the text, and the letters show the case of
// the digits.
const Bytes kKey = {0x01, 0xAB, 0xCD, 0xEF, 0x00, 0x9F, 0x10, 0xFE};
const char* const kKeyText = " 01 AB CD EF 00 9F 10 FE";

Cls2G5LLC Decoded(std::uint8_t cipheringOctet)
{
    Cls2G5LLC llc;
    llc.Decode(TraceFrame(2, 4, Concat({kKey, {cipheringOctet}})));
    return llc;
}

} // namespace

TEST(Cls2G5LLC, WholeRows)
{
    Cls2G5LLC llc = Decoded(0x0B);
    llc.setTimeStamp("00:00:01'500");
    EXPECT_EQ(llc.TraceName(), "SubType24");
    EXPECT_EQ(llc.ExportFileName(), "LS_LLC");
    EXPECT_EQ(llc.TraceColumnHeader(), "Timestamp;longitude;latitude;Key Kc;Ciph. algo;Kc seq. num");
    EXPECT_EQ(llc.FormatToExport(), QStringLiteral("00:00:01'500;longitude;latitude;") + kKeyText + ";GEA/1;3");

    EXPECT_EQ(Decoded(0x00).FormatToExport(), ";longitude;latitude;***;No ciph.;***");
    EXPECT_EQ(Cls2G5LLC().FormatToExport(), ";longitude;latitude;***;No ciph.;***");
}

TEST(Cls2G5LLC, CipheringOctet)
{
    // A sequence of -1 stands for "***" in the table. Octet 0x0B is 00 001 011 in binary, so
    // algorithm code 1 and number 3; 0x3F has code 7, which shows the key but leaves the algorithm
    // text empty.
    struct Case { std::uint8_t octet; bool key; const char* algo; int sequence; };
    const Case cases[] = {
        {0x00, false, "No ciph.", -1}, {0x07, false, "No ciph.", -1}, // a sequence number without algorithm
        {0x0B, true, "GEA/1", 3},      {0x08, true, "GEA/1", 0},
        {0xC8, true, "GEA/1", 0},      // bits 7-6 are not used
        {0x10, true, "", 0},           {0x3F, true, "", 7},
        {0xC0, false, "No ciph.", -1},
    };
    for (const Case& c : cases) {
        const Cls2G5LLC llc = Decoded(c.octet);
        EXPECT_EQ(llc.CipheringKey(), c.key ? kKeyText : "***") << int{c.octet};
        EXPECT_EQ(llc.CipheringAlgo(), c.algo) << int{c.octet};
        // The type of the variant changes with the content: an int when there is a number, a
        // QString when there is none, so callers must check it before using the value.
        const QVariant sequence = llc.KCSequenceNumber();
        if (c.sequence < 0) {
            EXPECT_EQ(sequence.typeId(), QMetaType::QString) << int{c.octet};
            EXPECT_EQ(sequence.toString(), "***") << int{c.octet};
        } else {
            EXPECT_EQ(sequence.typeId(), QMetaType::Int) << int{c.octet};
            EXPECT_EQ(sequence.toInt(), c.sequence) << int{c.octet};
        }
    }
}

TEST(Cls2G5LLC, KeyTextHasALeadingBlankAndUpperCaseDigits)
{
    const QString key = Decoded(0x0B).CipheringKey();
    EXPECT_EQ(key.size(), 24);
    EXPECT_EQ(key, kKeyText);

    Cls2G5LLC zero;
    zero.Decode(TraceFrame(2, 4, Concat({Bytes(8, 0x00), {0x08}})));
    EXPECT_EQ(zero.CipheringKey(), " 00 00 00 00 00 00 00 00");
}

TEST(Cls2G5LLC, ShortFramesAreRefusedWhole)
{
    gprs_test::ExpectTruncationsRefused<Cls2G5LLC>(4, Concat({kKey, {0x0B}}));
}

TEST(Cls2G5LLC, RandomFramesNeverFault)
{
    EXPECT_GT(gprs_test::FuzzWholeOrUntouched<Cls2G5LLC>(4, Concat({kKey, {0x0B}}), 16), 100);
}

} // namespace cls2G5LLCTest
