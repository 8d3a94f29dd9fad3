// The WiFi windows against the simulated phone: the radio-link window's texts of valid and
// invalid reports and its switch-off by the user's close; the scan window's rows, levels,
// ageing by frame numbers (across their wrap, the largest ones included), new scans and the
// stop on close.
// Received text is shown with its control characters visible.
#include "ReportWindowFixture.h"

#include "AirText.h"
#include "ClsFrame.h"
#include "FrmScanWiFi.h"
#include "c2G5SCN.h"
#include "cAId2G5.h"
#include "ClsMobile.h"
#include "RegisterViewWindows.h"
#include "WifiTestFrames.h"

#include <gmock/gmock.h>

using namespace reportwindowtest;
using namespace wifi_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class WifiWindows : public ReportWindowFixture {
protected:
    void RegisterWindows() override { RegisterViewWindows(windows); }
    // A phone with WiFi that declares the WiFi scan.
    void ConfigurePhone(vorn::PhoneConfig& config) override
    {
        config.technologies |= 0x10;
        config.declaredSubtypes[5] = 0x0F;
    }

    c2G5SCN& scan() { return *connector->ConnectedZelo()->AId2G5()->Scanning(); }
    FrmScanWiFi* scanWindow() { return qobject_cast<FrmScanWiFi*>(form("FrmScanWiFi")); }

    // Starts a WiFi scan as the scan panel would; the main window opens the scan window when
    // the phone reports the scan running. The phone's own results come every 500 ms.
    void startScan()
    {
        scan().StartScanningWifi();
        runFor(100);
        phone->takeSent();
        ASSERT_NE(scanWindow(), nullptr);
    }

    // A WiFi scan result frame with this frame number, through the phone's scanning service.
    void result(std::uint32_t frameNumber, const Bytes& content)
    {
        Bytes items = vorn::phonevalue::u32(frameNumber);
        items.insert(items.end(), content.begin(), content.end());
        ClsFrame frame;
        frame.setDataArray(linktest::frame(2, 5, 3, vorn::zelo::Trace, items));
        scan().Decode(frame);
        settle();
    }

    std::vector<std::string> grid() { return rows("FrmScanWiFi", "GrdScan"); }

    QColor rowColour(int row)
    {
        auto* table = scanWindow()->findChild<QTableWidget*>(QStringLiteral("GrdScan"));
        return table->item(row, 1)->foreground().color();
    }
    QColor normal() { return scanWindow()->palette().color(QPalette::Active, QPalette::WindowText); }
    QColor grey() { return scanWindow()->palette().color(QPalette::Disabled, QPalette::WindowText); }
};

const Bytes kOther = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

TEST(AirTextVisible, ReplacesControlCharactersOnly)
{
    EXPECT_EQ(AirText::Visible(QStringLiteral("Caf\u00e9 net")), QStringLiteral("Caf\u00e9 net"));
    EXPECT_EQ(AirText::Visible(QString::fromUtf8("a\nb\tc\x7f")), QStringLiteral("a\u240Ab\u2409c\u2421"));
    EXPECT_EQ(AirText::Visible(QString(QChar(0x9B)) + QChar(0x00)), QStringLiteral("\\x9B\u2400"));
}

TEST_F(WifiWindows, RadioLinkShowsDesignTextsThenEachReport)
{
    open("FrmRLWifi", 7, 3);
    expectTexts("FrmRLWifi", {{"TxtState", ""}, {"TxtSSID", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
                              {"TxtBSSID", "[00:00:00:00:00:00]"}, {"TxtRadioChannel", "15"},
                              {"TxtSecurite", "WPA2 PSK"}, {"TxtRate", "54"}, {"TxtNoise", "127"}, {"TxtRSSI", "127"}},
                "before the first report");

    const struct {
        Bytes content;
        Texts texts;
    } cases[] = {
        {RadioLink(0x02, 0x06, 0x03, 0x05, Text("  home  "), 0xC8, 0x00),
         {{"TxtState", "ON"}, {"TxtSSID", "home"}, {"TxtBSSID", "[00:1A:2B:3C:4D:5E]"},
          {"TxtMacAddress", "[02:AB:CD:EF:01:23]"}, {"TxtRadioChannel", "6"}, {"TxtSecurite", "WPA2 PSK"},
          {"TxtRate", "5.5"}, {"TxtRSSI", "-56"}, {"TxtNoise", "-128"}}},
        {RadioLink(0x0E, 0x01, 0x00, 0x07, Text("a\nb"), 0x7F, 0x20, {}, {}),
         {{"TxtState", "***"}, {"TxtSSID", "a\u240Ab"}, {"TxtBSSID", "[]"}, {"TxtMacAddress", "[]"},
          {"TxtSecurite", ""}, {"TxtRate", "unknown"}, {"TxtRSSI", "-1"}, {"TxtNoise", "-96"}}},
        {{0x05, 0x00},
         {{"TxtState", "Scanning"}, {"TxtSSID", "***"}, {"TxtBSSID", "***"}, {"TxtMacAddress", "***"},
          {"TxtRadioChannel", "***"}, {"TxtSecurite", "***"}, {"TxtRate", "***"}, {"TxtRSSI", "***"},
          {"TxtNoise", "***"}}},
    };
    for (const auto& c : cases) {
        report(7, 3, c.content);
        expectTexts("FrmRLWifi", c.texts, "after a report");
    }
}

TEST_F(WifiWindows, RadioLinkUserCloseSwitchesTheTraceOff)
{
    open("FrmRLWifi", 7, 3);
    frameOf("FrmRLWifi")->close();
    // Bit 3 of the stored type-7 bitmap cleared: command, type 7, subtype 31.
    EXPECT_THAT(phone->takeSent(), ElementsAre("70 1F 00 00 00 00"));
    runFor(100);
    EXPECT_EQ(form("FrmRLWifi"), nullptr);
}

TEST_F(WifiWindows, ScanListsEachAccessPointOnceAndRefreshesOnlyItsLevel)
{
    startScan();
    result(1000, ScanResult(6, 15, 5, Text(" home "), 0x07));
    result(1010, ScanResult(11, 3, 1, Text("caf\x01"), 0xFE, kOther));
    result(1020, ScanResult(1, 1, 0, Text("renamed"), 0x02));
    result(1030, {0x00});
    EXPECT_THAT(grid(), ElementsAre("[00:1A:2B:3C:4D:5E]|home|6|WPA2 PSK|54| 2",
                                    "[00:11:22:33:44:55]|caf\u2401|11|WEP 40|5.5|-2",
                                    "***|***|***|***|***| 0"));
    EXPECT_EQ(scanWindow()->RowData(0), 1020);
    EXPECT_EQ(scanWindow()->RowData(2), 0);
}

TEST_F(WifiWindows, ScanAgesRowsByFrameNumbers)
{
    const struct {
        std::uint32_t newest;   // frame number of the other access point's result
        bool kept;
        bool greyed;
    } cases[] = {{866, true, false}, {867, true, true}, {2383, true, true}, {2384, false, false}};
    startScan();
    for (const auto& c : cases) {
        emit scan().StatusChange(1);   // a new scan
        EXPECT_THAT(grid(), IsEmpty());
        result(5000, ScanResult(6, 15, 5, Text("old"), 1));
        result(5000 + c.newest, ScanResult(1, 1, 1, Text("new"), 1, kOther));
        const std::vector<std::string> shown = grid();
        ASSERT_EQ(shown.size(), c.kept ? 2U : 1U) << c.newest;
        if (c.kept) {
            EXPECT_EQ(rowColour(0), c.greyed ? grey() : normal()) << c.newest;
        }
        EXPECT_EQ(rowColour(static_cast<int>(shown.size()) - 1), normal()) << c.newest;
    }
}

TEST_F(WifiWindows, ScanAgesRowsAcrossTheFrameNumbersWrap)
{
    constexpr std::uint32_t kHyperframe = 2715648;
    const struct {
        std::uint32_t old;      // frame number of the first access point's result
        std::uint32_t newest;   // of the other access point's, after it
        bool valid;             // the newest result
        bool kept;
        bool greyed;
    } cases[] = {
        {kHyperframe - 500, 366, true, true, false},    // 866 frames later, across the wrap
        {kHyperframe - 500, 367, true, true, true},     // 867
        {kHyperframe - 500, 1883, true, true, true},    // 2383
        {kHyperframe - 500, 1884, true, false, false},  // 2384
        {kHyperframe / 2, 0, true, true, false},        // half a hyperframe back: no wrap
        {kHyperframe / 2 + 2384, 0, true, false, false},
        {5000, 1000, true, true, false},                // a replay moved back
        {2000000, 0, false, true, false},               // a result that is not valid ages nothing
    };
    startScan();
    for (const auto& c : cases) {
        emit scan().StatusChange(1);
        result(c.old, ScanResult(6, 15, 5, Text("old"), 1));
        result(c.newest, c.valid ? ScanResult(1, 1, 1, Text("new"), 1, kOther) : Bytes{0x00});
        const std::vector<std::string> shown = grid();
        ASSERT_EQ(shown.size(), c.kept ? 2U : 1U) << c.old << " -> " << c.newest;
        if (c.kept) {
            EXPECT_EQ(rowColour(0), c.greyed ? grey() : normal()) << c.old << " -> " << c.newest;
        }
    }
}

TEST_F(WifiWindows, ScanAgesTheLargestFrameNumbersWithoutOverflow)
{
    startScan();
    result(0xFFFFFF00u, ScanResult(6, 15, 5, Text("old"), 1));
    result(0xFFFFFFFFu, ScanResult(1, 1, 1, Text("new"), 1, kOther));
    ASSERT_EQ(grid().size(), 2U);
    EXPECT_EQ(scanWindow()->RowData(0), 0xFFFFFF00LL);
    EXPECT_EQ(scanWindow()->RowData(1), 0xFFFFFFFFLL);
    EXPECT_EQ(rowColour(0), normal()) << "255 frames are about 1.2 s";
}

TEST_F(WifiWindows, ScanWindowCloseStopsARunningWiFiScanOnly)
{
    startScan();
    runFor(1000);
    EXPECT_FALSE(grid().empty()) << "the phone's own results are listed";
    ASSERT_EQ(scan().Mode(), c2G5SCN::WiFiScan);
    phone->takeSent();
    frameOf("FrmScanWiFi")->close();
    EXPECT_THAT(phone->takeSent(), ElementsAre("50 03 00 00"));

    // Without a running scan, closing the window sends nothing.
    runFor(100);
    ASSERT_EQ(scan().Mode(), c2G5SCN::NoScan);
    window->ShowForm(QStringLiteral("FrmScanWiFi"));
    settle();
    phone->takeSent();
    ASSERT_NE(frameOf("FrmScanWiFi"), nullptr);
    frameOf("FrmScanWiFi")->close();
    EXPECT_THAT(phone->takeSent(), IsEmpty());
}

} // namespace
