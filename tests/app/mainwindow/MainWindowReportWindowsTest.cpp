// The report windows follow the trace configuration the phone reports: shown while one of
// their subtypes is on, unloaded by the program when none is, and a window the user closes
// switches its own subtypes off on the phone.
#include "MainWindowFixture.h"

#include "ClsReplay.h"
#include "FakeWindows.h"
#include "c2G5TRC.h"

#include <QFileInfo>
#include <QLabel>
#include <QMdiSubWindow>


#include <gmock/gmock.h>

#include <set>

using namespace mainwindowtest;
using linktest::TestPhone;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::IsEmpty;

namespace {

using Names = std::set<std::string>;

class ReportWindows : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        FakeWindow::closes.clear();
    }

    Names loaded() const
    {
        Names out;
        for (const char* name : kReportWindows)
            if (window->IsFormLoaded(QString::fromLatin1(name)))
                out.insert(name);
        return out;
    }

    void unloadAll()
    {
        for (const std::int32_t type : {0, 1, 2, 7, 9})
            window->ShowTraceWindows(type, 0);
        window->ShowDVBHTraceWindows(7, 0);
    }

    // A drive recorded with the layer-1 and MAC windows open and kept as the session's log, the
    // user switching both subtypes off before the disconnection when `tracesOffAtTheEnd`; then
    // the log opened for replay and played twice: the windows loaded while it plays and at
    // its end, each time.
    std::vector<Names> replayTwice(bool tracesOffAtTheEnd)
    {
        registerFakes(windows, kReportWindows, WindowKind::MdiChild);
        plugPhone(1);
        start();
        connectLive();
        c2G5TRC& trace = *window->oTrace2G5();
        trace.ChangeConfig(7, 0, true);
        trace.ChangeConfig(2, 1, true);
        runFor(2000);
        if (tracesOffAtTheEnd) {
            trace.ChangeConfig(7, 0, false);
            trace.ChangeConfig(2, 1, false);
            runFor(100);
        }
        const QString kept = TempPath(QStringLiteral("drive.zf2"));
        dialogs.answerMessageBox(MsgBoxAnswer::Yes);
        dialogs.answerFileDialog(kept);
        {
            // Time runs on while the disconnection waits for the phone's answers to the
            // traces switched off, as it does in the program.
            linktest::ClockOnTheEventLoop loop(clock);
            window->MnuFileDisconnect_Click();
        }
        runFor(200);
        dialogs.answerFileDialog(kept);
        window->MnuFileOpenReplay_Click();
        runFor(50);
        std::vector<Names> seen;
        for (int round = 0; round < 2 && connector->State() == 1; ++round) {
            connector->Replay().Play();
            runFor(1000);
            seen.push_back(loaded());
            runFor(3000);
            seen.push_back(loaded());
        }
        return seen;
    }

    QString serviceState() const { return static_cast<QLabel*>(window->control(QStringLiteral("ServiceState")))->text(); }
};

TEST_F(ReportWindows, EachTypeShowsTheWindowsOfItsSubtypesAndUnloadsTheOthers)
{
    registerFakes(windows, kReportWindows, WindowKind::MdiChild);
    start();
    const Names layerStates = {"FrmLS2G5MAC", "FrmLS2G5RLC", "FrmLS2G5RR", "FrmLS2G5LLC", "FrmLSMM",
                               "FrmLSGMM",    "FrmLSSM",     "FrmSNDCP",   "FrmLS2G5GARC"};
    struct Case {
        bool dvbh;
        std::int32_t type;
        std::uint32_t bitmap;
        Names shown;
    };
    const Case cases[] = {
        {false, 0, 0x10, {"FrmLM2G5RLCBlockHeaders"}},
        {false, 0, 0x80, {"FrmLM"}},
        {false, 0, 0xFF, {"FrmLM", "FrmLM2G5RLCBlockHeaders"}},
        {false, 1, 0x01, {"FrmDataTransfer"}},
        {false, 1, 0x02, {"FrmDataTransfer"}},
        {false, 1, 0x04, {"FrmQoSGSM"}},
        {false, 1, 0x08, {"FrmAMR"}},
        {false, 2, 0x3FE, layerStates},
        {false, 2, 0x01, {}},
        {false, 2, 0x400, {}},
        {false, 7, 0x0F, {"FrmRL2G5Layer1Report", "FrmSnr", "FrmBAList", "FrmRLWifi"}},
        {false, 7, 0x02, {"FrmSnr"}},
        {false, 9, 0x04, {"FrmLocation"}},
        {false, 9, 0x80000001u, {"FrmLocation"}},   // subtype 0 is on: the window stays
        {false, 3, 0xFFFF, {}},
        {false, 4, 0xFFFF, {}},
        {false, 5, 0xFFFF, {}},
        {false, 6, 0xFFFF, {}},
        {false, 8, 0xFFFF, {}},
        {true, 7, 0x01, {"FrmDVBHL1"}},
        {true, 1, 0x01, {}},
    };
    for (const Case& c : cases) {
        unloadAll();
        const auto bitmap = static_cast<std::int32_t>(c.bitmap);
        if (c.dvbh)
            window->ShowDVBHTraceWindows(c.type, bitmap);
        else
            window->ShowTraceWindows(c.type, bitmap);
        EXPECT_EQ(loaded(), c.shown) << (c.dvbh ? "DVB-H " : "") << c.type << " " << std::hex << c.bitmap;
    }
    // Shown modeless as MDI children; an unload of the program's is told from a user's close.
    EXPECT_THAT(FakeWindow::closes, Each(UnloadMode::FormCode));

    // A report changes only its own type's windows, and the same report twice unloads nothing.
    unloadAll();
    window->ShowTraceWindows(1, 0x01);
    window->ShowTraceWindows(7, 0x01);
    window->ShowTraceWindows(1, 0x04);
    EXPECT_EQ(loaded(), (Names{"FrmQoSGSM", "FrmRL2G5Layer1Report"}));
    FakeWindow::closes.clear();
    window->ShowTraceWindows(1, 0x04);
    EXPECT_THAT(FakeWindow::closes, IsEmpty());
}

TEST_F(ReportWindows, TheServiceStatePanelEmptiesWhenItsSubtypeIsOff)
{
    start();
    auto* panel = static_cast<QLabel*>(window->control(QStringLiteral("ServiceState")));
    panel->setText(QStringLiteral("Idle"));
    window->ShowTraceWindows(2, 0x01);
    EXPECT_EQ(serviceState(), QStringLiteral("Idle"));
    window->ShowTraceWindows(2, 0x400);
    EXPECT_EQ(serviceState(), QString());
}

TEST_F(ReportWindows, SubtypesSwitchedOnThePhoneOpenTheirWindowsAndAUsersCloseSwitchesItsOwnOff)
{
    registerFakes(windows, kReportWindows, WindowKind::MdiChild);
    windows.Register(QStringLiteral("FrmLM"), WindowKind::MdiChild,
                     [](WindowHost& host) { return new FakeWindow(host, {{0, 0}}); });
    TestPhone& phone = plugPhone(1);
    start();
    connectLive();
    c2G5TRC& trace = *window->oTrace2G5();

    trace.ChangeConfig(1, 2, true);
    runFor(100);
    EXPECT_EQ(loaded(), (Names{"FrmQoSGSM"}));
    trace.ChangeConfig(1, 2, false);
    runFor(100);
    EXPECT_EQ(loaded(), Names{});

    trace.ChangeConfig(0, 0, true);
    runFor(100);
    ASSERT_EQ(loaded(), (Names{"FrmLM"}));
    phone.takeSent();
    FakeWindow::closes.clear();
    auto* sub = qobject_cast<QMdiSubWindow*>(FormRegistry::global().find(QStringLiteral("FrmLM"))->parentWidget());
    ASSERT_NE(sub, nullptr);
    sub->close();   // by hand
    EXPECT_THAT(FakeWindow::closes, ElementsAre(UnloadMode::FormControlMenu));
    EXPECT_THAT(phone.takeSent(), ElementsAre("00 1F 00 00 00 00"));
    runFor(100);
    EXPECT_EQ(loaded(), Names{});
    EXPECT_EQ(trace.Config(0), 0);

    // Every window closes with the connection, as the program's unload: nothing is sent.
    trace.ChangeConfig(7, 0, true);
    trace.ChangeConfig(2, 1, true);
    runFor(100);
    EXPECT_EQ(loaded(), (Names{"FrmRL2G5Layer1Report", "FrmLS2G5MAC"}));
    FakeWindow::closes.clear();
    phone.takeSent();
    window->MnuFileDisconnect_Click();
    runFor(200);
    EXPECT_EQ(loaded(), Names{});
    EXPECT_THAT(FakeWindow::closes, Each(UnloadMode::FormCode));
    EXPECT_EQ(FakeWindow::closes.size(), 2u);
}

TEST_F(ReportWindows, AReplayedLogKeepsItsWindowsAtItsEndAndOpensThemAgainWhenPlayedAgain)
{
    const std::vector<Names> seen = replayTwice(false);
    EXPECT_THAT(seen, Each(Names{"FrmRL2G5Layer1Report", "FrmLS2G5MAC"}));
}

TEST_F(ReportWindows, AReplayedLogEndingWithTheTracesOffClosesItsWindowsThereAndPlayedAgainOpensThem)
{
    const Names open{"FrmRL2G5Layer1Report", "FrmLS2G5MAC"};
    EXPECT_THAT(replayTwice(true), ElementsAre(open, Names{}, open, Names{}));
}

} // namespace
