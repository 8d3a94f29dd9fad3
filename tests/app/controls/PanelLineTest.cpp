/*
 * Checks the panel and the line from outside: they are rendered into images and single pixels are
 * compared, while signals are recorded and compared as lists. The panel tests cover the border,
 * the overlay box, reading and writing of properties, mouse events and placement by the host.
 * Coordinates passed to the controls are in twips, 15 to a pixel, whereas images, widget geometry
 * and the simulated mouse positions are in pixels, so most expected numbers are one divided or
 * multiplied by 15.
 */
#include "ControlTestSupport.h"
#include "Twips.h"
#include "UctlLine.h"
#include "UctlPanel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using testsupport::render;
using testsupport::rgb;

// Colours of the four edges and of the inside of a 20 by 10 pixel panel.
struct Edges {
    QRgb top, left, right, bottom, inside;
};

Edges edgesOf(const QImage& img)
{
    // The sample points fit only a 20 by 10 image: column 19 and row 9 are its last ones. Each
    // edge is sampled away from the corners, where two edges meet.
    return {img.pixel(8, 0), img.pixel(0, 5), img.pixel(19, 5), img.pixel(8, 9), img.pixel(8, 5)};
}

TEST(UctlPanel, BorderColoursPerStyle)
{
    UctlPanel panel;
    panel.resize(20, 10);
    panel.setBorderColor(OleColor::Rgb(200, 0, 0));
    const QRgb face = rgb(SysColor::ButtonFace);
    const QRgb shadow = rgb(SysColor::ButtonShadow);
    const QRgb light = rgb(SysColor::Highlight3D);
    const QRgb red = qRgb(200, 0, 0);
    struct Case {
        int style;
        QRgb first;    // top and left edges
        QRgb second;   // right and bottom edges
    };
    // Style 0 puts the shadow at the top left and the light at the bottom right, style 1 swaps
    // them, and style 3 uses the border colour on all four sides. Style 2 and the values 4 and -1
    // leave the edges in the face colour, so an unknown style draws no visible border.
    const Case cases[] = {{0, shadow, light}, {1, light, shadow}, {3, red, red}, {2, face, face}, {4, face, face}, {-1, face, face}};
    for (const Case& c : cases) {
        panel.setStyle(c.style);
        const QImage img = render(panel);
        const Edges e = edgesOf(img);
        EXPECT_EQ(e.top, c.first) << c.style;
        EXPECT_EQ(e.left, c.first) << c.style;
        EXPECT_EQ(e.right, c.second) << c.style;
        EXPECT_EQ(e.bottom, c.second) << c.style;
        EXPECT_EQ(e.inside, face) << c.style;
        // Later edges take the shared corners: right over top, bottom over left.
        EXPECT_EQ(img.pixel(19, 0), c.second) << c.style;
        EXPECT_EQ(img.pixel(0, 9), c.second) << c.style;
        EXPECT_EQ(img.pixel(0, 0), c.first) << c.style;
        // One pixel wide: the second column and row are inside.
        EXPECT_EQ(img.pixel(1, 5), face) << c.style;
        EXPECT_EQ(img.pixel(18, 5), face) << c.style;
        EXPECT_EQ(img.pixel(8, 8), face) << c.style;
    }
}

TEST(UctlPanel, OverlayBoxLiesUnderTheBorderAndClearRemovesIt)
{
    UctlPanel panel;
    panel.resize(20, 10);
    // The same colour as the 0xFFC080 given to Box, whose lowest byte is red: 0x80 red, 0xC0
    // green, 0xFF blue.
    const QRgb blue = qRgb(0x80, 0xC0, 0xFF);
    // Reaching both sides: the border stays visible over it.
    panel.Box(0, 0, 300, 150, 0xFFC080);
    Edges e = edgesOf(render(panel));
    EXPECT_EQ(e.inside, blue);
    EXPECT_EQ(e.top, rgb(SysColor::ButtonShadow));
    EXPECT_EQ(e.right, rgb(SysColor::Highlight3D));
    EXPECT_EQ(e.bottom, rgb(SysColor::Highlight3D));

    // Style 3 in the back colour hides the border but keeps the one-pixel inset over the box.
    panel.setStyle(3);
    panel.setBorderColor(SysColor::ButtonFace);
    e = edgesOf(render(panel));
    EXPECT_EQ(e.inside, blue);
    EXPECT_EQ(e.right, rgb(SysColor::ButtonFace));
    EXPECT_EQ(e.bottom, rgb(SysColor::ButtonFace));

    // A box covers its pixels from the first corner up to the second: 150 twips = 10 columns.
    panel.setStyle(2);
    // In pixels the box runs from (2, 1) up to (10, 5), as 30.4 / 15 is just over 2. Columns 2 to
    // 9 and rows 1 to 4 are filled. Pixel (1, 1) was inside the first box and is now in the face
    // colour, so a new box replaces the earlier one.
    panel.Box(30.4f, 15, 150, 75, 0xFFC080);
    QImage img = render(panel);
    EXPECT_EQ(img.pixel(1, 1), rgb(SysColor::ButtonFace));
    EXPECT_EQ(img.pixel(2, 1), blue);
    EXPECT_EQ(img.pixel(9, 4), blue);
    EXPECT_EQ(img.pixel(10, 4), rgb(SysColor::ButtonFace));
    EXPECT_EQ(img.pixel(9, 5), rgb(SysColor::ButtonFace));

    panel.CLear();
    img = render(panel);
    EXPECT_EQ(img.pixel(5, 3), rgb(SysColor::ButtonFace));
}

TEST(UctlPanel, PropertiesReadDefaultsAndAlwaysWriteTheColours)
{
    UctlPanel panel;
    panel.ReadProperties(PropertyBag{});
    EXPECT_EQ(panel.Style(), 0);
    EXPECT_EQ(panel.Backcolor(), SysColor::ButtonFace);
    EXPECT_EQ(panel.BorderColor(), SysColor::Window);
    EXPECT_EQ(panel.TagData(), "");
    PropertyBag defaults;
    panel.WriteProperties(defaults);
    // Style and Tag are left out while they hold their defaults; the two colours are written even
    // then. The fallback 0 in the reads below differs from both expected colours, so a missing key
    // could not pass.
    EXPECT_EQ(defaults.names(), QStringList({"BackColor", "BorderColor"}));
    EXPECT_EQ(defaults.readColor("BackColor", 0), SysColor::ButtonFace);
    EXPECT_EQ(defaults.readColor("BorderColor", 0), SysColor::Window);

    // The keys are spelled in other cases than the ones written back, so the lookup must ignore
    // case. The values differ from the defaults, which makes all four keys appear in the written
    // bag.
    const PropertyBag stored{{"style", 1}, {"backcolor", 0x80000005u}, {"BORDERCOLOR", 0x00FF00u}, {"Tag", "cursor"}};
    UctlPanel other;
    // Connected before the read, to show that loading stored values does not count as a change.
    QSignalSpy changes(&other, &UserControl::PropertyChanged);
    other.ReadProperties(stored);
    EXPECT_EQ(changes.count(), 0);
    PropertyBag written;
    other.WriteProperties(written);
    EXPECT_EQ(written.names(), QStringList({"Style", "BackColor", "BorderColor", "Tag"}));
    EXPECT_EQ(written.readInt("Style", 0), 1);
    EXPECT_EQ(written.readColor("BackColor", 0), SysColor::Window);
    EXPECT_EQ(written.readColor("BorderColor", 0), 0x00FF00u);
    EXPECT_EQ(written.readString("Tag", ""), "cursor");
}

TEST(UctlPanel, SettersSignalTheirKeysAndTagDataIsText)
{
    UctlPanel panel;
    QSignalSpy changes(&panel, &UserControl::PropertyChanged);
    // The tag accepts values of other types and keeps them as text: true becomes "True" and 10
    // becomes "10".
    panel.setTagData(true);
    EXPECT_EQ(panel.TagData(), "True");
    panel.setTagData(10);
    EXPECT_EQ(panel.TagData(), "10");
    panel.setStyle(1);
    panel.setBackcolor(SysColor::Window);
    panel.setBorderColor(0);
    panel.Box(0, 0, 10, 10, 0);
    panel.CLear();
    (void)panel.Style();
    // Five property sets give five signals, the tag signalling on both of its sets. Box, CLear and
    // reading Style add none, as they change no stored property.
    ASSERT_EQ(changes.count(), 5);
    QStringList names;
    for (const auto& args : changes)
        names << args.at(0).toString();
    EXPECT_EQ(names, QStringList({"Tag", "Tag", "Style", "BackColor", "BorderColor"}));
}

TEST(UctlPanel, MouseEventsInTwipsThenClick)
{
    QWidget host;
    // The host owns the panel and the panel owns the child, so neither is deleted here.
    auto* panel = new UctlPanel(&host);
    panel->setIndex(2);
    panel->setGeometry(0, 0, 40, 20);
    auto* child = new QWidget(panel);
    EXPECT_EQ(panel->Controls(), QList<QWidget*>{child});
    EXPECT_EQ(panel->Index(), 2);
    QStringList log;
    // Builds one slot per event name. Each slot writes the name, button, shift state and position
    // into the shared log, so the order between different signals is checked too.
    const auto note = [&log](const char* what) {
        return [&log, what](short b, short s, float x, float y) { log << QString("%1 %2 %3 %4 %5").arg(what).arg(b).arg(s).arg(x).arg(y); };
    };
    QObject::connect(panel, &UctlPanel::MouseDown, note("down"));
    QObject::connect(panel, &UctlPanel::MouseMove, note("move"));
    QObject::connect(panel, &UctlPanel::MouseUp, note("up"));
    QObject::connect(panel, &UctlPanel::Click, [&log] { log << "click"; });

    using testsupport::mouse;
    // The right button is reported as 2 and Shift as 1, and pixel (3, 4) becomes 45 60 in twips.
    // The press and release both lie inside the panel, yet no click follows, since only the left
    // button clicks.
    mouse(*panel, QEvent::MouseButtonPress, {3, 4}, Qt::RightButton, Qt::RightButton, Qt::ShiftModifier);
    mouse(*panel, QEvent::MouseButtonRelease, {3, 4}, Qt::RightButton, Qt::NoButton, Qt::ShiftModifier);
    mouse(*panel, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
    // A move has no button of its own, so the 1 in the log comes from the held left button; Ctrl
    // is reported as 2.
    mouse(*panel, QEvent::MouseMove, {10, 2}, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(*panel, QEvent::MouseButtonRelease, {10, 2}, Qt::LeftButton, Qt::NoButton);
    // Released outside the panel: no click.
    mouse(*panel, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
    // Column 60 lies beyond the 40 pixel width. The release is still reported, at 60 * 15 = 900,
    // but the click that otherwise follows it is withheld.
    mouse(*panel, QEvent::MouseButtonRelease, {60, 2}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(log, QStringList({"down 2 1 45 60", "up 2 1 45 60", "down 1 0 15 15", "move 1 2 150 30",
                                "up 1 0 150 30", "click", "down 1 0 15 15", "up 1 0 900 30"}));
}

TEST(UctlPanel, ResizeIsRaisedAndTheHostPlacementIsInTwips)
{
    QWidget host;
    host.resize(200, 200);
    auto* panel = new UctlPanel(&host);
    host.show();
    // Created after show(), so that resizing done while the window is first shown is not counted.
    QSignalSpy resized(panel, &UctlPanel::Resize);
    panel->setLeft(150);
    panel->setTop(300);
    panel->setWidth(1800);
    panel->setHeight(600);
    // 150, 300, 1800 and 600 twips divided by 15 give 10, 20, 120 and 40 pixels.
    EXPECT_EQ(panel->geometry(), QRect(10, 20, 120, 40));
    EXPECT_EQ(panel->Width(), 1800);
    EXPECT_EQ(panel->ScaleHeight(), 600);
    // One for the width and one for the height; the two moves raise none.
    EXPECT_EQ(resized.count(), 2);
    EXPECT_TRUE(panel->Visible());
    panel->setVisible(false);
    EXPECT_FALSE(panel->Visible());
}

TEST(UctlLine, AlwaysThirtyTwipsHighAndEtched)
{
    QWidget host;
    auto* line = new UctlLine(&host);
    // The 200 twips of height asked for are overridden by the fixed 30, which is 2 pixels, while
    // the width is taken: 900 / 15 = 60.
    Twips::setGeometry(line, 0, 0, 900, 200);
    EXPECT_EQ(line->Height(), 30);
    EXPECT_EQ(line->height(), 2);
    EXPECT_EQ(line->width(), 60);
    const QImage img = render(*line);
    // Both ends and the middle, to show that the two rows run the full width without end caps.
    for (int x : {0, 30, 59}) {
        EXPECT_EQ(img.pixel(x, 0), rgb(SysColor::ButtonShadow)) << x;
        EXPECT_EQ(img.pixel(x, 1), rgb(SysColor::Highlight3D)) << x;
    }
}

} // namespace
