/*
 * Checks the dotted brush on plain images, then the splitter bar that drags a line drawn with it.
 * In most drag tests mouse events go to the bar, which calls Begin, PatInvert and End on an image
 * surface standing in for the screen; the last test leaves the bar on its own surface and looks at
 * the window instead. Drawing inverts pixels, so drawing the same line again erases it, and an
 * image equal to its state before the drag proves that no line was left behind. Line positions are
 * screen pixels, while limits and the raised positions are in twips, 15 to a pixel.
 */
#include "ControlTestSupport.h"
#include "Twips.h"
#include "UctlSplitter.h"

#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::mouse;

// A test image standing for the screen: every pixel a different colour.
QImage testScreen(int w = 800, int h = 800)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, (x + y) & 0xFF));
    return img;
}

// Flips red, green and blue and leaves alpha alone. False only means not exactly inverted, so
// tests that need an untouched pixel also compare it with the earlier image.
bool inverted(const QImage& now, const QImage& before, int x, int y)
{
    return now.pixel(x, y) == (before.pixel(x, y) ^ 0x00FFFFFFu);
}

// The drag surface of the tests: draws on an image through the brush.
class ImageSurface final : public DragLineSurface {
public:
    // Line rectangles in screen coordinates are used directly as image coordinates, so the test
    // windows and their lines have to lie within its 800 by 800 pixels.
    QImage screen = testScreen();
    int begins = 0;
    int ends = 0;
    // One entry for each draw or erase of the line, so a finished drag leaves an even number.
    std::vector<QRect> transfers;

    // The painter stays open until End, so PatInvert may only be called between the two.
    void Begin(QWidget*) override
    {
        ++begins;
        painter_ = std::make_unique<QPainter>(&screen);
    }
    void PatInvert(const QRect& r, const cDottedBrush& brush) override
    {
        transfers.push_back(r);
        // With both colours kept, the painter's white background inverts the pixels under the 1
        // bits and its black pen leaves those under the 0 bits alone.
        brush.DrawLine(*painter_, r.x(), r.y(), r.width(), r.height(), PatRop::PATINVERT, cDottedBrush::KeepColor,
                       cDottedBrush::KeepColor);
    }
    void End() override
    {
        ++ends;
        painter_.reset();
    }

private:
    // Declared after the image it paints on, so it is destroyed first even if a drag was never
    // ended.
    std::unique_ptr<QPainter> painter_;
};

TEST(cDottedBrush, PatternIsSinglePixelChecks)
{
    cDottedBrush brush;
    // Each word holds two rows: 0x5555 in the low half and 0xAAAA in the high half.
    for (std::uint32_t word : brush.pattern())
        EXPECT_EQ(word, 0xAAAA5555u);
    EXPECT_FALSE(brush.hasBrush());
    // The second call must be harmless: the brush stays usable and a single Destroy removes it.
    brush.Create();
    brush.Create();
    ASSERT_TRUE(brush.hasBrush());
    const QImage& bits = brush.brushBits();
    EXPECT_EQ(bits.size(), QSize(8, 8));
    // Rows 0x55 then 0xAA, most significant bit first.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(bits.pixelIndex(x, y), (x + y) % 2) << x << "," << y;
    brush.Destroy();
    EXPECT_FALSE(brush.hasBrush());
}

TEST(cDottedBrush, SetBrushOriginAlignsThePattern)
{
    QImage img(16, 16, QImage::Format_RGB32);
    QPainter p(&img);
    // The origin is the negated position modulo 8, so it stays within 0 to 7. For 3 it is 8 - 3 =
    // 5; for 10, which is 2 modulo 8, it is 6. Below, -2 gives 2, and 0 stays 0 instead of
    // becoming 8.
    cDottedBrush::SetBrushOrigin(p, 3, 10);
    EXPECT_EQ(p.brushOrigin(), QPoint(5, 6));
    cDottedBrush::SetBrushOrigin(p, -2, 0);
    EXPECT_EQ(p.brushOrigin(), QPoint(2, 0));
}

TEST(cDottedBrush, InvertingTwiceRestoresTheImage)
{
    cDottedBrush brush;
    brush.Create();
    const QImage before = testScreen(32, 16);
    QImage img = before;
    {
        // Each painter lives in its own block, so painting has ended before the image is read,
        // compared or assigned.
        QPainter p(&img);
        brush.DrawLine(p, 4, 2, 20, 4, PatRop::PATINVERT, cDottedBrush::KeepColor, cDottedBrush::KeepColor);
        EXPECT_EQ(p.background().color(), QColor(Qt::white));   // the context's colours are kept
    }
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            // The rectangle covers columns 4 to 23 and rows 2 to 5, its far edges excluded. Inside
            // it only pixels with an odd x + y change, those under the 1 bits of the pattern.
            const bool inLine = x >= 4 && x < 24 && y >= 2 && y < 6;
            EXPECT_EQ(inverted(img, before, x, y), inLine && (x + y) % 2 == 1) << x << "," << y;
            if (!(inLine && (x + y) % 2 == 1)) {
                EXPECT_EQ(img.pixel(x, y), before.pixel(x, y)) << x << "," << y;
            }
        }
    {
        QPainter p(&img);
        brush.DrawLine(p, 4, 2, 20, 4, PatRop::PATINVERT, cDottedBrush::KeepColor, cDottedBrush::KeepColor);
    }
    EXPECT_EQ(img, before);

    // An origin moved by an odd step inverts the other half of the checks.
    {
        QPainter p(&img);
        // The origin becomes (5, 6), and 5 + 6 = 11 is odd, so the 1 bits now fall on pixels with
        // an even x + y.
        cDottedBrush::SetBrushOrigin(p, 3, 10);
        brush.DrawLine(p, 0, 0, 8, 1, PatRop::PATINVERT, cDottedBrush::KeepColor, cDottedBrush::KeepColor);
    }
    EXPECT_TRUE(inverted(img, before, 0, 0));
    EXPECT_FALSE(inverted(img, before, 1, 0));

    // No brush: nothing is drawn.
    img = before;
    brush.Destroy();
    {
        QPainter p(&img);
        brush.DrawLine(p, 0, 0, 32, 16, PatRop::PATINVERT, cDottedBrush::KeepColor, cDottedBrush::KeepColor);
    }
    EXPECT_EQ(img, before);
}

TEST(cDottedBrush, ColoursAndRasterOperations)
{
    cDottedBrush brush;
    brush.Create();
    const QImage before = testScreen(8, 2);
    const std::uint32_t white = OleColor::Rgb(255, 255, 255);
    const std::uint32_t black = 0;
    struct Case {
        std::uint32_t rop, back, fore;
        bool invertEven, invertOdd;   // whether pixels with x + y even / odd end inverted
    };
    // Under PATINVERT a 1 bit, at odd x + y, combines the pixel with the background colour and a 0
    // bit with the text colour; white inverts and black changes nothing. With the kept colours,
    // white and black, only odd pixels flip; black for both flips none and white for both flips
    // all. DSTINVERT ignores the colours, so two blacks still invert everything.
    const Case cases[] = {
        {PatRop::PATINVERT, cDottedBrush::KeepColor, cDottedBrush::KeepColor, false, true},
        {PatRop::PATINVERT, black, cDottedBrush::KeepColor, false, false},
        {PatRop::PATINVERT, white, white, true, true},
        {PatRop::PATINVERT, 0x80000019u, cDottedBrush::KeepColor, false, true},   // untranslatable: kept
        {PatRop::DSTINVERT, black, black, true, true},
        {0x00CC0020u, white, white, false, false},                                // not a pattern operation
    };
    for (const Case& c : cases) {
        QImage img = before;
        QPainter p(&img);
        brush.DrawLine(p, 0, 0, 8, 2, c.rop, c.back, c.fore);
        // Colours passed to DrawLine hold for that call only: the painter has its own white and
        // black again afterwards.
        EXPECT_EQ(p.background().color(), QColor(Qt::white));
        EXPECT_EQ(p.pen().color(), QColor(Qt::black));
        // Painting must end before the pixels are read.
        p.end();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(inverted(img, before, x, y), (x + y) % 2 ? c.invertOdd : c.invertEven)
                    << std::hex << c.rop << " " << c.back << " at " << x << "," << y;
    }
    // A copied pattern: 1 bits in the background colour, 0 bits in the text colour.
    QImage img = before;
    QPainter p(&img);
    brush.DrawLine(p, 0, 0, 8, 2, PatRop::PATCOPY, OleColor::Rgb(0, 0, 255), OleColor::Rgb(255, 0, 0));
    p.end();
    EXPECT_EQ(img.pixel(1, 0), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
}

TEST(cDottedBrush, RectangleOutlineAndFill)
{
    cDottedBrush brush;
    brush.Create();
    const QImage before = testScreen(16, 12);
    QImage img = before;
    {
        QPainter p(&img);
        // DSTINVERT flips a pixel each time an edge covers it, so the result shows how often that
        // was. Right and bottom lie at 2 + 6 = 8 and 2 + 4 = 6, which makes the outline span
        // columns 2 to 8 and rows 2 to 6, one more than the width and height given. The corner at
        // (2, 2) is covered twice and so looks untouched.
        brush.Rectangle(p, 2, 2, 6, 4, 1, PatRop::DSTINVERT, false, cDottedBrush::KeepColor, cDottedBrush::KeepColor);
    }
    // Top, right (at x + width), bottom (at y + height), left; the top-left corner twice.
    EXPECT_FALSE(inverted(img, before, 2, 2));
    EXPECT_TRUE(inverted(img, before, 5, 2));
    EXPECT_TRUE(inverted(img, before, 8, 2));
    EXPECT_TRUE(inverted(img, before, 8, 5));
    EXPECT_FALSE(inverted(img, before, 8, 6));
    EXPECT_TRUE(inverted(img, before, 2, 6));
    EXPECT_TRUE(inverted(img, before, 7, 6));
    EXPECT_TRUE(inverted(img, before, 2, 4));
    EXPECT_FALSE(inverted(img, before, 4, 4));

    img = before;
    {
        QPainter p(&img);
        // Unlike the outline, the fill stops before x + width and y + height: columns 1 to 4 and
        // rows 1 to 3. The operation passed has no effect either, as the pixels come out plain
        // black and white instead of inverted.
        brush.Rectangle(p, 1, 1, 4, 3, 1, PatRop::DSTINVERT, true, OleColor::Rgb(0, 0, 255), cDottedBrush::KeepColor);
    }
    // Filled in the context's own colours, the colour arguments unused.
    EXPECT_EQ(img.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(2, 1), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(4, 3), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(5, 3), before.pixel(5, 3));
    EXPECT_EQ(img.pixel(4, 4), before.pixel(4, 4));
}

// A horizontal (Style 0) bar 300 pixels wide at y = 100 of a 300 by 200 window.
class SplitterDrag : public ::testing::Test {
protected:
    SplitterDrag()
    {
        host.setGeometry(100, 50, 300, 200);
        bar = new UctlSplitter(&host);
        bar->setStyle(0);
        bar->setGeometry(0, 100, 300, 4);
        bar->setDragSurface(&surface);
        host.show();
        // Taken before any press, as the reference for checking that the line was erased.
        before = surface.screen;
        // Read after show(), since a window has no frame before it is shown. The drag limits count
        // from this rectangle, not from the client area.
        frame = Twips::outerScreenRect(&host);
    }

    // Mouse events carry positions relative to the bar, so the wanted screen row is converted
    // back, at the bar's column 10. With the bar's top at screen row 150, row 180 becomes (10,
    // 30).
    QPoint at(int screenY) const { return bar->mapFromGlobal(QPoint(bar->mapToGlobal(QPoint(10, 0)).x(), screenY)); }
    void press() { mouse(*bar, QEvent::MouseButtonPress, {10, 1}, Qt::LeftButton, Qt::LeftButton); }
    void moveTo(int screenY, Qt::MouseButtons held = Qt::LeftButton)
    {
        mouse(*bar, QEvent::MouseMove, at(screenY), Qt::NoButton, held);
    }
    void release(int screenY) { mouse(*bar, QEvent::MouseButtonRelease, at(screenY), Qt::LeftButton, Qt::NoButton); }
    int lineTop() const { return bar->dragLine().top(); }

    QWidget host;
    // Owned by the host, its parent.
    UctlSplitter* bar = nullptr;
    ImageSurface surface;
    QImage before;
    QRect frame;
};

TEST_F(SplitterDrag, PressAndReleaseRaiseTheUnchangedPosition)
{
    QSignalSpy top(bar, &UctlSplitter::NewTop);
    QSignalSpy left(bar, &UctlSplitter::NewLeft);
    press();
    ASSERT_TRUE(bar->dragging());
    const QPoint p = bar->mapToGlobal(QPoint(0, 0));
    // After the press the line lies exactly over the bar, although the pointer is one row lower.
    EXPECT_EQ(bar->dragLine(), QRect(p.x(), p.y(), 300, UctlSplitter::Thickness));
    // The line is drawn: every other pixel of its rectangle inverted.
    EXPECT_NE(surface.screen, before);
    // Picks the first pixel of the line whose screen x + y is odd, the half that gets inverted.
    // For a line starting at (100, 150) the sum is even, so the pixel at 101 is tested.
    EXPECT_TRUE(inverted(surface.screen, before, p.x() + ((p.x() + p.y()) % 2 ? 0 : 1), p.y()));
    release(p.y());
    EXPECT_FALSE(bar->dragging());
    ASSERT_EQ(top.count(), 1);
    // The bar's row 100 in its container, times 15. A release raises the position even when
    // nothing moved, and style 0 raises only NewTop.
    EXPECT_EQ(top.at(0).at(0).toInt(), 1500);
    EXPECT_EQ(left.count(), 0);
    EXPECT_EQ(surface.screen, before);
    EXPECT_EQ(surface.begins, 1);
    EXPECT_EQ(surface.ends, 1);
}

TEST_F(SplitterDrag, MovesStayBetweenMinAndMaxOfTheOuterRectangle)
{
    bar->setMin(450);    // 30 px
    bar->setMax(2250);   // 150 px
    QSignalSpy top(bar, &UctlSplitter::NewTop);
    press();
    const int start = lineTop();
    // Min counts from the frame's top, above the client area: this row is allowed although
    // it lies less than 30 px below the client area's top.
    const int lowest = frame.top() + 30;
    // Requires a frame above the client area; without one the test could not tell the two
    // reference points apart.
    ASSERT_LT(lowest - host.mapToGlobal(QPoint(0, 0)).y(), 30);
    // A position outside the limits is ignored, not moved to the nearest allowed one: the line
    // stays where it was.
    moveTo(lowest - 1);
    EXPECT_EQ(lineTop(), start);
    moveTo(lowest);
    EXPECT_EQ(lineTop(), lowest);
    // Max bounds the line's lower edge. With a thickness of 4 the last allowed top is 150 - 4 =
    // 146 rows below the frame's top, and this is one row further.
    moveTo(frame.top() + 150 - 4 + 1);
    EXPECT_EQ(lineTop(), lowest);
    moveTo(frame.top() + 150 - 4);
    EXPECT_EQ(lineTop(), frame.top() + 146);
    // Other buttons held besides the left one: the line stays; left alone takes it on.
    moveTo(frame.top() + 60, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(lineTop(), frame.top() + 146);
    moveTo(frame.top() + 60);
    // The line's top follows the pointer's row itself; the one-pixel offset of the press within
    // the bar is not kept.
    EXPECT_EQ(lineTop(), frame.top() + 60);
    // Releasing another button does not end the drag.
    mouse(*bar, QEvent::MouseButtonRelease, at(0), Qt::RightButton, Qt::LeftButton);
    EXPECT_TRUE(bar->dragging());
    release(frame.top() + 60);
    ASSERT_EQ(top.count(), 1);
    // The raised value is the bar's old position plus the distance dragged, so it is relative to
    // the container. With the frame's top at row 30 and the bar at row 150, the line ends at row
    // 90 and the value is 15 * (90 - 150) + 1500 = 600. The formula reads the bar after the
    // release, so it also shows that the bar has not moved itself; the host has to do that.
    EXPECT_EQ(top.at(0).at(0).toInt(), 15 * (frame.top() + 60 - bar->mapToGlobal(QPoint(0, 0)).y()) + 1500);
    // Every line drawn was erased again.
    EXPECT_EQ(surface.screen, before);
    EXPECT_EQ(surface.transfers.size() % 2, 0u);
}

TEST_F(SplitterDrag, AHorizontalLineStopsAboveTheContainerBottomWhateverMax)
{
    // About 6666 pixels, far below the window, so that only the container's bottom can stop the
    // line.
    bar->setMax(100000);
    press();
    const int bottom = frame.top() + frame.height();
    moveTo(bottom - 4 + 1);
    EXPECT_EQ(lineTop(), bar->mapToGlobal(QPoint(0, 0)).y());
    moveTo(bottom - 4);
    EXPECT_EQ(lineTop(), bottom - 4);
    release(bottom - 4);
    EXPECT_EQ(surface.screen, before);
}

TEST_F(SplitterDrag, OtherButtonsStartNoDragAndADoubleClickRaisesDblClick)
{
    QSignalSpy top(bar, &UctlSplitter::NewTop);
    QSignalSpy dbl(bar, &UctlSplitter::DblClick);
    mouse(*bar, QEvent::MouseButtonPress, {10, 1}, Qt::RightButton, Qt::RightButton);
    mouse(*bar, QEvent::MouseButtonPress, {10, 1}, Qt::MiddleButton, Qt::RightButton | Qt::MiddleButton);
    EXPECT_FALSE(bar->dragging());
    mouse(*bar, QEvent::MouseButtonRelease, {10, 1}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(surface.begins, 0);

    press();
    release(bar->mapToGlobal(QPoint(0, 0)).y());
    // The second press of a double click arrives as this event. It starts no drag, so the release
    // after it raises no second NewTop and Begin has still been called only once.
    mouse(*bar, QEvent::MouseButtonDblClick, {10, 1}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(bar->dragging());
    mouse(*bar, QEvent::MouseButtonRelease, {10, 1}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(top.count(), 1);
    EXPECT_EQ(dbl.count(), 1);
    EXPECT_EQ(surface.begins, 1);

    // A disabled bar receives no mouse input.
    bar->setEnabled(false);
    press();
    EXPECT_FALSE(bar->dragging());
}

TEST(UctlSplitter, VerticalBarHasOnlyMinAndMaxAsLimits)
{
    QWidget host;
    host.setGeometry(50, 50, 200, 100);
    auto* bar = new UctlSplitter(&host);
    bar->setGeometry(40, 0, 4, 100);
    ImageSurface surface;
    bar->setDragSurface(&surface);
    bar->setMax(400 * 15);
    host.show();
    QSignalSpy left(bar, &UctlSplitter::NewLeft);
    const QImage before = surface.screen;
    mouse(*bar, QEvent::MouseButtonPress, {1, 10}, Qt::LeftButton, Qt::LeftButton);
    mouse(*bar, QEvent::MouseButtonRelease, {1, 10}, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(left.count(), 1);
    EXPECT_EQ(left.at(0).at(0).toInt(), 600);   // unchanged: the bar's Left
    left.clear();
    mouse(*bar, QEvent::MouseButtonPress, {1, 10}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(bar->dragLine().size(), QSize(UctlSplitter::Thickness, 100));
    // Beyond the container's right edge, within Max.
    const QRect r = Twips::outerScreenRect(&host);
    const int x = r.left() + 300;
    mouse(*bar, QEvent::MouseMove, bar->mapFromGlobal(QPoint(x, 60)), Qt::NoButton, Qt::LeftButton);
    // Accepted past the right edge, where a horizontal line would have been stopped at the bottom
    // edge.
    EXPECT_EQ(bar->dragLine().left(), x);
    mouse(*bar, QEvent::MouseButtonRelease, bar->mapFromGlobal(QPoint(x, 60)), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(left.count(), 1);
    // Same rule as for NewTop: the distance dragged in twips plus the bar's old Left of 40 * 15 =
    // 600.
    EXPECT_EQ(left.at(0).at(0).toInt(), 15 * (x - bar->mapToGlobal(QPoint(0, 0)).x()) + 600);
    EXPECT_EQ(surface.screen, before);
}

TEST(UctlSplitter, StyleSetsThicknessAndPointer)
{
    QWidget host;
    host.resize(300, 200);
    auto* bar = new UctlSplitter(&host);
    host.show();
    bar->setGeometry(10, 10, 50, 80);
    // The 50 pixels of width asked for are replaced by the thickness; the height is kept.
    EXPECT_EQ(bar->size(), QSize(4, 80));
    EXPECT_EQ(bar->Style(), 1);
    EXPECT_EQ(bar->width(), 4);
    EXPECT_EQ(bar->Width(), 60);
    EXPECT_EQ(bar->cursor().shape(), Qt::SizeHorCursor);
    QSignalSpy changes(bar, &UserControl::PropertyChanged);
    bar->setStyle(0);
    EXPECT_EQ(bar->size(), QSize(4, 4));   // until the host sets its width
    EXPECT_EQ(bar->cursor().shape(), Qt::SizeVerCursor);
    bar->resize(120, 30);
    EXPECT_EQ(bar->size(), QSize(120, 4));   // the other dimension is the container's
    // Only the style change signals; the resize is not a stored property.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), "Style");
}

TEST(UctlSplitter, MinAndMaxAreKeptAndStoredInPixels)
{
    QWidget host;
    host.resize(300, 200);
    auto* bar = new UctlSplitter(&host);
    QSignalSpy changes(bar, &UserControl::PropertyChanged);
    bar->setMin(100);
    // 100 / 15 is about 6.7 and is kept as 7 whole pixels, which reads back as 7 * 15 = 105. The
    // 6345 below is exactly 423 pixels and comes back unchanged.
    EXPECT_EQ(bar->Min(), 105);
    bar->setMax(6345);
    EXPECT_EQ(bar->Max(), 6345);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(1).at(0).toString(), "Max");
    PropertyBag bag;
    bar->WriteProperties(bag);
    EXPECT_EQ(bag.names(), QStringList({"Min", "Max"}));
    EXPECT_EQ(bag.readInt("Min", 0), 7);
    EXPECT_EQ(bag.readInt("Max", 0), 423);

    // Defaults: Style 1, enabled, Min 0, Max the container's width in twips (taken as pixels).
    UctlSplitter* fresh = new UctlSplitter(&host);
    fresh->ReadProperties(PropertyBag{});
    EXPECT_EQ(fresh->Style(), 1);
    EXPECT_TRUE(fresh->Enabled());
    EXPECT_EQ(fresh->Min(), 0);
    // The container is 300 pixels wide, which is 4500 twips; that number is taken as pixels and
    // multiplied by 15 again when read. Since it counts as the default, nothing is written for it
    // below.
    EXPECT_EQ(fresh->Max(), 4500 * 15);
    PropertyBag none;
    fresh->WriteProperties(none);
    EXPECT_EQ(none.count(), 0);

    // "Style" is read first: the default of "Max" follows it. A stored 6345 means 6345 pixels.
    fresh->ReadProperties(PropertyBag{{"max", 6345}, {"Style", 0}, {"enabled", false}});
    EXPECT_EQ(fresh->Style(), 0);
    EXPECT_EQ(fresh->Max(), 6345 * 15);
    EXPECT_FALSE(fresh->isEnabled());
    PropertyBag stored;
    fresh->WriteProperties(stored);
    EXPECT_EQ(stored.names(), QStringList({"Style", "Enabled", "Max"}));
    EXPECT_EQ(stored.readInt("Max", 0), 6345);
    fresh->ReadProperties(PropertyBag{{"Style", 0}});
    // A key missing from the bag resets the property to its default, so the earlier 6345 is gone.
    // With style 0 the default follows the container's height: 200 * 15 = 3000.
    EXPECT_EQ(fresh->Max(), 3000 * 15);
}

TEST(UctlSplitter, WindowOverlayInvertsTheWindowAndRestoresIt)
{
    QWidget host;
    host.setGeometry(100, 100, 120, 80);
    // Gives the window a flat, known background, on which an inverted pixel is easy to tell from
    // an untouched one.
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, QColor(40, 90, 160));
    host.setPalette(pal);
    // No drag surface is set here, so the bar uses its own, whose line shows up when the window is
    // rendered.
    auto* bar = new UctlSplitter(&host);
    bar->setStyle(0);
    bar->setGeometry(0, 30, 120, 4);
    host.show();
    const QImage before = testsupport::render(host);
    mouse(*bar, QEvent::MouseButtonPress, {5, 1}, Qt::LeftButton, Qt::LeftButton);
    mouse(*bar, QEvent::MouseMove, {5, 21}, Qt::NoButton, Qt::LeftButton);
    const QImage during = testsupport::render(host);
    // The line now lies at rows 51 to 54 (the bar's 30 + 21); the checks follow the screen's parity.
    const QPoint origin = host.mapToGlobal(QPoint(0, 0));
    for (int y = 48; y < 56; ++y)
        for (int x = 0; x < 8; ++x) {
            // The parity is taken from screen coordinates, so the window's origin is added to the
            // pixel's position within the window.
            const bool onLine = y >= 51 && y < 55 && (x + origin.x() + y + origin.y()) % 2 == 1;
            EXPECT_EQ(inverted(during, before, x, y), onLine) << x << "," << y;
            if (!onLine) {
                EXPECT_EQ(during.pixel(x, y), before.pixel(x, y)) << x << "," << y;
            }
        }
    mouse(*bar, QEvent::MouseButtonRelease, {5, 21}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(testsupport::render(host), before);
}

} // namespace
