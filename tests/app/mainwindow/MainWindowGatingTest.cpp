// The main window's capability gating against simulated phones that declare different
// things: menus, toolbar buttons and the toolbox panels' buttons, the requests the gating
// sends, a replayed trace file, and the initial states back after a disconnection.
#include "MainWindowFixture.h"

#include "FakeWindows.h"
#include "KeyedToolBar.h"
#include "c2G5IS.h"
#include "c2G5Storage.h"
#include "cDVBHSP.h"

#include <QAbstractButton>
#include <QLabel>

#include <gmock/gmock.h>

#include <algorithm>
#include <set>

using namespace mainwindowtest;
using linktest::TestPhone;
using ::testing::Contains;
using ::testing::Not;

namespace {

// What the gating decides, by menu item, toolbar button ("button:" key) and panel button
// ("panel:" name).
const std::vector<std::string> kGated = {
    "MnuSPPlayRecordVoice", "MnuSPAttachDetach", "MnuServicesRAU", "MnuServicesLocUpdate", "MnuTrace",
    "MnuTraceOpenAll", "MnuTraceCloseAll", "MnuServices", "MnuInfoSettings", "MnuForcing",
    "MnuForcingDeactivateAll", "MnuScanning", "MnuFileStorage", "MnuSPEvent", "MnuScanningWifi", "MnuServiceTV",
    "button:RAU", "button:LAU", "button:Trace", "button:Infos", "button:Forcing", "button:Scanning",
    "button:Storage", "button:Tv", "panel:SNBTrcSend", "panel:SNBSaveTraceConfig", "panel:SNBSendFrc",
    "panel:SnbScnSend"};

// One row of the parameterized test: what the phone reports, and which commands must then be off.
// `disabled` is compared with the full set of disabled names, so a name left out of it is asserted
// to be enabled, not ignored.
struct PhoneCase {
    const char* name;
    std::uint8_t technologies;           // bit 0 GPRS, 1 EDGE, 2 GAN, 3 DVB-H, 4 WiFi
    const char* protocolVersion;
    std::uint8_t softwareFeatures;
    std::map<std::uint8_t, std::uint32_t> declared;   // bitmaps by type; 0: not declared
    std::set<std::string> disabled;                   // of kGated; all others enabled
};

// The baseline the rows vary, also read by with(). Both it and kPhones are built at start-up in
// order of definition, so it must stay above that table.
const std::map<std::uint8_t, std::uint32_t> kEverything = {{3, 0x7FF}, {5, 0x0F}, {6, 0x07}, {8, 0x7F}};

// Gives the baseline with one type's bitmap replaced and the other types untouched. For example,
// with(8, 0x3F) turns 0x7F into 0x3F, which clears only bit 6.
std::map<std::uint8_t, std::uint32_t> with(std::uint8_t type, std::uint32_t bitmap)
{
    auto declared = kEverything;
    declared[type] = bitmap;
    return declared;
}

// Most rows change one thing from the first, so a difference in the result points to its cause:
// 0x1D is 0x1F without bit 1, 0x1B without bit 2, 0x17 without bit 3 and 0x0F without bit 4. Rows
// with an empty set state that the change gates none of the listed commands. Other tests use
// kPhones[0] as the phone that declares everything, so that row must stay first. Each row needs an
// entry for type 8, even if it is 0, because the test reads it with at().
const PhoneCase kPhones[] = {
    {"Everything", 0x1F, "4.08.00", 0x01, kEverything, {}},
    {"WithoutEdge", 0x1D, "4.08.00", 0x01, kEverything, {}},
    {"WithoutGan", 0x1B, "4.08.00", 0x01, kEverything, {}},
    {"WithoutDvbh", 0x17, "4.08.00", 0x01, kEverything, {"MnuServiceTV", "button:Tv"}},
    {"WithoutWifi", 0x0F, "4.08.00", 0x01, kEverything, {"MnuScanningWifi"}},
    {"OlderProtocol", 0x1F, "4.05.00", 0x01, kEverything, {}},
    {"FullTraceStorage", 0x1F, "4.08.00", 0x10, kEverything, {}},
    {"StorageWithoutFeature", 0x1F, "4.08.00", 0x00, kEverything, {"MnuFileStorage", "button:Storage"}},
    {"RecordVoiceOnly", 0x1F, "4.08.00", 0x01, with(8, 0x3F), {"MnuSPPlayRecordVoice"}},
    {"NoServices", 0x1F, "4.08.00", 0x01, with(8, 0),
     {"MnuSPPlayRecordVoice", "MnuSPAttachDetach", "MnuServicesRAU", "MnuServicesLocUpdate", "MnuServices",
      "MnuSPEvent", "button:RAU", "button:LAU"}},
    {"NoForcingScanningStorage", 0x1F, "4.08.00", 0x01, {{3, 0}, {5, 0}, {6, 0}, {8, 0x7F}},
     {"MnuForcing", "MnuForcingDeactivateAll", "MnuScanning", "MnuFileStorage", "button:Forcing", "button:Scanning",
      "button:Storage"}},
};

// Registers the test windows before each test, so that a command found disabled is so because of
// the phone's state and not for want of a window.
class Gating : public MainWindowFixture {
protected:
    void SetUp() override
    {
        // The base comes first because it creates the QApplication, without which no widget can be
        // built.
        MainWindowFixture::SetUp();
        registerAll(windows);
    }

    // Plugs a phone of that description and connects it through File > IMEI.
    TestPhone& connectDescribed(const PhoneCase& c)
    {
        // Capturing `c` by reference is enough: plugPhoneWith calls the function before it returns
        // and does not keep it.
        TestPhone& phone = plugPhoneWith([&c](vorn::PhoneConfig& config) {
            config.technologies = c.technologies;
            config.protocolVersion = QString::fromLatin1(c.protocolVersion);
            config.softwareFeatures = c.softwareFeatures;
            config.declaredSubtypes = c.declared;
        });
        start();
        // Index 0 is this phone's menu entry as long as the test has plugged no other before it.
        // The time run afterwards lets the declarations arrive and the gating act on them.
        window->IMEI_Click(0);
        runFor(400);
        return phone;
    }

    // Looks up one name of kGated. The prefix chooses where to look and is then cut off:
    // "button:RAU" asks the toolbar for "RAU", "panel:SnbScnSend" asks the toolbox panels, and a
    // name without a prefix is a menu item.
    bool state(const std::string& gated) const
    {
        if (gated.rfind("button:", 0) == 0)
            return buttonEnabled(gated.substr(7).c_str());
        if (gated.rfind("panel:", 0) == 0) {
            QAbstractButton* button = window->PanelButton(QString::fromStdString(gated.substr(6)));
            // A panel button that cannot be found counts as disabled, so a missing button appears
            // in the compared set instead of crashing the test.
            return button && button->isEnabled();
        }
        return enabled(gated.c_str());
    }

    // Returns the names themselves, not a count, so that a failed comparison prints which commands
    // differ.
    std::set<std::string> disabledOfGated() const
    {
        std::set<std::string> out;
        for (const std::string& g : kGated)
            if (!state(g))
                out.insert(g);
        return out;
    }

    // Compares only the start of each body, so "81 06" is found whatever bytes follow it.
    static bool sent(const std::vector<std::string>& bodies, const std::string& start)
    {
        return std::any_of(bodies.begin(), bodies.end(), [&](const std::string& b) { return b.rfind(start, 0) == 0; });
    }
};

// Adds the row as a parameter to the Gating fixture, so the parameterized test and the plain ones
// share the same helpers.
class GatingByPhone : public Gating, public ::testing::WithParamInterface<PhoneCase> {};

TEST_P(GatingByPhone, CommandsFollowWhatThePhoneDeclares)
{
    const PhoneCase& c = GetParam();
    TestPhone& phone = connectDescribed(c);
    ASSERT_EQ(connector->State(), 1);
    // An exact match: a command disabled in addition fails the test just as one wrongly left
    // enabled does.
    EXPECT_EQ(disabledOfGated(), c.disabled);
    EXPECT_FALSE(window->PanelButton(QStringLiteral("SnbScnStop"))->isEnabled());   // no scan runs
    // The voice states are asked only when the item ends enabled; the attach states of a live phone.
    const std::vector<std::string> bodies = phone.takeSent();
    // Ties the request to the outcome for the menu item: the rows RecordVoiceOnly and NoServices
    // must not send it, and the others must.
    EXPECT_EQ(sent(bodies, "81 06"), !c.disabled.count("MnuSPPlayRecordVoice"));
    // Mask 0x0C picks bits 2 and 3 of type 8. 0x7F and 0x3F both keep them, so one of the two
    // requests is expected; NoServices declares 0 and expects neither.
    EXPECT_EQ(sent(bodies, "81 03") || sent(bodies, "81 02"), (c.declared.at(8) & 0x0C) != 0);
}

// The row's name becomes the end of the test's name. GoogleTest accepts only letters, digits and
// underscores there, and the names must differ from each other.
INSTANTIATE_TEST_SUITE_P(Phones, GatingByPhone, ::testing::ValuesIn(kPhones),
                         [](const ::testing::TestParamInfo<PhoneCase>& info) { return std::string(info.param.name); });

TEST_F(Gating, DisconnectingRestoresTheInitialStatesAndClosesThePanels)
{
    connectDescribed(kPhones[0]);
    // Two panels are opened first, so that the checks for closed panels after the disconnection
    // have something to prove.
    window->ShowTraceConfiguration();
    window->ShowScanningManager();
    // With everything enabled at this point, the full set found disabled later can only come from
    // the disconnection.
    ASSERT_TRUE(disabledOfGated().empty());
    window->MnuFileDisconnect_Click();
    runFor(200);
    ASSERT_EQ(connector->State(), 0);
    std::set<std::string> all(kGated.begin(), kGated.end());
    EXPECT_EQ(disabledOfGated(), all);
    EXPECT_EQ(window->Toolbox().VisibleCount(), 0);
    EXPECT_TRUE(window->control(QStringLiteral("PicToolbox"))->isHidden());
    EXPECT_FALSE(window->item(QStringLiteral("MnuTraceConfiguration"))->isChecked());
    // The panel's contents can still be reached after the toolbox is hidden, and the recorded
    // calls show that the configuration tree was cleared.
    auto* trace = static_cast<FakePanel*>(window->PanelContents(0));
    EXPECT_THAT(trace->calls, Contains("ClearTraceConfigTree"));
}

TEST_F(Gating, AReplayedTraceFileOffersWhatNeedsNoLivePhone)
{
    start();
    // A single frame is enough: the test needs an open replay, not its contents.
    openTrace(writeTrace(QStringLiteral("replay.zf2"), {{0, linktest::frame(2, 1, 0, 3, {0, 0, 0, 1, 5})}}));
    ASSERT_EQ(connector->State(), 1);
    // The declaration is made as generous as possible, so whatever stays disabled is held back by
    // the replay and not by a missing capability.
    ClsMobileCapabilities::Declared everything = phoneDeclares(true);
    for (auto& bitmap : everything.supportedSubtypes)
        bitmap = 0x7FFFFFFF;
    everything.wifi = true;
    everything.softwareFeatures = 0xFF;
    declare(everything);
    // Raises the change signal by hand, so that the window applies the declaration just put in
    // place.
    emit infos().CapabilitiesChange(&infos().Capabilities());
    settle();
    // Menu and toolbar can differ here: "button:Tv" is disabled while "MnuServiceTV" is not in the
    // set and so must be enabled.
    EXPECT_EQ(disabledOfGated(),
              (std::set<std::string>{"MnuSPPlayRecordVoice", "MnuSPAttachDetach", "MnuServicesRAU",
                                     "MnuServicesLocUpdate", "MnuFileStorage", "MnuScanningWifi", "button:RAU",
                                     "button:LAU", "button:Storage", "panel:SNBTrcSend", "panel:SNBSaveTraceConfig",
                                     "panel:SNBSendFrc", "panel:SnbScnSend", "button:Tv"}));
}

TEST_F(Gating, OptionsOpenTheChosenPanelsAndTheDefaultPanelTakesTheHeight)
{
    MDI& mdi = start();
    // Leaves panels 0 and 2 chosen and panel 1 out. The options are set before connecting because
    // the connection is what opens the panels.
    for (int i = 0; i < 3; ++i)
        mdi.AppOptions()->setToolBoxVisible(i, i != 1);
    // This option counts from 1 while panel() counts from 0: 3 stands for panel(2), the one
    // expected to be taller than the minimum.
    mdi.AppOptions()->setDefaultToolboxPanel(3);
    plugPhone(1);
    settle();
    mdi.IMEI_Click(0);
    runFor(400);
    EXPECT_TRUE(mdi.Toolbox().panel(0).visible);
    EXPECT_FALSE(mdi.Toolbox().panel(1).visible);
    EXPECT_TRUE(mdi.Toolbox().panel(2).visible);
    EXPECT_EQ(mdi.Toolbox().panel(0).height, ToolboxLayout::MinHeight);   // the scanning panel was restored
    EXPECT_GT(mdi.Toolbox().panel(2).height, ToolboxLayout::MinHeight);
    auto* trace = static_cast<FakePanel*>(mdi.PanelContents(0));
    auto* scanning = static_cast<FakePanel*>(mdi.PanelContents(2));
    EXPECT_THAT(trace->calls, Contains("BuildTraceConfigTree"));
    EXPECT_THAT(scanning->calls, Contains("SetupScanningPanel"));
    EXPECT_THAT(scanning->calls, Contains("ShowScanByBandTab"));
}

TEST_F(Gating, CommandsWhoseWindowsAreNotRegisteredStayDisabled)
{
    // Undoes the registration of SetUp and puts back the panels alone. It has to happen before
    // connectDescribed, which starts the window on this registry. The phone used declares
    // everything, so a disabled command can only be missing its window.
    windows.Clear();
    registerPanels(windows);
    connectDescribed(kPhones[0]);
    for (const char* item : {"MnuFileStorage", "MnuFileExport", "MnuFileMapping", "mnuToolsMessageLog",
                             "mnuToolsComposer", "MnuSPAttachDetach", "MnuSPEvent", "MnuSPPlayRecordVoice",
                             "MnuServicesTVController", "MnuInfoSettingsMobileInfo", "MnuISMedia"})
        EXPECT_FALSE(enabled(item)) << item;
    for (const char* button : {"Storage", "Mapping", "Infos", "Tv"})
        EXPECT_FALSE(buttonEnabled(button)) << button;
    // The phone's own commands and the panels need no other window.
    for (const char* item : {"MnuServicesRAU", "MnuTraceOpenAll", "MnuForcingDeactivateAll", "MnuScanningWifi",
                             "MnuTraceConfiguration", "MnuScanningByBand"})
        EXPECT_TRUE(enabled(item)) << item;
}

TEST_F(Gating, PhoneStateEventsChangeTheirItems)
{
    TestPhone& phone = connectDescribed(kPhones[0]);
    MDI& mdi = *window;
    // A stored session being retrieved locks the commands that would disturb it.
    const auto expectLocked = [this] {
        // All of these were enabled by the connection, so each one found disabled shows the lock
        // at work.
        for (const char* g : {"MnuTraceOpenAll", "MnuTraceCloseAll", "MnuServices", "button:LAU", "button:RAU",
                              "button:Storage", "panel:SNBTrcSend", "panel:SNBSendFrc", "panel:SnbScnSend",
                              "panel:SNBSaveTraceConfig"})
            EXPECT_FALSE(state(g)) << g;
    };
    emit mdi.oStorage()->SessionRetrievingStarted(1, 2);
    expectLocked();
    // The capabilities applied again meanwhile (a scan ended) keep the lock.
    mdi.setbScanCapabilitiesRefresh(true);
    // Applying this phone's capabilities afresh would enable every gated command, so the check
    // that follows proves the lock outranks them.
    mdi.oMobileInfo_CapabilitiesChange(&mdi.oMobileInfo()->Capabilities());
    mdi.setbScanCapabilitiesRefresh(false);
    expectLocked();
    emit mdi.oStorage()->SessionRetrievingCompleted();
    // Checks the whole gated list, not just the locked names, so the unlock must leave nothing
    // behind.
    EXPECT_TRUE(disabledOfGated().empty());

    // The TV state: its picture, Start and Stop, and the DVB-H trace configuration asked.
    ASSERT_NE(mdi.oSPDVBH(), nullptr);
    phone.takeSent();
    emit mdi.oSPDVBH()->TVStateChange(1);
    EXPECT_EQ(mdi.TbrXPMain()->ButtonImage(QStringLiteral("Tv")), QStringLiteral("TvOn"));
    EXPECT_FALSE(enabled("MnuServicesTVStart"));
    EXPECT_TRUE(enabled("MnuServicesTVStop"));
    // State 2 must leave the items as state 1 set them; Stop still being enabled shows it was not
    // taken for state 0.
    emit mdi.oSPDVBH()->TVStateChange(2);   // no item changes
    EXPECT_TRUE(enabled("MnuServicesTVStop"));
    emit mdi.oSPDVBH()->TVStateChange(0);
    EXPECT_EQ(mdi.TbrXPMain()->ButtonImage(QStringLiteral("Tv")), QStringLiteral("TvOff"));
    EXPECT_TRUE(enabled("MnuServicesTVStart"));
    EXPECT_FALSE(enabled("MnuServicesTVStop"));

    // An error acknowledgement shows the message log without automatic scrolling.
    emit connector->AcknoledgeDefault();
    // The log window is looked up by name in the global registry, where it can be found only once
    // it has been loaded.
    auto* log = static_cast<FakeWindow*>(FormRegistry::global().find(QStringLiteral("FrmMessageLog")));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_FALSE(log->scroll);
}

} // namespace
