// Shows one window holding every owner-drawn control in its main states, with a splitter
// drag under way, and saves a capture of it: controls_gallery <output.png>. Run under a
// virtual X server (the controls_screenshot target does) to refresh docs/controls.png.
#include "HexValueBox.h"
#include "OleColor.h"
#include "ProgramPicture.h"
#include "PropertyBag.h"
#include "Twips.h"
#include "UctlCheckBox.h"
#include "UctlFRC.h"
#include "UctlGraph.h"
#include "UctlGridCombo.h"
#include "UctlLine.h"
#include "UctlOption.h"
#include "UctlPanel.h"
#include "UctlSplitter.h"
#include "UctlTab.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <cmath>

namespace {

// The parent owns the new control, so callers never delete it. Positions are in twips relative to
// that parent: at 15 twips to the pixel, 600 by 450 makes 40 by 30 pixels.
template <class T>
T* place(QWidget* parent, int left, int top, int width, int height)
{
    auto* w = new T(parent);
    Twips::setGeometry(w, left, top, width, height);
    return w;
}

void label(QWidget* parent, const QString& text, int left, int top)
{
    auto* l = new QLabel(parent);
    // By default QLabel guesses the format from the text, and a caption that looks like markup
    // would be shown as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    // A child label outside a layout keeps Qt's default size, which could cut off a long text.
    l->adjustSize();
    Twips::setLeft(l, left);
    Twips::setTop(l, top);
}

void panels(QWidget* w)
{
    label(w, "UctlPanel: Style 0, 1, 3, 2", 150, 90);
    const int styles[] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        // A step of 750 leaves 150 between panels 600 wide. The last one starts at 2400 and ends
        // at 3000, in line with the right end of the track and the line below (150 + 2850).
        auto* p = place<UctlPanel>(w, 150 + i * 750, 420, 600, 450);
        p->ReadProperties(PropertyBag{{"Style", styles[i]}, {"BorderColor", OleColor::Rgb(0, 74, 115)}});
        label(p, QString::number(styles[i]), 240, 105);
    }
    label(w, "Overlay box under the border", 150, 1020);
    auto* track = place<UctlPanel>(w, 150, 1320, 2850, 210);
    track->Box(0, 0, 1800, 210, 0x80C0FF);
    // Starts at 1800, where the box drawn on the track ends, so the two meet without a gap.
    auto* cursor = place<UctlPanel>(track, 1800, 0, 150, 210);
    cursor->ReadProperties(PropertyBag{{"Style", 1}});
    label(w, "UctlLine", 150, 1680);
    place<UctlLine>(w, 150, 1980, 2850, 200);
}

void checkBoxes(QWidget* w)
{
    label(w, "UctlCheckBox", 3600, 90);
    // A bag names just the properties its case needs. The first is empty and shows what
    // ReadProperties falls back on.
    const struct {
        const char* caption;
        PropertyBag bag;
    } boxes[] = {
        {"Not ticked", {}},
        {"Ticked", {{"Checked", true}}},
        {"In force", {{"Activate", true}}},
        {"Ticked, in force", {{"Checked", true}, {"Activate", true}}},
        {"Grey tick, in force", {{"Checked", true}, {"CheckGrayed", true}, {"Activate", true}}},
        {"Disabled, ticked", {{"Checked", true}, {"Activate", true}, {"Enabled", false}}},
        {"Disabled", {{"Enabled", false}}},
        {"GSM 900", {{"Comment", "(comment)"}, {"Checked", true}}},
    };
    int top = 420;
    for (const auto& b : boxes) {
        auto* box = place<UctlCheckBox>(w, 3600, top, 1500, 240);
        box->ReadProperties(b.bag);
        // Comes after the bag is read: no bag here holds a Caption, so reading one could put the
        // default over a caption set earlier.
        box->setCaption(b.caption);
        // Eight boxes from 420 put the last at 2730, ending at 2970, clear of the heading of the
        // options at 3300.
        top += 330;
    }
}

void options(QWidget* w)
{
    label(w, "UctlOption (the first has the focus)", 3600, 3300);
    const struct {
        const char* caption;
        bool value;
        bool enabled;
    } list[] = {{"RF scanning", true, true}, {"BCCH scanning", false, true}, {"WiFi scanning", false, false},
                {"Selected, disabled", true, false}};
    int top = 3630;
    // The order matters to main, which gives the focus to the first UctlOption it finds. Children
    // are found in the order they were made, so the first entry has to be an enabled one to take
    // it.
    for (const auto& o : list) {
        auto* opt = place<UctlOption>(w, 3600, top, 1500, 240);
        opt->ReadProperties(PropertyBag{{"Caption", o.caption}, {"Value", o.value}, {"Enabled", o.enabled}});
        top += 330;
    }
}

void sections(QWidget* w)
{
    label(w, "UctlFRC", 7200, 90);
    auto* frame = place<UctlPanel>(w, 7200, 420, 3300, 4200);
    frame->ReadProperties(PropertyBag{{"Style", 0}, {"BackColor", SysColor::Window}});
    const struct {
        const char* caption;
        bool checked;
        bool activate;
    } list[] = {{"Cell lock (ticked)", true, false}, {"Freq. band (in force)", false, true},
                {"Path loss", false, false}, {"Voice codec (ticked, in force)", true, true}};
    int top = 60;
    for (const auto& s : list) {
        auto* frc = place<UctlFRC>(frame, 60, top, 3180, 255);
        // Lies at 330, below the header line of 255, and is made before the properties are read,
        // because the redraw that follows the reading shows or hides the children present at that
        // time.
        auto* choice = place<QComboBox>(frc, 285, 330, 1800, 315);
        choice->addItem(s.activate ? "AMR HR*" : "GSM 900");
        frc->ReadProperties(PropertyBag{{"Caption", s.caption}, {"Checked", s.checked}, {"Activate", s.activate},
                                        {"MaxHeight", 750}});
        // Height is asked for after the reading, when a ticked section has grown to 750 and an
        // unticked one stays at 255. The tops come out as 60, 870, 1185 and 1500, and the last
        // section ends at 2250, well inside the frame's 4200.
        top += frc->Height() + 60;
    }
}

void tab(QWidget* w)
{
    label(w, "UctlTab (\"By set\" behind)", 150, 4230);
    auto* byBand = place<UctlTab>(w, 150, 4530, 2850, 1650);
    byBand->ReadProperties(PropertyBag{{"TabPosition", 0.0f}, {"TabCaption", "By band"}});
    // A child of the window, not of the tab. Being made after the tab, it is stacked above it
    // where the two overlap.
    auto* other = place<QToolButton>(w, 150 + UctlTab::HeaderWidth, 4530, UctlTab::HeaderWidth, 255);
    other->setAutoRaise(true);
    other->setText("By set");
    auto* bands = place<UctlCheckBox>(byBand, 150, 450, 1500, 240);
    bands->ReadProperties(PropertyBag{{"Caption", "Bands"}, {"Checked", true}});
}

// Two areas split by a vertical bar, and a horizontal bar whose drag is under way.
UctlSplitter* splitters(QWidget* w)
{
    label(w, "UctlSplitter: a horizontal bar dragged", 150, 2310);
    auto* area = place<UctlPanel>(w, 150, 2610, 2850, 1500);
    auto* left = place<UctlPanel>(area, 0, 0, 1200, 1500);
    left->ReadProperties(PropertyBag{{"Style", 1}});
    auto* vertical = place<UctlSplitter>(area, 1200, 0, 60, 1500);
    vertical->ReadProperties(PropertyBag{{"Style", 1}});
    // Begins at 1260, where the vertical bar ends (1200 + 60), and runs to 2835, one pixel short
    // of the area's right edge.
    auto* horizontal = place<UctlSplitter>(area, 1260, 450, 1575, 60);
    horizontal->ReadProperties(PropertyBag{{"Style", 0}});
    // The caller needs this bar to start the drag, which has to wait until the window is on the
    // screen.
    return horizontal;
}

void hexBoxes(QWidget* w)
{
    label(w, "HexValueBox: highlighted byte, a selection", 150, 6600);
    auto* edit = place<HexValueBox>(w, 150, 6900, 4800, 795);
    edit->ReadProperties(PropertyBag{{"BackColor", SysColor::Window}});
    edit->setText("0A1B2C3D4E5F60718293");
    // The offsets count digits of the text, so the text goes in first. Counted from 0, digits 4
    // and 5 are the third byte, 2C.
    edit->setHighlightStart(4);
    edit->setHighlightLength(2);
    edit->setSelStart(14);
    edit->setSelLength(-4);
    label(w, "HexValueBox, Locked", 150, 7800);
    auto* locked = place<HexValueBox>(w, 150, 8100, 4800, 300);
    locked->ReadProperties(PropertyBag{{"Text", "0605F4"}, {"Locked", true}});
}

void gridCombos(QWidget* w)
{
    label(w, "UctlGridCombo: in force, pending choice", 150, 8550);
    const char* items[] = {"4K", "512K", "1M", "2M"};
    for (int i = 0; i < 2; ++i) {
        auto* combo = place<UctlGridCombo>(w, 150 + i * 2550, 8850, 2400, 255);
        combo->ReadProperties(PropertyBag{{"AlwaysOn", i == 1}});
        for (int v = 0; v < 4; ++v)
            combo->addItem(items[v], -1, v);
        // Items were added with their own position as the last argument, so 2 means "1M" in both
        // combos. The second one then gets index 3, "2M", chosen over it.
        combo->setCurrentValue(2);
        if (i == 1) {
            combo->setListIndex(3);   // a choice not yet in force: blue and bold
            combo->setDefaultIndex(-1);
            combo->setText(combo->List(3));
        }
    }
}

void graph(QWidget* w)
{
    label(w, "UctlGraph: two scales, guide lines, tracker", 5400, 6600);
    auto* g = place<UctlGraph>(w, 5400, 6900, 5250, 2550);
    g->ReadProperties(PropertyBag{{"MaxWidth", 1000}, {"Title", "RxLev"}, {"LabelUnitY", "dBm"}, {"MinScaleY", -110},
                                  {"MaxScaleY", -40}, {"StartYGraduationFrom", -110}, {"ShowRightScale", true},
                                  {"MaxScaleYRight", 10}, {"GraduationStepYRight", 2}, {"TrackerVisible", true},
                                  {"TrackerPosition", 930}});
    // The graph's default list would replace the lowest caption, -110, by "0". With an empty list
    // the captions come from the scale, and CLear draws them anew.
    g->setYAxisLabel({});
    g->CLear();
    float last = -80;
    for (int i = 0; i < 120; ++i) {
        // Swings between -97 and -53, inside the left scale of -110 to -40.
        const float v = -75 + 22 * std::sin(i / 8.0f);
        // The scroll comes before the drawing: moving 1000 columns by 3 frees 997 to 999. Segments
        // start at 996, where the previous one ended before the scroll took it there from 999, so
        // the curve has no gaps.
        g->ScrollX(3);
        g->Draw(996, last, 999, v, OleColor::Rgb(0, 0, 192));
        // Steps through 1 to 8 on the right scale, holding each level for ten rounds. At i = 9 the
        // segment climbs from 1 to 2, at i = 79 it drops from 8 back to 1.
        g->Draw(996, 1 + (i / 10) % 8, 999, 1 + ((i + 1) / 10) % 8, OleColor::Rgb(192, 0, 0), 1);
        last = v;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    // Exit code 2 means wrong arguments, 1 a window that did not show or a picture that was not
    // saved.
    if (!picture.HasArguments(1, "<output.png>"))
        return 2;
    QWidget window;
    window.setWindowTitle("Halvex4 controls");
    Twips::setGeometry(&window, 1500, 1500, 10800, 9450);
    panels(&window);
    checkBoxes(&window);
    options(&window);
    sections(&window);
    tab(&window);
    UctlSplitter* horizontal = splitters(&window);
    hexBoxes(&window);
    gridCombos(&window);
    graph(&window);

    window.show();
    // The capture reads the screen, so there is nothing to take until the window is exposed.
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window);   // without a window manager the focus ring may not show
    window.findChildren<UctlOption*>().first()->setFocus();

    // Events go straight to the bar, so the real pointer plays no part and the drag can be left
    // half done. A move has no button that changed, only the held ones.
    const auto send = [horizontal](QEvent::Type type, QPoint pos, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(pos), QPointF(horizontal->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(horizontal, &e);
    };
    send(QEvent::MouseButtonPress, {20, 2}, Qt::LeftButton);
    // Moves the bar 38 pixels down from the press and leaves the button held for the capture.
    send(QEvent::MouseMove, {20, 40}, Qt::LeftButton);
    // Runs the event loop so that pending paints reach the screen before it is read.
    QTest::qWait(200);

    QPixmap shot = window.screen()->grabWindow(window.winId());
    // Where the platform cannot read the screen, the widgets are rendered into a picture instead.
    if (shot.isNull())
        shot = window.grab();
    // Sent only after the capture, since the release ends the state the picture is meant to show.
    send(QEvent::MouseButtonRelease, {20, 40}, Qt::NoButton);
    return picture.Save(shot, picture.Argument(0)) ? 0 : 1;
}
