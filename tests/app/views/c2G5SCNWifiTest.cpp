/*
 * Feeds hand-built frames of type 5, subtype 3 to the WiFi scan result and compares its export
 * row, getters and frame number with fixed texts. Each test builds its own objects, mostly through
 * Decoded(), so no state passes from one test to the next. The last two tests check the failure
 * rule: a frame that is too short raises an error, and the object then shows exactly what it
 * showed before.
 */
#include "c2G5SCNWifi.h"

#include "NasTestSupport.h"
#include "WifiTestFrames.h"

#include <gtest/gtest.h>

namespace c2G5SCNWifiTest {

using nas_test::TraceFrame;
using namespace wifi_test;

namespace {

// The time stamp is set by hand after Decode, so each row starts with 866 whatever frame number is
// passed in.
c2G5SCNWifi Decoded(const Bytes& content, std::uint32_t frameNumber = 866)
{
    c2G5SCNWifi result;
    result.Decode(TraceFrame(5, 3, content, frameNumber));
    result.setTimeStamp(QStringLiteral("866"));
    return result;
}

} // namespace

TEST(c2G5SCNWifi, NamesAndHeader)
{
    const c2G5SCNWifi result;
    EXPECT_EQ(result.TraceName(), "SubType53");
    EXPECT_EQ(result.ExportFileName(), "SCN_WIFI");
    EXPECT_EQ(result.TraceColumnHeader(),
              "Timestamp;longitude;latitude;Radio channel;MAX TX rate;Security policy;BSSID;SSID;Signal Quality");
}

TEST(c2G5SCNWifi, DecodesAndExportsWholeRows)
{
    struct Case {
        Bytes content;
        const char* row;
    };
    // In the fourth row the high bits must not show: channel 0xF1 gives 1 and rate 0xF3 gives 5.5,
    // the text of code 3. The quality is a signed byte, so 0xFE is -2 and 0x80 is -128.
    const Case cases[] = {
        {ScanResult(0x06, 0x0F, 0x05, Text("Lab net"), 0x03),
         "866;longitude;latitude;6;54;WPA2 PSK;[00:1A:2B:3C:4D:5E];Lab net;3"},
        // The quality is clamped to 4, negative values stay.
        {ScanResult(0x06, 0x0F, 0x05, Text("Lab net"), 0x07),
         "866;longitude;latitude;6;54;WPA2 PSK;[00:1A:2B:3C:4D:5E];Lab net;4"},
        {ScanResult(0x06, 0x0F, 0x05, Text("Lab net"), 0x7F),
         "866;longitude;latitude;6;54;WPA2 PSK;[00:1A:2B:3C:4D:5E];Lab net;4"},
        {ScanResult(0xF1, 0xF3, 0xE3, Text("  guest  "), 0xFE), "866;longitude;latitude;1;5.5;WPA PSK;[00:1A:2B:3C:4D:5E];guest;-2"},
        {ScanResult(0x0F, 0x00, 0x1F, {}, 0x80, {}), "866;longitude;latitude;15;unknown;;[];;-128"},
        // Free texts from the air stay one field.
        {ScanResult(0x06, 0x0F, 0x05, Text("x;y\nz"), 0x02),
         "866;longitude;latitude;6;54;WPA2 PSK;[00:1A:2B:3C:4D:5E];\"x;y\nz\";2"},
        // No result: nothing is read after the validity byte.
        {{0x00, 0x06, 0x0F}, "866;longitude;latitude;***;***;***;***;***;0"},
        {{0x00}, "866;longitude;latitude;***;***;***;***;***;0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decoded(c.content).FormatToExport(), QString::fromUtf8(c.row));
}

TEST(c2G5SCNWifi, FrameNumberComesFromValidResultsOnly)
{
    EXPECT_EQ(Decoded(ScanResult(0x06, 0x0F, 0x05, Text("a"), 0x03), 2383).FrameNumber(), 2383);
    // A signed 32-bit number would turn 0xFFFFFFFF into -1. The setter below also has to keep the
    // fraction of 12.5.
    EXPECT_EQ(Decoded(ScanResult(0x06, 0x0F, 0x05, Text("a"), 0x03), 0xFFFFFFFFu).FrameNumber(), 4294967295.0);
    EXPECT_EQ(Decoded({0x00}, 2383).FrameNumber(), 0);
    c2G5SCNWifi result;
    result.setFrameNumber(12.5);
    EXPECT_EQ(result.FrameNumber(), 12.5);
}

TEST(c2G5SCNWifi, GettersShowTheResultsTexts)
{
    // Rate code 6 stands for the text 11, while channel 0x0B is simply the number 11. The single
    // byte 0xE9 must come out as one accented letter.
    const c2G5SCNWifi result = Decoded(ScanResult(0x0B, 0x06, 0x01, Text("Caf\xE9"), 0x01));
    EXPECT_EQ(result.RadioChannel(), "11");
    EXPECT_EQ(result.Rate(), "11");
    EXPECT_EQ(result.Securite(), "WEP 40");
    EXPECT_EQ(result.BSSID(), "[00:1A:2B:3C:4D:5E]");
    EXPECT_EQ(result.SSID(), QString::fromUtf8("Caf\u00E9"));
    EXPECT_EQ(result.SignalQuality(), "1");
    // In an object that has decoded nothing the quality reads 0, while the texts read ***.
    EXPECT_EQ(c2G5SCNWifi().SignalQuality(), "0");
    EXPECT_EQ(c2G5SCNWifi().BSSID(), "***");
}

TEST(c2G5SCNWifi, LengthsPastTheFrameRaiseTheIndexErrorAndKeepTheResult)
{
    const Bytes valid = ScanResult(0x06, 0x0F, 0x05, Text("Lab net"), 0x03);
    const Bytes old = ScanResult(0x01, 0x01, 0x01, Text("old"), 0x01);
    // The loop stops one byte short of the full frame, because the full frame would decode. The
    // cut frame carries number 200, so a number stored too early would show up against the 100 of
    // the old result.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        c2G5SCNWifi result = Decoded(old, 100);
        const Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
        nas_test::ExpectFrameError([&] { result.Decode(TraceFrame(5, 3, cut, 200)); },
                                   "result of " + std::to_string(length) + " bytes");
        EXPECT_EQ(result.FormatToExport(), Decoded(old, 100).FormatToExport()) << length;
        EXPECT_EQ(result.FrameNumber(), 100) << length;
    }
}

TEST(c2G5SCNWifi, RandomFramesDecodeOrRaiseWithoutChangingTheResult)
{
    const QString empty = c2G5SCNWifi().FormatToExport();
    nas_test::FuzzFrames(5, 3, ScanResult(0x06, 0x0F, 0x05, Text("Lab net"), 0x03), 50, [&empty](const ClsFrame& frame) {
        c2G5SCNWifi result;
        try {
            result.Decode(frame);
        } catch (const AppError&) {
            EXPECT_EQ(result.FormatToExport(), empty);
            EXPECT_EQ(result.FrameNumber(), 0);
            // Rethrown so that FuzzFrames still receives the error after the state has been
            // checked.
            throw;
        }
        // There is no lower limit to check, since negative qualities are kept.
        EXPECT_LE(result.SignalQuality().toInt(), 4);
    });
}

} // namespace c2G5SCNWifiTest
