/*
 * Names link layer frames by channel and bytes. The channel decides where the layer 3 message
 * starts and which special names apply; on the dedicated channels the frame kind comes first and
 * the layer 3 name follows in brackets. A message split over several frames carries its name only
 * in the first one, so a segmentation state remembers that name for the frames that follow, and
 * the order of calls matters. The tests cover single frames on a fresh state, a sequence on one
 * state, and the state shared by the whole program.
 */
#include "MdlLayerMessageSvc.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

using namespace MdlLayerMessageSvc;

namespace {

// Channel numbers as LapdmMessageName takes them. The value 2 is left out, and like 0, 13 and -1
// it is expected to give an empty name.
enum : int { RACH = 1, BCCH = 3, PCH = 4, CBCH = 5, EPCH = 6, SDCCH = 7, SACCH = 8, FACCHF = 9, FACCHH = 10,
             CCCH = 11, AGCH = 12 };

} // namespace

TEST(LapdmMessageNames, FrameKinds)
{
    const struct {
        std::uint8_t control;
        const char* name;
    } cases[] = {
        {0x00, "I "}, {0xFE, "I "}, {0x21, "RR "}, {0x01, "RR "}, {0x05, "RNR "}, {0xF5, "RNR "}, {0x29, "REJ "},
        {0x09, "REJ "}, {0x3F, "SABM "}, {0x2F, "SABM "}, {0x0F, "DM "}, {0x1F, "DM "}, {0x03, "UI "}, {0x13, "UI "},
        {0x53, "DISC "}, {0x43, "DISC "}, {0x73, "UA "}, {0x63, "UA "}, {0x2B, "***"}, {0x33, "***"}, {0xFF, "***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LapdmFrameName(c.control), c.name) << int{c.control};
}

// Names that do not depend on the segmentation state.
TEST(LapdmMessageNames, FramesByChannelAndBytes)
{
    // Common channels skip one byte before the layer 3 message. SDCCH and FACCH skip three, for
    // address, control and length, and SACCH has two more in front. The length byte holds the
    // length above its two low bits: 0x01 is length 0, hence "no L3 info", and 0x0D is length 3. A
    // dedicated frame that ends before its length byte reads "***" without a kind; one that ends
    // after it keeps the kind and reads "(***)".
    const struct {
        int channel;
        Bytes bytes;
        const char* name;
    } cases[] = {
        {RACH, {0x12}, "RR CHANNEL REQUEST"},
        {RACH, {}, "RR CHANNEL REQUEST"},
        {0, {0x01, 0x06, 0x1B}, ""},
        {2, {0x01, 0x06, 0x1B}, ""},
        {13, {0x01, 0x06, 0x1B}, ""},
        {-1, {0x01, 0x06, 0x1B}, ""},
        {BCCH, {0x55, 0x06, 0x1B}, "(RR : SYSTEM INFORMATION TYPE 3)"},
        {BCCH, {0x55, 0x2B, 0x2B}, "FILL FRAME"},
        {PCH, {0x55, 0x2B, 0x2B}, "FILL FRAME"},
        {EPCH, {0x55, 0x2B, 0x2B}, "FILL FRAME"},
        {CCCH, {0x55, 0x2B, 0x2B}, "FILL FRAME"},
        {PCH, {0x15, 0x06, 0x21, 0x00}, "(RR : PAGING REQUEST TYPE 1)"},
        {CCCH, {0x2D, 0x06, 0x3F}, "(RR : IMMEDIATE ASSIGNMENT)"},
        // AGCH has no fill test: 0x2B is then discriminator 11.
        {AGCH, {0x55, 0x2B, 0x2B}, "(SS: REGISTER)"},
        {AGCH, {0x2D, 0x06, 0x3F}, "(RR : IMMEDIATE ASSIGNMENT)"},
        {CBCH, {0x20, 0x06, 0x1B}, "(SMSCB : First block)"},
        {CBCH, {0x21}, "(SMSCB : Second block)"},
        {CBCH, {0x22}, "(SMSCB : Third block)"},
        {CBCH, {0x23}, "(SMSCB : Fourth block)"},
        {CBCH, {0x28}, "(SMSCB : First shedule block)"},
        {CBCH, {0x2F}, "(SMSCB : Null message)"},
        {CBCH, {0x24, 0x06, 0x1B}, "(RR : SYSTEM INFORMATION TYPE 3)"},
        {SDCCH, {0x03, 0x03, 0x01, 0x2B}, "UI (no L3 info)"},
        {SDCCH, {0x01, 0x2B, 0x01, 0x2B}, "***FILL FRAME"},
        {SDCCH, {0x01, 0x00, 0x31, 0x05, 0x08, 0x00}, "I (MM : LOCATION AREA UPDATE REQUEST)"},
        {SACCH, {0x00, 0x00, 0x01, 0x03, 0x0D, 0x06, 0x15}, "UI (RR : MEASUREMENT REPORT)"},
        {SACCH, {0x00, 0x00, 0x01, 0x03, 0x01}, "UI (no L3 info)"},
        {FACCHF, {0x01, 0x03, 0x0D, 0x06, 0x2B}, "UI (RR : HANDOVER COMMAND)"},
        {FACCHH, {0x01, 0x21, 0x01}, "RR (no L3 info)"},
        // Messages shorter than the bytes a rule reads.
        {BCCH, {}, "(***)"},
        {BCCH, {0x55}, "(***)"},
        {BCCH, {0x55, 0x06}, "(***)"},
        {BCCH, {0x55, 0x2B}, "FILL FRAME"},
        {AGCH, {0x55, 0x2B}, "(***)"},
        {CBCH, {}, "(***)"},
        {CBCH, {0x24, 0x06}, "(***)"},
        {SDCCH, {}, "***"},
        {SDCCH, {0x01, 0x03}, "***"},
        {SDCCH, {0x01, 0x03, 0x0D}, "UI (***)"},
        {SDCCH, {0x01, 0x03, 0x0D, 0x06}, "UI (***)"},
        {SACCH, {0x00, 0x00, 0x01, 0x03}, "***"},
        {SACCH, {0x00, 0x00, 0x01, 0x03, 0x0D, 0x06}, "UI (***)"},
    };
    for (const auto& c : cases) {
        // A fresh state for each row keeps the rows independent of their order; none of them has
        // the more-data bit, so none may open a segment.
        LapdmSegmentation state;
        EXPECT_EQ(LapdmMessageName(state, c.channel, c.bytes), c.name) << c.channel << " " << c.name;
        EXPECT_FALSE(state.InSegment) << c.name;
    }
}

TEST(LapdmMessageNames, SegmentsAreNamedInArrivalOrder)
{
    // One state runs through all the steps, so they cannot be reordered. Bit 0x02 of the length
    // byte says that more follows: 0x53 opens or continues a segment, and 0x41 or 0x51 ends it.
    LapdmSegmentation state;
    const struct {
        int channel;
        Bytes bytes;
        const char* name;
        bool open;
    } steps[] = {
        {SDCCH, {0x01, 0x00, 0x53, 0x06, 0x2E, 0x00}, "I (RR : ASSIGNMENT COMMAND)L3 SEG BEGIN", true},
        {SDCCH, {0x01, 0x02, 0x53, 0x44, 0x55}, "I (RR : ASSIGNMENT COMMAND)L3 SEG NEXT", true},
        // Another SAPI (3) with the more-data bit: named by its own bytes; the segment stays open.
        {SDCCH, {0x0D, 0x00, 0x53, 0x09, 0x01, 0x05}, "I (SMS : CP DATA)", true},
        // Another SAPI without it: also its own name, and too short a message reads "(***)".
        {SDCCH, {0x0D, 0x00, 0x41}, "I (***)", true},
        {SDCCH, {0x0D, 0x00, 0x41, 0x05, 0x18}, "I (MM : IDENTITY REQUEST)", true},
        // The segment continues on any dedicated channel with the same SAPI bits.
        {FACCHF, {0x01, 0x02, 0x53, 0x66, 0x77}, "I (RR : ASSIGNMENT COMMAND)L3 SEG NEXT", true},
        // Fill frames and empty frames leave the state alone.
        {SDCCH, {0x01, 0x2B, 0x2B, 0x2B}, "***FILL FRAME", true},
        {SDCCH, {0x01, 0x03, 0x01}, "UI (no L3 info)", true},
        {SDCCH, {0x01, 0x04, 0x41, 0x88, 0x99}, "I (RR : ASSIGNMENT COMMAND)L3 SEG END", false},
        {SDCCH, {0x01, 0x06, 0x41, 0x06, 0x29}, "I (RR : ASSIGNMENT COMPLETE)", false},
        {SACCH, {0x00, 0x00, 0x01, 0x00, 0x53, 0x06, 0x2E}, "I (RR : ASSIGNMENT COMMAND)L3 SEG BEGIN", true},
        // A SAPI 0 frame with the bits outside 0x1C differing still belongs to the segment.
        {SDCCH, {0x03, 0x02, 0x51, 0x00, 0x00}, "I (RR : ASSIGNMENT COMMAND)L3 SEG END", false},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(LapdmMessageName(state, s.channel, s.bytes), s.name) << s.name;
        EXPECT_EQ(state.InSegment, s.open) << s.name;
    }
    // Closing a segment clears only the flag; its SAPI bits and name stay until the next one
    // begins.
    EXPECT_EQ(state.SegmentSapi, 0);
    EXPECT_EQ(state.SegmentName, "I (RR : ASSIGNMENT COMMAND)");
}

TEST(LapdmMessageNames, OneStateForTheWholeProgram)
{
    // The overload without a state argument works on this shared object, so it is reset first to
    // be free of what earlier calls left behind.
    ProgramLapdmSegmentation() = {};
    EXPECT_EQ(LapdmMessageName(SDCCH, Bytes{0x0D, 0x00, 0x53, 0x05, 0x08}),
              "I (MM : LOCATION AREA UPDATE REQUEST)L3 SEG BEGIN");
    EXPECT_TRUE(ProgramLapdmSegmentation().InSegment);
    // The SAPI is kept as masked address bits, not shifted: 0x0D & 0x1C = 0x0C.
    EXPECT_EQ(ProgramLapdmSegmentation().SegmentSapi, 0x0C);
    // Common channels neither use nor move it.
    EXPECT_EQ(LapdmMessageName(BCCH, Bytes{0x55, 0x06, 0x1B}), "(RR : SYSTEM INFORMATION TYPE 3)");
    // The frame ends at its length byte, so the name can only come from the state, here opened on
    // SDCCH and closed on SACCH.
    EXPECT_EQ(LapdmMessageName(SACCH, Bytes{0x00, 0x00, 0x0D, 0x02, 0x41}),
              "I (MM : LOCATION AREA UPDATE REQUEST)L3 SEG END");
    EXPECT_FALSE(ProgramLapdmSegmentation().InSegment);
}
