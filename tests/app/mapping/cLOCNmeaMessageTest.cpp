/*
 * Checks what cLOCNmeaMessage makes of a type 9, subtype 0 trace frame. NmeaItems lays out the
 * items, TraceFrame wraps them, and the tests read frameType() and Message() after Decode(). Whole
 * sentences, reports cut short and the frames of FuzzFrames are tried; where decoding raises, the
 * text must still be empty.
 */
#include "cLOCNmeaMessage.h"

#include "NasTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using nas_test::Bytes;
using nas_test::TraceFrame;

namespace {

// The NMEA report: one byte not read, the 16-bit length, then the characters.
Bytes NmeaItems(const std::string& sentence)
{
    Bytes items(3 + sentence.size());
    items[0] = 0xEE;
    // High byte first: a sentence of 31 characters gives 0x00 0x1F. A size above 65535 would not
    // fit the two bytes.
    items[1] = static_cast<std::uint8_t>(sentence.size() >> 8);
    items[2] = static_cast<std::uint8_t>(sentence.size());
    std::copy(sentence.begin(), sentence.end(), items.begin() + 3);
    return items;
}

} // namespace

TEST(cLOCNmeaMessage, DecodesTheSentenceWithItsTypeAndMessage)
{
    struct Case {
        std::string sentence;
        std::int32_t frameType;
        const char* message;
    };
    // RMC, GGA, GSA and GSV give 0 to 3, anything else -1. The last two characters must go before
    // the blanks are trimmed, or the blanks ahead of "\r\n" would stay in the message.
    const Case cases[] = {
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n", 0,
         "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", 1,
         "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"},
        {"$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n", 2, "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39"},
        {"$GPGSV,2,1,08,01,40,083,46*75\r\n", 3, "$GPGSV,2,1,08,01,40,083,46*75"},
        // Other talkers and types, the identifier in lower case or without its comma.
        {"$GLGSV,1,1,00*65\r\n", -1, "$GLGSV,1,1,00*65"},
        {"$gprmc,123519,A\r\n", -1, "$gprmc,123519,A"},
        {"$GPRMC\r\n", -1, "$GPRMC"},
        // Blanks around the sentence leave the message but count for the type; the last two
        // characters go whatever they are.
        {"  $GPRMC,,V,,,,,,,,,  \r\n", -1, "$GPRMC,,V,,,,,,,,,"},
        {"  $GPVTG,054.7,T*22", -1, "$GPVTG,054.7,T*"},
        {"A", -1, ""},
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        cLOCNmeaMessage message;
        message.Decode(TraceFrame(9, 0, NmeaItems(c.sentence)));
        EXPECT_EQ(message.frameType(), c.frameType) << c.sentence;
        EXPECT_EQ(message.Message(), c.message) << c.sentence;
    }
}

TEST(cLOCNmeaMessage, LengthReachingPastTheFrameRaisesTheIndexError)
{
    const Bytes valid = NmeaItems("$GPGSV,2,1,08,01,40,083,46*75\r\n");
    // Cuts the 34-byte report to 0 through 33 bytes. Below 3 the length field itself is
    // incomplete; from 3 on it still announces 31 characters, more than are left.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        cLOCNmeaMessage message;
        const Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
        nas_test::ExpectFrameError([&] { message.Decode(TraceFrame(9, 0, cut)); },
                                   "sentence of " + std::to_string(length) + " bytes");
        EXPECT_EQ(message.Message(), "");
        EXPECT_EQ(message.frameType(), -1);
    }
}

TEST(cLOCNmeaMessage, RandomFramesDecodeOrRaise)
{
    nas_test::FuzzFrames(9, 0, NmeaItems("$GPRMC,123519,A,4807.038,N*6A\r\n"), 40, [](const ClsFrame& frame) {
        cLOCNmeaMessage message;
        try {
            message.Decode(frame);
        } catch (const AppError&) {
            EXPECT_EQ(message.Message(), "");
            // Passed on so that FuzzFrames sees the error too.
            throw;
        }
        // Holds whatever length the frame's bytes claim.
        EXPECT_LE(message.Message().size(), frame.ItemCount());
    });
}
