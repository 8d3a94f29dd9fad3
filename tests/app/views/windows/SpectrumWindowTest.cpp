// The spectrum window in the main window, on the simulated phone's scans: the bands of the
// scan laid out and filled by a whole RF sweep, the fade-out after it, the cursor's read-out
// and the arrow keys, the channel range dragged in a pane, the zoom view with the scan
// commands it sends and the scanning panel's "Send" after it, freezing, and the stop sent on
// close.
#include "ReportWindowFixture.h"

#include "ClsChannelSet.h"
#include "ClsChannelSets.h"
#include "ClsFrame.h"
#include "ClsMobile.h"
#include "ClsMobileCapabilities.h"
#include "Cls2G5SCNRFResult.h"
#include "FrmSpectrum.h"
#include "RegisterControlPanelWindows.h"
#include "RegisterViewWindows.h"
#include "SpectrumSurface.h"
#include "TextFit.h"
#include "Twips.h"
#include "Uctl2G5SCN.h"
#include "UctlCheckBox.h"
#include "UctlTab.h"
#include "c2G5SCN.h"
#include "cAId2G5.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <set>

using namespace reportwindowtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr int kGsm900 = 1;
constexpr int kDcs = 2;

class SpectrumWindow : public ReportWindowFixture {
protected:
    void SetUp() override
    {
        ReportWindowFixture::SetUp();
        // The phone's bands, WiFi and scans, as its capabilities reply declares them.
        ClsMobileCapabilities::Declared declared = phoneDeclares();
        declared.bands = 0x1F;
        declared.wifi = true;
        declare(declared);
    }
    void RegisterWindows() override
    {
        // The program's windows: the fade-out runs on the program's clock, the test's.
        RegisterViewWindows(windows);
        RegisterControlPanelWindows(windows);
    }
    void ConfigurePhone(vorn::PhoneConfig& config) override
    {
        config.technologies |= 0x10;
        config.declaredSubtypes[5] = 0x0F;
    }

    c2G5SCN& scan() { return *connector->ConnectedZelo()->AId2G5()->Scanning(); }
    FrmSpectrum* spectrum() { return qobject_cast<FrmSpectrum*>(form("FrmSpectrum")); }

    // Starts a by-band scan as the scanning panel would; the main window opens the window when
    // the phone reports it running.
    FrmSpectrum& startScan(std::int32_t type, std::int32_t bands)
    {
        scan().Start(type, bands);
        runFor(60);
        phone->takeSent();
        FrmSpectrum* window = spectrum();
        EXPECT_NE(window, nullptr);
        return *window;
    }

    // The scan commands the phone received (frames of type 5).
    std::vector<std::string> scanCommands()
    {
        std::vector<std::string> out;
        for (const std::string& f : phone->takeSent())
            if (f.rfind("50 ", 0) == 0)
                out.push_back(f);
        return out;
    }

    // A BCCH result frame: channel, BSIC byte (bit 7: a BCCH was found), level byte.
    void bcch(int arfcn, std::uint8_t bsic, std::uint8_t level)
    {
        Bytes items = vorn::phonevalue::u32(5000);
        items.insert(items.end(), {0, static_cast<std::uint8_t>(arfcn >> 8 & 3), static_cast<std::uint8_t>(arfcn), bsic, level});
        ClsFrame frame;
        frame.setDataArray(linktest::frame(2, 5, 2, vorn::zelo::Trace, items));
        scan().Decode(frame);
        settle();
    }

    SpectrumSurface* paneWidget(int b)
    {
        for (auto* pane : spectrum()->findChildren<SpectrumSurface*>(QStringLiteral("PicSpectre")))
            if (pane->property("Index").toInt() == b)
                return pane;
        return nullptr;
    }
    template <class W = QWidget>
    W* control(const char* name, int index = -1)
    {
        for (auto* w : spectrum()->findChildren<W*>(QString::fromLatin1(name)))
            if (index < 0 || w->property("Index").toInt() == index)
                return w;
        return nullptr;
    }
    QString label(const char* name, int index = -1) { return control<QLabel>(name, index)->text(); }
    std::string info()
    {
        return (label("LblBand") + QLatin1Char('|') + label("LblARFCN") + QLatin1Char('|') + label("LblRxLev")
                + QLatin1Char('|') + label("LblBSIC"))
            .toStdString();
    }

    // Pointer events on a pane, at the left edge of bar i.
    static QPointF at(int i) { return QPointF(Twips::toPixelsX(30 * i + 15) + 0.2, 5); }
    void mouse(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
    void hover(int b, int i) { mouse(paneWidget(b), QEvent::MouseMove, at(i), Qt::NoButton, Qt::NoButton); }
    void drag(int b, int from, int to)
    {
        QWidget* pane = paneWidget(b);
        mouse(pane, QEvent::MouseButtonPress, at(from), Qt::LeftButton, Qt::LeftButton);
        const int step = to > from ? 1 : -1;
        for (int i = from + step; i != to + step; i += step)
            mouse(pane, QEvent::MouseMove, at(i), Qt::NoButton, Qt::LeftButton);
        mouse(pane, QEvent::MouseButtonRelease, at(to), Qt::LeftButton, Qt::NoButton);
    }
    void key(int b, Qt::Key k)
    {
        QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(paneWidget(b), &event);
    }
    bool shown(const char* name, int index = -1) { return !control(name, index)->isHidden(); }

    // Where the band rows start in the window, and the height of their scroll bar when it
    // shows (twips).
    int rowsTop() { return Twips::toTwipsY(control("PicGSM850")->mapTo(spectrum(), QPoint()).y()); }
    int scrollBar()
    {
        const QScrollBar* bar = spectrum()->findChild<QScrollArea*>()->horizontalScrollBar();
        return bar->isVisible() ? Twips::toTwipsY(bar->height()) : 0;
    }
    // Resizes the window through its frame, as the user does.
    void resizeWindow(int width, int height)
    {
        QWidget* frame = frameOf("FrmSpectrum");
        frame->resize(frame->size() + QSize(width, height) - spectrum()->size());
        settle();
    }
    // The texts of the window that do not show whole, apart and inside their holders.
    std::vector<std::string> misfits(const QWidget* root)
    {
        std::vector<std::string> out;
        for (const QString& m : TextFit::Misfits(root))
            out.push_back(m.toStdString());
        return out;
    }
    // The point sizes of the labels under `root` drawn in font family `family`.
    std::set<qreal> sizesOf(const QWidget* root, const QString& family)
    {
        std::set<qreal> sizes;
        for (const QLabel* l : root->findChildren<QLabel*>())
            if (!l->text().isEmpty() && l->font().family() == family)
                sizes.insert(l->font().pointSizeF());
        return sizes;
    }
};

TEST_F(SpectrumWindow, AWholeRfSweepFillsTheBandsOfTheScanWhichStayUntilTheScanIsStoppedThenFade)
{
    std::map<std::pair<int, int>, int> levels;   // (band, channel) -> dBm, the newest
    FrmSpectrum& window = startScan(c2G5SCN::RFScan, 0x06);   // GSM 900 and DCS 1800
    QObject::connect(&scan(), &c2G5SCN::RFChange, [&](const std::shared_ptr<Cls2G5SCNRFResult>& r) {
        for (const Cls2G5SCNRFScannedARFCN& c : *r)
            levels[{c.Band(), c.ARFCN()}] = c.RxLev();
    });
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Scannning"));
    EXPECT_TRUE(window.Button(QStringLiteral("Zoom"))->isEnabled()) << "the scan that opened the window runs";
    // A whole sweep, then the scan goes on and its results stay: nothing fades while it runs.
    for (int guard = 0; levels.size() < 174u + 374u && guard < 500; ++guard)
        runFor(10);
    ASSERT_EQ(levels.size(), 174u + 374u);
    runFor(5000);
    EXPECT_EQ(scan().Mode(), c2G5SCN::RFScan);
    EXPECT_FALSE(window.FadeRunning());
    // The user stops it.
    scan().Stop_();
    for (int guard = 0; scan().Mode() != 0 && guard < 500; ++guard)
        runFor(10);
    ASSERT_EQ(scan().Mode(), 0);
    int strong = 0;
    for (const auto& [key, dbm] : levels) {
        const auto& [b, channel] = key;
        EXPECT_EQ(window.Pane(b).bar(Spectrum::BarOfChannel(b, channel)).level, dbm) << channel;
        strong += dbm > -100;
    }
    EXPECT_GE(strong, 5) << "the network's carriers stand out";

    // Two rows of equal height: GSM 900 alone in the first, DCS 1800 in the second.
    EXPECT_TRUE(shown("PicGSM850"));
    EXPECT_TRUE(shown("PicSupportGSM"));
    EXPECT_FALSE(shown("PicSupport850"));
    EXPECT_FALSE(shown("PicSupportBandR"));
    EXPECT_TRUE(shown("PicDCS"));
    EXPECT_FALSE(shown("PicPCS"));
    EXPECT_EQ(control("PicGSM850")->height(), control("PicDCS")->height());
    EXPECT_EQ(Twips::width(paneWidget(kGsm900)), 30 * 174 + 45);
    EXPECT_EQ(label("LblChannelGSM", 5), QStringLiteral("1")) << "bar 50";
    EXPECT_EQ(label("LblRxLevDCS", 0), QStringLiteral("-30"));

    // After the end the bars fade 10 dB every 100 ms until none is left at -115 or above.
    EXPECT_TRUE(window.FadeRunning());
    auto loudestAt = levels.begin();
    for (auto it = levels.begin(); it != levels.end(); ++it)
        if (it->second > loudestAt->second)
            loudestAt = it;
    const std::pair<int, int> loudest = loudestAt->first;
    const int bar = Spectrum::BarOfChannel(loudest.first, loudest.second);
    const int before = window.Pane(loudest.first).bar(bar).level;
    runFor(100);
    EXPECT_EQ(window.Pane(loudest.first).bar(bar).level, before - 10);
    runFor(100 * ((before + 115) / 10 + 3));
    EXPECT_FALSE(window.FadeRunning());
    EXPECT_LT(window.Pane(loudest.first).bar(bar).level, -115);
    EXPECT_EQ(window.Pane(loudest.first).bar(bar).hold, -115) << "max hold was off";

    // A low window: the rows are laid out again, which puts the bars that only had RF results
    // back at the bottom edge, and level labels that would overlap are hidden ("-30" never).
    // Two rows share what the window has below the toolbar and above the scroll bar.
    const int paneTop = Twips::top(paneWidget(kDcs));
    window.resize(window.width(), Twips::toPixelsY(rowsTop() + 150 + scrollBar() + 2 * (paneTop + 240 + 600)));
    EXPECT_EQ(Twips::height(paneWidget(kDcs)), 600);
    EXPECT_EQ(window.Pane(loudest.first).bar(bar).level, -115);
    EXPECT_TRUE(shown("LblRxLevDCS", 0));
    EXPECT_FALSE(shown("LblRxLevDCS", 1));
}

TEST_F(SpectrumWindow, EveryBandCaptionAndChannelLabelShowsWholeAndApart)
{
    startScan(c2G5SCN::RFScan, 0x1F);
    static const char* const kPanels[Spectrum::BandCount] = {"PicSupport850", "PicSupportGSM", "PicDCS", "PicPCS", "PicSupportBandR"};
    for (int b = 0; b < Spectrum::BandCount; ++b) {
        const QWidget* panel = control(kPanels[b]);
        ASSERT_FALSE(panel->isHidden()) << Spectrum::Band(b).name;
        const QWidget* header = control("ShpBand", b);
        const QLabel* name = control<QLabel>("LblBandName", b);
        EXPECT_GE(name->width(), name->sizeHint().width()) << Spectrum::Band(b).name;
        EXPECT_GE(name->x(), header->x()) << Spectrum::Band(b).name;
        EXPECT_LE(name->geometry().right(), header->geometry().right()) << Spectrum::Band(b).name;
        if (Spectrum::RowOfBand(b) == 0) {   // DCS and PCS rows span the window
            EXPECT_LE(header->geometry().right(), panel->width() - 1) << Spectrum::Band(b).name << ": the panel cuts the box";
        }

        std::vector<QRect> shownLabels;
        for (const QLabel* l : panel->findChildren<QLabel*>(QStringLiteral("LblChannel") + QLatin1String(Spectrum::Band(b).suffix)))
            if (!l->isHidden())
                shownLabels.push_back(l->geometry());
        std::sort(shownLabels.begin(), shownLabels.end(), [](const QRect& l, const QRect& r) { return l.x() < r.x(); });
        ASSERT_GE(shownLabels.size(), 2u) << Spectrum::Band(b).name;
        for (std::size_t i = 1; i < shownLabels.size(); ++i)
            EXPECT_LT(shownLabels[i - 1].right(), shownLabels[i].left()) << Spectrum::Band(b).name << " label " << i;
    }

    // The captions in the window's font, the labels of the axes and of a selection in one
    // small font, every text whole and apart: with a selection under "E-GSM", and one of a
    // single bar at the right end of a pane.
    FrmSpectrum& window = *spectrum();
    const qreal font = window.font().pointSizeF();
    EXPECT_EQ(control<QLabel>("LblEGSM")->font().pointSizeF(), font);
    for (int b = 0; b < Spectrum::BandCount; ++b)
        EXPECT_EQ(control<QLabel>("LblBandName", b)->font().pointSizeF(), font) << Spectrum::Band(b).name;
    EXPECT_THAT(misfits(&window), IsEmpty());
    drag(kGsm900, 20, 40);
    EXPECT_THAT(misfits(&window), IsEmpty());
    drag(kGsm900, 172, 173);
    EXPECT_THAT(misfits(&window), IsEmpty());
    EXPECT_EQ(sizesOf(&window, control<QLabel>("LblChnlSelInf", kGsm900)->font().family()).size(), 1u);
}

// The band rows start 75 below the toolbar, which is as tall as its buttons need, with the
// info line beside it; in a window too narrow for both on one line the info line stands below
// the toolbar and the rows below the line, and a window narrower than its rows scrolls them
// sideways, the rows standing above the scroll bar.
TEST_F(SpectrumWindow, TheRowsStandBelowTheToolbarAndTheInfoLineAndScrollInANarrowWindow)
{
    FrmSpectrum& window = startScan(c2G5SCN::RFScan, 0x1F);
    const auto* toolbar = control<QToolBar>("CTbrScanning");
    const QWidget* info = control("UctlPanel4");
    const auto* area = window.findChild<QScrollArea*>();
    EXPECT_GE(toolbar->height(), toolbar->sizeHint().height());
    this->window->resize(1600, 1000);
    resizeWindow(Twips::toPixelsX(13785), Twips::toPixelsY(10500));
    EXPECT_EQ(rowsTop(), Twips::height(toolbar) + 75);
    EXPECT_EQ(info->y(), toolbar->y());
    EXPECT_EQ(scrollBar(), 0);
    EXPECT_EQ(Twips::width(control("PicDCS")), Twips::toTwipsX(window.width()) - 30);

    resizeWindow(400, Twips::toPixelsY(10500));
    EXPECT_GE(info->y(), toolbar->geometry().bottom());
    EXPECT_LE(info->geometry().right(), window.width() - 1);
    EXPECT_GT(rowsTop(), Twips::top(info) + Twips::height(info));
    EXPECT_GT(scrollBar(), 0);
    const QWidget* dcs = control("PicDCS");
    EXPECT_GE(dcs->width(), paneWidget(kDcs)->geometry().right() + 1) << "the rows are as wide as they need";
    EXPECT_LE(control("PicPCS")->geometry().bottom(), area->viewport()->height() - 1) << "above the scroll bar";
    EXPECT_THAT(misfits(&window), IsEmpty());
}

// The user narrows the window as far as its frame goes: far enough for the info line to stand
// below the toolbar, the rows scrolling sideways.
TEST_F(SpectrumWindow, TheWindowNarrowsFarEnoughForItsLayoutOfANarrowWindow)
{
    FrmSpectrum& window = startScan(c2G5SCN::RFScan, 0x1F);
    this->window->resize(1600, 1000);
    settle();
    QWidget* frame = frameOf("FrmSpectrum");
    const QSize opened = frame->size();
    frame->resize(1, opened.height());
    settle();
    EXPECT_LT(frame->width(), opened.width());
    const auto* toolbar = control<QToolBar>("CTbrScanning");
    EXPECT_GE(control("UctlPanel4")->y(), toolbar->geometry().bottom());
    EXPECT_GT(scrollBar(), 0);
    EXPECT_THAT(misfits(&window), IsEmpty());
}

// The user shrinks the window as far as its frame goes: each band pane still reads its bars'
// levels, its axis showing every level label, whole and clear of the next, beside bars drawn
// at their levels.
TEST_F(SpectrumWindow, AtItsLeastSizeEveryPaneShowsAllItsLevelLabelsBesideItsBars)
{
    FrmSpectrum& window = startScan(c2G5SCN::RFScan, 0x1F);
    this->window->resize(1600, 1000);
    settle();
    frameOf("FrmSpectrum")->resize(1, 1);
    settle();
    static const char* const kPanels[Spectrum::BandCount] = {"PicSupport850", "PicSupportGSM", "PicDCS", "PicPCS", "PicSupportBandR"};
    for (int b = 0; b < Spectrum::BandCount; ++b) {
        const QString suffix = QString::fromLatin1(Spectrum::Band(b).suffix);
        const QWidget* panel = control(kPanels[b]);
        std::vector<QRect> shown;
        for (const QLabel* l : panel->findChildren<QLabel*>(QStringLiteral("LblRxLev") + suffix))
            if (!l->isHidden())
                shown.push_back(l->geometry());
        std::sort(shown.begin(), shown.end(), [](const QRect& l, const QRect& r) { return l.y() < r.y(); });
        EXPECT_EQ(shown.size(), static_cast<std::size_t>(Spectrum::AxisLevels))
            << Spectrum::Band(b).name << " at a pane of " << paneWidget(b)->height() << " px";
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_LT(shown[i - 1].bottom(), shown[i].top()) << Spectrum::Band(b).name << " label " << i;
        EXPECT_GE(paneWidget(b)->height(), Twips::toPixelsY(151)) << Spectrum::Band(b).name << ": the pane holds no bars";
    }
    EXPECT_THAT(misfits(&window), IsEmpty());
}

// The cursor's read-out shows every value whole in the info line's font: the widest band
// name, the sweep mark's -125 with its minus sign, a BSIC; fitting the window's texts again
// (as each showing of the window does) changes none of them.
TEST_F(SpectrumWindow, TheInfoLineShowsEveryValueWholeInItsFont)
{
    FrmSpectrum& window = startScan(c2G5SCN::RFScan, 0x04);
    scan().Stop_();
    runFor(50);
    bcch(600, 0x91, 40);   // DCS 1800 bar 88: BSIC 2.1 at -70 dBm, and the sweep mark on bar 89
    const QWidget* line = control("UctlPanel4");
    const auto readOut = [&] {
        EXPECT_THAT(misfits(line), IsEmpty()) << info();
        std::set<qreal> sizes;
        for (const QLabel* l : line->findChildren<QLabel*>())
            sizes.insert(l->font().pointSizeF());
        EXPECT_THAT(sizes, ElementsAre(window.font().pointSizeF())) << info();
    };
    hover(kDcs, 89);
    EXPECT_EQ(info(), "DCS 1800|601|-125|");
    readOut();
    hover(kDcs, 88);
    EXPECT_EQ(info(), "DCS 1800|600|-70|2.1");
    readOut();
    TextFit::Fit(&window);
    readOut();
}

TEST_F(SpectrumWindow, ACursorReadsOutTheBarUnderThePointer)
{
    FrmSpectrum& window = startScan(c2G5SCN::RFScan, 0x02);
    runFor(300);   // the first 64 channels: 0 to 63, bars 49 to 112
    ASSERT_GT(window.Pane(kGsm900).bar(50).level, -115);
    const QString level = QString::number(window.Pane(kGsm900).bar(50).level);
    hover(kGsm900, 50);
    EXPECT_EQ(info(), "GSM 900|1|" + level.toStdString() + "|***");
    EXPECT_TRUE(shown("ShpInd", kGsm900));
    EXPECT_EQ(Twips::left(control("ShpRFInd", kGsm900)), Twips::left(paneWidget(kGsm900)) + 30 * 50 + 15 + 15);

    const struct {
        Qt::Key key;
        const char* channel;
    } steps[] = {{Qt::Key_Left, "0"}, {Qt::Key_Left, "1023"}, {Qt::Key_Right, "0"}, {Qt::Key_Right, "1"}};
    for (const auto& s : steps) {
        key(kGsm900, s.key);
        EXPECT_EQ(label("LblARFCN"), QString::fromLatin1(s.channel));
    }
    hover(kGsm900, 0);
    key(kGsm900, Qt::Key_Left);
    EXPECT_EQ(label("LblARFCN"), QStringLiteral("975")) << "the first bar stops the cursor";
    hover(kGsm900, 173);
    key(kGsm900, Qt::Key_Right);
    EXPECT_EQ(label("LblARFCN"), QStringLiteral("124")) << "the last bar stops it";

    // Once the scan has stopped the level reads "***"; a BCCH scan shows the BSIC too.
    scan().Stop_();
    runFor(50);
    hover(kGsm900, 50);
    EXPECT_EQ(label("LblRxLev"), QStringLiteral("***"));
    bcch(1, 0x91, 40);   // BSIC 2.1 at -70 dBm: the first result of a BCCH scan
    EXPECT_EQ(scan().Mode(), 2);
    hover(kGsm900, 50);
    EXPECT_EQ(info(), "GSM 900|1|-70|2.1");
    EXPECT_TRUE(shown("ShpCurrentFreq", kGsm900));
    EXPECT_EQ(window.Pane(kGsm900).bar(51).level, Spectrum::SweepLevel);
    EXPECT_EQ(window.Pane(kGsm900).bar(50).fill, QColor(128, 128, 255));
}

TEST_F(SpectrumWindow, DraggingSelectsOneChannelRangeInTheWholeWindow)
{
    FrmSpectrum& window = startScan(c2G5SCN::RFScan, 0x06);
    drag(kGsm900, 40, 60);
    EXPECT_EQ(label("LblChnlSelInf", kGsm900), QStringLiteral("1015"));
    EXPECT_EQ(label("LblChnlSelSup", kGsm900), QStringLiteral("11"));
    EXPECT_TRUE(shown("ShpSel", kGsm900));
    EXPECT_TRUE(shown("PicSel", kGsm900));
    EXPECT_EQ(Twips::width(control("PicSel", kGsm900)), 600 + 15);

    // Past the press point to the left: the press point stays the right end.
    drag(kDcs, 30, 20);
    EXPECT_FALSE(shown("ShpSel", kGsm900)) << "one selection in the whole window";
    EXPECT_TRUE(shown("ShpSel", kDcs));
    EXPECT_EQ(label("LblChnlSelInf", kDcs), QStringLiteral("532"));
    EXPECT_EQ(label("LblChnlSelSup", kDcs), QStringLiteral("542"));

    // A press without a drag removes the selection.
    mouse(paneWidget(kDcs), QEvent::MouseButtonPress, at(5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(shown("ShpSel", kDcs));
    EXPECT_FALSE(shown("LblChnlSelInf", kDcs));
    (void)window;
}

TEST_F(SpectrumWindow, ZoomRescansTheSelectionAndTakesItsResultsUntilTheScanStops)
{
    FrmSpectrum& window = startScan(c2G5SCN::RFScan, 0x02);
    runFor(100);
    drag(kGsm900, 25, 69);   // channels 1000 to 20
    ASSERT_TRUE(window.Button(QStringLiteral("Zoom"))->isEnabled());
    window.Button(QStringLiteral("Zoom"))->trigger();
    // An RF scan by set of band 1: 1000..1023 and 0..20.
    EXPECT_THAT(scanCommands(), ElementsAre("50 01 02 09 02 03 E8 03 FF 00 00 00 14"));
    EXPECT_TRUE(window.ZoomPictureShown());
    EXPECT_FALSE(window.Zoomed()) << "until the phone reports the scan running";
    runFor(50);
    ASSERT_TRUE(window.Zoomed());
    ASSERT_EQ(window.ZoomView().count(), 45);

    std::map<int, int> levels;
    QObject::connect(&scan(), &c2G5SCN::RFChange, [&](const std::shared_ptr<Cls2G5SCNRFResult>& r) {
        for (const Cls2G5SCNRFScannedARFCN& c : *r)
            levels[c.ARFCN()] = c.RxLev();
    });
    for (int guard = 0; levels.empty() && guard < 100; ++guard)
        runFor(10);
    EXPECT_EQ(levels.size(), 45u);
    EXPECT_EQ(window.ZoomView().bar(29).level, levels[5]) << "channel 5 on bar 29";
    EXPECT_EQ(window.ZoomView().bar(0).level, levels[1000]);
    EXPECT_EQ(window.ZoomView().bar(0).fill, QColor(128, 128, 255));
    EXPECT_EQ(label("LblChannelZoom", 0), QStringLiteral("1000"));
    // The channel labels whole and apart, in the level labels' font.
    EXPECT_THAT(misfits(&window), IsEmpty());
    EXPECT_EQ(control<QLabel>("LblChannelZoom", 0)->font().pointSizeF(), control<QLabel>("LblRxLevZoom", 0)->font().pointSizeF());

    // The zoom cursor reads its bar out.
    auto* zoomPane = control<SpectrumSurface>("PicSpectreZoom");
    const int w = window.ZoomView().barWidth();
    mouse(zoomPane, QEvent::MouseMove, QPointF(Twips::toPixelsX(29 * (w + 15) + 15) + 0.2, 5), Qt::NoButton,
          Qt::NoButton);
    EXPECT_EQ(info(), "GSM 900|5|" + std::to_string(levels[5]) + "|***");

    // The rescan goes on sweep after sweep, and the zoom view with it.
    runFor(3000);
    EXPECT_TRUE(window.Zoomed());
    EXPECT_TRUE(window.ZoomPictureShown());
    EXPECT_TRUE(window.Button(QStringLiteral("Zoom"))->isChecked());

    // The scan stops: the zoom view closes and nothing more is sent. The scanning panel, which
    // shows the zoom's set since the phone reported it, can start the next scan.
    scan().Stop_();
    EXPECT_THAT(scanCommands(), ElementsAre("50 01 00 00"));
    runFor(100);
    EXPECT_FALSE(window.Zoomed());
    EXPECT_FALSE(window.ZoomPictureShown());
    EXPECT_FALSE(window.Button(QStringLiteral("Zoom"))->isChecked());
    EXPECT_THAT(scanCommands(), IsEmpty());
    QAbstractButton* send = this->window->PanelButton(QStringLiteral("SnbScnSend"));
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(send->isEnabled());
}

// While the zoom view takes the results the scanning panel keeps what it shows, and the main
// window holds the panel's "Send" back for a scan that starts then.
TEST_F(SpectrumWindow, WhileZoomedThePanelKeepsItsParametersAndSendWaitsForTheScan)
{
    auto* panel = this->window->findChild<Uctl2G5SCN*>();
    ASSERT_NE(panel, nullptr);
    QAbstractButton* send = this->window->PanelButton(QStringLiteral("SnbScnSend"));
    ASSERT_NE(send, nullptr);
    FrmSpectrum& window = startScan(c2G5SCN::RFScan, 0x06);
    drag(kDcs, 88, 97);
    window.Button(QStringLiteral("Zoom"))->trigger();
    runFor(20);
    ASSERT_TRUE(window.Zoomed());
    const auto shows = [panel] {
        std::string out = panel->UctlTabSCNBand()->isHidden() ? "set tab " : "band tab ";
        for (int i = 0; i < Uctl2G5SCN::BandCount; ++i)
            out += panel->uChkBandScan(i)->Activate() ? 'G' : '-';
        return out;
    };
    const std::string before = shows();

    // Another scan starts while zoomed: its parameters leave the panel as it was, the scan
    // ends the zoom, and "Send" waits for its end.
    scan().Start(c2G5SCN::BCCHScan, 0x04);
    runFor(20);
    EXPECT_FALSE(window.Zoomed());
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(shows(), before) << "the new scan's parameters came while zoomed";
}

TEST_F(SpectrumWindow, LeavingTheZoomRestartsTheScanAsItWas)
{
    FrmSpectrum& window = startScan(c2G5SCN::RFScan, 0x06);
    drag(kDcs, 88, 97);   // 600..609
    window.Button(QStringLiteral("Zoom"))->trigger();
    EXPECT_THAT(scanCommands(), ElementsAre("50 01 02 05 01 02 58 02 61"));
    runFor(20);
    ASSERT_TRUE(window.Zoomed());
    window.Button(QStringLiteral("Zoom"))->trigger();   // off
    EXPECT_FALSE(window.Zoomed());
    EXPECT_THAT(scanCommands(), ElementsAre("50 01 01 01 06")) << "the last by-band bands";
    runFor(20);
    EXPECT_FALSE(window.Zoomed()) << "the restarted scan's report does not zoom again";
    EXPECT_TRUE(window.Button(QStringLiteral("Zoom"))->isEnabled());

    // A scan started elsewhere while zoomed leaves the zoom view without a command of its own.
    window.Button(QStringLiteral("Zoom"))->trigger();
    runFor(20);
    ASSERT_TRUE(window.Zoomed());
    scanCommands();
    scan().Start(c2G5SCN::BCCHScan, 0x04);
    runFor(20);
    EXPECT_FALSE(window.Zoomed());
    EXPECT_FALSE(window.ZoomPictureShown());
    EXPECT_THAT(scanCommands(), ElementsAre("50 02 01 01 04"));

    // A zoom the phone could not scan (the R band) sends nothing.
    drag(4, 2, 5);
    window.Button(QStringLiteral("Zoom"))->trigger();
    EXPECT_THAT(scanCommands(), IsEmpty());
    EXPECT_FALSE(window.Button(QStringLiteral("Zoom"))->isChecked());
    EXPECT_FALSE(window.ZoomPictureShown());
}

// "Zoom" without a selected range does nothing: the running scan goes on as it was.
TEST_F(SpectrumWindow, ZoomWithoutASelectionLeavesTheScanAsItWas)
{
    FrmSpectrum& window = startScan(c2G5SCN::RFScan, 0x06);
    for (bool pressedAway : {false, true}) {
        SCOPED_TRACE(pressedAway ? "selection pressed away" : "no selection yet");
        if (pressedAway) {
            drag(kDcs, 88, 97);
            mouse(paneWidget(kDcs), QEvent::MouseButtonPress, at(5), Qt::LeftButton, Qt::LeftButton);
        }
        window.Button(QStringLiteral("Zoom"))->trigger();
        EXPECT_THAT(scanCommands(), IsEmpty());
        EXPECT_FALSE(window.Button(QStringLiteral("Zoom"))->isChecked());
        EXPECT_FALSE(window.ZoomPictureShown());
        runFor(20);
        EXPECT_FALSE(window.Zoomed());
        EXPECT_EQ(scan().ScnType(), c2G5SCN::ByBand);
    }
}

TEST_F(SpectrumWindow, LeavingAZoomOfABySetScanRestartsTheScanningPanelsSet)
{
    auto* panel = this->window->findChild<Uctl2G5SCN*>();
    ASSERT_NE(panel, nullptr);
    panel->ScanFreqParam().FreqSet(2).Add(ClsChannelSet(520, 540));
    scan().StartBySet(c2G5SCN::BCCHScan, panel->ScanFreqParam());
    runFor(60);
    FrmSpectrum* window = spectrum();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(shown("PicDCS"));
    EXPECT_FALSE(shown("PicGSM850")) << "only the bands of the set";
    drag(kDcs, 10, 12);   // 522..524
    scanCommands();
    window->Button(QStringLiteral("Zoom"))->trigger();
    EXPECT_THAT(scanCommands(), ElementsAre("50 02 02 05 01 02 0A 02 0C"));
    runFor(20);
    ASSERT_TRUE(window->Zoomed());
    window->Button(QStringLiteral("Zoom"))->trigger();
    EXPECT_THAT(scanCommands(), ElementsAre("50 02 02 05 01 02 08 02 1C")) << "the panel's 520..540";
}

TEST_F(SpectrumWindow, FrozenViewsIgnoreResultsButTheMarkerMoves)
{
    FrmSpectrum& window = startScan(c2G5SCN::RFScan, 0x02);
    window.Button(QStringLiteral("MaxHold"))->trigger();
    EXPECT_EQ(window.Button(QStringLiteral("MaxHold"))->toolTip(), QStringLiteral("Disable max hold"));
    this->window->Freeze();
    runFor(500);
    for (int i = 0; i < window.Pane(kGsm900).count(); ++i)
        ASSERT_EQ(window.Pane(kGsm900).bar(i).level, -115) << i;
    bcch(30, 0x91, 40);
    EXPECT_TRUE(shown("ShpCurrentFreq", kGsm900));
    EXPECT_EQ(Twips::left(control("ShpCurrentFreq", kGsm900)), 30 * 79 + 15);
    EXPECT_EQ(window.Pane(kGsm900).bar(79).level, -115);
    this->window->Unfreeze();
    bcch(30, 0x91, 40);
    EXPECT_EQ(window.Pane(kGsm900).bar(79).hold, -70);
    window.Button(QStringLiteral("Clear"))->trigger();
    EXPECT_EQ(window.Pane(kGsm900).bar(79).hold, -115);
    EXPECT_EQ(window.Pane(kGsm900).BsicText(79), QStringLiteral("***"));
    // The end of the scan hides the marker and disables "Zoom".
    scan().Stop_();
    runFor(100);
    ASSERT_EQ(scan().Mode(), 0);
    EXPECT_FALSE(shown("ShpCurrentFreq", kGsm900));
    EXPECT_FALSE(window.Button(QStringLiteral("Zoom"))->isEnabled());
}

TEST_F(SpectrumWindow, ClosingStopsOnlyARunningRfOrBcchScan)
{
    startScan(c2G5SCN::RFScan, 0x02);
    frameOf("FrmSpectrum")->close();
    EXPECT_THAT(scanCommands(), ElementsAre("50 01 00 00"));
    runFor(100);
    EXPECT_EQ(form("FrmSpectrum"), nullptr);

    // The window stays open through a WiFi scan, which it neither zooms nor stops.
    FrmSpectrum& window = startScan(c2G5SCN::RFScan, 0x02);
    scan().StartScanningWifi();
    runFor(50);
    ASSERT_EQ(scan().Mode(), 3);
    EXPECT_FALSE(window.Button(QStringLiteral("Zoom"))->isEnabled());
    phone->takeSent();
    frameOf("FrmSpectrum")->close();
    EXPECT_THAT(scanCommands(), IsEmpty());
}

} // namespace
