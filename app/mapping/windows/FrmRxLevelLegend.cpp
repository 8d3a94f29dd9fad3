/*
 * Shows a vertical colour bar of RX levels with one pointer bar per threshold, which the user
 * drags to move a level or double-clicks to pick a colour. Mouse events on the bars come in
 * through the event filter, which turns pixels into twips and calls the PicSeuil handlers. Those
 * change the legend object at once and repaint the colour bar, which reads its colours from that
 * same object. Saving and telling the listeners wait for Apply. LevelY and LevelOfBarTop tie
 * levels to vertical positions for the ticks, bands and bars alike.
 */
#include "FrmRxLevelLegend.h"

#include "DialogService.h"
#include "FctStdLayout.h"
#include "Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>

#include <cmath>

namespace {

constexpr int kBarLeft = 1500;        // threshold bars, right of the colour bar
constexpr int kColorBarLeft = 1290;
constexpr int kLevels = RxLevelLegend::kTopLevel - RxLevelLegend::kBottomLevel;   // 70

// Red sits in the low byte and blue in the third: 0x808000 gives red 0, green 128, blue 128.
QColor frmRxLevelLegendQColor(std::uint32_t rgb)
{
    return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF));
}

// The small picture every threshold bar shows: a pointer towards the colour bar.
QPixmap barPicture()
{
    QPixmap picture(Twips::toPixelsX(FrmRxLevelLegend::BarWidth), Twips::toPixelsY(FrmRxLevelLegend::BarHeight));
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x40, 0x40, 0x40));
    p.setPen(Qt::NoPen);
    const qreal w = picture.width(), h = picture.height();
    p.drawPolygon(QPolygonF({{0, h / 2}, {w, 0}, {w, h}}));
    return picture;
}

// The colour bar: one band per level, from the top level down, on the scale of the ticks.
class ColorBar final : public QWidget {
public:
    // Keeps a reference to the window's legend, not a copy, so a plain update() is enough to show
    // changed thresholds.
    ColorBar(const RxLevelLegend& legend, QWidget* parent) : QWidget(parent), legend_(legend) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // LevelY counts from the top of the tab page, while painting counts from the top of this
        // widget, so the bar's own offset is taken off.
        const double top = FrmRxLevelLegend::ColorBarTop;
        for (std::int32_t level = RxLevelLegend::kTopLevel; level >= RxLevelLegend::kBottomLevel; --level) {
            const double y1 = FrmRxLevelLegend::LevelY(level) - top;
            const double y2 = FrmRxLevelLegend::LevelY(level - 1) - top;
            const int from = Twips::toPixelsY(y1), to = Twips::toPixelsY(y2);
            // Both edges are rounded from the shared scale, so neighbouring bands meet without
            // gaps. The minimum of 1 keeps a band visible when its edges round to the same pixel.
            p.fillRect(QRect(0, from, width(), std::max(1, to - from)), frmRxLevelLegendQColor(legend_.ColorOfLevel(level)));
        }
        p.setPen(Qt::black);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    const RxLevelLegend& legend_;
};

} // namespace

// Linear scale in twips: -40 lies 30 below the top of the colour bar, -110 lies 45 above its
// bottom, and -75 gives -35 / -70 = 0.5, halfway between them.
double FrmRxLevelLegend::LevelY(double level)
{
    return ColorBarTop + 30 + (level + 40) / -70.0 * (ColorBarHeight - 75);
}

// Inverse of LevelY, taken at the bar's centre because the pointer's tip is there, and rounded to
// a whole level.
std::int32_t FrmRxLevelLegend::LevelOfBarTop(int barTop)
{
    const double centre = barTop + BarHeight / 2.0;
    return static_cast<std::int32_t>(std::nearbyint((centre - ColorBarTop - 30) / (ColorBarHeight - 75) * -70.0 - 40));
}

FrmRxLevelLegend::FrmRxLevelLegend(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowCloseButtonHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FrmRxLevelLegend"));
    setWindowTitle(QStringLiteral("Mapping legend"));
    setFixedSize(Twips::toPixelsX(3090), Twips::toPixelsY(4560));

    tab_ = new QTabWidget(this);
    tab_->setObjectName(QStringLiteral("TabLegend"));
    Twips::setGeometry(tab_, 60, 60, 2970, 4440 - 600);
    scale_ = new QWidget;
    scale_->setObjectName(QStringLiteral("PicScale"));
    tab_->addTab(scale_, QStringLiteral("Rx level (dBm)"));

    colorBar_ = new ColorBar(legend_, scale_);
    colorBar_->setObjectName(QStringLiteral("PicColorBar"));
    Twips::setGeometry(colorBar_, kColorBarLeft, ColorBarTop, ColorBarWidth, ColorBarHeight);

    QFont labelFont(QStringLiteral("MS Serif"));
    labelFont.setPointSizeF(6.75);
    for (int k = 0; k < RxLevelLegend::kThresholds; ++k) {
        // Tick k stands for -40 - 10 * k, so k = 3 marks -70.
        const int y = static_cast<int>(std::nearbyint(LevelY(-40 - 10 * k)));
        auto* tick = new QWidget(scale_);
        tick->setObjectName(QStringLiteral("LnTick%1").arg(k));
        tick->setAutoFillBackground(true);
        tick->setPalette(QPalette(Qt::black));
        Twips::setGeometry(tick, kColorBarLeft - 120, y, 105, 15);
        auto* label = new QLabel(QString::number(-40 - 10 * k), scale_);
        label->setObjectName(QStringLiteral("LblLevel%1").arg(k));
        label->setTextFormat(Qt::PlainText);
        label->setFont(labelFont);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Twips::setGeometry(label, 300, y - 120, 840, 240);
    }
    const QPixmap picture = barPicture();
    for (int i = 0; i < RxLevelLegend::kThresholds; ++i) {
        auto* bar = new QLabel(scale_);
        bar->setObjectName(QStringLiteral("PicSeuil%1").arg(i));
        bar->setPixmap(picture);
        bar->installEventFilter(this);
        // The first and last bars cannot be dragged, so they keep the normal cursor; a
        // double-click still changes their colour.
        if (i > 0 && i < RxLevelLegend::kThresholds - 1)
            bar->setCursor(Qt::SizeVerCursor);
        bars_[static_cast<std::size_t>(i)] = bar;
    }

    cmdLoadDefault_ = new QPushButton(QStringLiteral("Load default"), this);
    cmdLoadDefault_->setObjectName(QStringLiteral("CmdLoadDefault"));
    Twips::setGeometry(cmdLoadDefault_, 120, 4020, 1350, 375);
    connect(cmdLoadDefault_, &QPushButton::clicked, this, &FrmRxLevelLegend::CmdLoadDefault_Click);
    cmdApply_ = new QPushButton(QStringLiteral("Apply"), this);
    cmdApply_->setObjectName(QStringLiteral("CmdApply"));
    Twips::setGeometry(cmdApply_, 1620, 4020, 1350, 375);
    connect(cmdApply_, &QPushButton::clicked, this, &FrmRxLevelLegend::CmdApply_Click);

    // Form_Load: the defaults first, then the stored thresholds over them.
    CmdLoadDefault_Click();
    legend_.Load();
    // Loading changes only the legend object, so the bars must be placed again to match it.
    for (int i = 0; i < RxLevelLegend::kThresholds; ++i)
        placeBarOnLevel(i);
    BuildColorTable();
}

// Keeps the exact top in twips beside the widget's geometry, which holds whole pixels only.
void FrmRxLevelLegend::placeBar(int i, int top)
{
    barTops_[static_cast<std::size_t>(i)] = top;
    Twips::setGeometry(bars_[static_cast<std::size_t>(i)], kBarLeft, top, BarWidth, BarHeight);
}

void FrmRxLevelLegend::placeBarOnLevel(int i)
{
    placeBar(i, static_cast<int>(std::nearbyint(LevelY(legend_.threshold(i).Rxlevel) - BarHeight / 2.0)));
}

void FrmRxLevelLegend::BuildColorTable()
{
    colorBar_->update();
}

void FrmRxLevelLegend::CmdLoadDefault_Click()
{
    legend_.LoadDefault();
    for (int i = 0; i < RxLevelLegend::kThresholds; ++i)
        placeBarOnLevel(i);
    BuildColorTable();
}

// Saves before emitting, so a listener that reads the stored legend finds the new thresholds.
void FrmRxLevelLegend::CmdApply_Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    legend_.SaveLegend();
    QApplication::restoreOverrideCursor();
    emit ChangeColor();
}

void FrmRxLevelLegend::PicSeuil_MouseDown(int, int y)
{
    grabOffset_ = y;
}

void FrmRxLevelLegend::PicSeuil_MouseMove(int index, Qt::MouseButtons buttons, int y)
{
    if (index < 1 || index > RxLevelLegend::kThresholds - 2 || buttons != Qt::LeftButton)
        return;
    // y is measured from the bar, which moves along with the mouse. With the top at 1000, a grab
    // at 60 and the mouse now at 90, the new top is 1030. A move that would overlap a neighbour is
    // dropped whole, not cut short.
    const int proposed = BarTop(index) + y - grabOffset_;
    // A bar may touch its neighbours but never overlap them.
    if (proposed + BarHeight <= BarTop(index + 1) && proposed >= BarTop(index - 1) + BarHeight)
        placeBar(index, proposed);
}

// The level follows only on release; during the drag the colour bar keeps its old bands.
void FrmRxLevelLegend::PicSeuil_MouseUp(int index)
{
    if (index < 1 || index > RxLevelLegend::kThresholds - 2)
        return;
    legend_.setThresholdLevel(index, LevelOfBarTop(BarTop(index)));
    BuildColorTable();
}

void FrmRxLevelLegend::PicSeuil_DblClick(int index)
{
    ColorDialogRequest request;
    // The dialog opens on the colour last chosen in this window, whichever bar it was for.
    // Cancelling changes nothing.
    request.initialColor = lastColor_;
    request.owner = this;
    const std::optional<std::uint32_t> chosen = dialogs().colorDialog(request);
    if (!chosen)
        return;
    lastColor_ = *chosen;
    legend_.setThresholdColor(index, *chosen);
    BuildColorTable();
}

bool FrmRxLevelLegend::eventFilter(QObject* watched, QEvent* event)
{
    for (int i = 0; i < RxLevelLegend::kThresholds; ++i) {
        if (watched != bars_[static_cast<std::size_t>(i)])
            continue;
        auto* mouse = dynamic_cast<QMouseEvent*>(event);
        // Paint and other non-mouse events go on to the label, which still has to draw its
        // picture.
        if (!mouse)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            PicSeuil_MouseDown(i, Twips::toTwipsY(static_cast<int>(mouse->position().y())));
            return true;
        case QEvent::MouseMove:
            PicSeuil_MouseMove(i, mouse->buttons(), Twips::toTwipsY(static_cast<int>(mouse->position().y())));
            return true;
        case QEvent::MouseButtonRelease:
            PicSeuil_MouseUp(i);
            return true;
        case QEvent::MouseButtonDblClick:
            PicSeuil_DblClick(i);
            return true;
        default:
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Really closes the window. The flag must be set before close(), or closeEvent would only hide it.
void FrmRxLevelLegend::Unload()
{
    FctStd::SaveFormLayout(this);
    unloading_ = true;
    close();
}

void FrmRxLevelLegend::closeEvent(QCloseEvent* event)
{
    if (unloading_) {
        event->accept();
        return;
    }
    // The user's close only hides the legend: its state stays for the next show.
    event->ignore();
    hide();
}
