// The DVB-H windows against the simulated DVB-H phone: the coverage window's texts of the
// coverage reports it is sent, reports of other subtypes dropped, and the switch-off by the
// user's close; the TV controller's commands (bytes on the wire) and how it follows the
// phone's answers, a refused command and a replayed trace, its pictures, and the main
// toolbar's TV button pressed while it is open.
#include "ReportWindowFixture.h"

#include "ClsMobile.h"
#include "FrmDVBHSP.h"
#include "FrmToolTip.h"
#include "KeyedToolBar.h"
#include "MDI.h"
#include "OleColor.h"
#include "RegisterViewWindows.h"
#include "Twips.h"
#include "UctlPanel.h"
#include "cAIdDVBH.h"
#include "cDVBHIS.h"
#include "cDVBHSP.h"
#include "cDVBHTRC.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QTreeWidget>

#include <gmock/gmock.h>

using namespace reportwindowtest;
using ::testing::ElementsAre;

namespace {

// Each test opens its window through the main window, lets the simulated phone run for a stated
// time with runFor, and compares the bytes sent and the widget states. The helpers look windows
// and widgets up by name on each call, so nothing here holds a pointer across a close.
class DvbhWindows : public ReportWindowFixture {
protected:
    void RegisterWindows() override { RegisterViewWindows(windows); }
    void ConfigurePhone(vorn::PhoneConfig& config) override { config.technologies = 0x1B; }

    // ConnectedZelo() is dereferenced unchecked, so the clock must have run long enough for the
    // phone to connect; openCoverage runs 400 first for that reason.
    cAIdDVBH& dvbh() { return *connector->ConnectedZelo()->AIdDVBH(); }

    // Switches the coverage trace on as the trace panel would; the main window opens the
    // window from the bitmap the phone reports. The phone's own reports are then stopped.
    QWidget* openCoverage()
    {
        runFor(400);
        dvbh().Trace()->ChangeConfig(7, 0, true);
        runFor(100);
        phone->engine().setTraceConfiguration(3, 7, 0);
        runFor(10);
        // takeSent empties the log as it reads it. Dropping the switch-on traffic here lets a test
        // compare the whole log with just what its own steps send.
        phone->takeSent();
        return form("FrmDVBHL1");
    }

    FrmDVBHSP* openController()
    {
        runFor(400);
        // Dropped before the window opens, so that its first request is still in the log for the
        // test. The phone's answer to that request comes only with a further runFor.
        phone->takeSent();
        window->ShowForm(QStringLiteral("FrmDVBHSP"));
        settle();
        return qobject_cast<FrmDVBHSP*>(form("FrmDVBHSP"));
    }
    // Both the lookup and the cast are dereferenced unchecked, so the controller must be open.
    // Tests assert openController() first, because tv() and the helpers built on it would
    // otherwise work on a null pointer.
    FrmDVBHSP& tv() { return *qobject_cast<FrmDVBHSP*>(form("FrmDVBHSP")); }
    QAction* button(const char* key) { return tv().findChild<QAction*>(QString::fromLatin1(key)); }
    std::vector<std::string> enabledButtons()
    {
        // The order is fixed: buttons as listed, then "cursor", then "list". ElementsAre compares
        // in order, so a new control needs the matching place in every expected list.
        std::vector<std::string> out;
        for (const char* key : {"StartStop", "PlayService", "StopService", "AVNormalScreen", "AVFullScreen",
                                "AVExternal", "Mute"})
            if (button(key)->isEnabled())
                out.push_back(key);
        // The cursor counts only when it is both enabled and not hidden, so its absence from the
        // list does not tell which of the two changed.
        if (tv().findChild<QWidget*>(QStringLiteral("PicCurseurVolume"))->isEnabled() &&
            !tv().findChild<QWidget*>(QStringLiteral("PicCurseurVolume"))->isHidden())
            out.push_back("cursor");
        if (services()->isEnabled())
            out.push_back("list");
        return out;
    }
    QTreeWidget* services() { return tv().findChild<QTreeWidget*>(QStringLiteral("LvwService")); }
    std::vector<std::string> serviceRows()
    {
        // The four columns are joined with a bar, so an empty last column leaves a trailing one:
        // "2|Sport Live|Clear|" is a service without a playing text.
        std::vector<std::string> out;
        for (int r = 0; r < services()->topLevelItemCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << services()->topLevelItem(r)->text(c);
            out.push_back(cells.join(QLatin1Char('|')).toStdString());
        }
        return out;
    }
    // What went to the phone, without the main window's own bitmap requests.
    std::vector<std::string> windowSent()
    {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the start of the string, which makes this a
        // prefix test: "71 1F ..." is left out, while a body that has those bytes further on is
        // kept.
        for (const std::string& body : phone->takeSent())
            if (body.rfind("71 1F", 0) != 0)
                out.push_back(body);
        return out;
    }
    // Clicks the button and returns what went to the phone; then lets the phone answer.
    std::vector<std::string> click(const char* key)
    {
        button(key)->trigger();
        // Read before the clock runs, so requests that the phone's answer sets off are not mixed
        // in; they stay in the log for the next read. Whatever was unread before the click is
        // returned too, so a test that compares the result must empty the log first.
        std::vector<std::string> sent = windowSent();
        runFor(100);
        return sent;
    }

    // The key of the window's picture that the image shows, "" for none of `keys`.
    std::string pictureOf(const QIcon& icon, std::initializer_list<const char*> keys)
    {
        // The comparison is pixel by pixel at 16 x 16, and the first matching key wins. An icon
        // without a picture gives a null image and so "", never a false match with a key.
        const QImage shown = icon.pixmap(16, 16).toImage();
        for (const char* key : keys)
            if (!shown.isNull() && shown == tv().Iml().Picture(QString::fromLatin1(key)).toImage())
                return key;
        return "";
    }
    std::string windowPicture() { return pictureOf(tv().windowIcon(), {"TvOn", "TvOff"}); }
    std::vector<std::string> servicePictures()
    {
        std::vector<std::string> out;
        for (int r = 0; r < services()->topLevelItemCount(); ++r)
            out.push_back(pictureOf(services()->topLevelItem(r)->icon(0), {"TV", "Radio", "Data"}));
        return out;
    }
    bool tvButtonPressed() { return window->TbrXPMain()->ButtonChecked(QStringLiteral("Tv")); }

    void coverage(std::uint8_t subtype, const Bytes& items)
    {
        phone->engine().trace(3, 7, subtype, items);
        settle();
    }
};

TEST_F(DvbhWindows, CoverageWindowShowsEachReport)
{
    ASSERT_NE(openCoverage(), nullptr);
    expectTexts("FrmDVBHL1", {{"TxtFreq", ""}, {"TxtFEC", ""}}, "before the first report");
    // Both reports carry the same run 0A F0 00 4B 04 D2, yet the first shows a frequency and "***"
    // for level and SNR, and the second the reverse. The table thus checks the filled and the
    // blanked form of these fields.
    const struct {
        std::uint8_t subtype;
        Bytes items;
        Texts texts;
    } cases[] = {
        {0,
         {0, 0, 0x01, 0x0A, 0xF0, 0x00, 0x4B, 0x04, 0xD2, 0x39, 1, 1, 0x27, 0x1F, 0xFF, 0xFF},
         {{"TxtFreq", "716800"}, {"TxtRx", "***"}, {"TxtSNR", "***"}, {"TxtGuardInterval", "1/4"},
          {"TxtFFTmode", "4K"}, {"TxtConstellation", "16-QAM"}, {"TxtHierarchical", "Hierarchical"},
          {"TxtAlpha", "uniform modulation"}, {"TxtCodeRateHP", "2/3"}, {"TxtCodeRateLP", "7/8"}, {"TxtFEC", "Max."}}},
        {1,
         {0, 0, 0x02, 0x0A, 0xF0, 0x00, 0x4B, 0x04, 0xD2, 0x0F, 0, 2, 0x61, 0x00, 0x00, 0x64},
         {{"TxtFreq", "***"}, {"TxtRx", "-75"}, {"TxtSNR", "12.34"}, {"TxtGuardInterval", "1/32"},
          {"TxtFFTmode", "***"}, {"TxtConstellation", "***"}, {"TxtHierarchical", "Non hierarchical"},
          {"TxtAlpha", "non uniform modulation"}, {"TxtCodeRateHP", "***"}, {"TxtCodeRateLP", "***"},
          {"TxtFEC", "0.000001"}}},
    };
    // The reports go to the same open window one after the other, so the second also proves that
    // old texts are replaced: TxtFreq goes from "716800" back to "***".
    for (const auto& c : cases) {
        coverage(c.subtype, c.items);
        expectTexts("FrmDVBHL1", c.texts, "subtype " + std::to_string(c.subtype));
    }
    // Another subtype is no coverage report: the texts stay.
    coverage(2, {0, 0, 0x03, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0x11, 0, 0, 0});
    expectTexts("FrmDVBHL1", cases[1].texts, "after subtype 2");
}

TEST_F(DvbhWindows, CoverageWindowUserCloseSwitchesTheTraceOffAndAResetClosesIt)
{
    ASSERT_NE(openCoverage(), nullptr);
    frameOf("FrmDVBHL1")->close();
    // Checked before the phone runs again: the switch-off must leave with the close itself and not
    // wait for an answer.
    EXPECT_THAT(phone->takeSent(), ElementsAre("70 1F 00 00 00 00"));
    runFor(100);
    EXPECT_EQ(form("FrmDVBHL1"), nullptr);

    ASSERT_NE(openCoverage(), nullptr);
    // The other way to lose the window. It closes as after a user's close, but no switch-off may
    // be sent; the log was emptied at the end of openCoverage, so anything found below would come
    // from this step.
    dvbh().Trace()->Reset();
    settle();
    EXPECT_EQ(form("FrmDVBHL1"), nullptr);
    EXPECT_THAT(phone->takeSent(), ::testing::IsEmpty()) << "the main window's unload sends nothing";
}

TEST_F(DvbhWindows, ControllerTurnsTheTvOnListsTheServicesAndPlaysOne)
{
    ASSERT_NE(openController(), nullptr);
    EXPECT_THAT(phone->takeSent(), ElementsAre("81 00")) << "one TV-state request";
    EXPECT_THAT(enabledButtons(), ::testing::IsEmpty()) << "until the reply";
    runFor(100);
    EXPECT_THAT(enabledButtons(), ElementsAre("StartStop")) << "the TV is off";

    EXPECT_THAT(click("StartStop"), ElementsAre("80 00 01 00"));
    runFor(400);
    // The follow-up requests set off by the accepted switch-on, in their exact order. The four "81
    // 03" requests count from 00 00 to 00 03, one for each of the four rows expected below.
    EXPECT_THAT(windowSent(), ElementsAre("81 02", "41 01 00 00", "41 01 01 00", "41 00", "81 03 00 00",
                                               "81 03 00 01", "81 03 00 02", "81 03 00 03", "81 01"));
    EXPECT_THAT(serviceRows(), ElementsAre("1|News 24|Free ,Clear|", "2|Sport Live|Clear|",
                                           "5|Classic Radio|Free|", "9|Programme Guide||"));
    EXPECT_THAT(enabledButtons(), ElementsAre("StartStop", "PlayService", "AVNormalScreen", "AVFullScreen",
                                              "AVExternal", "Mute", "cursor", "list"));
    EXPECT_THAT(servicePictures(), ElementsAre("TV", "TV", "Radio", "Data"));
    EXPECT_EQ(tv().TVState(), 1);
    EXPECT_EQ(windowPicture(), "TvOn");

    services()->setCurrentItem(services()->topLevelItem(2));
    // The command ends in 00 02, as the request "81 03 00 02" did for this third row, and not in
    // the 5 that the row's first column shows.
    EXPECT_THAT(click("PlayService"), ElementsAre("80 01 01 02 00 02"));
    EXPECT_EQ(serviceRows()[2], "5|Classic Radio|Free|Buffering...");
    // The 100 that click() runs is enough for "Buffering..." only; the text moves on to
    // "Playing..." with what the phone reports later.
    runFor(1500);
    EXPECT_EQ(serviceRows()[2], "5|Classic Radio|Free|Playing...");
    EXPECT_TRUE(button("StopService")->isEnabled());
    EXPECT_THAT(click("StopService"), ElementsAre("80 01 00 00"));
    EXPECT_EQ(serviceRows()[2], "5|Classic Radio|Free|");
    EXPECT_FALSE(button("StopService")->isEnabled());
    EXPECT_EQ(tv().PlayingRow(), -1);

    // Switching off must undo all that switching on built up: the rows go, the buttons fall back
    // to StartStop alone and the window picture changes back.
    EXPECT_THAT(click("StartStop"), ElementsAre("80 00 00 00"));
    EXPECT_THAT(serviceRows(), ::testing::IsEmpty());
    EXPECT_THAT(enabledButtons(), ElementsAre("StartStop"));
    EXPECT_EQ(windowPicture(), "TvOff");
}

TEST_F(DvbhWindows, TheMainToolbarsTvButtonIsPressedWhileTheControllerIsOpen)
{
    runFor(400);
    EXPECT_FALSE(tvButtonPressed());
    window->ShowForm(QStringLiteral("FrmDVBHSP"));
    settle();
    EXPECT_TRUE(tvButtonPressed()) << "opened by the program";
    frameOf("FrmDVBHSP")->close();
    settle();
    ASSERT_EQ(form("FrmDVBHSP"), nullptr);
    EXPECT_FALSE(tvButtonPressed()) << "closed from its title bar";

    window->TbrXPMain()->Button(QStringLiteral("Tv"))->click();
    settle();
    ASSERT_NE(form("FrmDVBHSP"), nullptr);
    EXPECT_TRUE(tvButtonPressed());
    // The window is open here, so the menu handler closes it. The button must come up for this
    // path as well as for the title bar, which does not go through the menu.
    window->MnuServicesTVController_Click();
    settle();
    EXPECT_EQ(form("FrmDVBHSP"), nullptr);
    EXPECT_FALSE(tvButtonPressed()) << "closed from the menu";
}

TEST_F(DvbhWindows, AClickOnTheVolumeTrackMovesTheCursorAtOnceAndTheBoxWithTheReply)
{
    ASSERT_NE(openController(), nullptr);
    runFor(100);
    click("StartStop");
    runFor(400);
    auto* track = tv().findChild<UctlPanel*>(QStringLiteral("UpnlVolume"));
    auto* cursor = tv().findChild<QLabel*>(QStringLiteral("PicCurseurVolume"));
    // Sends a real release event in pixels, so the panel's own event handling and the conversion
    // from twips are tested too; the next test calls the handler directly.
    const auto release = [&](int twips) {
        const QPointF at(Twips::toPixelsX(twips), 2);
        QMouseEvent event(QEvent::MouseButtonRelease, at, track->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(track, &event);
    };
    // Volume 0 first, so that the middle of the track starts outside the box. Without this the
    // later pixel checks could hold whatever the click did.
    release(0);
    runFor(100);
    ASSERT_EQ(tv().CursorX(), 0);
    // The cursor's left edge can travel no further than the track less the cursor's own width. A
    // release at TrackWidth lies beyond that and is held at this end, which is volume 100 (0x64 on
    // the wire).
    const int end = FrmDVBHSP::TrackWidth - FrmDVBHSP::CursorWidth;
    const QPoint middle(Twips::toPixelsX(end / 2), 2);
    const QRgb box = OleColor::toQColor(FrmDVBHSP::BoxColour).rgb();
    phone->takeSent();

    release(FrmDVBHSP::TrackWidth);
    EXPECT_EQ(tv().CursorX(), end) << "at once";
    EXPECT_EQ(cursor->x(), Twips::toPixelsX(end));
    EXPECT_NE(track->grab().toImage().pixel(middle), box) << "the box waits for the reply";
    EXPECT_THAT(phone->takeSent(), ElementsAre("40 01 01 01 64"));
    runFor(100);
    EXPECT_EQ(track->grab().toImage().pixel(middle), box);
    EXPECT_EQ(tv().CursorX(), end);
}

TEST_F(DvbhWindows, ControllerAvPathMuteAndVolumeFollowThePhone)
{
    ASSERT_NE(openController(), nullptr);
    runFor(100);
    click("StartStop");
    runFor(400);
    // Drops the requests that followed the switch-on; otherwise the first click below would return
    // them along with its own command.
    phone->takeSent();

    EXPECT_THAT(click("AVExternal"), ElementsAre("40 00 01 02"));
    EXPECT_TRUE(button("AVExternal")->isChecked());
    EXPECT_FALSE(button("Mute")->isEnabled());
    EXPECT_THAT(enabledButtons(), ::testing::Not(::testing::Contains("cursor")));
    EXPECT_THAT(click("AVNormalScreen"), ElementsAre("40 00 01 00"));
    EXPECT_FALSE(button("AVExternal")->isChecked());
    EXPECT_THAT(enabledButtons(), ::testing::IsSupersetOf({"Mute", "cursor"}));

    EXPECT_THAT(click("Mute"), ElementsAre("40 01 00 01 01"));
    EXPECT_TRUE(button("Mute")->isChecked());
    EXPECT_EQ(button("Mute")->property("image").toString(), "AudioOff");
    EXPECT_THAT(click("Mute"), ElementsAre("40 01 00 01 00"));
    EXPECT_EQ(button("Mute")->property("image").toString(), "AudioOn");

    // The track: a click past its right end, then before its left end.
    tv().UpnlVolume_MouseUp(Qt::LeftButton, FrmDVBHSP::TrackWidth);
    EXPECT_THAT(phone->takeSent(), ElementsAre("40 01 01 01 64"));
    runFor(100);
    EXPECT_EQ(tv().CursorX(), FrmDVBHSP::PositionOf(100));
    // A drag to the left end: a volume reply during the drag does not move the cursor.
    tv().PicCurseurVolume_MouseDown(Qt::LeftButton, 100);
    auto* tip = tv().findChild<FrmToolTip*>(QStringLiteral("FrmToolTip"));
    ASSERT_NE(tip, nullptr) << "the drag shows the tooltip window";
    EXPECT_EQ(tip->tooltipText()->text(), QStringLiteral("Volume"));
    EXPECT_EQ(tip->width(), Twips::toPixelsX(1200));
    tv().PicCurseurVolume_MouseMove(Qt::LeftButton, 100 - 400);
    // The expected text is worked out from the cursor position after the move, so this checks that
    // tooltip and cursor agree, not how far a move of 400 carries the cursor.
    EXPECT_EQ(tip->tooltipText()->text(), QStringLiteral("Volume %1%").arg(FrmDVBHSP::VolumeOf(tv().CursorX())));
    const int dragged = tv().CursorX();
    connector->ConnectedZelo()->AIdDVBH()->InfosAndSettings()->RequestVolume();
    runFor(100);
    EXPECT_EQ(tv().CursorX(), dragged);
    tv().PicCurseurVolume_MouseMove(Qt::LeftButton, -5000);
    // Removes the volume request made during the drag, so that the release's single command stands
    // alone. The move to -5000 is held at 0, hence the final 00.
    phone->takeSent();
    tv().PicCurseurVolume_MouseUp();
    EXPECT_EQ(tv().findChild<FrmToolTip*>(QStringLiteral("FrmToolTip")), nullptr) << "the release unloads it";
    EXPECT_THAT(phone->takeSent(), ElementsAre("40 01 01 01 00"));
    runFor(100);
    EXPECT_EQ(tv().CursorX(), 0);

    // Volume and position are converted over the cursor's travel, not the whole track: 100 is
    // already reached at TrackWidth less CursorWidth, and 50 lies at 390 twips.
    EXPECT_EQ(FrmDVBHSP::VolumeOf(FrmDVBHSP::TrackWidth - FrmDVBHSP::CursorWidth), 100);
    EXPECT_EQ(FrmDVBHSP::PositionOf(50), 390);
}

TEST_F(DvbhWindows, ControllerKeepsItsStateWhenTheTvCommandIsRefused)
{
    ASSERT_NE(openController(), nullptr);
    runFor(100);
    // Removes the "81 00" that the window sent when it opened; click() would otherwise return it
    // in front of the command.
    phone->takeSent();
    // Must be set before the click. It makes the phone refuse the command, and the state has to
    // stay 0 with none of the follow-up requests that an accepted switch-on sends.
    phone->engine().setResultCode(3, 8, 0, 0x0302);
    EXPECT_THAT(click("StartStop"), ElementsAre("80 00 01 00"));
    runFor(400);
    EXPECT_EQ(tv().TVState(), 0);
    EXPECT_THAT(enabledButtons(), ElementsAre("StartStop"));
    EXPECT_THAT(windowSent(), ::testing::IsEmpty());
}

TEST_F(DvbhWindows, ControllerFollowsAReplayedTraceWithItsSendingControlsDisabled)
{
    runFor(400);
    // Set before the window opens, so the controller meets a virtual phone from the start. The
    // answers below are then pushed in with no command before them.
    connector->ConnectedZelo()->setVirtual(true);
    ASSERT_NE(openController(), nullptr);
    // The recorded answers: TV on, not muted, volume 40, normal screen.
    phone->engine().inform(3, 8, 0, Bytes{1, 1});
    phone->engine().inform(3, 4, 1, Bytes{3, 0, 1, 0});
    phone->engine().inform(3, 4, 1, Bytes{3, 1, 1, 40});
    settle();
    EXPECT_EQ(tv().TVState(), 1);
    EXPECT_EQ(tv().CursorX(), FrmDVBHSP::PositionOf(40));
    // The TV is on and the volume has been followed, yet nothing is enabled: on a replay the state
    // alone does not release the controls.
    EXPECT_THAT(enabledButtons(), ::testing::IsEmpty());
    // An AV path of 0 or 1 enables mute and volume, replayed or not; 2 disables them.
    phone->engine().inform(3, 4, 0, Bytes{1, 0});
    settle();
    EXPECT_THAT(enabledButtons(), ElementsAre("Mute", "cursor"));
    phone->engine().inform(3, 4, 0, Bytes{1, 2});
    settle();
    EXPECT_THAT(enabledButtons(), ::testing::IsEmpty());
}

} // namespace
