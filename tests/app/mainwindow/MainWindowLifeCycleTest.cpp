// The main window's own life: start-up (reset, Init, start file, auto-connect), caption,
// frozen flag, record clock, toolbars, dropped files, closing and exiting.
#include "MainWindowFixture.h"

#include "ClsMobile.h"
#include "FakeWindows.h"
#include "FormRegistry.h"
#include "RegisterReportWindows.h"
#include "RegisterStorageWindows.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QTest>

#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QToolButton>

#include <gmock/gmock.h>

using namespace mainwindowtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Registers no windows of its own, unlike the gating fixture: a test that needs a command bound to
// a window must fill `windows` before start().
class LifeCycle : public MainWindowFixture {};

// Report windows offer CLear as an invokable operation.
class ClearableWindow : public QWidget {
    Q_OBJECT
public:
    Q_INVOKABLE void CLear() { ++cleared; }
    // A counter rather than a flag, so that a second call would be noticed too.
    int cleared = 0;
};

// Its operation throws, which lets the clearing test show that one failing window does not keep
// the windows after it from being cleared.
class FailingWindow : public QWidget {
    Q_OBJECT
public:
    Q_INVOKABLE void CLear() { throw std::runtime_error("cannot clear"); }
};

TEST_F(LifeCycle, StartUpResetsSilentlyAndInitDisablesThePhoneBoundCommands)
{
    // Commands whose window is not registered are disabled, so these three are registered before
    // the start. Mapping and export can then be expected enabled, while the composer's command is
    // still expected disabled, which therefore comes from Init.
    registerFakes(windows, {"FrmMapping", "FrmExport", "FrmMessageComposer"}, WindowKind::MdiChild);
    plugPhone(1);
    MDI& mdi = start();
    EXPECT_TRUE(mdi.isVisible());
    EXPECT_THAT(prompts(), IsEmpty());   // cause 3 shows nothing and asks nothing
    for (const char* menu : {"MnuTrace", "MnuServices", "MnuServicesRAU", "MnuServicesLocUpdate", "MnuInfoSettings",
                             "MnuForcing", "MnuScanning", "MnuFileStorage", "MnuSPEvent", "MnuScanningWifi",
                             "MnuServiceTV", "MnuTraceOpenAll", "MnuTraceCloseAll", "MnuForcingDeactivateAll",
                             "MnuFileDisconnect", "mnuToolsComposer", "MnuFileStartNewRecord", "MnuFileReplaySpeed"})
        EXPECT_FALSE(enabled(menu)) << menu;
    // The phone is plugged but not connected, so the buttons that act on a connection, Frozen and
    // Disconnect included, must be off as well.
    for (const char* button : {"Trace", "RAU", "LAU", "Infos", "Forcing", "Scanning", "Storage", "Tv", "Frozen", "Disconnect"})
        EXPECT_FALSE(buttonEnabled(button)) << button;
    // Not touched by Init: mapping and replay, and Connect with a phone plugged.
    for (const char* item : {"MnuFileMapping", "MnuFileReplay", "MnuFileOpenReplay", "MnuFileConnect", "MnuFileExport"})
        EXPECT_TRUE(enabled(item)) << item;
    EXPECT_TRUE(buttonEnabled("Mapping"));
    EXPECT_TRUE(buttonEnabled("Connect"));
    EXPECT_EQ(mdi.windowTitle(), QStringLiteral("Halvex 4"));
    EXPECT_EQ(connector->State(), 0);   // no auto-connection by default
    // The connector's server can extract, so the command and its separator are shown.
    EXPECT_TRUE(mdi.item(QStringLiteral("MnuToolsExtractTramell"))->isVisible());
    EXPECT_TRUE(mdi.item(QStringLiteral("MnuToolsExtractTramellSep"))->isVisible());
}

TEST_F(LifeCycle, ToolbarsHoldTheirKeyedButtonsAndOnlyOpenReplayIsEnabledOnTheReplayToolbar)
{
    MDI& mdi = start();
    struct Row {
        const char* key;
        const char* toolTip;
        const char* image;
        int style;
    };
    const Row mainRows[] = {
        {"Connect", "Connect to Quelm test tool", "Connect", 24}, {"Disconnect", "Disconnect", "Disconnect", 16},
        {"Frozen", "Freeze", "Unfrozen", 16},                     {"Storage", "Storage", "Storage", 16},
        {"Mapping", "Mapping", "Mapping", 16},                    {"Trace", "Trace configuration", "Config", 26},
        {"Forcing", "Forcing configuration", "Forcing", 18},      {"Scanning", "Scanning", "Scanning", 18},
        {"RAU", "Routing Area Update request", "RAU", 16},        {"LAU", "Location Area Update request", "LAU", 16},
        {"Infos", "Mobile Information and settings", "MIS", 16},  {"Tv", "DVB-H", "TvOff", 26},
    };
    KeyedToolBar& main = *mdi.TbrXPMain();
    QStringList keys;
    // Positions run from 1 to ButtonCount() inclusive, and a separator is a position with an empty
    // key.
    for (int p = 1; p <= main.ButtonCount(); ++p)
        keys << (main.Key(p).isEmpty() ? QStringLiteral("-") : main.Key(p));
    // One string fixes the order of the buttons and the places of the separators together: 12 keys
    // and 9 separators, with "Connect" at position 1, the first separator at 3 and "Frozen" at 4.
    EXPECT_EQ(keys.join(QLatin1Char(' ')).toStdString(),
              "Connect Disconnect - Frozen - Storage - Mapping - Trace - Forcing - Scanning - RAU LAU - Infos - Tv");
    for (const Row& row : mainRows) {
        const QString key = QString::fromLatin1(row.key);
        EXPECT_EQ(main.ButtonToolTip(key), QString::fromLatin1(row.toolTip)) << row.key;
        EXPECT_EQ(main.ButtonImage(key), QString::fromLatin1(row.image)) << row.key;
        EXPECT_EQ(main.ButtonStyle(key), row.style) << row.key;
    }
    KeyedToolBar& replay = *mdi.cTbrReplay();
    const char* replayKeys[] = {"StartNewRecord", "OpenReplay", "Play", "Pause", "Stop", "GetNextFrame", "Audio"};
    // The expected value is the comparison itself, true for "OpenReplay" and false for the other
    // six keys.
    for (const char* key : replayKeys)
        EXPECT_EQ(replay.ButtonEnabled(QString::fromLatin1(key)), QLatin1String(key) == QLatin1String("OpenReplay")) << key;
    EXPECT_EQ(replay.ButtonWidth(QStringLiteral("Pause")), 245);
    EXPECT_EQ(replay.ButtonStyle(QStringLiteral("GetNextFrame")), 0);
    // Keys a toolbar does not hold change nothing and match no position.
    replay.setButtonEnabled(QStringLiteral("Speed"), true);
    // Since positions start at 1, 0 is free to mean that the key is not held.
    EXPECT_EQ(replay.Position(QStringLiteral("Speed")), 0);
}

TEST_F(LifeCycle, ToolbarPicturesTakeTheIconThemesPicturesWhereItHasThem)
{
    MDI& mdi = start();
    for (const auto& [key, icon] : {std::pair{"Connect", "network-wired"}, {"Play", "media-playback-start"},
                                    {"Stop", "media-playback-stop"}, {"Open", "document-open"}}) {
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(icon));
        // Stops here if the theme lacks the icon, as a comparison with an empty picture would say
        // nothing about the toolbar.
        ASSERT_FALSE(themed.isNull()) << icon;   // the system's icon theme is installed
        // The pictures are compared as images because QPixmap has no comparison of its own. Both
        // sides are 16 by 16, so equality means the same pixels.
        EXPECT_EQ(mdi.ImlTbrHot().Picture(QString::fromLatin1(key)).toImage(), themed.pixmap(16, 16).toImage()) << key;
    }
    // A command the theme has no picture for keeps its drawn tile.
    const QPixmap rau = mdi.ImlTbrHot().Picture(QStringLiteral("RAU"));
    // The drawn tile must have the size of the themed pictures, so that the two kinds can stand
    // side by side on a toolbar.
    EXPECT_EQ(rau.size(), QSize(16, 16));
}

TEST_F(LifeCycle, MainToolbarDispatchesClicksAndArrowsByKey)
{
    plugPhone(1);
    MDI& mdi = start();
    KeyedToolBar& main = *mdi.TbrXPMain();
    // A separator's position does nothing.
    mdi.TbrXPMain_Click(main.Position(QStringLiteral("Disconnect")) + 1);
    EXPECT_EQ(connector->State(), 0);
    // "Connect" with one phone connects it.
    main.Button(QStringLiteral("Connect"))->click();
    runFor(100);
    EXPECT_EQ(connector->State(), 1);
    // The arrows of "Connect", "Trace" and "Tv" pop their menus up; a body click on "Trace"
    // only toggles its pressed state.
    const struct {
        const char* key;
        const char* menu;
    } arrows[] = {{"Connect", "MnuFileIMEI"}, {"Trace", "MnuTrace"}, {"Tv", "MnuServiceTV"}};
    for (const auto& arrow : arrows) {
        // The handler takes a position, so the key is translated first; the row of the test
        // survives a change in the order of the buttons.
        mdi.TbrXPMain_DropDown(main.Position(QString::fromLatin1(arrow.key)));
        QMenu* popup = mdi.menu(QString::fromLatin1(arrow.menu));
        EXPECT_TRUE(popup->isVisible()) << arrow.key;
        // Each menu is hidden again before the next arrow. The last check of this test, that a
        // body click leaves the "Trace" menu closed, depends on it.
        popup->hide();
    }
    // Enabled by hand because Qt ignores click() on a disabled button, and this connection alone
    // is not relied on to enable it.
    main.setButtonEnabled(QStringLiteral("Trace"), true);
    main.Button(QStringLiteral("Trace"))->click();
    EXPECT_TRUE(main.ButtonChecked(QStringLiteral("Trace")));
    EXPECT_FALSE(mdi.menu(QStringLiteral("MnuTrace"))->isVisible());
}

TEST_F(LifeCycle, CaptionShowsTheAlphaVersionAndTheConnectedPhonesLabel)
{
    // Differs from release() in its comment alone, so the longer caption can only result from that
    // text. The 8.0.2 that ends the caption's version is Major, Minor and Revision.
    ProgramVersion alpha = release();
    alpha.Comments = QStringLiteral("alpha-1");
    struct Case {
        ProgramVersion version;
        const char* caption;
    } cases[] = {{release(), "Halvex 4"}, {alpha, "Halvex 4 (alpha-1 V4.8.0.2)"}};
    for (const Case& c : cases) {
        if (!connector)
            makeConnector();
        // Built directly instead of through start(), which gives a short-lived window for each
        // version. The braces fill MDI::Environment by position, so the order of its fields
        // matters here.
        MDI mdi(*connector, {&clock, {}, c.version, {}});
        EXPECT_EQ(mdi.BuildCaption(false).toStdString(), c.caption);
    }
    plugPhone(1);
    // The connector already exists here because the loop created it; start() finds it and keeps
    // it, and the label with it.
    connector->setLabel(imei(1), QStringLiteral("Lab"));
    start();
    connectLive(1);
    EXPECT_EQ(window->windowTitle().toStdString(), "Halvex 4 - Lab");
}

TEST_F(LifeCycle, AutoconnectConnectsTheFirstPhoneOfTheConnectorsList)
{
    setting(QStringLiteral("Autoconnect"), 1);
    // Phone 2 is plugged before phone 1, so that the first in the list is not also the one with
    // the lowest number.
    plugPhone(2);
    plugPhone(1);
    start();
    runFor(100);
    ASSERT_EQ(connector->State(), 1);
    // The connector counts its phones from 1 and the window its menu entries from 0: rawIMEI(1)
    // and IMEI(0) are the same phone.
    EXPECT_EQ(connector->rawIMEI(1), imei(2));
    EXPECT_TRUE(window->IMEI(0)->isChecked());
    // The entry of the connected phone is checked and disabled, so it cannot be chosen a second
    // time.
    EXPECT_FALSE(window->IMEI(0)->isEnabled());
}

TEST_F(LifeCycle, AutoconnectWithoutPhonesConnectsThePhonePluggedLater)
{
    setting(QStringLiteral("Autoconnect"), 1);
    start();
    runFor(100);
    EXPECT_EQ(connector->State(), 0);
    // Nothing is clicked here: plugging the phone is itself what makes the waiting window connect.
    plugPhone(3);
    runFor(100);
    EXPECT_EQ(connector->State(), 1);
    // Another phone plugged while connected connects nothing.
    plugPhone(4);
    runFor(100);
    // The first entry must keep its mark, so the later phone neither joins nor replaces the
    // connection.
    EXPECT_TRUE(window->IMEI(0)->isChecked());
    EXPECT_FALSE(window->IMEI(1)->isChecked());
}

TEST_F(LifeCycle, StartFileEndingDecidesWhatOpens)
{
    const QString trace = writeTrace(QStringLiteral("run.zf2"), {{0, linktest::frame(2, 1, 0, 3, {0, 0, 0, 1, 5})}});
    const QString upper = writeTrace(QStringLiteral("RUN.ZF2"), {{0, linktest::frame(2, 1, 0, 3, {0, 0, 0, 1, 5})}});
    // Auto-connection is on and a phone is plugged throughout, so a state of 0 shows that the
    // start file kept the phone from being connected, even where the file itself opened nothing.
    setting(QStringLiteral("Autoconnect"), 1);
    plugPhone(1);
    struct Case {
        QString file;
        bool replay;
        const char* message;
    } cases[] = {
        {trace, true, nullptr},   // replayed, no phone connected despite Autoconnect
        {upper, false, nullptr},  // the start file's ending is compared in lower case only
        {TempPath(QStringLiteral("plan.qm2")), false, "The mapping window is not part of this version."},
        {TempPath(QStringLiteral("notes.txt")), false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Fresh dialogs for each case; otherwise the box shown for the mapping file would be
        // counted in the next one.
        dialogs = ScriptedDialogs();
        start({c.file});
        runFor(100);
        EXPECT_EQ(connector->State(), c.replay ? 1 : 0);
        if (c.replay) {
            // State 1 alone would also fit a connected phone. Virtual() is what tells the replay
            // apart.
            EXPECT_TRUE(connector->ConnectedZelo()->Virtual());
            EXPECT_EQ(MDI::pictureKey(window->control(QStringLiteral("ImgConnect2G5"))), QStringLiteral("ToFile"));
            EXPECT_EQ(window->windowTitle(), QStringLiteral("Halvex 4 - ") + c.file);
            EXPECT_TRUE(window->cTbrReplay()->ButtonEnabled(QStringLiteral("Play")));
        }
        if (c.message) {
            // Must hold before the first box is read by index in the line after it.
            ASSERT_EQ(dialogs.messageBoxes().size(), 1u);
            EXPECT_TRUE(dialogs.messageBoxes()[0].prompt.startsWith(QString::fromLatin1(c.message)));
            // The path is kept although no window could open it, and the message tells the user
            // why nothing appeared.
            EXPECT_EQ(window->PendingMappingFile(), c.file);
        } else {
            EXPECT_THAT(prompts(), IsEmpty());
        }
        // The connector outlives the window and is used again by the next case, so an open replay
        // is closed here to let that case begin at state 0.
        if (connector->State() == 1) {
            window->MnuFileDisconnect_Click();
            runFor(50);
        }
        // Without this, the next start() would build its new window while the old one still
        // exists, because the assignment destroys the old window only after the new one is made.
        window.reset();
    }
}

TEST_F(LifeCycle, DroppedTraceFileInAnyCaseIsReplayedOnlyWhenFirst)
{
    const QString upper = writeTrace(QStringLiteral("DROP.ZF2"), {{0, linktest::frame(2, 1, 0, 3, {0, 0, 0, 1, 5})}});
    MDI& mdi = start();
    // The trace file is second in the list, and only the first file decides, so nothing is opened.
    mdi.MDIForm_OLEDragDrop({TempPath(QStringLiteral("a.txt")), upper});
    runFor(50);
    EXPECT_EQ(connector->State(), 0);
    // An empty drop must be accepted and do nothing.
    mdi.MDIForm_OLEDragDrop({});
    // The same upper-case ending that a start file is refused for is replayed here: the drop
    // compares without regard to case.
    mdi.MDIForm_OLEDragDrop({upper, TempPath(QStringLiteral("a.txt"))});
    runFor(50);
    EXPECT_EQ(connector->State(), 1);
    EXPECT_TRUE(connector->ConnectedZelo()->Virtual());
    EXPECT_EQ(window->PreferedFileList()->count(), 0);   // a dropped file is not a recent file
}

TEST_F(LifeCycle, FrozenButtonFreezesAndEveryDisconnectionUnfreezes)
{
    plugPhone(1);
    MDI& mdi = start();
    // The button can be used only with a connection, and QToolButton::click() would do nothing
    // while it is disabled.
    connectLive(1);
    ASSERT_TRUE(buttonEnabled("Frozen"));
    QToolButton* frozen = mdi.TbrXPMain()->Button(QStringLiteral("Frozen"));
    frozen->click();
    EXPECT_TRUE(mdi.Frozen());
    EXPECT_TRUE(frozen->isChecked());
    // The tool tip names what the next click will do, so it reads "unfreeze" while the window is
    // frozen.
    EXPECT_EQ(frozen->toolTip(), QStringLiteral("unfreeze"));
    EXPECT_TRUE(shown("PicRefreshTop"));
    frozen->click();
    EXPECT_FALSE(mdi.Frozen());
    EXPECT_FALSE(frozen->isChecked());
    EXPECT_EQ(frozen->toolTip(), QStringLiteral("Freeze"));
    EXPECT_FALSE(shown("PicRefreshTop"));
    // Frozen a second time, so that the disconnection below finds the window in that state.
    frozen->click();
    // The answer is queued beforehand because the question is asked inside the disconnect call.
    dialogs.answerMessageBox(MsgBoxAnswer::No);   // no log
    mdi.MnuFileDisconnect_Click();
    runFor(50);
    EXPECT_FALSE(mdi.Frozen());
    EXPECT_FALSE(shown("PicRefreshTop"));
    EXPECT_FALSE(buttonEnabled("Frozen"));
}

TEST_F(LifeCycle, RecordClockCountsHalfSecondTicksAndStartsAgainAfterADay)
{
    plugPhone(1);
    MDI& mdi = start();
    connectLive(1);   // recording starts with the live connection
    ASSERT_TRUE(shown("LblTime"));
    ASSERT_TRUE(shown("ImgState"));
    EXPECT_TRUE(window->cTbrReplay()->ButtonEnabled(QStringLiteral("StartNewRecord")));
    EXPECT_TRUE(enabled("MnuFileStartNewRecord"));
    // The connection has already set the clock running, and some time has passed since. This
    // restart gives the count a known beginning.
    emit connector->Recording(0);   // the clock restarts at 0
    EXPECT_EQ(text("LblTime"), QStringLiteral("00:00:00"));
    // 90 ticks of half a second make 45 seconds. They come through the virtual clock, which also
    // proves that the timer is running at this interval.
    for (int i = 0; i < 90; ++i)
        clock.advance(MDI::RecordClockIntervalMs);
    EXPECT_EQ(text("LblTime"), QStringLiteral("00:00:45"));
    emit connector->Recording(0);
    // Two ticks a second for 86400 seconds is exactly one day, 172800 ticks, after which the
    // display is back at zero instead of showing 24:00:00. The handler is called directly here,
    // without moving the clock.
    for (int i = 0; i < 2 * 86400; ++i)
        mdi.TmrTime_Timer();
    EXPECT_EQ(text("LblTime"), QStringLiteral("00:00:00"));
    emit connector->Recording(5);   // other states change nothing
    EXPECT_TRUE(shown("LblTime"));
    // State 1 ends the recording: the clock is hidden, its text becomes dashes, and the command
    // for a new record is off in both the toolbar and the menu.
    emit connector->Recording(1);
    EXPECT_FALSE(shown("LblTime"));
    EXPECT_FALSE(shown("ImgState"));
    EXPECT_EQ(text("LblTime"), QStringLiteral("--:--:--"));
    EXPECT_FALSE(window->cTbrReplay()->ButtonEnabled(QStringLiteral("StartNewRecord")));
    EXPECT_FALSE(enabled("MnuFileStartNewRecord"));
}

TEST_F(LifeCycle, ClosingDisconnectsOffersTheLogAndStoresRecentFilesAndLayout)
{
    plugPhone(1);
    MDI& mdi = start();
    connectLive(1);
    const QString kept = TempPath(QStringLiteral("session.zf2"));
    // Both answers are queued before close(), in the order they are needed: yes to keeping the
    // log, then the file to keep it in.
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    dialogs.answerFileDialog(kept);
    mdi.close();
    EXPECT_EQ(connector->State(), 0);
    EXPECT_THAT(prompts(), ElementsAre(kSaveLogPrompt));
    EXPECT_TRUE(QFileInfo::exists(kept));
    // The saved log becomes the first recent file, and it is written to the settings as part of
    // closing.
    EXPECT_EQ(stored(QStringLiteral("File_1")), kept);
    EXPECT_FALSE(stored(QStringLiteral("WindowState"), QStringLiteral("MDI")).isEmpty());
    // Closing the window does not go through the callback that ends the program; File > Exit does.
    EXPECT_EQ(programEnds, 0);
}

TEST_F(LifeCycle, WithoutAStoredLayoutTheWindowOpensOverMostOfTheScreen)
{
    MDI& fresh = start();
    const QRect screen = fresh.screen()->availableGeometry();
    const QRect frame = fresh.frameGeometry();
    // The whole frame, title bar included, must fit in the part of the screen left free by task
    // bars, and still fill at least three quarters of it each way.
    EXPECT_TRUE(screen.contains(frame));
    EXPECT_GE(frame.width(), screen.width() * 3 / 4);
    EXPECT_GE(frame.height(), screen.height() * 3 / 4);

    // The first window goes before the settings are written, so the second one reads them as a new
    // start would.
    window.reset();
    const QString key = QStringLiteral("MDI");
    // There are 1440 twips to an inch, so at 96 dots per inch a pixel is 15 twips: 20 pixels are
    // stored as 300 and a width of 700 as 10500.
    setting(QStringLiteral("Left"), 20 * 15, key);   // twips at 96 dots per inch
    setting(QStringLiteral("Top"), 30 * 15, key);
    setting(QStringLiteral("Width"), 700 * 15, key);
    setting(QStringLiteral("Height"), 500 * 15, key);
    const MDI& restored = start();
    // pos() includes the window's frame and size() does not, so the stored left and top are those
    // of the frame and the stored width and height those of the area inside it.
    EXPECT_EQ(QRect(restored.pos(), restored.size()), QRect(20, 30, 700, 500)) << "the stored layout";
}

TEST_F(LifeCycle, ExitEndsAtOnceWithoutPromptButKeepsRecentFiles)
{
    plugPhone(1);
    MDI& mdi = start();
    // Added by hand because Exit saves no session log that could enter the list.
    mdi.PreferedFileList()->Add(MakeFile(QStringLiteral("old.zf2")));
    connectLive(1);
    mdi.item(QStringLiteral("MnuFileExit"))->trigger();
    // The fixture's endProgram only counts, so the test runs on after the exit and can look at
    // what was stored.
    EXPECT_EQ(programEnds, 1);
    EXPECT_EQ(connector->State(), 1);   // not disconnected
    EXPECT_THAT(prompts(), IsEmpty());
    EXPECT_EQ(stored(QStringLiteral("File_1")), TempPath(QStringLiteral("old.zf2")));
    // Exit skips the disconnection and the question but still stores the layout, as closing does.
    EXPECT_FALSE(stored(QStringLiteral("WindowState"), QStringLiteral("MDI")).isEmpty());
    EXPECT_EQ(mdi.item(QStringLiteral("MnuFileExit"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+X")));
}

// On a fresh start File > Export's file dialog opens in the default trace folder of the
// settings, not in the folder the program was started from.
TEST_F(LifeCycle, OnAFreshStartTheExportsFileDialogOpensInTheDefaultTraceFolder)
{
    // The export command is enabled only when its window is registered, so this has to come before
    // start().
    RegisterStorageWindows(windows);
    MDI& mdi = start();
    const QString traces = mdi.AppOptions()->DefaultTraceFilePath();
    ASSERT_FALSE(traces.isEmpty());
    // If the program had been started from the trace folder, the test could not tell which of the
    // two the dialog had used.
    ASSERT_NE(QDir::currentPath(), traces);
    mdi.item(QStringLiteral("MnuFileExport"))->trigger();   // the dialog cancelled
    settle();
    ASSERT_EQ(dialogs.fileDialogs().size(), 1u);
    EXPECT_EQ(dialogs.fileDialogs()[0].title, QStringLiteral("Open QUELM Zelo file"));
    EXPECT_EQ(dialogs.fileDialogs()[0].initDir.toStdString(), traces.toStdString());
}

// Ctrl+X is File > Exit whatever box of the radio-resource window has the keyboard: the
// header and idle boxes, which the user may type into, as well. They stay editable.
TEST_F(LifeCycle, CtrlXExitsFromTheBoxesOfTheRadioResourceWindowThatTheUserMayTypeInto)
{
    RegisterReportWindows(windows);
    // Used twice, since the window is torn down and started again in between. It returns null on
    // failure because GoogleTest's ASSERT macros cannot be used in a function that returns a
    // value.
    const auto showRadioResource = [this]() -> QWidget* {
        MDI& mdi = start();
        mdi.activateWindow();
        // Keyboard focus and shortcuts belong to the active window, so keys sent before the
        // activation could miss their target.
        if (!QTest::qWaitForWindowActive(&mdi))
            return nullptr;
        QWidget* rr = mdi.ShowForm(QStringLiteral("FrmLS2G5RR"));
        settle();
        return rr;
    };
    QWidget* rr = showRadioResource();
    ASSERT_NE(rr, nullptr);
    // File > Exit is counted here: the program goes on.
    QAction* exitItem = window->item(QStringLiteral("MnuFileExit"));
    // Null as receiver and method detaches every handler of the item, so that pressing Ctrl+X once
    // per box does not run the real exit each time.
    QObject::disconnect(exitItem, &QAction::triggered, nullptr, nullptr);
    int exits = 0;
    QObject::connect(exitItem, &QAction::triggered, [&] { ++exits; });
    int editable = 0;
    for (QLineEdit* box : rr->findChildren<QLineEdit*>()) {
        // isVisibleTo asks whether the box would show within `rr`, so boxes on hidden panes are
        // left out along with the read-only ones.
        if (box->isReadOnly() || !box->isVisibleTo(rr))
            continue;
        SCOPED_TRACE(box->objectName().toStdString());
        ++editable;
        box->setText(QStringLiteral("12"));
        box->setFocus();
        // Stops the test if the box refused the focus, since the key press would then prove
        // nothing about it.
        ASSERT_EQ(QApplication::focusWidget(), box);
        // Taken for each box, so every box must account for exactly one exit and none can be
        // covered by another.
        const int before = exits;
        QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(exits, before + 1) << "Ctrl+X did not reach File > Exit";
        EXPECT_EQ(box->text(), QStringLiteral("12")) << "the box cut its text";
        // setText leaves the cursor at the end, so typing 3 turns "12" into "123". This shows that
        // the shortcut was not won by making the box read-only.
        QTest::keyClick(box, Qt::Key_3);
        EXPECT_EQ(box->text(), QStringLiteral("123")) << "the box no longer takes what is typed";
    }
    // The header's two boxes and the idle pane's ten.
    EXPECT_EQ(editable, 12);

    // From the BSIC box, where the window puts the keyboard, the program ends.
    window.reset();
    // Taken again because the earlier pointer belonged to the window just destroyed.
    rr = showRadioResource();
    ASSERT_NE(rr, nullptr);
    auto* bsic = rr->findChild<QLineEdit*>(QStringLiteral("TxtBSIC"));
    ASSERT_NE(bsic, nullptr);
    bsic->setFocus();
    QTest::keyClick(bsic, Qt::Key_X, Qt::ControlModifier);
    // Exactly 1, because the presses in the loop reached only the test's own counter.
    EXPECT_EQ(programEnds, 1);
}

TEST_F(LifeCycle, ClearCallsTheClearOfEveryLoadedWindowThatHasOne)
{
    MDI& mdi = start();
    // The failing and the plain window are adopted between two that can be cleared, so the last
    // one is cleared only if the pass goes on after both.
    ClearableWindow first;
    FailingWindow failing;
    QWidget plain;
    ClearableWindow last;
    FormRegistry::global().adopt(QStringLiteral("FrmFirst"), &first);
    FormRegistry::global().adopt(QStringLiteral("FrmFailing"), &failing);
    FormRegistry::global().adopt(QStringLiteral("FrmPlain"), &plain);
    FormRegistry::global().adopt(QStringLiteral("FrmLast"), &last);
    // Must return normally: an exception let through from the failing window would end the test
    // here.
    mdi.CLear();
    EXPECT_EQ(first.cleared, 1);
    EXPECT_EQ(last.cleared, 1);   // a failing window and one without CLear are passed over
}

} // namespace

#include "MainWindowLifeCycleTest.moc"
