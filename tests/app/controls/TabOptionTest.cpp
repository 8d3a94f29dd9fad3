/*
 * Checks two controls by what can be seen from outside: the pixels they draw, the signals they
 * raise and the properties they read and write. Positions go in as twips and land on whole pixels
 * at 15 twips each, so many expected numbers are twips divided by 15. Drawing is sampled from a
 * rendered image, signals are counted by spies attached after construction, and focus and key
 * input is sent to the widget as events. Each test builds its own control, so no state passes
 * between tests.
 */
#include "ControlTestSupport.h"
#include "Twips.h"
#include "UctlOption.h"
#include "UctlTab.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using testsupport::click;
using testsupport::render;
using testsupport::rgb;

TEST(UctlTab, HeaderOfFixedSizeOpenTowardsThePage)
{
    UctlTab tab;
    tab.resize(200, 60);
    // 915 / 15 = 61, so the header starts at x = 61. With its 61 px width the last column is 61 +
    // 61 - 1 = 121, which is where the right edge is sampled below.
    tab.setTabPosition(915);
    EXPECT_EQ(tab.TabPosition(), 915);
    EXPECT_EQ(tab.headerRect(), QRect(61, 0, 61, 19));
    tab.setTabCaption("A long caption that does not fit in the header");
    EXPECT_EQ(tab.headerRect().size(), QSize(61, 19));

    const QImage img = render(tab);
    const QRgb line = rgb(SysColor::WindowText);
    const QRgb window = rgb(SysColor::Window);
    // The header's outline: top, left and right edges; its bottom edge is cut off.
    EXPECT_EQ(img.pixel(80, 0), line);
    EXPECT_EQ(img.pixel(61, 10), line);
    EXPECT_EQ(img.pixel(121, 1), line);
    EXPECT_EQ(img.pixel(121, 17), line);
    EXPECT_EQ(img.pixel(61, 18), line);
    // Row 18 is both the last row of the 19 px header and the row of the page's top border. Window
    // colour between the two side edges shows that the header covers the border there, which joins
    // the tab to its page.
    EXPECT_EQ(img.pixel(62, 18), window);
    EXPECT_EQ(img.pixel(120, 18), window);
    // The page border starts 270 twips (18 px) down, hidden under the header's width.
    EXPECT_EQ(img.pixel(30, 18), line);
    EXPECT_EQ(img.pixel(150, 18), line);
    EXPECT_EQ(img.pixel(0, 40), line);
    EXPECT_EQ(img.pixel(199, 40), line);
    EXPECT_EQ(img.pixel(100, 59), line);
    EXPECT_EQ(img.pixel(100, 40), window);
    EXPECT_EQ(img.pixel(30, 10), window);   // left of the header, above the page
    // The caption is drawn inside the header (over its outline) and cut at its right edge.
    bool text = false;
    for (int y = 3; y < 18; ++y) {
        for (int x = 68; x < 120; ++x)
            text = text || img.pixel(x, y) != window;
        for (int x = 122; x < 200; ++x)
            EXPECT_EQ(img.pixel(x, y), window) << x << "," << y;
    }
    EXPECT_TRUE(text);
}

TEST(UctlTab, PropertiesAreAlwaysWritten)
{
    UctlTab tab;
    PropertyBag defaults;
    tab.WriteProperties(defaults);
    EXPECT_EQ(defaults.names(), QStringList({"TabPosition", "TabCaption"}));
    EXPECT_EQ(defaults.ReadProperty("TabPosition").typeId(), QMetaType::Float);
    EXPECT_EQ(defaults.readString("TabCaption", ""), "caption");

    QSignalSpy changes(&tab, &UserControl::PropertyChanged);
    // Names match in any case, and loading is silent, unlike the setters below. 100 twips are 6.67
    // px, rounded to 7, which reads back as 7 * 15 = 105.
    tab.ReadProperties(PropertyBag{{"tabposition", 100.0f}, {"TABCAPTION", "Bands"}});
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(tab.TabPosition(), 105);   // placed on a whole pixel
    EXPECT_EQ(tab.TabCaption(), "Bands");
    tab.setTabCaption("Param");
    tab.setTabPosition(0);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(0).at(0).toString(), "TabCaption");
    EXPECT_EQ(changes.at(1).at(0).toString(), "TabPosition");
}

void focus(QWidget& w, QEvent::Type type)
{
    // Sent directly, so the control need not be shown or hold the real focus.
    QFocusEvent event(type, Qt::TabFocusReason);
    QApplication::sendEvent(&w, &event);
}

TEST(UctlOption, ClicksSelectOnlyAnEnabledUnselectedOption)
{
    UctlOption opt;
    QSignalSpy clicks(&opt, &UctlOption::Click);
    QSignalSpy changes(&opt, &UserControl::PropertyChanged);
    click(opt, {5, 5});
    EXPECT_TRUE(opt.Value());
    EXPECT_EQ(opt.PictureKey(), "On");
    EXPECT_EQ(clicks.count(), 1);
    // A click raises Click alone. PropertyChanged comes from the setters, so at the end this spy
    // holds just Value and Enabled.
    EXPECT_EQ(changes.count(), 0);
    click(opt, {Twips::toPixelsX(285) + 2, 3});   // the caption, of a selected option
    EXPECT_TRUE(opt.Value());
    EXPECT_EQ(clicks.count(), 1);

    opt.setValue(false);          // from code: no Click
    EXPECT_EQ(opt.PictureKey(), "Off");
    EXPECT_EQ(clicks.count(), 1);
    opt.setEnabled(false);
    click(opt, {5, 5});
    EXPECT_FALSE(opt.Value());
    EXPECT_EQ(opt.PictureKey(), "OffDisabled");
    EXPECT_EQ(clicks.count(), 1);
    QStringList names;
    for (const auto& args : changes)
        names << args.at(0).toString();
    EXPECT_EQ(names, QStringList({"Value", "Enabled"}));
}

TEST(UctlOption, FocusRingWhileEnabledOnly)
{
    UctlOption opt;
    opt.setValue(true);
    focus(opt, QEvent::FocusIn);
    EXPECT_EQ(opt.PictureKey(), "OnWithFocus");
    opt.setEnabled(false);
    EXPECT_EQ(opt.PictureKey(), "OnDisabled");
    // The focus outlasts the disabled spell: the next picture is a WithFocus one again without a
    // new FocusIn.
    opt.setEnabled(true);
    opt.setValue(false);
    EXPECT_EQ(opt.PictureKey(), "OffWithFocus");
    focus(opt, QEvent::FocusOut);
    EXPECT_EQ(opt.PictureKey(), "Off");
}

TEST(UctlOption, KeysAreRaisedAndNotActedOn)
{
    UctlOption opt;
    QSignalSpy keys(&opt, &UctlOption::KeyDown);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
    QApplication::sendEvent(&opt, &space);
    QApplication::sendEvent(&opt, &right);
    ASSERT_EQ(keys.count(), 2);
    // The signal carries key codes, not Qt's key values: 32 for space, 39 for the right arrow. The
    // second argument is the shift state, 1 for Shift.
    EXPECT_EQ(keys.at(0).at(0).toInt(), 32);
    EXPECT_EQ(keys.at(1).at(0).toInt(), 39);
    EXPECT_EQ(keys.at(1).at(1).toInt(), 1);
    EXPECT_FALSE(opt.Value());
}

TEST(UctlOption, WidthFollowsTheCaptionAndPropertiesRoundTrip)
{
    UctlOption opt;
    opt.setCaption("Uplink");
    // In twips: 285 ahead of the caption, the text's advance at 15 a pixel, and 60 after it. A 40
    // px caption would give 285 + 600 + 60 = 945, or 63 px.
    EXPECT_EQ(opt.Width(), 285 + 15 * QFontMetrics(opt.font()).horizontalAdvance("Uplink") + 60);

    UctlOption fresh;
    PropertyBag defaults;
    fresh.WriteProperties(defaults);
    EXPECT_EQ(defaults.names(), QStringList({"BackColor"}));
    EXPECT_EQ(defaults.readColor("BackColor", 0), SysColor::Window);

    QSignalSpy changes(&fresh, &UserControl::PropertyChanged);
    fresh.setBackcolor(SysColor::ButtonFace);   // the background only, not signalled
    EXPECT_EQ(changes.count(), 0);
    fresh.ReadProperties(PropertyBag{{"value", true}, {"Enabled", false}, {"Caption", "Downlink"}});
    EXPECT_EQ(fresh.Backcolor(), SysColor::ButtonFace);   // read with the current background as default
    EXPECT_EQ(fresh.PictureKey(), "OnDisabled");
    // The last column falls in the 60 twips (4 px) allowed after the caption, so it shows bare
    // background.
    EXPECT_EQ(render(fresh).pixel(fresh.width() - 1, 1), rgb(SysColor::ButtonFace));
    PropertyBag written;
    fresh.WriteProperties(written);
    EXPECT_EQ(written.names(), QStringList({"Value", "Enabled", "Caption", "BackColor"}));
    EXPECT_EQ(changes.count(), 0);
}

} // namespace
