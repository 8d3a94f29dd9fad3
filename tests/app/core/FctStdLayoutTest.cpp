/*
 * Exercises the layout helpers as a round trip: a widget's place, state or selected tab goes into
 * the registry store under its object name or a given window name, and a widget is then set up
 * from what was stored. The widget tests share a fixture that registers the default window sizes
 * before each test, and a global environment that keeps one QApplication alive for the run. Tests
 * either save through the helpers or write raw twips values directly, which lets them supply
 * damaged ones. The last test stands apart: it needs no widget and checks the hex key filter with
 * a counting beep.
 */
#include "RegistryFixture.h"

#include "FctStdLayout.h"
#include "FctStdWindowSizes.h"
#include "MdlRegistry.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <memory>

using namespace MdlRegistry;

namespace {

// The widgets need an application object for the whole run.
class WidgetApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv for as long as it lives, so both are
        // static; plain locals would dangle once SetUp returned.
        static int argc = 1;
        static char name[] = "core_ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    // Destroys the application while the test program is still running, rather than leaving it to
    // static destruction, when Qt's own globals may already be gone.
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// The initialiser registers the environment before main starts the tests. GoogleTest takes
// ownership of the object, so nothing here deletes it.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new WidgetApplication);

QString WindowKey(const char* name)
{
    return ProgramKey() + QLatin1Char('\\') + QLatin1String(name);
}

int Stored(const char* window, const char* name)
{
    // The fallback -99999 differs from each value the tests expect, so a missing entry cannot pass
    // for a stored 0.
    return RegReadNumber(HKEY_LOCAL_MACHINE, WindowKey(window), QLatin1String(name), -99999);
}

// ASSERT_EQ needs a function returning void, and a failure leaves only this helper: the calling
// test is marked failed but goes on.
void Store(const char* window, const char* name, int twips)
{
    ASSERT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, WindowKey(window), QLatin1String(name), twips, KindNumber), 0);
}

// The object name matters here, because the layout functions receive only the widget and find its
// stored values by that name.
std::unique_ptr<QWidget> Window(const char* name)
{
    auto w = std::make_unique<QWidget>();
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

class LayoutTest : public RegistryFixture {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, then the default sizes, since the tests below
        // count on those defaults being registered.
        RegistryFixture::SetUp();
        FctStd::RegisterDefaultWindowSizes();
        screen_ = QGuiApplication::primaryScreen()->availableVirtualGeometry();
    }
    QRect screen_;
};

TEST_F(LayoutTest, ANormalWindowSavesItsPlaceInTwipsAndGetsItBack)
{
    auto w = Window("FrmLM");
    // The stored numbers below hold only at 15 twips per pixel (1440 twips to the inch at 96 dpi),
    // so another scale stops the test here. At this scale a left edge of 100 pixels is stored as
    // 1500 and a height of 200 as 3000.
    ASSERT_DOUBLE_EQ(FctStd::TwipsPerPixelX(w.get()), 15.0);
    ASSERT_DOUBLE_EQ(FctStd::TwipsPerPixelY(w.get()), 15.0);
    w->move(100, 50);
    w->resize(300, 200);
    FctStd::SaveFormLayout(w.get());
    EXPECT_EQ(Stored("FrmLM", "WindowState"), 0);
    EXPECT_EQ(Stored("FrmLM", "Top"), 750);
    EXPECT_EQ(Stored("FrmLM", "Left"), 1500);
    EXPECT_EQ(Stored("FrmLM", "Height"), 3000);
    EXPECT_EQ(Stored("FrmLM", "Width"), 4500);

    Restart();
    // The new widget has nothing in common with the saved one but its name, so a matching place
    // must come from the stored values.
    auto restored = Window("FrmLM");
    FctStd::RestoreFormLayout(restored.get(), true);
    EXPECT_EQ(restored->pos(), QPoint(100, 50));
    EXPECT_EQ(restored->size(), QSize(300, 200));

    // With false as the second argument the position is restored, but a window without a
    // registered default size keeps its own 123 x 45.
    auto positionOnly = Window("FrmLM");
    positionOnly->resize(123, 45);
    FctStd::RestoreFormLayout(positionOnly.get(), false);
    EXPECT_EQ(positionOnly->pos(), QPoint(100, 50));
    EXPECT_EQ(positionOnly->size(), QSize(123, 45));
}

TEST_F(LayoutTest, TheDefaultSizeAppliesWhetherOrNotTheSizeIsRestored)
{
    auto fresh = Window("FrmAMR");
    fresh->move(10, 20);
    FctStd::RestoreFormLayout(fresh.get(), true);
    EXPECT_EQ(fresh->size(), QSize(610, 541)); // 9150 x 8115 twips
    EXPECT_EQ(fresh->pos(), QPoint(10, 20));   // never saved: stays where it is

    // 1500 twips are 100 pixels and 3000 are 200, a size clearly unlike the default. With false
    // this stored size is ignored and the default still applies; with true it wins over the
    // default.
    Store("FrmAMR", "Height", 1500);
    Store("FrmAMR", "Width", 3000);
    // The name begins with a small f on purpose: the default size must be found in spite of the
    // different case.
    auto withoutSize = Window("frmAMR");
    FctStd::RestoreFormLayout(withoutSize.get(), false);
    EXPECT_EQ(withoutSize->size(), QSize(610, 541));
    auto withSize = Window("FrmAMR");
    FctStd::RestoreFormLayout(withSize.get(), true);
    EXPECT_EQ(withSize->size(), QSize(200, 100));
}

TEST_F(LayoutTest, AMaximisedWindowSavesOnlyItsStateAndKeepsItsNormalPlace)
{
    Store("FrmLSMM", "Top", 750);
    Store("FrmLSMM", "Left", 1500);
    Store("FrmLSMM", "Height", 3000);
    Store("FrmLSMM", "Width", 4500);
    auto w = Window("FrmLSMM");
    // This normal place differs from the stored one. If saving a maximised window wrote its place
    // too, Top would become 75 (5 x 15) instead of staying at 750.
    w->move(5, 5);
    w->showMaximized();
    FctStd::SaveFormLayout(w.get());
    EXPECT_EQ(Stored("FrmLSMM", "WindowState"), 2);
    EXPECT_EQ(Stored("FrmLSMM", "Top"), 750);
    EXPECT_EQ(Stored("FrmLSMM", "Width"), 4500);

    auto restored = Window("FrmLSMM");
    FctStd::RestoreFormLayout(restored.get(), true);
    restored->show();
    EXPECT_TRUE(restored->isMaximized());
    // Leaving the maximised state reveals the normal geometry set during the restore, which must
    // be the stored 100, 50 and 300 x 200.
    restored->showNormal();
    EXPECT_EQ(restored->pos(), QPoint(100, 50));
    EXPECT_EQ(restored->size(), QSize(300, 200));
}

TEST_F(LayoutTest, AStoredLayoutCannotPutTheWindowOutOfReach)
{
    // The first row lies far above and to the right, with a huge height and a negative width. The
    // second uses both ends of the int range, where adding a size to a position could overflow.
    // The third is a small window of 10 x 10 pixels placed one pixel above and left of the origin.
    struct {
        int top, left, height, width;
    } cases[] = {
        {-999999, 99999999, 99999999, -5},
        {2147483647, -2147483647 - 1, 0, 0},
        {-15, -15, 150, 150},
    };
    for (const auto& c : cases) {
        Store("FrmSnr", "Top", c.top);
        Store("FrmSnr", "Left", c.left);
        Store("FrmSnr", "Height", c.height);
        Store("FrmSnr", "Width", c.width);
        auto w = Window("FrmSnr");
        FctStd::RestoreFormLayout(w.get(), true);
        // The whole rectangle has to fit on the screen, not just a corner of it, so both position
        // and size must have been limited.
        const QRect placed(w->pos(), w->size());
        EXPECT_TRUE(screen_.contains(placed)) << c.top << " " << c.left;
        EXPECT_GE(w->width(), 1);
        EXPECT_GE(w->height(), 1);
    }
}

// The stored states are 0 for normal, 1 for minimised and 2 for maximised. A number outside these,
// such as 7, must not change the window, while the same widget still accepts a 1 afterwards.
TEST_F(LayoutTest, AnUnknownStoredStateLeavesTheStateAlone)
{
    Store("FrmLM", "WindowState", 7);
    auto w = Window("FrmLM");
    FctStd::RestoreFormLayout(w.get(), true);
    EXPECT_EQ(w->windowState(), Qt::WindowNoState);
    Store("FrmLM", "WindowState", 1);
    FctStd::RestoreFormLayout(w.get(), true);
    EXPECT_TRUE(w->windowState() & Qt::WindowMinimized);
}

TEST_F(LayoutTest, AWindowInsideAnMdiAreaIsLaidOutThroughItsFrame)
{
    QMdiArea area;
    area.resize(700, 500);
    area.show();
    auto* content = new QLabel(QStringLiteral("LS - MM"));
    content->setObjectName(QStringLiteral("FrmLSMM"));
    QMdiSubWindow* sub = area.addSubWindow(content);
    sub->show();
    sub->setGeometry(40, 30, 320, 400);
    // The content widget is passed in, but its own position is relative to the sub-window around
    // it. The stored values must be those of the frame: 40 x 15 = 600, 30 x 15 = 450 and 320 x 15
    // = 4800.
    FctStd::SaveFormLayout(content);
    EXPECT_EQ(Stored("FrmLSMM", "Left"), 600);
    EXPECT_EQ(Stored("FrmLSMM", "Top"), 450);
    EXPECT_EQ(Stored("FrmLSMM", "Width"), 4800);

    // Moves the frame away first, so a restore that did nothing would fail the next check.
    sub->setGeometry(0, 0, 100, 100);
    FctStd::RestoreFormLayout(content, true);
    EXPECT_EQ(sub->geometry(), QRect(40, 30, 320, 400));
    // A stored height below the default size of 3600 x 5025 twips (240 x 335) comes back; one
    // below what shows its first row (its one label) comes back as that.
    Store("FrmLSMM", "Height", 240 * 15);
    FctStd::RestoreFormLayout(content, true);
    EXPECT_EQ(sub->size(), QSize(320, 240));
    Store("FrmLSMM", "Height", 10 * 15);
    FctStd::RestoreFormLayout(content, true);
    EXPECT_GT(sub->height(), 10);
    EXPECT_EQ(sub->height(), sub->minimumHeight());
    EXPECT_GE(content->height(), content->sizeHint().height()) << "its label shows whole";

    // 99999 twips are 6666 pixels, far past the area's width of 700. The sub-window's parent is
    // the area's viewport, so its rectangle is the room the frame must be brought back into.
    Store("FrmLSMM", "Left", 99999);
    FctStd::RestoreFormLayout(content, true);
    EXPECT_TRUE(sub->parentWidget()->rect().contains(sub->geometry()));
}

// Windows opened in one pass of the event loop, as a replay at "Max" opens them: one of them,
// placed by its stored layout inside a window grown before it, then lies behind the next one;
// a repaint of its own title bar stays behind that window on the screen.
TEST_F(LayoutTest, AWindowPlacedWhereTheAreaWaitsForARepaintStaysBehindTheWindowsInFrontOfIt)
{
    QMdiArea area;
    area.resize(700, 500);
    area.show();
    const auto open = [&area](const char* name, const QRect& at) {
        auto* form = new QLabel(QString::fromLatin1(name));
        form->setObjectName(QString::fromLatin1(name));
        // A filled background makes each window opaque, so anything showing through from a window
        // behind it is a painting difference.
        form->setAutoFillBackground(true);
        QMdiSubWindow* sub = area.addSubWindow(form);
        sub->setGeometry(at);
        sub->show();
        return sub;
    };
    // Handling one batch of events can post further layout and paint events, so several passes are
    // made before the result is looked at.
    const auto settle = [] {
        for (int pass = 0; pass < 3; ++pass)
            QApplication::processEvents();
    };
    settle();
    // The first window grows to its size once shown; the next opens inside it and is placed.
    open("FrmOpenedFirst", QRect(0, 0, 100, 100))->resize(400, 400);
    QMdiSubWindow* placed = open("FrmPlaced", QRect(200, 250, 200, 120));
    // The target lies inside the first window, which covers 400 x 400 from the area's corner. The
    // later window at 50, 50 with 400 x 300 then covers the whole 200 x 120 window placed here.
    const QPoint stored(100, 100);
    Store("FrmPlaced", "Left", stored.x() * 15);
    Store("FrmPlaced", "Top", stored.y() * 15);
    FctStd::RestoreFormLayout(placed->widget(), false);
    ASSERT_EQ(placed->pos(), stored);
    open("FrmInFront", QRect(50, 50, 400, 300));
    // The last window opened is the active one.
    open("FrmOpenedLast", QRect(450, 0, 200, 120));
    settle();
    placed->widget()->setWindowTitle(QStringLiteral("renamed"));
    settle();
    // The screen grab shows what was really put on display, while area.grab() paints the widgets
    // afresh in their stacking order. Both are converted to one format so that their pixels can be
    // compared directly.
    const QImage shown = area.screen()->grabWindow(area.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage painted = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The loops read both images at the same coordinates, so different sizes must end the test
    // first.
    ASSERT_EQ(shown.size(), painted.size());
    // Collects the differing pixels instead of failing at each one, so that a single message can
    // give the rectangle they lie in.
    QRegion differs;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != painted.pixel(x, y))
                differs += QRect(x, y, 1, 1);
    EXPECT_TRUE(differs.isEmpty()) << "the screen differs from the windows' painting within " << differs.boundingRect().x() << ","
                                   << differs.boundingRect().y() << " " << differs.boundingRect().width() << "x"
                                   << differs.boundingRect().height();
}

// The third tab of the widget has index 2 and is stored as 2; the second tab of the bar has index
// 1 and is also stored as 2. Save and restore must therefore agree on the kind of control.
TEST_F(LayoutTest, TheSelectedTabIsCountedFromZeroInATabWidgetAndFromOneInATabBar)
{
    QTabWidget tabs;
    QTabBar bar;
    for (int i = 0; i < 3; ++i) {
        tabs.addTab(new QWidget, QStringLiteral("t%1").arg(i));
        bar.addTab(QStringLiteral("t%1").arg(i));
    }
    tabs.setCurrentIndex(2);
    FctStd::SaveSelectedTab(QStringLiteral("FrmLMProperties"), &tabs);
    EXPECT_EQ(Stored("FrmLMProperties", "Tab"), 2);
    bar.setCurrentIndex(1);
    FctStd::SaveSelectedTab(QStringLiteral("FrmBar"), &bar);
    EXPECT_EQ(Stored("FrmBar", "Tab"), 2);
    // A control that is neither a tab widget nor a tab bar still gets an entry, with the value 0.
    QLabel other;
    FctStd::SaveSelectedTab(QStringLiteral("FrmOther"), &other);
    EXPECT_EQ(Stored("FrmOther", "Tab"), 0);

    tabs.setCurrentIndex(0);
    FctStd::RestoreSelectedTab(QStringLiteral("FrmLMProperties"), &tabs);
    EXPECT_EQ(tabs.currentIndex(), 2);
    bar.setCurrentIndex(0);
    FctStd::RestoreSelectedTab(QStringLiteral("FrmBar"), &bar);
    EXPECT_EQ(bar.currentIndex(), 1);

    // Nothing stored: the first tab. A stored index the control does not have: no change.
    tabs.setCurrentIndex(1);
    FctStd::RestoreSelectedTab(QStringLiteral("FrmNever"), &tabs);
    EXPECT_EQ(tabs.currentIndex(), 0);
    bar.setCurrentIndex(2);
    FctStd::RestoreSelectedTab(QStringLiteral("FrmNever"), &bar);
    EXPECT_EQ(bar.currentIndex(), 0);
    // With three tabs, 9 is out of range whether counting starts at zero or at one.
    Store("FrmBad", "Tab", 9);
    tabs.setCurrentIndex(1);
    bar.setCurrentIndex(1);
    FctStd::RestoreSelectedTab(QStringLiteral("FrmBad"), &tabs);
    FctStd::RestoreSelectedTab(QStringLiteral("FrmBad"), &bar);
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_EQ(bar.currentIndex(), 1);
}

TEST(FctStdFilterHexKey, KeepsDigitsBackspaceAndHexLettersOnlyWhenAllowed)
{
    int beeps = 0;
    // The replacement beep captures a local counter by reference, so the previous one has to be
    // put back before the test returns.
    const auto previous = FctStd::setBeep([&beeps] { ++beeps; });
    struct Case {
        char key;
        std::int32_t allowHex;
        bool kept;
    };
    const Case cases[] = {
        {'0', 0, true},  {'9', 0, true},   {'\b', 0, true},  {'a', 1, true},  {'F', 1, true},
        {'a', 0, false}, {'G', 1, false},  {'g', 1, false},  {' ', 1, false}, {'-', 0, false},
        {'\x16', 1, false},   // Ctrl+V
        {'\x03', 1, false},   // Ctrl+C
        {'A', -1, true},      // any flag other than 0 allows the letters
    };
    for (const Case& c : cases) {
        // Comparing with the count before the call ties the beep to this key: a refused key gives
        // 0 and exactly one beep, an accepted key gives none.
        const int before = beeps;
        const std::int16_t result = FctStd::FilterHexKey(c.key, c.allowHex);
        // An accepted key comes back unchanged, a lower-case letter staying lower case.
        EXPECT_EQ(result, c.kept ? c.key : 0) << int(c.key) << " " << c.allowHex;
        EXPECT_EQ(beeps - before, c.kept ? 0 : 1) << int(c.key);
    }
    FctStd::setBeep(previous);
}
