// The main window while the phone scans: the commands that would disturb the scan locked and
// the scan's view opened, then, once the scan has ended, what the capabilities allow again.
#include "MainWindowFixture.h"

#include "FakeWindows.h"
#include "FormRegistry.h"
#include "KeyedToolBar.h"
#include "c2G5SCN.h"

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

} // namespace
