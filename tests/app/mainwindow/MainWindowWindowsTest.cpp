// The windows the main window opens through the window factories: placing them by kind,
// one instance per name, the program's unload told from the user's close; the fixed-border
// dialogs at their size; Window > Cascade and Tile, and the layouts kept over Exit and a restart.
#include "MainWindowFixture.h"

#include "ClsPreferedFileList.h"
#include "FakeWindows.h"
#include "FrmConnectTo.h"
#include "FrmOptions.h"
#include "RegisterStorageWindows.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QKeyEvent>
#include <QPushButton>

#include <gmock/gmock.h>

using namespace mainwindowtest;
using ::testing::ElementsAre;

namespace {

// The close log FakeWindow::closes is static, so it outlives a test. Clearing it in SetUp lets a
// test match the exact list of closes it caused itself.
class Windows : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        FakeWindow::closes.clear();
    }
};

TEST_F(Windows, RegisteredWindowsArePlacedByKindAndLoadedOncePerName)
{
    registerFakes(windows, {"FrmLM"}, WindowKind::MdiChild);
    registerFakes(windows, {"FrmMIS"}, WindowKind::Dialog);
    MDI& mdi = start();

    QWidget* lm = mdi.ShowForm(QStringLiteral("FrmLM"));
    ASSERT_NE(lm, nullptr);
    // An MDI child's parent is the QMdiSubWindow frame the area wraps around it, so this cast
    // succeeds for a child placed in the area and gives null for a free dialog.
    auto* sub = qobject_cast<QMdiSubWindow*>(lm->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->mdiArea(), mdi.mdiArea());
    EXPECT_TRUE(lm->isVisible());
    EXPECT_EQ(mdi.ShowForm(QStringLiteral("FrmLM")), lm);   // shown again, not made again
    EXPECT_EQ(&static_cast<FakeWindow*>(lm)->host(), static_cast<WindowHost*>(&mdi));

    QWidget* mis = mdi.ShowForm(QStringLiteral("FrmMIS"));
    ASSERT_NE(mis, nullptr);
    // A dialog has a Qt parent and is still a top-level window: the parent gives ownership and
    // stacking, not a place inside the main window.
    EXPECT_TRUE(mis->isWindow());
    EXPECT_EQ(mis->parentWidget(), &mdi);   // owned by the main window
    EXPECT_TRUE(mis->isVisible());

    EXPECT_EQ(mdi.ShowForm(QStringLiteral("FrmQoSGSM")), nullptr);   // not registered
    EXPECT_FALSE(mdi.IsFormLoaded(QStringLiteral("FrmQoSGSM")));

    // The program's unload, then a user's close, each told apart by the window.
    mdi.UnloadForm(QStringLiteral("FrmLM"));
    EXPECT_FALSE(mdi.IsFormLoaded(QStringLiteral("FrmLM")));
    mdi.UnloadForm(QStringLiteral("FrmLM"));   // not loaded: nothing
    mis->close();
    EXPECT_FALSE(mdi.IsFormLoaded(QStringLiteral("FrmMIS")));
    // The exact list also covers the repeated unload above. FrmLM gives one FormCode, unloading it
    // again adds no entry, and closing FrmMIS gives FormControlMenu, so two entries stand in that
    // order.
    EXPECT_THAT(FakeWindow::closes, ElementsAre(UnloadMode::FormCode, UnloadMode::FormControlMenu));
}

} // namespace

namespace {

// The links are a global object that outlasts the main window. The test follows them through one
// life of the window: filled by the start, used to add a file, and emptied by the window's
// destruction.
TEST_F(Windows, TheStorageWindowGetsTheDialogFolderAndAddsToTheRecentFiles)
{
    start();
    StorageWindowLinks& links = StorageWindowLinks::global();
    EXPECT_EQ(links.initialFolder, window->AppOptions()->DefaultTraceFilePath());
    EXPECT_FALSE(links.initialFolder.isEmpty());
    // Asserted rather than expected, because the next statement calls it and an empty callback
    // must stop the test here.
    ASSERT_TRUE(links.addRecentFile);
    links.addRecentFile(QStringLiteral("/traces/Session_001/Traces.zf2"));
    ASSERT_GE(window->PreferedFileList()->count(), 1);
    EXPECT_EQ(window->PreferedFileList()->Item(1), QStringLiteral("/traces/Session_001/Traces.zf2"));
    // Destroys the main window while the global links live on. A callback left in them would reach
    // into a deleted window the next time a file is added.
    window.reset();
    EXPECT_FALSE(StorageWindowLinks::global().addRecentFile) << "no link outlives the main window";
}

TEST_F(Windows, TheFixedBorderDialogsKeepTheSizeTheyOpenAt)
{
    plugPhone(1);
    MDI& mdi = start();
    // Built directly on the stack instead of through a factory, so it is destroyed at the end of
    // the test body, before the fixture's main window that it was given as host.
    FrmConnectTo connectTo(mdi);
    connectTo.show();
    const struct {
        const char* caption;
        QWidget* dialog;
    } dialogs[] = {{"Options", mdi.ShowOptions()}, {"Connected Zelo", &connectTo}};
    settle();
    for (const auto& d : dialogs) {
        const QSize opened = d.dialog->size();
        EXPECT_GE(opened.width(), d.dialog->minimumSizeHint().width()) << d.caption;
        EXPECT_GE(opened.height(), d.dialog->minimumSizeHint().height()) << d.caption;
        // One request is larger and one smaller, so both a missing maximum and a missing minimum
        // would show. A dialog opened at 400 x 300 is asked for 480 x 360 and then 360 x 270, and
        // must stay at 400 x 300 both times.
        for (const QSize& asked : {opened + QSize(80, 60), opened - QSize(40, 30)}) {
            d.dialog->resize(asked);
            EXPECT_EQ(d.dialog->size(), opened) << d.caption;
        }
    }
}

} // namespace

#include "FctStdLayout.h"
#include "FrmLS2G5RLC.h"

namespace {

// A window of the size its design gives it, with no layout of its own to restore.
class DesignedWindow : public FakeWindow {
public:
    // The size is set in the constructor, so the window already has it when the main window comes
    // to place it.
    DesignedWindow(WindowHost& host, QSize design) : FakeWindow(host) { resize(design); }
};

class Placement : public Windows {
protected:
    // Opens a form by name and returns its MDI frame, since stored sizes and places are checked on
    // the frame and not on the form inside. Gives null when the form could not be made or is not
    // an MDI child, so callers assert on it.
    QMdiSubWindow* open(MDI& mdi, const char* name)
    {
        QWidget* form = mdi.ShowForm(QString::fromLatin1(name));
        return form ? qobject_cast<QMdiSubWindow*>(form->parentWidget()) : nullptr;
    }
    // Registers the real window instead of a fake, because the size its own controls need is what
    // the tests measure.
    void registerRlc()
    {
        windows.Register(QStringLiteral("FrmLS2G5RLC"), WindowKind::MdiChild,
                         [](WindowHost& host) { return new FrmLS2G5RLC(host); });
    }
};

TEST_F(Placement, AWindowOpensAtLeastAtTheSizeItsControlsNeedAndIgnoresAStoredSizeBelowIt)
{
    registerRlc();
    MDI& mdi = start();
    QMdiSubWindow* first = open(mdi, "FrmLS2G5RLC");
    ASSERT_NE(first, nullptr);
    // The frame's hint takes in the title bar and borders as well as the contents, so it can be
    // compared directly with the frame's size.
    const QSize needed = first->minimumSizeHint();
    EXPECT_GE(first->width(), needed.width());
    EXPECT_GE(first->height(), needed.height());
    const QSize opened = first->size();

    const struct {
        int width, height;   // stored, in pixels
        bool kept;
    } cases[] = {
        {needed.width() / 4, needed.height() / 4, false},   // left by a tiling
        {needed.width() + 40, needed.height() + 30, true},
    };
    for (const auto& c : cases) {
        // The window must be unloaded first: ShowForm on a loaded name returns the same window,
        // and the new stored size would not be tried.
        mdi.UnloadForm(QStringLiteral("FrmLS2G5RLC"));
        const QString subkey = QStringLiteral("FrmLS2G5RLC");
        // An inch is 1440 twips, so at 96 dots per inch a pixel is 15. A needed width of 400 makes
        // the first case store 100 x 15 = 1500 twips, which is too small and gives the opening
        // size; the second stores 440 x 15 = 6600 and comes back as 440 pixels.
        setting(QStringLiteral("Width"), c.width * 15, subkey);   // twips at 96 dots per inch
        setting(QStringLiteral("Height"), c.height * 15, subkey);
        setting(QStringLiteral("Left"), 0, subkey);
        setting(QStringLiteral("Top"), 0, subkey);
        QMdiSubWindow* sub = open(mdi, "FrmLS2G5RLC");
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->size(), c.kept ? QSize(c.width, c.height) : opened) << c.width << " x " << c.height;
    }
}

// A dialog that takes its size and its stored place when it is first shown, as the program's
// windows do, with a Cancel button that closes it.
class CancellableDialog : public FakeWindow {
public:
    explicit CancellableDialog(WindowHost& host) : FakeWindow(host)
    {
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    }

protected:
    // The final size is known only once the show event has run. A centre computed from the size
    // before it would be wrong, which is what the centring test relies on to catch a placement
    // done too early.
    void showEvent(QShowEvent* event) override
    {
        FakeWindow::showEvent(event);
        resize(320, 180);
        FctStd::RestoreFormLayout(this, false);
    }
};

TEST_F(Placement, ADialogOpensCentredOverTheMainWindowUnlessItKeepsAPlaceAndEscapePressesItsCancel)
{
    windows.Register(QStringLiteral("FrmMIS"), WindowKind::Dialog, [](WindowHost& host) { return new CancellableDialog(host); });
    MDI& mdi = start();
    QWidget* dialog = mdi.ShowForm(QStringLiteral("FrmMIS"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->size(), QSize(320, 180));
    const QPoint off = dialog->frameGeometry().center() - mdi.frameGeometry().center();
    // Centres are whole pixels, so an odd difference between the two sizes cannot be halved
    // exactly. One pixel in total over both axes is allowed for that.
    EXPECT_LE(off.manhattanLength(), 1) << "off the centre by " << off.x() << "," << off.y();

    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the dialog needs no keyboard focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    EXPECT_FALSE(mdi.IsFormLoaded(QStringLiteral("FrmMIS"))) << "Escape pressed Cancel";

    // Only the place is stored, 2250 and 1350 twips for 150 and 90 pixels; the dialog still sets
    // its own size when shown. It has to be written before the next ShowForm, which makes the
    // dialog anew.
    setting(QStringLiteral("Left"), 150 * 15, QStringLiteral("FrmMIS"));   // twips at 96 dots per inch
    setting(QStringLiteral("Top"), 90 * 15, QStringLiteral("FrmMIS"));
    dialog = mdi.ShowForm(QStringLiteral("FrmMIS"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->pos(), QPoint(150, 90)) << "its own place";
}

TEST_F(Placement, AWindowThatDoesNotFitTheAreaIsMovedAndShrunkIntoIt)
{
    // The factory reads the area's size when the form is made, not here, since the main window
    // does not exist until start. Twice the viewport in both directions means that neither side
    // can fit without shrinking.
    windows.Register(QStringLiteral("FrmLM"), WindowKind::MdiChild, [this](WindowHost& host) {
        return new DesignedWindow(host, window->mdiArea()->viewport()->size() * 2);
    });
    MDI& mdi = start();
    const QRect area = mdi.mdiArea()->viewport()->rect();
    // An empty area would make the designed size empty too, and the check below would say nothing
    // about fitting.
    ASSERT_FALSE(area.isEmpty());
    QMdiSubWindow* large = open(mdi, "FrmLM");
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(area.contains(large->geometry())) << "placed at " << large->x() << "," << large->y() << " "
                                                  << large->width() << " x " << large->height();
}

} // namespace

#include "RegisterLayerMessageWindows.h"
#include "RegisterReportWindows.h"

#include "UsableSize.h"

#include <QAction>
#include <QHeaderView>
#include <QTableView>

#include <map>
#include <string>

namespace {

// Windows of the MDI area as the user keeps them open: the layer-message and block-header
// lists, the decoder, charts, report windows that fit themselves and one of fixed size.
const char* const kKeptOpen[] = {"FrmLM", "FrmLM2G5RLCBlockHeaders", "FrmLMDecoder", "FrmAMR", "FrmBAList",
                                 "FrmRL2G5Layer1Report", "FrmLS2G5MAC", "FrmLSGMM", "FrmSnr"};

// Replaces the fakes with the program's own layer-message and report windows, because cascading
// and tiling depend on the real minimum sizes.
class WindowMenu : public Placement {
protected:
    void SetUp() override
    {
        Placement::SetUp();
        RegisterLayerMessageWindows(windows);
        RegisterReportWindows(windows);
    }
    // Writes a rectangle as "30,20 400x300". It serves the failure messages and also the geometry
    // comparison of the stored-size test, where a mismatch then prints both rectangles readably.
    static std::string text(const QRect& r)
    {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
            + std::to_string(r.height());
    }
};

TEST_F(WindowMenu, CascadeLaysOutEveryWindowWholeAndTileEachAtItsLeastUsableSizeAtLeastNoneOverAnother)
{
    MDI& mdi = start();
    // Enlarged before the windows are opened, so that the area has room for the nine of them whole
    // and, when tiled, side by side.
    mdi.resize(1400, 1000);
    settle();
    std::map<std::string, QMdiSubWindow*> frames;
    std::map<std::string, QSize> opened;
    for (const char* name : kKeptOpen) {
        QMdiSubWindow* sub = open(mdi, name);
        ASSERT_NE(sub, nullptr) << name;
        frames[name] = sub;
        // Taken before the first command, as the cascade is measured against the size a window
        // opened at, while the tiling below is held only to the frame's minimum size.
        opened[name] = sub->size();
    }
    const QRect area = mdi.mdiArea()->viewport()->rect();
    mdi.item(QStringLiteral("MnuWindowCascade"))->trigger();
    settle();
    for (const auto& [name, sub] : frames) {
        EXPECT_GE(sub->width(), opened[name].width()) << "cascade " << name << " at " << text(sub->geometry());
        EXPECT_GE(sub->height(), opened[name].height()) << "cascade " << name << " at " << text(sub->geometry());
        EXPECT_TRUE(area.contains(sub->geometry())) << "cascade " << name << " at " << text(sub->geometry());
    }
    for (const char* command : {"MnuWindowTileH", "MnuWindowTileV"}) {
        mdi.item(QString::fromLatin1(command))->trigger();
        settle();
        for (const auto& [name, sub] : frames) {
            const QRect frame = sub->geometry();
            EXPECT_GE(frame.width(), sub->minimumWidth()) << command << " " << name << " at " << text(frame);
            EXPECT_GE(frame.height(), sub->minimumHeight()) << command << " " << name << " at " << text(frame);
            EXPECT_TRUE(area.contains(frame)) << command << " " << name << " at " << text(frame);
            // Each frame is compared with the others, skipping itself. Touching edges do not count
            // as an overlap: a frame at x 0 with width 200 covers pixels 0 to 199, and its
            // neighbour may start at 200.
            for (const auto& [other, at] : frames)
                EXPECT_TRUE(other == name || !at->geometry().intersects(frame))
                    << command << " " << name << " at " << text(frame) << " and " << other << " at " << text(at->geometry());
        }
    }
}

TEST_F(WindowMenu, AStoredSizeComesBackDownToTheSizeAtWhichTheListShowsItsHeadingsAndSomeRows)
{
    MDI& mdi = start();
    QMdiSubWindow* first = open(mdi, "FrmLM");
    ASSERT_NE(first, nullptr);
    const QSize opened = first->size();
    const QSize least = first->minimumSize();
    // The least size has to be smaller than the opening size in both directions, otherwise the
    // cases below could not tell a stored size brought back from one ignored.
    EXPECT_LT(least.width(), opened.width());
    EXPECT_LT(least.height(), opened.height());
    const struct {
        QSize stored;
        QSize back;
    } cases[] = {
        {QSize(least.width() + 40, 200), QSize(least.width() + 40, 200)},
        // What a cascade of the list once left: its header and toolbar, no row.
        {QSize(least.width() + 1, 105), QSize(least.width() + 1, least.height())},
    };
    // Width and height are held to the minimum separately. In the second case the width, one pixel
    // above the least, comes back as stored, while the height of 105 is raised to the least
    // height.
    for (const auto& c : cases) {
        mdi.UnloadForm(QStringLiteral("FrmLM"));
        setting(QStringLiteral("Width"), c.stored.width() * 15, QStringLiteral("FrmLM"));   // twips at 96 dots per inch
        setting(QStringLiteral("Height"), c.stored.height() * 15, QStringLiteral("FrmLM"));
        setting(QStringLiteral("Left"), 30 * 15, QStringLiteral("FrmLM"));
        setting(QStringLiteral("Top"), 20 * 15, QStringLiteral("FrmLM"));
        QMdiSubWindow* again = open(mdi, "FrmLM");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(text(again->geometry()), text(QRect(QPoint(30, 20), c.back)));
    }
    // At that size its list shows its headings and some rows.
    auto* list = FormRegistry::global().find(QStringLiteral("FrmLM"))->findChild<QTableView*>(QStringLiteral("GrdMess"));
    ASSERT_NE(list, nullptr);
    // The viewport leaves out the header, so its height is what remains for rows. The window
    // measured is the one left by the last case, at its least height.
    EXPECT_GE(list->viewport()->height(), UsableSize::kListRows * list->verticalHeader()->defaultSectionSize());
    EXPECT_TRUE(list->horizontalHeader()->isVisible());
}

// Runs the program twice over the same stored settings: the first run moves two windows and exits,
// the second opens them by name and compares.
TEST_F(WindowMenu, ExitStoresWhereTheUserLeftEachWindowAndARestartBringsItBack)
{
    registerRlc();
    MDI& first = start();
    QMdiSubWindow* lm = open(first, "FrmLM");
    QMdiSubWindow* rlc = open(first, "FrmLS2G5RLC");
    ASSERT_TRUE(lm && rlc);
    // Moved and also enlarged by 20 x 10, so the restart must bring back a size that differs from
    // the opening one. The other window is only moved, hence only its position is compared later.
    lm->setGeometry(QRect(QPoint(37, 41), lm->size() + QSize(20, 10)));
    rlc->move(50, 60);
    // A copy of the geometry, because the frame itself does not survive the first run.
    const QRect left = lm->geometry();
    first.MnuFileExit_Click();
    ASSERT_EQ(programEnds, 1);
    // The registry holds twips: 37 and 41 pixels are stored as 555 and 615, and 50 and 60 as 750
    // and 900.
    EXPECT_EQ(stored(QStringLiteral("Left"), QStringLiteral("FrmLM")), QString::number(37 * 15));
    EXPECT_EQ(stored(QStringLiteral("Top"), QStringLiteral("FrmLM")), QString::number(41 * 15));
    EXPECT_EQ(stored(QStringLiteral("Left"), QStringLiteral("FrmLS2G5RLC")), QString::number(50 * 15));
    EXPECT_EQ(stored(QStringLiteral("Top"), QStringLiteral("FrmLS2G5RLC")), QString::number(60 * 15));

    // Ends the first run before the second starts. From here on the references and pointers into
    // the first window are dangling, and only the copied rectangle may be used.
    window.reset();
    MDI& second = start();
    QMdiSubWindow* back = open(second, "FrmLM");
    QMdiSubWindow* rlcBack = open(second, "FrmLS2G5RLC");
    ASSERT_TRUE(back && rlcBack);
    EXPECT_EQ(back->geometry(), left) << text(back->geometry());
    EXPECT_EQ(rlcBack->pos(), QPoint(50, 60)) << text(rlcBack->geometry());
}

} // namespace
