// The replay bar against a recorded trace file with markers, replayed by the real connector on
// the in-process server: marker images, the cursor and clock, the transport buttons, the
// drag, the speed menu and knob, the marker popup and the marker sounds, made by the real
// converter into the user's own cache while the window goes on.
#include "MainWindowFixture.h"

#include "ClsMArker.h"
#include "EnvironmentGuard.h"
#include "FakeWindows.h"
#include "FctStdFiles.h"
#include "FileRights.h"
#include "MarkerSound.h"
#include "OtherUsers.h"
#include "VocalMarkerConverter.h"
#include "VocalMarkerSounds.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QSemaphore>
#include <QThreadPool>
#include <QToolButton>

#include <filesystem>
#include <optional>

#include <sys/stat.h>

#ifdef ZELO_LIBRARY_PATH
#include "AmrTone.h"
#endif

#include <gmock/gmock.h>

namespace replaybartest {

using namespace mainwindowtest;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// 10:00:00 and 10:10:00 of 15/11/2023, on the phone's clock.
constexpr std::int64_t kStart = 1699956000;
constexpr std::int64_t kEnd = kStart + 600;
// The bar's width in these tests: 1000 px = 15000 twips, so the progress bar is
// 15000 - 2 x 420 - 1170 = 12990 twips wide and the cursor travels 12990 - 165 = 12825.
constexpr int kBarPixels = 1000;

class SoundLog final : public markersound::SoundSink {
public:
    SoundLog(std::vector<std::string>& log, const bool& output) : log_(log), output_(output) {}
    void play(const QString& path) override { log_.push_back("play " + QFileInfo(path).fileName().toStdString()); }
    void stop() override { log_.push_back("stop"); }
    bool hasOutput() const override { return output_; }

private:
    std::vector<std::string>& log_;
    const bool& output_;
};

struct Marker {
    std::int32_t elapsedMs;
    std::uint8_t type;   // 0 numeric, 1 vocal
    std::uint8_t id;
    std::int64_t time;
};

class ReplayBar : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        cacheHome.emplace("XDG_CACHE_HOME", QFile::encodeName(TempPath(QStringLiteral("cache"))));
        markersound::setSink(std::make_unique<SoundLog>(sounds, audioOutput));
#ifdef ZELO_LIBRARY_PATH
        VocalMarkerConverter::setLibraryPath(QStringLiteral(ZELO_LIBRARY_PATH));
#endif
    }
    void TearDown() override
    {
        VocalMarkerSounds::WaitForSounds();
        MainWindowFixture::TearDown();
        markersound::setSink(nullptr);
        VocalMarkerConverter::setLibraryPath({});
        cacheHome.reset();
    }

    // Lets the sounds asked for be made, and their outcome come back to the window.
    void makeSounds()
    {
        VocalMarkerSounds::WaitForSounds();
        settle();
    }

    static linktest::Bytes markerFrame(std::uint8_t type, std::uint8_t id, std::int64_t time)
    {
        const auto t = static_cast<std::uint32_t>(time);
        return linktest::frame(2, 6, 2, 4,
                               {0, 0, 0, 0, 0, 0, type, id, std::uint8_t(t >> 24), std::uint8_t(t >> 16),
                                std::uint8_t(t >> 8), std::uint8_t(t)});
    }
    static linktest::Bytes stateFrame(std::uint8_t n) { return linktest::frame(2, 2, 0, 3, {0, 0, 0, n, 2}); }

    // A ten-minute file: service-state frames at the given times and the markers among them.
    QString recordTrace(const std::vector<std::int32_t>& frameMs, const std::vector<Marker>& markers,
                        std::int64_t start = kStart, std::int64_t end = kEnd, const QString& folder = QStringLiteral("drive"))
    {
        std::vector<linktest::TimedFrame> frames;
        std::size_t m = 0;
        for (std::size_t i = 0; i < frameMs.size(); ++i) {
            for (; m < markers.size() && markers[m].elapsedMs <= frameMs[i]; ++m)
                frames.push_back({markers[m].elapsedMs, markerFrame(markers[m].type, markers[m].id, markers[m].time)});
            frames.push_back({frameMs[i], stateFrame(static_cast<std::uint8_t>(i))});
        }
        for (; m < markers.size(); ++m)
            frames.push_back({markers[m].elapsedMs, markerFrame(markers[m].type, markers[m].id, markers[m].time)});
        MakeFolder(folder);
        return writeTrace(folder + QStringLiteral("/run.zf2"), frames, start, end);
    }

    // What the sound log reads when the sound of vocal marker `marker` of the trace in `folder`
    // plays: that of its recording as it is now.
    std::string played(std::int32_t marker, const QString& folder = QStringLiteral("drive")) const
    {
        return "play " + QFileInfo(FctStd::MarkerSoundFile(TempPath(folder), marker)).fileName().toStdString();
    }

    MDI& openOnWideBar(const QString& path)
    {
        MDI& mdi = start();
        mdi.resize(kBarPixels, 700);
        settle();
        dialogs.answerFileDialog(path);
        mdi.MnuFileOpenReplay_Click();
        runFor(20);
        return mdi;
    }

    QWidget* bar(const char* name) const { return window->findChild<QWidget*>(QString::fromLatin1(name)); }
    int cursorPixel() const { return bar("UpnlReplayCursor")->x(); }
    void click(const char* button) { static_cast<QToolButton*>(bar(button))->click(); settle(); }
    // Advances the virtual clock in whole seconds, letting each second's frames in.
    void runSeconds(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            clock.advance(1000);
            settle();
        }
    }
    void mouse(QWidget* w, QEvent::Type type, int x, Qt::MouseButtons buttons)
    {
        const QPointF local(x, 2);
        QMouseEvent event(type, local, w->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
        settle();
    }
    QWidget* toolTipWindow() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("FrmToolTip"))
                return w;
        return nullptr;
    }

    std::optional<testsupport::EnvironmentGuard> cacheHome;
    std::vector<std::string> sounds;
    bool audioOutput = true;   // whether the machine has an audio output
};

std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

unsigned modeOf(const QString& path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The recording of vocal marker `marker` that the phone made for the trace folder `folder`.
QString recordingOf(const QString& folder, std::int32_t marker)
{
    return folder + QStringLiteral("/VocalMarker/Marker_") + QString::number(marker).rightJustified(3, QLatin1Char('0'))
           + QStringLiteral(".vm2");
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST_F(ReplayBar, MarkersStandWhereTheirFileTimesPutThemWithTheirGlyphAndTime)
{
    const struct {
        std::int64_t offset;   // seconds after the start
        std::uint8_t type;
        int pixel;             // left edge: 420 + 12990 x offset / 600 - 67.5 twips, to the pixel
        const char* time;
        const char* glyph;
    } table[] = {
        {0, 0, 24, "10:00:00", "ImgNumericMarker"},      // 352.5 twips
        {60, 0, 110, "10:01:00", "ImgNumericMarker"},    // 1651.5
        {300, 1, 456, "10:05:00", "ImgVocalMarker"},     // 6847.5: 456.5 to the even pixel
        {600, 0, 890, "10:10:00", "ImgNumericMarker"},   // 13342.5: 889.5 to the even pixel
    };
    std::vector<Marker> markers;
    for (const auto& row : table)
        markers.push_back({static_cast<std::int32_t>(row.offset * 1000), row.type, 1, kStart + row.offset});
    MDI& mdi = openOnWideBar(recordTrace({0, 100000}, markers));
    ASSERT_EQ(connector->State(), 1);
    ASSERT_EQ(bar("PicReplay")->width(), kBarPixels);
    // Along the bottom of the window, right above the status strip.
    EXPECT_EQ(bar("PicReplay")->geometry().bottom() + 1, mdi.control(QStringLiteral("PicSbr"))->y());
    EXPECT_EQ(text("LblStartTime"), QStringLiteral("10:00:00"));
    EXPECT_EQ(text("LblEndDateTime"), QStringLiteral("10:10:00"));
    EXPECT_EQ(text("LblNbFrame"), QStringLiteral("6"));
    EXPECT_TRUE(shown("ImgStatus"));
    EXPECT_EQ(text("LblStatus"), QStringLiteral("Stop"));
    EXPECT_EQ(bar("UpnlReplayProgress")->width(), 866);   // 12990 twips
    EXPECT_EQ(bar("PicSlider")->x(), 922);                 // 15000 - 1170 twips

    ASSERT_EQ(mdi.ImgMarkerCount(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QWidget* image = mdi.ImgMarker(i);
        EXPECT_TRUE(image->isVisible());
        EXPECT_EQ(image->x(), table[i].pixel);
        EXPECT_EQ(image->y(), 22);   // 330 twips
        EXPECT_EQ(image->toolTip(), QString::fromLatin1(table[i].time));
        EXPECT_EQ(MDI::pictureKey(image), QString::fromLatin1(table[i].glyph));
    }

    // Back to live mode: every image hidden at the left edge, still loaded.
    mdi.MnuFileDisconnect_Click();
    runFor(20);
    EXPECT_FALSE(shown("PicReplay"));
    EXPECT_FALSE(shown("ImgStatus"));
    EXPECT_FALSE(shown("LblNbFrame"));
    ASSERT_EQ(mdi.ImgMarkerCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(mdi.ImgMarker(i)->isHidden());
        EXPECT_EQ(mdi.ImgMarker(i)->x(), 0);
    }
}

TEST_F(ReplayBar, AResizedBarPlacesTheMarkersAgainFromTheirTimes)
{
    const std::int64_t offsets[] = {0, 60, 300, 600};
    std::vector<Marker> markers;
    for (const std::int64_t offset : offsets)
        markers.push_back({static_cast<std::int32_t>(offset * 1000), 0, 1, kStart + offset});
    MDI& mdi = openOnWideBar(recordTrace({0, 100000}, markers));
    ASSERT_EQ(mdi.ImgMarkerCount(), 4);
    // Left edges: 420 + (w - 2 x 420 - 1170) x offset / 600 - 67.5 twips, to the pixel.
    const struct {
        int barPixels;
        int pixels[4];
    } widths[] = {
        {800, {24, 90, 356, 690}},     // progress bar 9990 twips
        {1200, {24, 130, 556, 1090}},  // 15990
        {kBarPixels, {24, 110, 456, 890}},
    };
    for (const auto& row : widths) {
        SCOPED_TRACE(row.barPixels);
        mdi.resize(row.barPixels, 700);
        settle();
        ASSERT_EQ(bar("PicReplay")->width(), row.barPixels);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(mdi.ImgMarker(i)->x(), row.pixels[i]) << "marker " << i;
    }
}

TEST_F(ReplayBar, AMarkerWithoutAPlaceLeavesItsImageHiddenAndTheOthersStand)
{
    // The marker frame cut short (no time) and a file with no known end.
    std::vector<linktest::TimedFrame> frames = {
        {0, markerFrame(0, 1, kStart + 60)},
        {1000, linktest::frame(2, 6, 2, 4, {0, 0, 0, 0, 0, 0, 0, 2})},
        {2000, markerFrame(1, 3, kStart + 300)},
    };
    MDI& mdi = openOnWideBar(writeTrace(QStringLiteral("short.zf2"), frames, kStart, kEnd));
    EXPECT_THAT(mdi.MarkerFramePositions(), ElementsAre(0, 1, 2));
    ASSERT_EQ(mdi.ImgMarkerCount(), 3);
    EXPECT_TRUE(mdi.ImgMarker(0)->isVisible());
    EXPECT_TRUE(mdi.ImgMarker(1)->isHidden());
    EXPECT_TRUE(mdi.ImgMarker(2)->isVisible());
    EXPECT_EQ(mdi.ImgMarker(2)->x(), 456);

    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    dialogs.answerFileDialog(writeTrace(QStringLiteral("open-end.zf2"), frames, kStart, -1));
    mdi.MnuFileOpenReplay_Click();
    runFor(20);
    EXPECT_EQ(text("LblEndDateTime"), QStringLiteral("***"));
    for (int i = 0; i < mdi.ImgMarkerCount(); ++i)
        EXPECT_TRUE(mdi.ImgMarker(i)->isHidden()) << i;
    // Neither the clock nor the cursor move without an end.
    mdi.MyZeloConnector_FrameTime(90500);
    EXPECT_EQ(text("LblTime"), QString());
    EXPECT_EQ(cursorPixel(), 0);
}

TEST_F(ReplayBar, TheClockAndCursorFollowTheLastFrameTimeOncePerPassAndATimeGivenAtOnceWins)
{
    MDI& mdi = openOnWideBar(recordTrace({0, 90500, 150000}, {}));
    const QString before = text("LblTime");
    // A burst of frames within one pass of the event loop: the bar moves once, to the last.
    for (const std::int32_t ms : {1000, 2000, 90500})
        emit connector->FrameTime(ms);
    EXPECT_EQ(text("LblTime"), before);
    EXPECT_DOUBLE_EQ(mdi.CursorLeft(), 0);
    settle();
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:01:30'500"));
    EXPECT_DOUBLE_EQ(mdi.CursorLeft(), 12825.0 * 90500 / 600000);
    // A stop shows the start at once; a frame time still waiting does not move the bar back.
    emit connector->FrameTime(150000);
    mdi.MyZeloConnector_FrameTime(0);
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:00:00'000"));
    settle();
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:00:00'000"));
    EXPECT_DOUBLE_EQ(mdi.CursorLeft(), 0);
}

TEST_F(ReplayBar, PlayingMovesTheCursorAndClockPauseHoldsStepsOneFrameAndTheEndResets)
{
    registerFakes(windows, {"FrmLM"}, WindowKind::MdiChild);
    MDI& mdi = openOnWideBar(recordTrace({0, 90500, 150000, 200000, 300000}, {}));
    click("SNBPlay");
    EXPECT_EQ(text("LblStatus"), QStringLiteral("Play"));
    EXPECT_EQ(MDI::pictureKey(mdi.control(QStringLiteral("ImgStatus"))), QStringLiteral("StatusPlay"));
    runSeconds(91);
    // 12825 x 90500 / 600000 = 1934.4 twips; the clock is the start plus 90 s and 500 ms.
    EXPECT_DOUBLE_EQ(mdi.CursorLeft(), 12825.0 * 90500 / 600000);
    EXPECT_EQ(cursorPixel(), 129);
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:01:30'500"));

    // Paused, nothing more comes; the same button resumes.
    click("SNBPause");
    EXPECT_EQ(text("LblStatus"), QStringLiteral("Pause"));
    EXPECT_EQ(connector->Replay().State(), ClsReplay::Paused);
    runSeconds(120);
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:01:30'500"));
    click("SNBNext");
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:02:30'000"));
    EXPECT_EQ(connector->Replay().State(), ClsReplay::Paused);
    click("SNBPause");
    EXPECT_EQ(text("LblStatus"), QStringLiteral("Play"));

    // At the end of the file the bar shows the stop: cursor, fill and clock at the start.
    runSeconds(110);
    EXPECT_EQ(text("LblStatus"), QStringLiteral("Stop"));
    EXPECT_EQ(MDI::pictureKey(mdi.control(QStringLiteral("ImgStatus"))), QStringLiteral("StatusStop"));
    EXPECT_EQ(mdi.CursorLeft(), 0.0);
    EXPECT_EQ(cursorPixel(), 0);
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:00:00'000"));

    // Play replays the file again from its start, with the report windows the user opened.
    mdi.ShowForm(QStringLiteral("FrmLM"));
    click("SNBPlay");
    EXPECT_EQ(text("LblStatus"), QStringLiteral("Play"));
    runSeconds(91);
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:01:30'500"));
    runSeconds(300);
    EXPECT_EQ(text("LblStatus"), QStringLiteral("Stop"));
    EXPECT_TRUE(mdi.IsFormLoaded(QStringLiteral("FrmLM")));

    // The pause button of a stopped replay pauses it.
    click("SNBPause");
    EXPECT_EQ(text("LblStatus"), QStringLiteral("Pause"));
}

// The status strip's replay texts go with the replay: after Disconnect it no longer shows the
// last replayed time or service state, and a live phone's recording shows its own clock.
TEST_F(ReplayBar, TheReplayTextsLeaveTheStatusStripWithTheReplay)
{
    plugPhone(1);
    MDI& mdi = openOnWideBar(recordTrace({0, 90500, 150000}, {}));
    click("SNBPlay");
    runSeconds(91);
    ASSERT_EQ(text("LblTime"), QStringLiteral("10:01:30'500"));
    ASSERT_TRUE(shown("LblTime"));
    ASSERT_EQ(text("ServiceState"), QStringLiteral("Normal service"));
    mdi.MnuFileDisconnect_Click();
    runFor(20);
    ASSERT_EQ(connector->State(), 0);
    EXPECT_FALSE(shown("LblTime"));
    EXPECT_FALSE(shown("LblStatus"));
    EXPECT_EQ(text("ServiceState"), QString());

    connectLive(1);
    ASSERT_EQ(connector->State(), 1);
    EXPECT_TRUE(shown("LblTime"));
    EXPECT_EQ(text("LblTime"), QStringLiteral("00:00:00"));
}

TEST_F(ReplayBar, DraggingTheCursorShowsTheTimeAndTheReleaseJumpsThere)
{
    registerFakes(windows, {"FrmLM"}, WindowKind::MdiChild);
    MDI& mdi = openOnWideBar(recordTrace({0, 200000, 250000, 400000}, {}));
    auto* lm = static_cast<FakeWindow*>(mdi.ShowForm(QStringLiteral("FrmLM")));
    QWidget* cursor = bar("UpnlReplayCursor");

    mouse(cursor, QEvent::MouseButtonPress, 3, Qt::LeftButton);   // grabbed 45 twips in
    QWidget* tip = toolTipWindow();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->width(), 55);   // 825 twips
    const QPoint pointer = cursor->mapToGlobal(QPoint(3, 2));
    EXPECT_EQ(tip->pos(), pointer - QPoint(4, 23));

    // 300 px on: the cursor's left edge is 4500 twips, second round(4500 x 600 / 12825) = 211.
    mouse(cursor, QEvent::MouseMove, 303, Qt::LeftButton);
    EXPECT_EQ(mdi.CursorLeft(), 4500.0);
    EXPECT_EQ(cursorPixel(), 300);
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:03:31"));
    EXPECT_EQ(cursor->toolTip(), QStringLiteral("10:03:31"));
    EXPECT_EQ(tip->findChild<QLabel*>(QStringLiteral("tooltipText"))->text(), QStringLiteral("10:03:31"));
    const int tipLeft = tip->x();

    // Past the right end the cursor stops at its travel; the tooltip window stays.
    mouse(cursor, QEvent::MouseMove, 2000, Qt::LeftButton);
    EXPECT_EQ(mdi.CursorLeft(), 12825.0);
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:10:00"));
    EXPECT_EQ(tip->x(), tipLeft);
    EXPECT_EQ(tip->findChild<QLabel*>(QStringLiteral("tooltipText"))->text(), QStringLiteral("10:03:31"));
    // Back to 4500 twips, then released: the windows are cleared and the replay goes on from
    // 210526 ms, so the next frame is the one at 250 s.
    mouse(cursor, QEvent::MouseMove, -(12825 - 4500) / 15 + 3, Qt::LeftButton);
    EXPECT_EQ(mdi.CursorLeft(), 4500.0);
    EXPECT_EQ(lm->cleared, 0);
    mouse(cursor, QEvent::MouseButtonRelease, 3, Qt::NoButton);
    EXPECT_EQ(toolTipWindow(), nullptr);
    EXPECT_EQ(lm->cleared, 1);
    click("SNBNext");
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:04:10'000"));
    EXPECT_EQ(cursorPixel(), 356);   // 12825 x 250000 / 600000 = 5343.75 twips

    // A move without the left button moves nothing.
    mouse(cursor, QEvent::MouseMove, 100, Qt::NoButton);
    EXPECT_EQ(cursorPixel(), 356);
}

TEST_F(ReplayBar, SpeedMenuAndKnobSetTheReplaySpeedAndEachOtherWhileANewFileStartsAtNormal)
{
    MDI& mdi = openOnWideBar(recordTrace({0}, {}));
    QWidget* knob = bar("PicCurseurSpeed");
    EXPECT_TRUE(knob->isVisible());
    EXPECT_EQ(knob->toolTip(), QStringLiteral("Set replay speed"));
    const auto checked = [&] {
        std::vector<bool> out;
        for (QAction* a : mdi.menu(QStringLiteral("MnuFileReplaySpeed"))->actions())
            out.push_back(a->isChecked());
        return out;
    };
    EXPECT_THAT(checked(), ElementsAre(false, false, false, true, false, false, false));
    EXPECT_EQ(knob->x(), 32);   // 480 twips

    mdi.menu(QStringLiteral("MnuFileReplaySpeed"))->actions()[1]->trigger();   // "1:4"
    EXPECT_EQ(connector->Replay().Speed(), 2);
    EXPECT_THAT(checked(), ElementsAre(false, true, false, false, false, false, false));
    EXPECT_EQ(knob->x(), 12);   // 180 twips

    // The knob: from the "1:1" tick a move at its own left edge stays there, one at its
    // centre (105 twips) jumps to "2:1".
    mdi.MnuFileReplaySpeedValue_Click(3);
    mdi.PicCurseurSpeed_MouseMove(1, 0);
    EXPECT_EQ(connector->Replay().Speed(), 4);
    mdi.PicCurseurSpeed_MouseMove(0, 105);   // no button held: nothing
    EXPECT_EQ(connector->Replay().Speed(), 4);
    mdi.PicCurseurSpeed_MouseMove(1, 105);
    EXPECT_EQ(connector->Replay().Speed(), 5);
    EXPECT_EQ(knob->x(), 42);   // 630 twips
    EXPECT_THAT(checked(), ElementsAre(false, false, false, false, true, false, false));
    mdi.PicCurseurSpeed_MouseMove(1, 2000);   // past the last tick: ignored
    EXPECT_EQ(connector->Replay().Speed(), 5);

    // The next file plays at "1:1" again, and the menu and knob say so.
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    dialogs.answerFileDialog(writeTrace(QStringLiteral("next.zf2"), {{0, stateFrame(0)}}, kStart, kEnd));
    mdi.MnuFileOpenReplay_Click();
    runFor(20);
    EXPECT_EQ(connector->Replay().Speed(), 4);
    EXPECT_THAT(checked(), ElementsAre(false, false, false, true, false, false, false));
    EXPECT_EQ(knob->x(), 32);
}

TEST_F(ReplayBar, MarkerPopupPlaysOnlyVocalMarkersAndGoToJumpsToTheMarker)
{
    // A vocal marker without a sound file: the popup still offers Play, which plays nothing.
    MDI& mdi = openOnWideBar(recordTrace({0, 59000, 61000, 400000}, {{1000, 0, 4, kStart + 60}, {2000, 1, 9, kStart + 300}}));
    QMenu* popup = mdi.menu(QStringLiteral("MnuPopupMarker"));
    QAction* play = mdi.item(QStringLiteral("MnuPopupMakerPlay"));
    ASSERT_EQ(mdi.ImgMarkerCount(), 2);

    mouse(mdi.ImgMarker(0), QEvent::MouseButtonPress, 1, Qt::LeftButton);
    mouse(mdi.ImgMarker(0), QEvent::MouseButtonRelease, 1, Qt::NoButton);
    ASSERT_NE(mdi.SelectedMarker(), nullptr);
    EXPECT_EQ(mdi.SelectedMarker()->ID(), 4);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_FALSE(play->isEnabled());
    popup->hide();

    // Go to: 1000 x 60 s, at once on the bar; the replay goes on from the marker's time.
    mdi.item(QStringLiteral("MnuPopupMarkerGoto"))->trigger();
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:01:00'000"));
    EXPECT_EQ(cursorPixel(), 86);   // 12825 x 60000 / 600000 = 1282.5 twips
    click("SNBNext");
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:01:01'000"));

    mdi.ImgMarker_Click(1);
    EXPECT_EQ(mdi.SelectedMarker()->ID(), 9);
    EXPECT_TRUE(play->isEnabled());
    play->trigger();
    EXPECT_THAT(sounds, IsEmpty());
}

// Play on a vocal marker that cannot be heard says why: the marker has no sound (a live
// recording's), or the machine has no audio device.
TEST_F(ReplayBar, PlayTellsWhyAVocalMarkerIsNotHeard)
{
    const std::string noSound =
        "Vocal marker #9 has no sound.\r\nOnly the vocal markers of a session retrieved from the phone's storage have one.";
    const std::string noDevice = "No audio device: the sound of vocal marker #9 cannot be heard.";
    const struct {
        const char* name;
        bool soundFile;
        bool output;
        bool plays;
        std::vector<std::string> prompts;
    } cases[] = {
        {"no sound file", false, true, false, {noSound}},
        {"no sound file and no audio device", false, false, false, {noSound}},
        {"no audio device", true, false, true, {noDevice}},
        {"heard", true, true, true, {}},
    };
    MDI& mdi = openOnWideBar(recordTrace({0, 400000}, {{2000, 1, 9, kStart + 300}}));
    ASSERT_TRUE(QDir().mkpath(TempPath(QStringLiteral("drive/VocalMarker"))));
    QFile recording(recordingOf(TempPath(QStringLiteral("drive")), 9));
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
    recording.close();
    const QString wave = FctStd::MarkerSoundFile(TempPath(QStringLiteral("drive")), 9);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(wave).path()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(wave);
        if (c.soundFile) {
            QFile file(wave);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        audioOutput = c.output;
        sounds.clear();
        const std::size_t before = prompts().size();
        mdi.ImgMarker_Click(0);
        mdi.item(QStringLiteral("MnuPopupMakerPlay"))->trigger();
        EXPECT_EQ(sounds, c.plays ? std::vector<std::string>{played(9)} : std::vector<std::string>{});
        const std::vector<std::string> all = prompts();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.prompts);
    }
}

TEST_F(ReplayBar, AVocalMarkerOfALivePhoneHasNoSoundHere)
{
    linktest::TestPhone& phone = plugPhone(1);
    start();
    connectLive(1);
    ASSERT_EQ(connector->State(), 1);
    phone.engine().inform(2, 6, 2, linktest::Bytes{0, 1, 7, 0x65, 0x54, 0xC0, 0x20});
    runFor(50);
    EXPECT_THAT(sounds, IsEmpty());
    EXPECT_FALSE(shown("PicReplay"));
}

#ifdef ZELO_LIBRARY_PATH
TEST_F(ReplayBar, AVocalMarkersRecordingBecomesItsSoundWhichPlaysWhenReachedAndFromThePopup)
{
    const QString path = recordTrace({0, 10000}, {{1000, 1, 7, kStart + 30}, {2000, 0, 8, kStart + 31}, {3000, 1, 12, kStart + 32}});
    MakeFolder(QStringLiteral("drive/VocalMarker"));
    amrtone::writeFile(TempPath(QStringLiteral("drive/VocalMarker/Marker_007.vm2")).toStdString(), amrtone::encodeTone(440, 25));
    MDI& mdi = openOnWideBar(path);
    makeSounds();
    const QString drive = TempPath(QStringLiteral("drive"));
    const QString wave = FctStd::MarkerSoundFile(drive, 7);
    ASSERT_TRUE(QFileInfo(wave).isFile());
    EXPECT_EQ(amrtone::readFile(wave.toStdString()).size(), 44u + 25 * 160 * 2);
    // Marker 12 has no recording, so no sound; nothing is written beside the trace.
    EXPECT_FALSE(QFileInfo::exists(FctStd::MarkerSoundFile(drive, 12)));
    EXPECT_EQ(entriesOf(drive + QStringLiteral("/VocalMarker")), QStringList{QStringLiteral("Marker_007.vm2")});
    EXPECT_THAT(prompts(), IsEmpty());

    // Reached during the replay: the vocal markers that have a sound play it.
    mdi.MnuFileReplaySpeedValue_Click(6);
    click("SNBPlay");
    EXPECT_THAT(sounds, ElementsAre(played(7)));

    // Audio off stops the sound; reached markers stay silent, the popup's Play still plays.
    sounds.clear();
    mdi.cTbrReplay()->Button(QStringLiteral("Audio"))->click();
    EXPECT_EQ(mdi.cTbrReplay()->ButtonImage(QStringLiteral("Audio")), QStringLiteral("AudioOff"));
    EXPECT_THAT(sounds, ElementsAre("stop"));
    click("SNBStop");
    click("SNBPlay");
    EXPECT_THAT(sounds, ElementsAre("stop"));
    mdi.ImgMarker_Click(0);
    mdi.item(QStringLiteral("MnuPopupMakerPlay"))->trigger();
    EXPECT_THAT(sounds, ElementsAre("stop", played(7)));
}

// Another user's trace, in a marker folder the user may not write to, with links where the
// sounds went (at a sound's name, at the converter's part file, dangling): the user only opens
// the replay. None of his files is overwritten and nothing is made where the links point nor in
// that folder; the sounds go into his own cache, folders and files only he may open, and play.
TEST_F(ReplayBar, AnotherUsersReplayMakesItsSoundsInTheUsersOwnCacheAndWritesNothingOfHis)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files of other users";
    const QString path = recordTrace({0, 10000}, {{1000, 1, 7, kStart + 30}, {2000, 1, 9, kStart + 31}});
    const QString markers = TempPath(QStringLiteral("drive/VocalMarker"));
    ASSERT_TRUE(testsupport::makeFolderOf(native(markers), testsupport::kOtherUser, 0755));
    for (const char* name : {"Marker_007.vm2", "Marker_009.vm2"})
        amrtone::writeFile(native(markers + QLatin1Char('/') + QLatin1String(name)), amrtone::encodeTone(440, 25));
    const QString mine = MakeFolder(QStringLiteral("mine"));
    const QString notes = mine + QStringLiteral("/notes.txt");
    amrtone::writeFile(native(notes), {'m', 'i', 'n', 'e'});
    ASSERT_EQ(::chmod(native(notes).c_str(), 0644), 0);
    for (const auto& [name, target] : {std::pair{"Marker_007.wav", notes}, std::pair{"Marker_007.wav.part", notes},
                                       std::pair{"Marker_009.wav", mine + QStringLiteral("/new.txt")}})
        ASSERT_TRUE(testsupport::makeLinkOf(native(target), native(markers + QLatin1Char('/') + QLatin1String(name)),
                                            testsupport::kOtherUser));
    const QStringList planted = entriesOf(markers);
    MDI* mdi = nullptr;
    {
        const testsupport::WithoutRightsOverride ordinaryUser;
        mdi = &openOnWideBar(path);
        makeSounds();
    }
    EXPECT_EQ(amrtone::readFile(native(notes)), (amrtone::Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(entriesOf(mine), QStringList{QStringLiteral("notes.txt")});
    EXPECT_EQ(entriesOf(markers), planted);
    EXPECT_THAT(prompts(), IsEmpty());

    const QString drive = TempPath(QStringLiteral("drive"));
    const QString sound = FctStd::MarkerSoundFile(drive, 7);
    EXPECT_EQ(amrtone::readFile(native(sound)).size(), 44u + 25 * 160 * 2);
    EXPECT_EQ(modeOf(sound), 0600u);
    for (QString folder = QFileInfo(sound).path(); folder != TempPath(QStringLiteral("cache")); folder = QFileInfo(folder).path())
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    mdi->ImgMarker_Click(0);
    mdi->item(QStringLiteral("MnuPopupMakerPlay"))->trigger();
    EXPECT_THAT(sounds, ElementsAre(played(7)));
}

// A cache folder of the program's that belongs to another user is refused with its reason, and
// nothing is made in it.
TEST_F(ReplayBar, ACacheFolderOfAnotherUserIsRefusedWithItsReason)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files of other users";
    const QString path = recordTrace({0, 10000}, {{1000, 1, 7, kStart + 30}});
    MakeFolder(QStringLiteral("drive/VocalMarker"));
    amrtone::writeFile(TempPath(QStringLiteral("drive/VocalMarker/Marker_007.vm2")).toStdString(), amrtone::encodeTone(440, 5));
    const QString theirs = MakeFolder(QStringLiteral("cache")) + QStringLiteral("/Halvex4");
    ASSERT_TRUE(testsupport::makeFolderOf(native(theirs), testsupport::kOtherUser, 0777));
    openOnWideBar(path);
    makeSounds();
    EXPECT_THAT(prompts(), ElementsAre("The sounds of the vocal markers cannot be made in the folder \""
                                       + native(FctStd::MarkerSoundFolder(TempPath(QStringLiteral("drive"))))
                                       + "\": The folder \"" + native(theirs) + "\" belongs to another user"));
    EXPECT_THAT(entriesOf(theirs), IsEmpty());
}

// The sounds are made while the window goes on: the replay plays before they are. Then every
// marker whose sound could not be made is told, once, with why: a recording of 100 GB is
// refused at once, one that is not AMR speech too, and the other markers get their sounds.
TEST_F(ReplayBar, SoundsAreMadeWhileTheReplayGoesOnAndThoseThatCannotBeAreToldOnce)
{
    const QString path = recordTrace({0, 10000}, {{1000, 1, 7, kStart + 30}, {2000, 1, 9, kStart + 31}, {3000, 1, 12, kStart + 32}});
    const QString markers = MakeFolder(QStringLiteral("drive/VocalMarker"));
    amrtone::writeFile(native(markers + QStringLiteral("/Marker_007.vm2")), {'#', '!', 'A', 'M', 'R', '\n'});
    std::filesystem::resize_file(native(markers + QStringLiteral("/Marker_007.vm2")), std::uintmax_t{100} << 30);
    amrtone::writeFile(native(markers + QStringLiteral("/Marker_009.vm2")), amrtone::encodeTone(440, 25));
    amrtone::writeFile(native(markers + QStringLiteral("/Marker_012.vm2")), {'R', 'I', 'F', 'F'});
    QSemaphore busy;
    VocalMarkerSounds::Workers().start([&busy] { busy.acquire(); });
    MDI& mdi = openOnWideBar(path);
    EXPECT_EQ(mdi.ImgMarkerCount(), 3);
    click("SNBPlay");
    runSeconds(4);
    EXPECT_EQ(text("LblTime"), QStringLiteral("10:00:03'000"));
    const QString drive = TempPath(QStringLiteral("drive"));
    EXPECT_FALSE(QFileInfo::exists(FctStd::MarkerSoundFile(drive, 9))) << "made before the replay went on";

    busy.release();
    makeSounds();
    EXPECT_TRUE(QFileInfo(FctStd::MarkerSoundFile(drive, 9)).isFile());
    EXPECT_FALSE(QFileInfo::exists(FctStd::MarkerSoundFile(drive, 7)));
    EXPECT_FALSE(QFileInfo::exists(FctStd::MarkerSoundFile(drive, 12)));
    EXPECT_THAT(prompts(), ElementsAre("The sound of vocal marker #7 cannot be made: its recording is longer than a vocal "
                                       "marker can be (five minutes).\r\n"
                                       "The sound of vocal marker #12 cannot be made: its recording is no AMR speech."));
    click("SNBStop");
    click("SNBPlay");
    runSeconds(4);
    EXPECT_EQ(prompts().size(), 1u);
}

// The sounds of a replay closed before they are made are not told; opened again, it tells them.
TEST_F(ReplayBar, TheSoundsOfAReplayClosedMeanwhileAreNotTold)
{
    const QString path = recordTrace({0, 10000}, {{1000, 1, 12, kStart + 30}});
    MakeFolder(QStringLiteral("drive/VocalMarker"));
    amrtone::writeFile(TempPath(QStringLiteral("drive/VocalMarker/Marker_012.vm2")).toStdString(), {'R', 'I', 'F', 'F'});
    QSemaphore busy;
    VocalMarkerSounds::Workers().start([&busy] { busy.acquire(); });
    MDI& mdi = openOnWideBar(path);
    mdi.MnuFileDisconnect_Click();
    runFor(20);
    busy.release();
    makeSounds();
    EXPECT_THAT(prompts(), IsEmpty());

    dialogs.answerFileDialog(path);
    mdi.MnuFileOpenReplay_Click();
    runFor(20);
    makeSounds();
    EXPECT_THAT(prompts(), ElementsAre("The sound of vocal marker #12 cannot be made: its recording is no AMR speech."));
}

// The user's cache, or a folder of it, open to other users and not sticky, or a sticky one open
// to all: another user puts a link of his in the place of the program's folder there, to a
// folder of the user's that holds his own marker sounds. The user opens a replay: the sounds
// are not made, he is told once why, and the folder the link points to stays as it was, byte
// for byte, with nothing written into it.
TEST_F(ReplayBar, ALinkOfAnotherUserInACacheOthersMayChangeIsRefusedAndTheUsersOwnSoundsStay)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files of other users";
    const QString path = recordTrace({0, 10000}, {{1000, 1, 7, kStart + 30}, {2000, 1, 9, kStart + 31}});
    const QString drive = TempPath(QStringLiteral("drive"));
    MakeFolder(QStringLiteral("drive/VocalMarker"));
    for (const std::int32_t marker : {7, 9})
        amrtone::writeFile(native(recordingOf(drive, marker)), amrtone::encodeTone(440, 5));
    const QString cache = TempPath(QStringLiteral("cache"));
    const QString sounds = FctStd::MarkerSoundFolder(drive);
    const struct {
        const char* name;
        QString link;        // the name the other user takes for his link
        QString open;        // the folder open to others on the way, which he may write to
        mode_t openMode;
        std::string reason;
    } cases[] = {
        {"Halvex4 in a cache others may write", cache + QStringLiteral("/Halvex4"), cache, 0777,
         "Other users may write in the folder \"" + native(cache) + "\""},
        {"the trace's folder of sounds in a folder below the cache others may write", sounds,
         cache + QStringLiteral("/Halvex4/VocalMarkers"), 0777,
         "Other users may write in the folder \"" + native(cache) + "/Halvex4/VocalMarkers\""},
        {"Halvex4 in a sticky cache open to all", cache + QStringLiteral("/Halvex4"), cache, 01777,
         "\"" + native(cache) + "/Halvex4\" is a link of another user, which is not followed"},
    };
    MDI& mdi = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(cache).removeRecursively();
        QDir(TempPath(QStringLiteral("mine"))).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.link).path()));
        ASSERT_EQ(::chmod(native(c.open).c_str(), c.openMode), 0);
        const QString mine = MakeFolder(QStringLiteral("mine"));
        const char* const own[] = {"Marker_007.wav", "Marker_100.wav", "notes.txt"};
        for (const char* name : own)
            amrtone::writeFile(native(mine + QLatin1Char('/') + QLatin1String(name)), {'m', 'i', 'n', 'e'});
        ASSERT_TRUE(testsupport::makeLinkOf(native(mine), native(c.link), testsupport::kOtherUser));
        const std::size_t before = prompts().size();
        const auto told = [&] {
            const std::vector<std::string> all = prompts();
            return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        };

        dialogs.answerFileDialog(path);
        mdi.MnuFileOpenReplay_Click();
        runFor(20);
        makeSounds();
        EXPECT_THAT(told(), ElementsAre("The sounds of the vocal markers cannot be made in the folder \"" + native(sounds)
                                        + "\": " + c.reason));
        EXPECT_EQ(entriesOf(mine), (QStringList{QStringLiteral("Marker_007.wav"), QStringLiteral("Marker_100.wav"),
                                                QStringLiteral("notes.txt")}));
        for (const char* name : own)
            EXPECT_EQ(amrtone::readFile(native(mine + QLatin1Char('/') + QLatin1String(name))), (amrtone::Bytes{'m', 'i', 'n', 'e'}))
                << name;
        // Told once: the replay goes on without a word more.
        mdi.MnuFileReplaySpeedValue_Click(6);
        click("SNBPlay");
        runSeconds(3);
        EXPECT_EQ(told().size(), 1u);
        mdi.MnuFileDisconnect_Click();
        runFor(20);
    }
}

// A trace folder renamed, and a new trace with its own recording of vocal marker 7 put at its
// path: before the new recording's sound is made, marker 7 plays nothing, neither reached nor
// from the popup, and never the old trace's sound; then it plays the new one.
TEST_F(ReplayBar, ATraceFolderRenamedAndANewTraceAtItsPathNeverPlaysTheOldTracesSound)
{
    const QString drive = TempPath(QStringLiteral("drive"));
    const QString path = recordTrace({0, 10000}, {{1000, 1, 7, kStart + 30}});
    MakeFolder(QStringLiteral("drive/VocalMarker"));
    amrtone::writeFile(native(recordingOf(drive, 7)), amrtone::encodeTone(440, 25));
    MDI& mdi = openOnWideBar(path);
    makeSounds();
    const QString old = FctStd::MarkerSoundFile(drive, 7);
    ASSERT_EQ(amrtone::readFile(native(old)).size(), 44u + 25 * 160 * 2);
    mdi.MnuFileDisconnect_Click();
    runFor(20);

    ASSERT_TRUE(QDir().rename(drive, TempPath(QStringLiteral("drive-1"))));
    recordTrace({0, 10000}, {{1000, 1, 7, kStart + 30}});
    MakeFolder(QStringLiteral("drive/VocalMarker"));
    amrtone::writeFile(native(recordingOf(drive, 7)), amrtone::encodeTone(1000, 10));
    QSemaphore busy;
    VocalMarkerSounds::Workers().start([&busy] { busy.acquire(); });
    dialogs.answerFileDialog(path);
    mdi.MnuFileOpenReplay_Click();
    runFor(20);
    ASSERT_TRUE(QFileInfo(old).isFile()) << "the old trace's sound is still there";
    mdi.MnuFileReplaySpeedValue_Click(6);
    click("SNBPlay");
    runSeconds(3);
    mdi.ImgMarker_Click(0);
    mdi.item(QStringLiteral("MnuPopupMakerPlay"))->trigger();
    EXPECT_THAT(sounds, IsEmpty());

    busy.release();
    makeSounds();
    mdi.ImgMarker_Click(0);
    mdi.item(QStringLiteral("MnuPopupMakerPlay"))->trigger();
    EXPECT_THAT(sounds, ElementsAre(played(7)));
    EXPECT_EQ(amrtone::readFile(native(FctStd::MarkerSoundFile(drive, 7))).size(), 44u + 10 * 160 * 2);
    EXPECT_FALSE(QFileInfo::exists(old)) << "the sounds made before for that path went";
}

// A replay opened while the sounds of the one before are still to be made takes their place:
// those are never made, and the newer replay's are.
TEST_F(ReplayBar, ANewerReplayTakesThePlaceOfTheSoundsOfTheEarlierStillToBeMade)
{
    const QString first = recordTrace({0, 10000}, {{1000, 1, 7, kStart + 30}, {2000, 1, 9, kStart + 31}});
    const QString newer = recordTrace({0, 10000}, {{1000, 1, 12, kStart + 30}}, kStart, kEnd, QStringLiteral("other"));
    for (const auto& [folder, marker] : {std::pair{QStringLiteral("drive"), 7}, std::pair{QStringLiteral("drive"), 9},
                                         std::pair{QStringLiteral("other"), 12}}) {
        MakeFolder(folder + QStringLiteral("/VocalMarker"));
        amrtone::writeFile(native(recordingOf(TempPath(folder), marker)), amrtone::encodeTone(440, 5));
    }
    QSemaphore busy;
    VocalMarkerSounds::Workers().start([&busy] { busy.acquire(); });
    MDI& mdi = openOnWideBar(first);
    dialogs.answerFileDialog(newer);
    mdi.MnuFileOpenReplay_Click();
    runFor(20);
    busy.release();
    makeSounds();
    EXPECT_FALSE(QFileInfo::exists(FctStd::MarkerSoundFolder(TempPath(QStringLiteral("drive")))));
    EXPECT_TRUE(QFileInfo(FctStd::MarkerSoundFile(TempPath(QStringLiteral("other")), 12)).isFile());
    EXPECT_THAT(prompts(), Each(Not(HasSubstr("sound"))));
}

// A sound file the writer cannot write says why, in the writer's words.
TEST_F(ReplayBar, ASoundFileThatCannotBeWrittenTellsWhatTheWriterSaid)
{
    const QString path = recordTrace({0, 10000}, {{1000, 1, 7, kStart + 30}});
    const QString drive = TempPath(QStringLiteral("drive"));
    MakeFolder(QStringLiteral("drive/VocalMarker"));
    amrtone::writeFile(native(recordingOf(drive, 7)), amrtone::encodeTone(440, 5));
    // A folder in the way of the sound, as the user may have made by mistake.
    ASSERT_TRUE(QDir().mkpath(FctStd::MarkerSoundFile(drive, 7)));
    openOnWideBar(path);
    makeSounds();
    EXPECT_THAT(prompts(), ElementsAre("The sound of vocal marker #7 cannot be made: its sound file cannot be written "
                                       "(Is a directory)."));
}
#endif

} // namespace

} // namespace replaybartest
