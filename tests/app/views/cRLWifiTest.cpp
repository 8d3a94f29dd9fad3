/*
 * Feeds hand-built frames of type 7, subtype 3 to the WiFi radio link report and compares its
 * export row and getters with fixed texts. The state comes first in the frame and is shown even
 * without link data; the other link fields depend on the validity byte after it. Decoded() gives
 * each test its own report, so the tests share no state. The last two tests check that a frame
 * that cannot be read raises an error and leaves the report unchanged.
 */
#include "cRLWifi.h"

#include "NasTestSupport.h"
#include "WifiTestFrames.h"

#include <gtest/gtest.h>

namespace cRLWifiTest {

using nas_test::TraceFrame;
using namespace wifi_test;

namespace {

// The fixed time stamp is set after Decode, so the first column of each row is known in advance.
cRLWifi Decoded(const Bytes& content)
{
    cRLWifi report;
    report.Decode(TraceFrame(7, 3, content));
    report.setTimeStamp(QStringLiteral("1234"));
    return report;
}

} // namespace

TEST(cRLWifi, NamesAndHeader)
{
    const cRLWifi report;
    EXPECT_EQ(report.TraceName(), "SubType73");
    EXPECT_EQ(report.ExportFileName(), "RL_WIFI");
    EXPECT_EQ(report.TraceColumnHeader(), "Timestamp;longitude;latitude;State;Radio channel;MAX TX rate;Security "
                                          "policy;BSSID;SSID;RSSI;Noise Floor;MAC address");
}

TEST(cRLWifi, DecodesAndExportsWholeRows)
{
    struct Case {
        Bytes content;
        const char* row;
    };
    // Both levels use the low seven bits minus 128: 0xC8 gives 72 - 128 = -56, 0x1E gives 30 - 128
    // = -98, and 0x80 gives -128. The state uses the low four bits: 0xF9 is 9, Associating, and
    // 0x1D is 13, which has no name. A field that needs quotes has its own quotes doubled, so a
    // reader can split the row again.
    const Case cases[] = {
        {RadioLink(0x02, 0x06, 0x0F, 0x05, Text("Lab net"), 0xC8, 0x1E),
         "1234;longitude;latitude;ON;6;54;WPA2 PSK;[00:1A:2B:3C:4D:5E];Lab net;-56;-98;[02:AB:CD:EF:01:23]"},
        // Only the low bits of state, channel, rate, security and the levels are read.
        {RadioLink(0xF9, 0xFB, 0xF3, 0xE2, Text("x"), 0x00, 0xFF),
         "1234;longitude;latitude;Associating;11;5.5;WEP 104;[00:1A:2B:3C:4D:5E];x;-128;-1;[02:AB:CD:EF:01:23]"},
        // Rate 0, a security code without a name, empty addresses and SSID.
        {RadioLink(0x07, 0x00, 0x00, 0x07, {}, 0x7F, 0x80, {}, {}),
         "1234;longitude;latitude;Idle;0;unknown;;[];;-1;-128;[]"},
        // The SSID loses its outer blanks only; it is Windows-1252.
        {RadioLink(0x0C, 0x01, 0x01, 0x00, Text("  Caf\xE9\t\x80  "), 0x40, 0x40, {0xFF}, {0x00}),
         "1234;longitude;latitude;Auth deauthentificating;1;1;none;[FF];Caf\u00E9\t\u20AC;-64;-64;[00]"},
        // An SSID that holds the separator, a quote or a line break stays one field.
        {RadioLink(0x02, 0x06, 0x0F, 0x05, Text("a;b"), 0xC8, 0x1E),
         "1234;longitude;latitude;ON;6;54;WPA2 PSK;[00:1A:2B:3C:4D:5E];\"a;b\";-56;-98;[02:AB:CD:EF:01:23]"},
        {RadioLink(0x02, 0x06, 0x0F, 0x05, Text("say \"hi\"\r\nnext"), 0xC8, 0x1E),
         "1234;longitude;latitude;ON;6;54;WPA2 PSK;[00:1A:2B:3C:4D:5E];\"say \"\"hi\"\"\r\nnext\";-56;-98;"
         "[02:AB:CD:EF:01:23]"},
        // No link data: the state alone is shown, whatever follows the validity byte.
        {{0x05, 0x00}, "1234;longitude;latitude;Scanning;***;***;***;***;***;***;***;***"},
        {{0x1D, 0x00, 0x06, 0x0F}, "1234;longitude;latitude;***;***;***;***;***;***;***;***;***"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decoded(c.content).FormatToExport(), QString::fromUtf8(c.row));
}

TEST(cRLWifi, GettersShowTheReportsTexts)
{
    // The blanks around the SSID are gone in the getter too, not just in the export row. Rate code
    // 0x0A stands for 24, and noise 0x20 gives 32 - 128 = -96.
    const cRLWifi report = Decoded(RadioLink(0x08, 0x0D, 0x0A, 0x06, Text(" corp "), 0xC8, 0x20));
    EXPECT_EQ(report.State(), "Authentificating");
    EXPECT_EQ(report.RadioChannel(), "13");
    EXPECT_EQ(report.Rate(), "24");
    EXPECT_EQ(report.Securite(), "WPA2 EAP");
    EXPECT_EQ(report.BSSID(), "[00:1A:2B:3C:4D:5E]");
    EXPECT_EQ(report.SSID(), "corp");
    EXPECT_EQ(report.RSSI(), "-56");
    EXPECT_EQ(report.NoiseFloor(), "-96");
    EXPECT_EQ(report.MACAddress(), "[02:AB:CD:EF:01:23]");
    EXPECT_EQ(report.TimeStamp(), "1234");
}

TEST(cRLWifi, StateTexts)
{
    // The position in the array is the state code. Codes 13 to 15 have no name and show ***.
    const char* const states[] = {"OFF",
                                  "Switch ON",
                                  "ON",
                                  "Switch OFF",
                                  "no network",
                                  "Scanning",
                                  "Scan complete",
                                  "Idle",
                                  "Authentificating",
                                  "Associating",
                                  "Auth Asso",
                                  "Auth disassociating",
                                  "Auth deauthentificating",
                                  "***",
                                  "***",
                                  "***"};
    // Two bytes are enough here: with validity 0 nothing more is read, yet the state is still
    // decoded.
    for (std::uint8_t code = 0; code < 16; ++code)
        EXPECT_EQ(Decoded({code, 0x00}).State(), states[code]) << int{code};
    // A new report shows the text of state code 0, while its link fields show ***.
    EXPECT_EQ(cRLWifi().State(), "OFF");
    EXPECT_EQ(cRLWifi().SSID(), "***");
}

TEST(cRLWifi, LengthsPastTheFrameRaiseTheIndexErrorAndKeepTheReport)
{
    const Bytes valid = RadioLink(0x02, 0x06, 0x0F, 0x05, Text("Lab net"), 0xC8, 0x1E);
    // Computed once for all lengths, since each old report in the loop is decoded from the same
    // bytes with the same time stamp.
    const QString before = Decoded(RadioLink(0x09, 0x01, 0x01, 0x01, Text("old"), 0x80, 0x80)).FormatToExport();
    // From length 1 on, the new state byte 0x02 is present, yet the old state 9 must stay. So
    // Decode may store the state only after the whole frame has been read. The full length is left
    // out because it would decode.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        cRLWifi report = Decoded(RadioLink(0x09, 0x01, 0x01, 0x01, Text("old"), 0x80, 0x80));
        const Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
        nas_test::ExpectFrameError([&] { report.Decode(TraceFrame(7, 3, cut)); },
                                   "report of " + std::to_string(length) + " bytes");
        EXPECT_EQ(report.FormatToExport(), before) << length;
    }
}

TEST(cRLWifi, RandomFramesDecodeOrRaiseWithoutChangingTheReport)
{
    // The row of a new report; after an error the report must still look like this.
    const QString empty = cRLWifi().FormatToExport();
    nas_test::FuzzFrames(7, 3, RadioLink(0x02, 0x06, 0x0F, 0x05, Text("Lab net"), 0xC8, 0x1E), 60,
                         [&empty](const ClsFrame& frame) {
                             // A new report for each frame, so values from an earlier frame cannot
                             // hide a partial change. After a frame that decodes, the row is built
                             // and thrown away just to show that building it raises nothing.
                             cRLWifi report;
                             try {
                                 report.Decode(frame);
                             } catch (const AppError&) {
                                 EXPECT_EQ(report.FormatToExport(), empty);
                                 // Passes the error on, so that FuzzFrames sees it as well.
                                 throw;
                             }
                             (void)report.FormatToExport();
                         });
}

} // namespace cRLWifiTest
