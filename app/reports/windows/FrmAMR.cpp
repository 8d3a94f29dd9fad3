/*
 * Draws AMR reports as two scrolling charts stacked in one scroll area, codec modes above and C/I
 * below. Each descriptor of a report shifts both charts left by one step and is painted into the
 * strip freed at the right edge, over the thresholds and active codec set of the current
 * configuration. The last C/I and codec modes are kept between reports so that a new step can be
 * joined to the one before; CLear resets them together with the charts. The layout code keeps the
 * chart heights fixed and changes only their width.
 */
#include "FrmAMR.h"

#include "ReportFields.h"
#include "Twips.h"
#include "UctlGraph.h"
#include "UsableSize.h"
#include "c2G5QoSAMR.h"
#include "cAMRConfiguration.h"
#include "cAMRFrameDescriptor.h"

#include <QAction>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Colours as 0x00BBGGRR.
constexpr std::uint32_t kDownlinkBlue = 0xFF0000;
constexpr std::uint32_t kUplinkRed = 0x0000FF;
constexpr std::uint32_t kActiveSetGrey = 0xE0E0E0;
constexpr std::uint32_t kCIPurple = 0x800080;
// Read from the high byte this is blue 0xC0, green 0xC0, red 0: the teal that the legend writes as
// qRgb(0, 192, 192).
constexpr std::uint32_t kThresholdTeal = 0xC0C000;
constexpr std::uint32_t kHysteresisCyan = 0xFFFFE9;
// Both the scroll distance and the length of the drawn segments; if they differed, the curves
// would show gaps or overlaps.
constexpr int kStep = 3;

// Places a caption near the bottom of the chart from the chart's height at this moment, so the
// chart needs its geometry first. `colour` is a QRgb, with red in the high colour byte, unlike the
// constants above. The label belongs to the chart, where the constructor finds it again to measure
// the width.
QLabel* Legend(UctlGraph* chart, const QString& text, QRgb colour, int left)
{
    auto* label = new QLabel(QStringLiteral("\u2014 ") + text, chart);
    label->setStyleSheet(QStringLiteral("color: rgb(%1,%2,%3)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour)));
    label->move(Twips::toPixelsX(left), chart->height() - Twips::toPixelsY(300));
    return label;
}

} // namespace

FrmAMR::FrmAMR(WindowHost& host, QWidget* parent) : ReportWindow(host, {"FrmAMR", "QoS AMR", 1, 3}, parent)
{
    reBar_ = new QWidget(this);
    reBar_->setObjectName(QStringLiteral("cReBarAMR"));
    tbr_ = new QToolBar(reBar_);
    tbr_->setObjectName(QStringLiteral("cTbrAMR"));
    tbr_->setProperty("band", QStringLiteral("TbrAMR"));
    tbr_->setIconSize(QSize(16, 16));
    tbr_->setMinimumHeight(24);
    auto* band = new QVBoxLayout(reBar_);
    band->setContentsMargins(0, 0, 0, 0);
    band->addWidget(tbr_);
    QAction* clear = tbr_->addAction(style()->standardIcon(QStyle::SP_DialogResetButton), QStringLiteral("Clear"));
    clear->setObjectName(QStringLiteral("Clear"));
    clear->setData(QStringLiteral("Clear"));
    connect(clear, &QAction::triggered, this, &FrmAMR::CLear);
    reBar_->adjustSize();

    const int chartHeight = Twips::toPixelsY(3600);
    // The charts below the toolbar keep their heights: a window lower than both scrolls them.
    charts_ = new QScrollArea(this);
    charts_->setObjectName(QStringLiteral("PicCharts"));
    charts_->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PicChartsPage"));
    graphCodec_ = new UctlGraph(page);
    graphCodec_->setObjectName(QStringLiteral("UctlGraphCodec"));
    graphCodec_->setTitle(QStringLiteral("Codec (kbs)"));
    graphCodec_->setMaxWidth(1000);
    // Modes 0 to 7 get half a unit of margin on both sides, which leaves room for the offsets in
    // Draw: mode 7 is drawn at 7.1 for the downlink and at 6.9 for the uplink.
    graphCodec_->setMinScaleY(-0.5f);
    graphCodec_->setMaxScaleY(7.5f);
    graphCodec_->setGraduationStepY(1);
    graphCodec_->setGraduationStepYRight(1);
    graphCodec_->setNbStep(8);
    graphCodec_->setLabelUnitY(QString());
    graphCodec_->setGuideLinesDisplayed(false);
    graphCodec_->setShowRightScale(false);
    graphCodec_->setGeometry(0, 0, width(), chartHeight);
    // The left scale names the AMR codec modes by their rates.
    graphCodec_->setYAxisLabel({QStringLiteral("4.75"), QStringLiteral("5.15"), QStringLiteral("5.90"),
                                QStringLiteral("6.70"), QStringLiteral("7.4"), QStringLiteral("7.95"),
                                QStringLiteral("10.20"), QStringLiteral("12.20")});

    graphSNR_ = new UctlGraph(page);
    graphSNR_->setObjectName(QStringLiteral("uCtlGraphSNR"));
    graphSNR_->setTitle(QStringLiteral("C/I"));
    graphSNR_->setMaxWidth(1000);
    graphSNR_->setMinScaleY(-0.5f);
    graphSNR_->setMaxScaleY(35);
    graphSNR_->setGraduationStepY(5);
    graphSNR_->setGraduationStepYRight(5);
    graphSNR_->setLabelUnitY(QStringLiteral("(dB)"));
    graphSNR_->setGuideLinesDisplayed(true);
    graphSNR_->setShowRightScale(false);
    graphSNR_->setGeometry(0, chartHeight, width(), chartHeight);

    Legend(graphCodec_, QStringLiteral("Downlink codec"), qRgb(0, 0, 255), 600);
    Legend(graphCodec_, QStringLiteral("Uplink codec"), qRgb(255, 0, 0), 2400);
    Legend(graphCodec_, QStringLiteral("Active codec set"), qRgb(128, 128, 128), 4200);
    Legend(graphSNR_, QStringLiteral("C/I"), qRgb(128, 0, 128), 600);
    Legend(graphSNR_, QStringLiteral("Threshold"), qRgb(0, 192, 192), 2400);
    // Each chart at the width its scales and its legend need; the window is usable where the
    // first shows whole.
    for (const UctlGraph* chart : {graphCodec_, graphSNR_}) {
        // Runs after the Legend calls because the captions count too: a caption at x 280 that
        // wants 90 pixels raises the need to 370.
        chartsWidth_ = std::max(chartsWidth_, chart->minimumSizeHint().width());
        for (const QLabel* legend : chart->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            chartsWidth_ = std::max(chartsWidth_, legend->x() + legend->sizeHint().width());
    }
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 for the height.
    page->resize(width(), graphSNR_->geometry().bottom() + 1);
    charts_->setWidget(page);
    const int bar = charts_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, charts_);
    // At this least height only one chart fits, so the vertical scroll bar is showing and its
    // width has to be added.
    UsableSize::SetOwnLeast(this, QSize(chartsWidth_ + bar, reBar_->height() + chartHeight));
    layOut();

    // Every descriptor is a step of its own, joined to the one before.
    followEach<c2G5QoSAMR>(&c2G5TRC::QOSAMRChange, [this](const c2G5QoSAMR& report) { Draw(report); });
}

// -1 means that there is no previous value: the next descriptor then draws its level without a
// vertical join.
void FrmAMR::CLear()
{
    prevCI_ = -1;
    prevDL_ = -1;
    prevUL_ = -1;
    graphCodec_->CLear();
    graphSNR_->CLear();
}

void FrmAMR::Draw(const c2G5QoSAMR& report)
{
    // Fetched anew for each report. Without a trace or a configuration the thresholds and the
    // active set are left out, while the measured curves are still drawn.
    const std::shared_ptr<const cAMRConfiguration> config = oTrace2G5() ? oTrace2G5()->AMRConfiguration() : nullptr;
    for (int i = 1; i <= report.count(); ++i) {
        const cAMRFrameDescriptor& d = report.Item(i);
        const auto w = static_cast<float>(graphSNR_->MaxWidth());
        const float s = w - kStep;

        // Scrolling comes first, so that the strip from s to w is free for this descriptor; with a
        // MaxWidth of 1000 that is 997 to 1000.
        graphSNR_->ScrollX(kStep);
        if (config)
            for (int j = 1; j <= config->NumberOfThreshold(); ++j) {
                const auto t = static_cast<float>(ReportFields::Number(config->Threshold(j)));
                const auto h = static_cast<float>(ReportFields::Number(config->Hysteresis(j)));
                // The band goes under its two border lines and under the C/I curve, so it is
                // painted first. Threshold 10 with hysteresis 3 gives a band from 10 to 13 and
                // lines at 10 and 13.
                graphSNR_->Box(s, t, w, t + h, kHysteresisCyan, true);
                graphSNR_->Draw(s, t, w, t, kThresholdTeal);
                graphSNR_->Draw(s, t + h, w, t + h, kThresholdTeal);
            }
        const auto ci = static_cast<float>(ReportFields::Number(d.SNR()));
        // The vertical join stands at the left edge of the new strip, where the previous level
        // ended after the scroll.
        if (prevCI_ != -1)
            graphSNR_->Draw(s, prevCI_, s, ci, kCIPurple);
        graphSNR_->Draw(s, ci, w, ci, kCIPurple);
        prevCI_ = ci;

        graphCodec_->ScrollX(kStep);
        if (config) {
            int k = 0;
            // Bit k of the set stands for codec mode k. A set of 0x95 has bits 0, 2, 4 and 7,
            // which draws lines at the labels 4.75, 5.90, 7.4 and 12.20. k also advances over
            // clear bits.
            for (int acs = config->ACS(); acs != 0; acs >>= 1, ++k)
                if (acs & 1)
                    graphCodec_->Draw(s, static_cast<float>(k), w, static_cast<float>(k), kActiveSetGrey);
        }
        // Updates the member passed as `previous`. From mode 4 to mode 7 with offset 0.1 it draws
        // a vertical from 4.1 to 7.1, then a level at 7.1. The opposite offsets keep the two links
        // apart when they use the same mode.
        const auto staircase = [&](int& previous, int mode, float offset, std::uint32_t colour) {
            if (previous != -1)
                graphCodec_->Draw(s, previous + offset, s, mode + offset, colour);
            graphCodec_->Draw(s, mode + offset, w, mode + offset, colour);
            previous = mode;
        };
        staircase(prevDL_, d.CmiDL().toInt(), 0.1f, kDownlinkBlue);
        staircase(prevUL_, d.CmiUL().toInt(), -0.1f, kUplinkRed);
    }
}

void FrmAMR::resizeEvent(QResizeEvent* event)
{
    ReportWindow::resizeEvent(event);
    const QWidget* outer = frame();
    // A minimized window has no useful size; the charts keep their last layout until it is
    // restored.
    if ((outer && outer->isMinimized()) || window()->isMinimized())
        return;
    layOut();
}

void FrmAMR::layOut()
{
    reBar_->resize(width(), reBar_->height());
    const int top = reBar_->height();
    charts_->setGeometry(0, top, width(), std::max(0, height() - top));
    // The charts span the area beside its vertical scroll bar, as wide as they need at least.
    QWidget* page = charts_->widget();
    // Works out beforehand which scroll bars will show. A window narrower than the charts need
    // loses height to the horizontal bar, and a page taller than what is left loses width to the
    // vertical one. With a 16-pixel bar, a window 800 wide and 400 high and a page 480 high, the
    // charts get 784 pixels.
    const int bar = charts_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, charts_);
    const bool sideways = width() < chartsWidth_;
    const int across = charts_->height() - (sideways ? bar : 0) < page->height() ? width() - bar : width();
    page->resize(std::max(across, chartsWidth_), page->height());
    for (UctlGraph* chart : {graphCodec_, graphSNR_})
        chart->resize(page->width(), chart->height());
}
