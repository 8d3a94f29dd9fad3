// The menu commands: windows of other libraries opened through the window factories with
// their owner and placement, phone commands sent to the simulated phone, the toolbox items
// and buttons, the TV controller toggle and the scanning tabs.
#include "MainWindowFixture.h"

#include "FakeWindows.h"
#include "FormRegistry.h"
#include "KeyedToolBar.h"
#include "c2G5FRC.h"
#include "cDVBHSP.h"

#include <QMdiSubWindow>
#include <QToolButton>

#include <gmock/gmock.h>

#include <algorithm>

using namespace mainwindowtest;
using linktest::TestPhone;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class MenuCommands : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        registerAll(windows);
        registerFakes(windows, {"FrmMessageLog", "FrmEvent"}, WindowKind::MdiChild);
    }

    void trigger(const char* itemName)
    {
        QAction* action = window->item(QString::fromLatin1(itemName));
        ASSERT_TRUE(action->isEnabled()) << itemName;
        action->trigger();
        settle();
    }

    FakePanel& panel(int i) { return *static_cast<FakePanel*>(window->PanelContents(i)); }
};

TEST_F(MenuCommands, WindowCommandsOpenTheirRegisteredWindowWithItsOwner)
{
    connectEverything();
    const struct {
        const char* item;
        const char* window;
        bool mdiChild;
    } rows[] = {
        {"MnuFileStorage", "FrmTraceStorage", false},   {"mnuToolsMessageLog", "FrmMessageLog", true},
        {"mnuToolsComposer", "FrmMessageComposer", false}, {"MnuSPAttachDetach", "FrmSPatachDetach", false},
        {"MnuSPEvent", "FrmEvent", true},               {"MnuSPPlayRecordVoice", "FrmPlayRecordVoice", false},
        {"MnuInfoSettingsMobileInfo", "FrmMIS", false}, {"MnuISMedia", "FrmMedias", false},
    };
    for (const auto& row : rows) {
        trigger(row.item);
        QWidget* form = FormRegistry::global().find(QString::fromLatin1(row.window));
        ASSERT_NE(form, nullptr) << row.item;
        EXPECT_TRUE(form->isVisible()) << row.item;
        if (row.mdiChild)
            EXPECT_NE(qobject_cast<QMdiSubWindow*>(form->parentWidget()), nullptr) << row.item;
        else
            EXPECT_EQ(form->parentWidget(), window.get()) << row.item;
    }
    trigger("MnuFileStorage");   // shown again: still one instance
    const QStringList names = FormRegistry::global().loadedNames();
    EXPECT_EQ(names.count(QStringLiteral("FrmTraceStorage")), 1);
    window->MnuFileDisconnect_Click();
    runFor(200);
    for (const char* gone : {"FrmSPatachDetach", "FrmTraceStorage", "FrmMIS", "FrmEvent"})
        EXPECT_FALSE(window->IsFormLoaded(QString::fromLatin1(gone))) << gone;
    // The export window is asked to choose its file; it shows itself.
    trigger("MnuFileExport");
    auto* exportWindow = static_cast<FakeWindow*>(FormRegistry::global().find(QStringLiteral("FrmExport")));
    ASSERT_NE(exportWindow, nullptr);
    EXPECT_EQ(exportWindow->opened, 1);
    EXPECT_FALSE(exportWindow->isVisible());
}

TEST_F(MenuCommands, PhoneCommandsAreSentToTheConnectedPhone)
{
    TestPhone& phone = connectEverything();
    const struct {
        const char* item;
        const char* body;   // the start of the one frame sent
    } rows[] = {
        {"MnuServicesRAU", "80 00"},
        {"MnuServicesLocUpdate", "80 01"},
    };
    for (const auto& row : rows) {
        trigger(row.item);
        const std::vector<std::string> sent = phone.takeSent();
        ASSERT_EQ(sent.size(), 1u) << row.item;
        EXPECT_EQ(sent[0].rfind(row.body, 0), 0u) << row.item << ": " << sent[0];
        runFor(100);
        phone.takeSent();
    }
    // Open all switches on every supported subtype of types 0, 2, 1 and 7; Close all sends
    // empty bitmaps; Deactivate all ends every forcing.
    trigger("MnuTraceOpenAll");
    std::vector<std::string> sent = phone.takeSent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].substr(0, 5), "00 1F");
    EXPECT_EQ(sent[1].substr(0, 5), "20 1F");
    EXPECT_EQ(sent[2].substr(0, 5), "10 1F");
    EXPECT_EQ(sent[3].substr(0, 5), "70 1F");
    runFor(100);
    phone.takeSent();
    trigger("MnuTraceCloseAll");
    sent = phone.takeSent();
    EXPECT_THAT(sent, Contains("00 1F 00 00 00 00"));
    EXPECT_THAT(sent, Contains("70 1F 00 00 00 00"));
    runFor(100);
    phone.takeSent();
    window->oForcing2G5()->SetState(1, 1);   // a cell lock in force
    runFor(100);
    phone.takeSent();
    trigger("MnuForcingDeactivateAll");
    EXPECT_THAT(phone.takeSent(), ElementsAre("30 01 00 00"));
    runFor(100);
    phone.takeSent();
    // Last: a running scan locks the trace and service commands.
    trigger("MnuScanningWifi");
    const std::vector<std::string> scan = phone.takeSent();
    ASSERT_EQ(scan.size(), 1u);
    EXPECT_EQ(scan[0].rfind("50 03", 0), 0u) << scan[0];
}

TEST_F(MenuCommands, TheTvControllerTogglesAndStartAndStopTvAreSent)
{
    TestPhone& phone = connectEverything();
    QAction* controller = window->item(QStringLiteral("MnuServicesTVController"));
    trigger("MnuServicesTVController");
    EXPECT_TRUE(window->IsFormLoaded(QStringLiteral("FrmDVBHSP")));
    EXPECT_TRUE(controller->isChecked());
    trigger("MnuServicesTVController");
    EXPECT_FALSE(window->IsFormLoaded(QStringLiteral("FrmDVBHSP")));
    EXPECT_FALSE(controller->isChecked());
    // The "Tv" button opens the controller whatever its pressed state; the mark follows the
    // window however it closes, the user's own close included.
    window->TbrXPMain()->Button(QStringLiteral("Tv"))->click();
    EXPECT_TRUE(window->IsFormLoaded(QStringLiteral("FrmDVBHSP")));
    EXPECT_TRUE(controller->isChecked());
    FormRegistry::global().find(QStringLiteral("FrmDVBHSP"))->close();
    settle();
    EXPECT_FALSE(window->IsFormLoaded(QStringLiteral("FrmDVBHSP")));
    EXPECT_FALSE(controller->isChecked());
    window->TbrXPMain()->Button(QStringLiteral("Tv"))->click();
    EXPECT_TRUE(window->IsFormLoaded(QStringLiteral("FrmDVBHSP")));

    emit window->oSPDVBH()->TVStateChange(0);
    phone.takeSent();
    trigger("MnuServicesTVStart");
    EXPECT_THAT(phone.takeSent(), ElementsAre("80 00 01 00"));
}

TEST_F(MenuCommands, ToolboxItemsAndButtonsShowAndHideTheirPanels)
{
    connectEverything();
    MDI& mdi = *window;
    // The options may have opened panels with the capabilities; start from a closed toolbox.
    mdi.HideTraceConfiguration();
    mdi.HideForcingConfiguration();
    mdi.HideScanningManager();
    trigger("MnuTraceConfiguration");
    EXPECT_TRUE(mdi.Toolbox().panel(0).visible);
    EXPECT_TRUE(mdi.TbrXPMain()->ButtonChecked(QStringLiteral("Trace")));
    trigger("MnuTraceConfiguration");
    EXPECT_FALSE(mdi.Toolbox().panel(0).visible);
    EXPECT_FALSE(mdi.item(QStringLiteral("MnuTraceConfiguration"))->isChecked());

    // The forcing button shows the panel with the forcing states the phone last reported.
    mdi.TbrXPMain()->Button(QStringLiteral("Forcing"))->click();
    EXPECT_TRUE(mdi.Toolbox().panel(1).visible);
    EXPECT_TRUE(mdi.item(QStringLiteral("MnuForcingGeneral"))->isChecked());
    std::vector<std::string> states;
    for (const std::string& call : panel(1).calls)
        if (call.rfind("StateChange ", 0) == 0)
            states.push_back(call);
    EXPECT_EQ(states.size(), 11u);
    EXPECT_EQ(states.front(), "StateChange 0=0");
    mdi.TbrXPMain()->Button(QStringLiteral("Forcing"))->click();
    EXPECT_FALSE(mdi.Toolbox().panel(1).visible);

    // "By band" shows a hidden scanning panel; "By set" first enlarges a minimised one.
    trigger("MnuScanningByBand");
    EXPECT_TRUE(mdi.Toolbox().panel(2).visible);
    EXPECT_EQ(panel(2).calls.back(), "ShowScanByBandTab");
    trigger("MnuTraceConfiguration");
    mdi.SnbRestoreTraceConfig_Click();
    ASSERT_EQ(mdi.Toolbox().panel(2).height, ToolboxLayout::MinHeight);
    trigger("MnuScanningBySet");
    EXPECT_GT(mdi.Toolbox().panel(2).height, ToolboxLayout::MinHeight);
    EXPECT_EQ(mdi.Toolbox().panel(0).height, ToolboxLayout::MinHeight);
    EXPECT_EQ(panel(2).calls.back(), "ShowScanBySetTab");
    mdi.MnuScanningStop_Click();
    EXPECT_EQ(panel(2).calls.back(), "SnbScnStop_Click");
    trigger("MnuScanningGeneral");
    EXPECT_FALSE(mdi.Toolbox().panel(2).visible);
    EXPECT_FALSE(mdi.TbrXPMain()->ButtonChecked(QStringLiteral("Scanning")));
}

TEST_F(MenuCommands, MappingOpensOnlyAfterTheCurrentConnectionIsReleased)
{
    connectEverything();
    dialogs.answerMessageBox(MsgBoxAnswer::No);
    trigger("MnuFileMapping");
    EXPECT_EQ(connector->State(), 1);
    EXPECT_FALSE(window->IsFormLoaded(QStringLiteral("FrmMapping")));
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);   // release the phone
    dialogs.answerMessageBox(MsgBoxAnswer::No);    // no session log
    window->MnuFileMapping_Click();
    EXPECT_EQ(connector->State(), 0);
    EXPECT_TRUE(window->IsFormLoaded(QStringLiteral("FrmMapping")));
    // The mapping window open, a second Mapping asks before it closes it.
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    window->MnuFileMapping_Click();
    EXPECT_TRUE(window->IsFormLoaded(QStringLiteral("FrmMapping")));
    EXPECT_EQ(prompts().back(), "The current mapping file will be closed.Continue ?");
}

} // namespace
