/*
 * Checks how a layer message record reads its header octet, names its message and writes its
 * export row. Most cases build a frame from subtype, header, message and trailer, decode it and
 * compare the result with literal text. LAPDm naming also depends on a segmentation state shared
 * by the whole program, so the tests that look at it reset it first and decode in arrival order.
 * Short frames must throw and change neither the record nor that state.
 */
#include "AppError.h"
#include "ClsLM.h"
#include "MdlLayerMessageSvc.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

namespace {

const QString kTime = QStringLiteral("12:00:01'250");

// The time is set apart from the frame, so whole rows can be compared with a fixed text. A
// decoding error passes through to the caller.
ClsLM Decoded(const ClsFrame& frame)
{
    ClsLM lm;
    lm.Decode(frame);
    lm.setTimeStamp(kTime);
    return lm;
}

} // namespace

// Whole export rows: time, placeholders, subtype, channel, direction, message type, content, BCCH.
TEST(ClsLM, RecordsAndTheirExportRows)
{
    // Header bit 0 is the direction (1 is up), bits 1 to 4 the channel code, bit 5 announces a
    // BCCH trailer and bits 6 and 7 hold the modification. So 0xCD reads as up, code 6,
    // modification 3. Subtypes 5, 6 and 7 give -1 for channel and BCCH whatever the bits say.
    const struct {
        int subtype;
        std::uint8_t header;
        Bytes message;
        Bytes trailer;
        // Code 2 in subtypes 0 and 2 names the message a channel request whatever its bytes are;
        // in subtype 1 it gives an access burst in the uplink case but not in the downlink one.
        int channelCode;
        // The trailer is read high octet first and kept to 10 bits: 02 0A is 522 and FF FF is
        // 1023. Carrier 0 is a real value and is exported, while -1 leaves the column empty. An
        // empty message gives -1 even with a trailer present.
        int bcchArfcn;
        const char* row;
    } cases[] = {
        {0, 0x00, {0x06, 0x0D}, {}, 0, -1, "0x00 - RadioRessource;;Down;RR : CHANNEL RELEASE;06 0D;"},
        {0, 0x20, {0x06, 0x0D}, {0x02, 0x0A}, 0, 522, "0x00 - RadioRessource;;Down;RR : CHANNEL RELEASE;06 0D;522"},
        {0, 0x20, {0x06, 0x0D}, {0xFF, 0xFF}, 0, 1023, "0x00 - RadioRessource;;Down;RR : CHANNEL RELEASE;06 0D;1023"},
        {0, 0x20, {0x06, 0x0D}, {0x00, 0x00}, 0, 0, "0x00 - RadioRessource;;Down;RR : CHANNEL RELEASE;06 0D;0"},
        {0, 0x44, {0x06, 0x0D}, {}, 2, -1, "0x00 - RadioRessource;;Down;RR CHANNEL REQUEST (Created);06 0D;"},
        {0, 0xCD, {0x06, 0x0D}, {}, 6, -1, "0x00 - RadioRessource;;Up;RR : CHANNEL RELEASE (Modified);06 0D;"},
        {0, 0x0E, {0x06, 0x3F, 0x00}, {}, 7, -1, "0x00 - RadioRessource;;Down;RR : IMMEDIATE ASSIGNMENT;06 3F 00;"},
        {0, 0x20, {}, {0x02, 0x0A}, 0, -1, "0x00 - RadioRessource;;Down;***;;"},
        {2, 0x01, {0x05, 0x08, 0x70}, {}, 0, -1, "0x02 - NAS;;Up;MM : LOCATION AREA UPDATE REQUEST;05 08 70;"},
        {2, 0xC5, {0x05, 0x08}, {}, 2, -1, "0x02 - NAS;;Up;RR CHANNEL REQUEST (Modified);05 08;"},
        {2, 0x80, {0x08, 0x01}, {}, 0, -1, "0x02 - NAS;;Down;GMM :ATTACH REQUEST (Suppressed);08 01;"},
        {1, 0x05, {0x7A}, {}, 2, -1, "0x01 - Rlc Control;;Up;ACCESS BURST;7A;"},
        {1, 0x04, {0x40, 0x08, 0x00}, {}, 2, -1, "0x01 - Rlc Control;;Down;PACKET DOWNLINK ASSIGNMENT;40 08 00;"},
        {1, 0x01, {0x40, 0x04, 0x00}, {}, 0, -1, "0x01 - Rlc Control;;Up;PACKET CONTROL ACKNOWLEDGMENT;40 04 00;"},
        {1, 0x21, {0x40, 0x04}, {0x01, 0x10}, 0, 272, "0x01 - Rlc Control;;Up;;40 04;272"},
        {3, 0x04, {0x01, 0x02}, {}, 2, -1, "0x03 - LAPD-m;OTHER channel;Down;;01 02;"},
        {3, 0x06, {0x55, 0x06, 0x1B}, {}, 3, -1, "0x03 - LAPD-m;BCCH;Down;(RR : SYSTEM INFORMATION TYPE 3);55 06 1B;"},
        {3, 0x10, {0x00, 0x00, 0x01, 0x03, 0x0D, 0x06, 0x15}, {}, 8, -1,
         "0x03 - LAPD-m;SACCH;Down;UI (RR : MEASUREMENT REPORT);00 00 01 03 0D 06 15;"},
        {3, 0x43, {0x12}, {}, 1, -1, "0x03 - LAPD-m;RACH;Up;RR CHANNEL REQUEST (Created);12;"},
        {3, 0x38, {0x55, 0x2B}, {0x03, 0xFF}, 12, 1023, "0x03 - LAPD-m;AGCH;Down;(***);55 2B;1023"},
        {5, 0x80, {0x01, 0x02}, {}, -1, -1, "0x05 - RATSCCH;;Down; (Suppressed);01 02;"},
        {5, 0x3F, {0x01, 0x02}, {}, -1, -1, "0x05 - RATSCCH;;Up;;01 02;"},
        {6, 0x00, {0x41, 0x42}, {0x77}, -1, -1, "0x06 - LLC;;Down;LLC control frame;41 42;"},
        {6, 0x7F, {0x41}, {}, -1, -1, "0x06 - LLC;;Up;LLC control frame (Created);41;"},
        {7, 0x02, {0x00, 0x04, 0x00, 0x01}, {}, -1, -1, "0x07 - GAN;;Down;GA-RC :DISCOVERY REQUEST;04 00 01;"},
        {7, 0x00, {0x00, 0x04, 0x00, 0x01}, {}, -1, -1, "0x07 - GAN;;Down;GA-RC :***;00 04 00 01;"},
        {7, 0x07, {0x00, 0x04, 0x01, 0x74}, {}, -1, -1, "0x07 - GAN;;Up;GA-RC : KEEP ALIVE;04 01 74;"},
        {7, 0x04, {0x01, 0x74}, {}, -1, -1, "0x07 - GAN;;Down;GA-CSR :***;01 74;"},
        {7, 0x02, {0x00, 0x04, 0x00}, {}, -1, -1, "0x07 - GAN;;Down;***;04 00;"},
        {7, 0x22, {0x02, 0x01}, {}, -1, -1, "0x07 - GAN;;Down;***;01;"},
    };
    for (const auto& c : cases) {
        const ClsLM lm = Decoded(LayerMessageFrame(c.subtype, c.header, c.message, c.trailer));
        EXPECT_EQ(lm.SubType(), c.subtype);
        EXPECT_EQ(lm.Dir(), c.header & 1) << c.row;
        EXPECT_EQ(lm.Modification(), c.header >> 6) << c.row;
        EXPECT_EQ(lm.ChannelCode(), c.channelCode) << c.row;
        EXPECT_EQ(lm.BcchArfcn(), c.bcchArfcn) << c.row;
        // The bytes stay whole even where the row shows fewer: GAN header bit 1 drops the first
        // one from the exported content. The extra 0x77 of the LLC case must not appear, so the
        // end of the frame does not mark the end of the message.
        EXPECT_EQ(lm.MessageBytes(), c.message) << c.row;
        EXPECT_EQ(lm.FormatToExport(), kTime + ";longitude;latitude;" + c.row);
    }
}

TEST(ClsLM, GanHeaderBits)
{
    const struct {
        std::uint8_t header;
        int twoByteHeader, combinedNames;
    } cases[] = {{0x00, 0, 0}, {0x02, 1, 0}, {0x04, 0, 1}, {0xFF, 1, 1}};
    for (const auto& c : cases) {
        const ClsLM gan = Decoded(LayerMessageFrame(7, c.header, {0x01, 0x02, 0x03, 0x04}));
        EXPECT_EQ(gan.GanTwoByteHeader(), c.twoByteHeader) << int{c.header};
        EXPECT_EQ(gan.GanCombinedNames(), c.combinedNames) << int{c.header};
        // Only subtype 7 reads these bits.
        const ClsLM rr = Decoded(LayerMessageFrame(0, c.header & 0x1F, {0x06, 0x0D}));
        // The mask turned 0xFF into 0x1F for this frame: in subtype 0 bit 5 would call for two
        // trailer octets that the frame does not carry, and decoding would throw.
        EXPECT_EQ(rr.GanTwoByteHeader(), 0);
        EXPECT_EQ(rr.GanCombinedNames(), 0);
    }
}

TEST(ClsLM, ChannelTexts)
{
    // Indexed by channel code; codes 0, 2 and 13 to 15 share one text.
    const char* const texts[] = {"OTHER channel", "RACH", "OTHER channel", "BCCH", "PCH", "CBCH", "EPCH", "SDCCH",
                                 "SACCH", "FACCH Full", "FACCH Half", "CCCH", "AGCH", "OTHER channel",
                                 "OTHER channel", "OTHER channel"};
    for (int code = 0; code < 16; ++code) {
        // The shift leaves the direction, trailer and modification bits at 0, as the highest code
        // gives 0x1E.
        const auto header = static_cast<std::uint8_t>(code << 1);
        EXPECT_EQ(Decoded(LayerMessageFrame(3, header, {0x01})).Channel(), texts[code]) << code;
        for (int subtype : {0, 1, 2, 5, 6, 7})
            EXPECT_EQ(Decoded(LayerMessageFrame(subtype, header, {0x01})).Channel(), "") << subtype;
    }
}

TEST(ClsLM, NamesAndExportMembers)
{
    const ClsLM lm = Decoded(LayerMessageFrame(0, 0x00, {0x06, 0x0D}));
    EXPECT_EQ(lm.Direction(), "Down");
    EXPECT_EQ(lm.MessageType(), "RR : CHANNEL RELEASE");
    EXPECT_EQ(lm.Content(), "06 0D");
    EXPECT_EQ(lm.Channel(), "");
    EXPECT_EQ(lm.BCCH(), "");
    EXPECT_EQ(lm.TimeStamp(), kTime);
    EXPECT_EQ(lm.TraceColumnHeader(), "TimeStamp;Longitude;Latitude;subtype;Channel;Dir;Message type;Message content;BCCH");
    // Subtype 4 is left out because block headers have a report class of their own.
    for (int subtype : {0, 1, 2, 3, 5, 6, 7}) {
        const ClsLM any = Decoded(LayerMessageFrame(subtype, 0x00, {0x06, 0x0D}));
        EXPECT_EQ(any.TraceName(), QStringLiteral("SubType0%1").arg(subtype));
        EXPECT_EQ(any.ExportFileName(), "LM");
    }
}

TEST(ClsLM, LongMessagesKeepEveryByte)
{
    // 300 bytes do not fit a length of one octet, and the values start again at 0 after 255.
    Bytes message(300);
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(i);
    const ClsLM lm = Decoded(LayerMessageFrame(0, 0x20, message, {0x01, 0x2C}));
    EXPECT_EQ(lm.MessageBytes(), message);
    EXPECT_EQ(lm.BCCH(), "300");
    // Each byte takes two digits and a space, except that no space follows the last. Byte 254
    // therefore starts at character 3 * 254, and four bytes fill 11 characters.
    EXPECT_EQ(lm.Content().size(), 300 * 3 - 1);
    EXPECT_EQ(lm.Content().mid(3 * 254, 11), "FE FF 00 01");
    EXPECT_TRUE(lm.Content().endsWith("2A 2B"));
}

// Every cut of a frame short of its layout raises the frame's index error and leaves the
// record as it was.
TEST(ClsLM, FramesShorterThanTheirLayoutAreRefused)
{
    const struct {
        int subtype;
        std::uint8_t header;
        Bytes message, trailer;
    } frames[] = {
        {0, 0x20, {0x06, 0x0D, 0x00}, {0x02, 0x0A}},
        {2, 0x00, {0x05, 0x08}, {}},
        {3, 0x2E, {0x01, 0x00, 0x53, 0x06, 0x2E}, {0x00, 0x10}},
        {7, 0x02, {0x00, 0x04, 0x00, 0x01}, {}},
    };
    for (const auto& f : frames) {
        const ClsFrame whole = LayerMessageFrame(f.subtype, f.header, f.message, f.trailer);
        // Runs until nothing is left: three octets stand before the message, so the first frame
        // gives 3 + 3 + 2 = 8 cuts.
        for (std::size_t cut = 1; cut <= 3 + f.message.size() + f.trailer.size(); ++cut) {
            MdlLayerMessageSvc::ProgramLapdmSegmentation() = {};
            // A record with recognisable content, so that a field overwritten before the throw
            // would show in its row.
            ClsLM lm = Decoded(LayerMessageFrame(6, 0x41, {0x99}));
            const QString before = lm.FormatToExport();
            try {
                lm.Decode(Truncated(whole, cut));
                ADD_FAILURE() << "cut " << cut << " of subtype " << f.subtype << " was decoded";
            } catch (const AppError& e) {
                EXPECT_EQ(e.code(), -1000);
                EXPECT_EQ(e.description(), "Index out of bound");
            }
            EXPECT_EQ(lm.FormatToExport(), before) << cut;
            // The LAPDm frame here would open a segment if decoded whole, so this shows that the
            // length is checked before the message is named.
            EXPECT_FALSE(MdlLayerMessageSvc::ProgramLapdmSegmentation().InSegment) << cut;
        }
    }
}

// The LAPDm name is taken once, at decode: the segmentation moves in arrival order, and the
// display, a second look and the export all see the same text.
TEST(ClsLM, LapdmSegmentsAreNamedOncePerRecord)
{
    MdlLayerMessageSvc::ProgramLapdmSegmentation() = {};
    const std::uint8_t sdcch = 7 << 1;
    // Bit 0x02 of the third octet says that more segments follow: set in 0x53, clear in 0x41. The
    // message type 06 2E is in the first segment alone, so the next two take their name from the
    // shared state.
    const ClsLM begin = Decoded(LayerMessageFrame(3, sdcch, {0x01, 0x00, 0x53, 0x06, 0x2E, 0x00}));
    const ClsLM next = Decoded(LayerMessageFrame(3, sdcch | 0x40, {0x01, 0x02, 0x53, 0x00}));
    // A frame too short for its layout is dropped without moving the segmentation.
    EXPECT_THROW(ClsLM().Decode(Truncated(LayerMessageFrame(3, sdcch, {0x01, 0x04, 0x41, 0x00}), 1)), AppError);
    const ClsLM end = Decoded(LayerMessageFrame(3, sdcch, {0x01, 0x04, 0x41, 0x00}));
    // The segment before closed the message, so this one is named by its own bytes, 06 29.
    const ClsLM after = Decoded(LayerMessageFrame(3, sdcch, {0x01, 0x06, 0x41, 0x06, 0x29}));

    for (int look = 0; look < 2; ++look) {
        EXPECT_EQ(begin.MessageType(), "I (RR : ASSIGNMENT COMMAND)L3 SEG BEGIN");
        EXPECT_EQ(next.MessageType(), "I (RR : ASSIGNMENT COMMAND)L3 SEG NEXT (Created)");
        EXPECT_EQ(end.MessageType(), "I (RR : ASSIGNMENT COMMAND)L3 SEG END");
        EXPECT_EQ(after.MessageType(), "I (RR : ASSIGNMENT COMPLETE)");
    }
    EXPECT_EQ(end.FormatToExport(),
              kTime + ";longitude;latitude;0x03 - LAPD-m;SDCCH;Down;I (RR : ASSIGNMENT COMMAND)L3 SEG END;01 04 41 00;");
    EXPECT_FALSE(MdlLayerMessageSvc::ProgramLapdmSegmentation().InSegment);
}
