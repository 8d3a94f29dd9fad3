// The main window while the phone scans: the commands that would disturb the scan locked and
// the scan's view opened, then, once the scan has ended, what the capabilities allow again.
#include "MainWindowFixture.h"

#include "FakeWindows.h"
#include "FormRegistry.h"
#include "KeyedToolBar.h"
#include "ZeloprotService.h"
#include "c2G5SCN.h"
#include "c2G5Storage.h"

#include <QAbstractButton>

#include <gmock/gmock.h>

using namespace mainwindowtest;
using linktest::TestPhone;

namespace {

// The commands a running scan locks: menu items, toolbar buttons ("button:") and panel
// buttons ("panel:").
const std::vector<std::string> kLocked = {
    "MnuTraceOpenAll", "MnuTraceCloseAll", "MnuServicesLocUpdate", "MnuServicesRAU", "MnuSPPlayRecordVoice",
    "MnuSPAttachDetach", "MnuFileStorage", "button:LAU", "button:RAU", "button:Storage", "panel:SNBTrcSend",
    "panel:SNBSaveTraceConfig", "panel:SNBSendFrc"};

class ScanningState : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        registerAll(windows);
        registerFakes(windows, {"FrmSpectrum", "FrmScanWiFi"}, WindowKind::MdiChild);
    }

    bool state(const std::string& command) const
    {
        if (command.rfind("button:", 0) == 0)
            return buttonEnabled(command.substr(7).c_str());
        if (command.rfind("panel:", 0) == 0) {
            QAbstractButton* button = window->PanelButton(QString::fromStdString(command.substr(6)));
            return button && button->isEnabled();
        }
        return enabled(command.c_str());
    }
    std::vector<std::string> enabledOf(const std::vector<std::string>& commands) const
    {
        std::vector<std::string> out;
        for (const std::string& c : commands)
            if (state(c))
                out.push_back(c);
        return out;
    }
};

TEST_F(ScanningState, ARunningScanLocksWhatWouldDisturbItAndTheEndGivesItBack)
{
    TestPhone& phone = connectEverything();
    window->ShowTraceConfiguration();
    window->ShowForcingConfiguration();
    window->ShowScanningManager();
    settle();
    EXPECT_EQ(enabledOf(kLocked), kLocked) << "before the scan";
    EXPECT_FALSE(enabled("MnuScanningStop"));
    window->ShowForm(QStringLiteral("FrmPlayRecordVoice"));
    phone.takeSent();

    window->oScanning2G5()->Start(1, 4);   // an RF scan of DCS 1800
    runFor(100);
    EXPECT_THAT(enabledOf(kLocked), ::testing::IsEmpty()) << "while the phone scans";
    EXPECT_TRUE(enabled("MnuScanningStop"));
    EXPECT_FALSE(FormRegistry::global().IsFormLoaded(QStringLiteral("FrmPlayRecordVoice")));
    EXPECT_TRUE(FormRegistry::global().IsFormLoaded(QStringLiteral("FrmSpectrum"))) << "the view of a scan started here";

    runFor(3000);
    EXPECT_THAT(enabledOf(kLocked), ::testing::IsEmpty()) << "the scan runs until it is stopped";
    window->oScanning2G5()->Stop_();
    runFor(100);
    ASSERT_EQ(window->oScanning2G5()->Mode(), 0);
    EXPECT_EQ(enabledOf(kLocked), kLocked) << "after the scan";
    EXPECT_FALSE(enabled("MnuScanningStop"));
}

// File > Disconnect while the phone runs a BCCH scan: the scan's state goes with the
// connection, over several rounds. The next connection offers no Stop, and its own Disconnect
// sends the phone no stop of a scan that is not running.
TEST_F(ScanningState, ADisconnectDuringAScanEndsTheScansStateWithItsConnection)
{
    TestPhone& phone = connectEverything();
    const auto scanCommands = [&phone] {
        std::vector<std::string> scans;
        for (const std::string& sent : phone.takeSent())
            if (sent.rfind("50 ", 0) == 0)
                scans.push_back(sent);
        return scans;
    };
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        window->ShowScanningManager();
        window->oScanning2G5()->Start(2, 2);   // a BCCH scan of GSM 900
        runFor(100);
        ASSERT_EQ(window->oScanning2G5()->Mode(), 2);
        ASSERT_TRUE(enabled("MnuScanningStop"));
        scanCommands();
        window->item(QStringLiteral("MnuFileDisconnect"))->trigger();
        runFor(100);
        EXPECT_THAT(scanCommands(), ::testing::ElementsAre("50 02 00 00")) << "the running scan is stopped";

        window->IMEI_Click(0);
        runFor(400);
        ASSERT_EQ(connector->State(), 1);
        window->ShowScanningManager();
        settle();
        EXPECT_EQ(window->oScanning2G5()->Mode(), 0);
        EXPECT_FALSE(enabled("MnuScanningStop"));
        EXPECT_FALSE(state("panel:SnbScnStop"));
        window->item(QStringLiteral("MnuFileDisconnect"))->trigger();
        runFor(100);
        EXPECT_THAT(scanCommands(), ::testing::IsEmpty()) << "no scan runs";
        window->IMEI_Click(0);
        runFor(400);
        ASSERT_EQ(connector->State(), 1);
    }
}

// A stored session retrieved while the phone scans: the end of the retrieval applies the
// capabilities again, and what the scan locks stays locked (its Stop offered) until the scan
// ends.
TEST_F(ScanningState, ARetrievalEndingDuringAScanKeepsWhatTheScanLocks)
{
    connectEverything();
    window->ShowTraceConfiguration();
    window->ShowForcingConfiguration();
    window->ShowScanningManager();
    settle();
    window->oScanning2G5()->StartScanningWifi();   // runs until it is stopped
    runFor(100);
    ASSERT_EQ(window->oScanning2G5()->Mode(), 3);
    ASSERT_THAT(enabledOf(kLocked), ::testing::IsEmpty());

    bool completed = false;
    QObject::connect(window->oStorage(), &c2G5Storage::SessionRetrievingCompleted, &context, [&] { completed = true; });
    ZeloprotService::SendCommand(2, 6, 1, 0, {2, 2, 1, 1});   // retrieve session 1 of medium 1
    for (int guard = 0; !completed && guard < 300; ++guard)
        runFor(100);
    ASSERT_TRUE(completed);
    ASSERT_EQ(window->oScanning2G5()->Mode(), 3);
    EXPECT_THAT(enabledOf(kLocked), ::testing::IsEmpty()) << "the scan still runs";
    EXPECT_TRUE(enabled("MnuScanningStop"));
    EXPECT_TRUE(state("panel:SnbScnStop"));

    window->oScanning2G5()->Stop_();
    runFor(100);
    ASSERT_EQ(window->oScanning2G5()->Mode(), 0);
    EXPECT_EQ(enabledOf(kLocked), kLocked);
    EXPECT_FALSE(enabled("MnuScanningStop"));
}

} // namespace
