#include "ControlTestSupport.h"
#include "Twips.h"
#include "UctlGraph.h"

#include <QDir>
#include <QScreen>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace graph_test {

using testsupport::mouse;
using testsupport::render;

constexpr QRgb White = 0xFFFFFFFF;

// A graph from a stored window: 1000 columns, a surface 100 rows high, scale 0 to 100.
struct GraphFixture : ::testing::Test {
    UctlGraph graph;
    QRgb back = testsupport::rgb(SysColor::Window);

    GraphFixture() { design(graph); }

    static void design(UctlGraph& g)
    {
        g.setFont(QFont("DejaVu Sans", 7));
        // Frame: control height - 640 twips = 104 px; inside 102 px; surface 100 px.
        Twips::setGeometry(&g, 0, 0, 9000, 104 * 15 + 640);
        g.ReadProperties(PropertyBag{{"maxwidth", 1000}, {"title", "Level"}, {"labelunity", "dBm"}});
    }
};

TEST_F(GraphFixture, ValuesMapToRowsRoundedHalfToEven)
{
    ASSERT_EQ(graph.surface().height(), 100);
    struct Case {
        double v;
        int row;
    };
    const Case cases[] = {{0, 100}, {100, 0}, {50.5, 50}, {51.5, 48}, {-10, 110}, {25.25, 75}};
    for (const Case& c : cases)
        EXPECT_EQ(graph.ValueToPixelLeft(c.v), c.row) << c.v;
    graph.setMinScaleYRight(-110);
    graph.setMaxScaleYRight(-10);
    EXPECT_EQ(graph.ValueToPixelRight(-60), 50);

    // Scales the callers left invalid draw nothing and map to the bottom row.
    graph.setMaxScaleY(0);
    EXPECT_EQ(graph.ValueToPixelLeft(42), 100);
    for (const auto& label : graph.LeftLabels())
        EXPECT_FALSE(label.visible);
    graph.setMaxScaleY(100);
    graph.setGraduationStepY(0);
    graph.CLear();
    for (const auto& label : graph.LeftLabels())
        EXPECT_FALSE(label.visible);
    EXPECT_EQ(graph.surface().pixel(10, 50), back);   // no guide lines either
}

TEST_F(GraphFixture, GraduationLabelsCountLimitAndReplacement)
{
    graph.ReadProperties(PropertyBag{{"MaxWidth", 1000}, {"MaxScaleY", 7.5}, {"MinScaleY", -0.5}, {"GraduationStepY", 1},
                                     {"NbStep", 8}});
    const auto captions = [&] {
        QStringList out;
        for (std::size_t i = 0; i < 8; ++i)
            out << graph.LeftLabels().at(i).caption;
        return out;
    };
    // n = Int(7.5) = 7: labels 0 to 7; the default list (0) replaces the first caption by "0".
    for (std::size_t i = 8; i < graph.LeftLabels().size(); ++i)
        EXPECT_FALSE(graph.LeftLabels()[i].visible) << i;   // made by an earlier scale, hidden
    EXPECT_EQ(captions(), QStringList({"0", "1", "2", "3", "4", "5", "6", "7"}));
    graph.setYAxisLabel({"4.75", "5.15", "5.90", "6.70", "7.4", "7.95", "10.20", "12.20"});
    graph.CLear();
    EXPECT_EQ(captions(), QStringList({"4.75", "5.15", "5.90", "6.70", "7.4", "7.95", "10.20", "12.20"}));
    graph.setYAxisLabel({"a", "b"});
    graph.setStartYGraduationFrom(0.5);
    EXPECT_EQ(captions(), QStringList({"a", "b", "2.5", "3.5", "4.5", "5.5", "6.5", "7.5"}));

    graph.setYAxisLabel({});
    graph.setStartYGraduationFrom(-0.5);
    graph.setNbStep(3);
    // Labels past NbStep + 1 keep their captions but stay hidden.
    for (std::size_t i = 4; i < graph.LeftLabels().size(); ++i)
        EXPECT_FALSE(graph.LeftLabels()[i].visible) << i;
    EXPECT_EQ(graph.LeftLabels()[3].caption, "2.5");
    graph.setNbStep(0);
    EXPECT_EQ(graph.LeftLabels()[0].caption, "-0.5");
    for (std::size_t i = 1; i < graph.LeftLabels().size(); ++i)
        EXPECT_FALSE(graph.LeftLabels()[i].visible);
}

TEST_F(GraphFixture, CrowdedLabelsAreThinnedFromTheBottomUp)
{
    graph.ReadProperties(PropertyBag{{"MaxWidth", 1000}, {"GraduationStepY", 2}, {"NbStep", 50}});
    const auto& labels = graph.LeftLabels();
    ASSERT_EQ(labels.size(), 51u);
    // Each label is shown exactly when it clears the frame's bottom edge (the first one
    // shown) or the top of the last label shown below it.
    double limit = graph.FrameRect().top() + graph.FrameRect().height();
    int shown = 0;
    for (const auto& label : labels) {
        const bool clears = label.rect.bottom() + 1 < limit;
        EXPECT_EQ(label.visible, clears) << label.caption.toStdString();
        if (label.visible) {
            limit = label.rect.top();
            ++shown;
        }
    }
    EXPECT_GT(shown, 2);
    EXPECT_LT(shown, 51);
    EXPECT_FALSE(labels[0].visible);   // centred on the bottom row: it reaches the frame's edge
}

TEST_F(GraphFixture, ScrollMovesThePictureAndRedrawsOnlyGuideLinesInTheFreedStrip)
{
    graph.setGraduationStepY(25);
    graph.setNbStep(4);
    graph.CLear();
    graph.Draw(500, 0, 500, 100, OleColor::Rgb(255, 0, 0));
    graph.Draw(999, 10, 999, 90, OleColor::Rgb(0, 0, 255));
    const QImage before = graph.surface();
    graph.ScrollX(3);
    const QImage after = graph.surface();
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 997; x += 7)
            ASSERT_EQ(after.pixel(x, y), before.pixel(x + 3, y)) << x << "," << y;
    EXPECT_EQ(after.pixel(497, 50), qRgb(255, 0, 0));
    EXPECT_EQ(after.pixel(996, 50), qRgb(0, 0, 255));
    const QRgb guide = UctlGraph::GuideLineColor;
    for (int x = 997; x < 1000; ++x)
        for (int y = 0; y < 100; ++y) {
            const bool guideRow = y == 0 || y == 25 || y == 50 || y == 75;
            EXPECT_EQ(after.pixel(x, y), guideRow ? guide : back) << x << "," << y;
        }
    // Without guide lines the strip is only cleared.
    graph.setGuideLinesDisplayed(false);
    graph.Box(990, 100, 999, 0, OleColor::Rgb(0, 128, 0), true);
    graph.ScrollX(3);
    EXPECT_EQ(graph.surface().pixel(996, 50), qRgb(0, 128, 0));
    EXPECT_EQ(graph.surface().pixel(998, 50), back);
    EXPECT_EQ(graph.surface().pixel(998, 25), back);
}

TEST_F(GraphFixture, LongScrollingKeepsTheHistoryExact)
{
    graph.setGuideLinesDisplayed(false);
    // The same plot on a plain picture, shifted by a whole copy at every step.
    QImage expected = graph.surface();
    const int w = expected.width();
    for (int step = 0; step < 900; ++step) {
        const int shift = 1 + step % 4;
        graph.ScrollX(shift);
        QImage moved(expected.size(), expected.format());
        moved.fill(back);
        QPainter(&moved).drawImage(QPoint(0, 0), expected, QRect(shift, 0, w - shift, expected.height()));
        expected = moved;
        const float v = static_cast<float>(step % 100);
        graph.Draw(w - 1, v, w - 1, v + 10, OleColor::Rgb(255, 0, 0));
        QPainter p(&expected);
        p.setPen(QColor(255, 0, 0));
        p.drawLine(QPointF(w - 1, graph.ValueToPixelLeft(v)), QPointF(w - 1, graph.ValueToPixelLeft(v + 10)));
    }
    EXPECT_EQ(graph.surface(), expected);

    // A wider control shows older columns of the same picture; nothing is rescaled.
    graph.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
    const int firstShown = -graph.SurfaceLeft();
    Twips::setWidth(&graph, graph.Width() + 3000);
    EXPECT_EQ(-graph.SurfaceLeft(), firstShown - 200);
    EXPECT_EQ(graph.surface(), expected);
}

// On the screen the picture moves by a copy and only the freed strip, the new segments and
// the tracker's column are painted: after many steps it must equal a full repaint.
TEST_F(GraphFixture, ScreenAfterScrollingEqualsAFullRepaint)
{
    graph.setTrackerVisible(true);
    graph.setTrackerPosition(700);
    graph.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
    float last = 50;
    for (int i = 0; i < 120; ++i) {
        graph.ScrollX(3);
        const float v = 50 + 40 * std::sin(i / 7.0f);
        graph.Draw(996, last, 999, v, OleColor::Rgb(0, 0, 255));
        last = v;
        QCoreApplication::processEvents();
    }
    const QImage screen = graph.screen()->grabWindow(graph.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage full = render(graph);
    ASSERT_EQ(screen.size(), full.size());
    EXPECT_EQ(screen, full);
}

// A batch draws the picture its scrolls and drawings draw one by one (the buffer's copy back
// to its start falling inside a batch too), and the screen follows at its end.
TEST_F(GraphFixture, ABatchDrawsWhatItsStepsDrawOneByOneAndTheScreenFollowsAtItsEnd)
{
    UctlGraph batched;
    design(batched);
    for (UctlGraph* g : {&graph, &batched}) {
        g->setGraduationStepY(25);
        g->setNbStep(4);
        g->CLear();
        g->setTrackerVisible(true);
        g->setTrackerPosition(700);
        g->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(g));
    }
    const auto step = [](UctlGraph& g, int i, float& last) {
        g.ScrollX(3);
        const float v = 50 + 40 * std::sin(i / 7.0f);
        g.Draw(996, last, 999, v, OleColor::Rgb(0, 0, 255));
        if (i % 7 == 0)
            g.Text(QStringLiteral("N#%1").arg(i), 980, 95, OleColor::Rgb(0, 0, 0));
        if (i % 11 == 0)
            g.Box(999, 100, 996, 96, OleColor::Rgb(160, 160, 160), true);
        last = v;
    };
    float last = 50, lastBatched = 50;
    for (int i = 0; i < 800; ++i) {
        step(graph, i, last);
        QCoreApplication::processEvents();
    }
    for (int first = 0; first < 800; first += 80) {
        {
            const UctlGraph::Batch batch(batched);
            for (int i = first; i < first + 80; ++i)
                step(batched, i, lastBatched);
            const UctlGraph::Batch nested(batched);
        }
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(batched.surface(), graph.surface());
    const QImage screen = batched.screen()->grabWindow(batched.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(screen, render(batched));
}

TEST_F(GraphFixture, TrackerIsClampedAndFollowsMouseAndKeys)
{
    QSignalSpy moves(&graph, &UctlGraph::TrackerPositionUpdated);
    // The frame shows the last columns of the 1000: the first visible one is -left offset.
    const int first = -graph.SurfaceLeft();
    ASSERT_GT(first, 0);
    graph.setTrackerPosition(5000);
    EXPECT_EQ(graph.TrackerPosition(), 999);
    graph.setTrackerPosition(0);
    EXPECT_EQ(graph.TrackerPosition(), first);
    ASSERT_EQ(moves.count(), 2);
    EXPECT_EQ(moves[0][0].toInt(), 999);
    EXPECT_EQ(moves[1][0].toInt(), first);
    moves.clear();

    // Keys act only while the tracker is shown; every key then raises the event.
    QTest::keyClick(&graph, Qt::Key_Right);
    EXPECT_EQ(moves.count(), 0);
    graph.setTrackerVisible(true);
    moves.clear();
    const struct {
        Qt::Key key;
        int expected;
    } keys[] = {{Qt::Key_Right, first + 1}, {Qt::Key_Right, first + 2}, {Qt::Key_Left, first + 1},
                {Qt::Key_End, 999},         {Qt::Key_Right, 999},       {Qt::Key_A, 999},
                {Qt::Key_Home, first},      {Qt::Key_Left, first}};
    for (const auto& k : keys) {
        QTest::keyClick(&graph, k.key);
        EXPECT_EQ(graph.TrackerPosition(), k.expected) << k.key;
    }
    EXPECT_EQ(moves.count(), 8);

    // A press of any button on the surface moves it, shown or not.
    graph.setTrackerVisible(false);
    const QRect frame = Twips::toPixels(graph.FrameRect().left(), graph.FrameRect().top(), graph.FrameRect().width(),
                                        graph.FrameRect().height());
    const QPoint at(frame.left() + 1 + 30, frame.top() + 20);
    mouse(graph, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(graph.TrackerPosition(), 30 - graph.SurfaceLeft());

    // A surface narrower than its frame shows every column from 0.
    graph.setMaxWidth(300);
    ASSERT_GT(graph.SurfaceLeft(), 0);
    graph.setTrackerPosition(0);
    EXPECT_EQ(graph.TrackerPosition(), 0);
}

TEST_F(GraphFixture, RightScaleNarrowsTheFrameAndLabelsBesideIt)
{
    const QRect without = graph.FrameRect();
    graph.setMinScaleYRight(-110);
    graph.setMaxScaleYRight(-10);
    graph.setGraduationStepYRight(20);
    graph.setNbStepRight(10);
    graph.setStartYRightGraduationFrom(-110);
    graph.setShowRightScale(true);
    const QRect with = graph.FrameRect();
    EXPECT_EQ(without.width() - with.width(), 330);
    ASSERT_EQ(graph.RightLabels().size(), 6u);
    EXPECT_EQ(graph.RightLabels()[0].rect.left(), with.left() + with.width() + 60);
    EXPECT_EQ(graph.RightLabels()[1].caption, "-90");
    // The surface's right end stays 2 pixels left of the scroll bar strip.
    const int inner = Twips::toPixelsX(with.width()) - 2;
    EXPECT_EQ(graph.SurfaceLeft() + 1000, inner - UctlGraph::ScrollBarWidth - 2);
}

TEST_F(GraphFixture, PropertiesGoToTheBagAndBack)
{
    UctlGraph loaded;
    QSignalSpy moves(&loaded, &UctlGraph::TrackerPositionUpdated);
    loaded.ReadProperties(PropertyBag{{"graduationstepyright", 1}, {"maxwidth", 600}, {"trackerposition", 100}});
    EXPECT_EQ(loaded.GraduationStepY(), 10);
    EXPECT_EQ(loaded.GraduationStepYRight(), 1);
    EXPECT_EQ(loaded.MaxWidth(), 600);
    EXPECT_TRUE(loaded.GuideLinesDisplayed());
    ASSERT_EQ(moves.count(), 1);
    PropertyBag out;
    loaded.WriteProperties(out);
    EXPECT_EQ(out.names(), QStringList({"MaxWidth", "GraduationStepYRight", "TrackerPosition"}));

    PropertyBag changed;
    loaded.setTitle("RxLev");
    loaded.setMaxScaleY(63);
    loaded.setShowRightScale(true);
    loaded.setTrackerPosition(599);
    loaded.WriteProperties(changed);
    EXPECT_EQ(changed.names(), QStringList({"MaxWidth", "Title", "MaxScaleY", "ShowRightScale", "GraduationStepYRight"}));
    EXPECT_EQ(changed.ReadProperty("Title").toString(), "RxLev");

    QSignalSpy names(&loaded, &UserControl::PropertyChanged);
    loaded.setNbStepRight(2);
    loaded.setYAxisLabel({"x"});   // not a property of the bag: no signal
    ASSERT_EQ(names.count(), 1);
    EXPECT_EQ(names[0][0].toString(), "NbStepRight");
}

// The whole control with two scales, guide lines, a plot scrolled along and the tracker,
// against a picture taken once (tests/app/controls/fixtures/graph.png). Set
// HALVEX_WRITE_REFERENCE=1 to take it again after a deliberate change of the drawing.
TEST_F(GraphFixture, RepaintMatchesTheReferencePicture)
{
    Twips::setGeometry(&graph, 0, 0, 7200, 3000);
    graph.ReadProperties(PropertyBag{{"MaxWidth", 1000}, {"Title", "Level"}, {"LabelUnitY", "dBm"},
                                     {"MinScaleY", -110}, {"MaxScaleY", -40}, {"StartYGraduationFrom", -110},
                                     {"ShowRightScale", true}, {"MaxScaleYRight", 10}, {"GraduationStepYRight", 2},
                                     {"TrackerVisible", true}, {"TrackerPosition", 900}});
    graph.setYAxisLabel({});
    graph.CLear();
    float last = -90;
    for (int i = 0; i < 150; ++i) {
        const float v = -75 + 25 * std::sin(i / 9.0f);
        graph.ScrollX(3);
        graph.Draw(996, last, 999, v, OleColor::Rgb(0, 0, 192));
        graph.Draw(996, 1 + i % 8, 999, 1 + i % 8, OleColor::Rgb(192, 0, 0), 1);
        last = v;
    }
    graph.Box(960, -100, 990, -95, OleColor::Rgb(0, 160, 0), true);
    const QImage now = render(graph);
    const QString path = QStringLiteral(CONTROLS_FIXTURES "/graph.png");
    if (std::getenv("HALVEX_WRITE_REFERENCE")) {
        ASSERT_TRUE(now.save(path));
    }
    QImage reference(path);
    ASSERT_FALSE(reference.isNull()) << path.toStdString();
    reference = reference.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(reference.size(), now.size());
    // Text may render a little differently from one machine's fonts to another's: allow
    // small colour differences and a few per cent of differing pixels, no more.
    int differing = 0;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x) {
            const QRgb a = now.pixel(x, y);
            const QRgb b = reference.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            differing += d > 40;
        }
    EXPECT_LT(differing, now.width() * now.height() / 50) << differing << " pixels differ";
}

} // namespace graph_test
