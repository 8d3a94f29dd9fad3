/*
 * Draws the received levels of an RF or BCCH scan as bars, one pane per GSM band, and offers a
 * zoom onto a range of channels selected with the mouse. Results from the scanning service go into
 * the band models, or into the zoom model while zoomed_ is set, and the panes read their bars from
 * those models when they paint. Form_Resize places the toolbar, info line and band area first,
 * since the layout of the band rows or of the zoom picture reads those positions. ZoomIn shows the
 * zoom picture and restarts the scan on the selected channels; zoomed_ follows when that scan
 * reports its start. When a scan ends, a timer fades the bars until none falls any more.
 */
#include "FrmSpectrum.h"

#include "ClsMobile.h"
#include "ClsMobileCapabilities.h"
#include "ClsQuelmZeloConnector.h"
#include "Cls2G5SCNRFResult.h"
#include "Cls2G5ScannedBCCH.h"
#include "FctStd.h"
#include "InputCodes.h"
#include "SpectrumSurface.h"
#include "Twips.h"
#include "UctlPanel.h"
#include "UsableSize.h"
#include "Uctl2G5SCN.h"
#include "WindowFactories.h"
#include "c2G5IS.h"
#include "c2G5SCN.h"
#include "cAId2G5.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Spectrum;

namespace {

// Band numbers index bands_ and are also the bit positions in the mask LayoutBandPanes gets from
// ShownBands. GSM 850 is band 0 and is written as a plain 0 in the code.
constexpr int kGsm900 = 1;
constexpr int kDcs = 2;
constexpr int kPcs = 3;
constexpr int kBandR = 4;
// The panes in the order they are cleared and faded.
constexpr int kPaneOrder[BandCount] = {0, 4, 1, 2, 3};

// The window's first size (twips).
constexpr int kDefaultWidth = 13785;
constexpr int kDefaultHeight = 10500;
constexpr int kToolbarLeft = 45;
constexpr int kToolbarTop = 30;
constexpr int kToolbarHeight = 300;   // the least: the toolbar is as tall as its buttons need
constexpr int kStripGap = 30;         // toolbar to info line when it stands below the toolbar
constexpr int kInfoWidth = 5055;
constexpr int kInfoHeight = 300;
constexpr int kInfoRightGap = 165;
constexpr int kRowLeft = 15;
constexpr int kRows = 3;   // the most rows: GSM 850 with GSM-R and GSM 900, DCS, PCS
// A band panel: header, selection strip and pane, shifted 45 right in the DCS and PCS rows.
constexpr int kPanelLeft = 345;
constexpr int kHeaderTop = 75;
constexpr int kHeaderHeight = 375;
constexpr int kNameTop = 105;
constexpr int kStripTop = 435;
constexpr int kStripHeight = 165;
constexpr int kPaneTop = 630;
// The room kept below a pane for its channel ticks and for the channel numbers, which start 30
// twips under the pane.
constexpr int kPaneBottomMargin = 240;
// FitBandPane leaves a pane at its former height when the row would give it less than this.
constexpr int kMinPaneHeight = 151;
constexpr int kEGsmWidth = 1515;
constexpr int kCaptionMargin = 60;      // band name to the sides of its caption box
constexpr int kChannelLabelGap = 30;    // least space between two channel labels
constexpr int kTickLength = 60;
constexpr int kLabelGap = 105;   // level labels end this far left of the pane
constexpr int kRowGap = 75;
constexpr int kSubPanelGap = 300;
constexpr int kSelectorGrip = 90;
// Zoom view.
constexpr int kZoomPaneLeft = 390;
constexpr int kZoomPaneTop = 90;
constexpr int kZoomRightMargin = 50;
constexpr int kZoomTickLength = 75;

const QColor kCursorFill{0, 255, 0};
const QColor kCursorBorder{255, 0, 255};
const QColor kSelFill{16, 16, 16};
const QColor kSelBorder{48, 48, 48};
const QColor kZoomSelFill{48, 0, 48};
const QColor kZoomSelBorder{128, 0, 128};
const QColor kZoomTickBorder{96, 0, 96};
const QColor kBarBorder{0, 0, 255};

// The key becomes the action's object name, by which Button finds it, and is also what
// Tbr_ButtonClick compares. The image name selects the drawing in picture.
struct FrmSpectrumButtonDef {
    const char* key;   // nullptr: a separator
    const char* image;
    const char* tip;
    bool toggle;
};
const FrmSpectrumButtonDef kFrmSpectrumButtons[] = {
    {"Clear", "Clear", "Clear", false},
    {nullptr, nullptr, nullptr, false},
    {"MaxHold", "MaxHold", "Max hold", true},
    {"Zoom", "ZoomIn", "Zoom", true},
};

// The toolbar's pictures, drawn in code: a pane swept clean, bars under their max-hold line,
// a magnifying glass.
QPixmap picture(const char* image)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // Names other than Clear and MaxHold end in the last branch and get the magnifying glass, so a
    // new button needs a branch of its own.
    const QLatin1String key(image);
    if (key == QLatin1String("Clear")) {
        p.fillRect(2, 2, 12, 12, Qt::white);
        p.setPen(QColor(128, 128, 128));
        p.drawRect(2, 2, 11, 11);
        p.setPen(QPen(QColor(200, 0, 0), 2));
        p.drawLine(5, 5, 11, 11);
        p.drawLine(11, 5, 5, 11);
    } else if (key == QLatin1String("MaxHold")) {
        const int heights[] = {6, 10, 4, 8};
        for (int i = 0; i < 4; ++i)
            p.fillRect(2 + 3 * i, 15 - heights[i], 2, heights[i], QColor(0, 0, 255));
        p.setPen(QPen(QColor(255, 64, 64), 1));
        p.drawLine(1, 3, 14, 3);
    } else {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(40, 40, 40), 1.5));
        p.setBrush(QColor(220, 235, 255));
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        p.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
        p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
        p.setPen(QPen(QColor(40, 40, 40), 2.5));
        p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    }
    return pixmap;
}

QFont smallSerif()
{
    QFont font(QStringLiteral("MS Serif"));
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(6.75);
    font.setStretch(QFont::SemiCondensed);
    return font;
}

QLabel* makeLabel(QWidget* parent, const QString& name, int index, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // A negative index marks a control that stands alone and gets no Index property.
    if (index >= 0)
        label->setProperty("Index", index);
    label->setTextFormat(Qt::PlainText);
    return label;
}

template <class W>
W* named(W* w, const QString& name, int index)
{
    w->setObjectName(name);
    if (index >= 0)
        w->setProperty("Index", index);
    return w;
}

// Where band b's name starts in its caption box: GSM 900's after its E-GSM part.
int nameOffset(int b)
{
    return b == kGsm900 ? kEGsmWidth : 0;
}

// The width of the widest of `texts` in `font` (pixels).
int widest(const QFont& font, const QStringList& texts)
{
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& text : texts)
        width = std::max(width, metrics.horizontalAdvance(text));
    return width;
}

// The numbers of `digits` digits that repeat one digit, after `prefix`: the widest of them is
// as wide as any number of that many digits.
QStringList numbers(int digits, const QString& prefix = {})
{
    QStringList out;
    // numbers(3, "-") gives "-000", "-111" and so on to "-999". Measuring these ten texts is
    // enough because the digit that is widest in the font is among them.
    for (char d = '0'; d <= '9'; ++d)
        out << prefix + QString(digits, QLatin1Char(d));
    return out;
}

// A label's height for its text (twips).
int labelHeight(const QLabel* label)
{
    return Twips::toTwipsY(label->sizeHint().height());
}

// The size a label showing `text` in `font` takes.
QSize labelSize(const QFont& font, const QString& text)
{
    QLabel label(text);
    label.setFont(font);
    return label.sizeHint();
}

// The twips a text `pixels` wide needs beyond `room` twips, in whole pixels.
int beyond(int pixels, int room)
{
    const int perPixel = Twips::perPixelX();
    // The excess is rounded up to whole pixels. At 15 twips a pixel, a text of 20 pixels takes 300
    // twips; against a room of 245 it lacks 55, and the result is 60. A text that fits gives 0.
    const int more = Twips::toTwipsX(pixels) - room;
    return more > 0 ? (more + perPixel - 1) / perPixel * perPixel : 0;
}

// Gives a label its text's size (or `width` pixels) and centres it on `centre`, its top at
// `top` (twips in its parent); placed in pixels, so that rounding never takes a pixel of the
// text's room.
void centreLabel(QLabel* label, int centre, int top, int width = 0)
{
    const QSize size = label->sizeHint();
    // The given width is a minimum: a text that needs more still gets its full size, so it is not
    // cut off.
    const int w = std::max(width, size.width());
    label->setGeometry(Twips::toPixelsX(centre) - w / 2, Twips::toPixelsY(top), w, size.height());
}

// The level axis of a pane: grid lines on the pane, a tick and a label per level to its left,
// each label right-aligned where the labels end; a label that would meet the last one shown
// is hidden ("-30" never).
void drawAxis(SpectrumSurface* pane, QWidget* parent, int paneLeft, int paneTop, int paneHeight,
              std::vector<QLabel*>& labels, std::vector<SpectrumShape*>& ticks, const QString& labelName,
              const QString& tickName)
{
    // The labels' common right edge is converted to pixels once, so rounding cannot make them end
    // in different columns.
    const int right = Twips::toPixelsX(paneLeft - kLabelGap);
    int lastBottom = 0;   // pixels
    for (int k = 0; k < AxisLevels; ++k) {
        const int level = AxisLevel(k);
        pane->DrawLevelLine(level);
        // Ticks and labels are created on the first call and reused afterwards. Both vectors grow
        // together, so the size of one tells whether index k exists in the other as well.
        if (static_cast<int>(ticks.size()) <= k) {
            ticks.push_back(named(new SpectrumShape(parent, Qt::black), tickName, k));
            QLabel* label = makeLabel(parent, labelName, k, QString::number(level));
            label->setFont(smallSerif());
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            labels.push_back(label);
        }
        const int y = paneTop + AxisTickY(k, paneHeight);
        Twips::setGeometry(ticks[static_cast<std::size_t>(k)], paneLeft - kTickLength, y, kTickLength, 15);
        ticks[static_cast<std::size_t>(k)]->show();
        QLabel* label = labels[static_cast<std::size_t>(k)];
        const QSize size = label->sizeHint();
        const int top = Twips::toPixelsY(y) - size.height() / 2;
        label->setGeometry(right - size.width(), top, size.width(), size.height());
        // lastBottom moves on only for a label that is shown. A hidden label therefore does not
        // push out the one after it, and on a low pane the labels thin out instead of overlapping.
        if (k > 0 && top < lastBottom) {
            label->hide();
        } else {
            label->show();
            lastBottom = top + size.height();
        }
    }
}

} // namespace

FrmSpectrum::FrmSpectrum(WindowHost& host, QWidget* parent)
    : QWidget(parent), host_(host), tmr_(host.Clock())
{
    // The steps below depend on their order. The band entries come first, then the measured room
    // for the fonts, because buildWindow and buildBand place their controls with it. The signals
    // are connected after the controls exist that their handlers use.
    setObjectName(QStringLiteral("FrmSpectrum"));
    setWindowTitle(QStringLiteral("Scannning"));
    setAutoFillBackground(true);
    for (int b = 0; b < BandCount; ++b)
        bands_.emplace_back(b);
    // The timer is only prepared here. oScan2G5_StatusChange switches it on when a scan ends, and
    // Tmr_Timer switches it off once the bars have stopped falling.
    tmr_.setInterval(100);
    tmr_.setOnTick([this] { Tmr_Timer(); });

    // Load: the scanning service of the connected phone.
    if (ClsMobile* phone = host.Connector().ConnectedZelo()) {
        // Without a phone or its service both members stay empty. bandSupported then answers
        // false, ZoomIn refuses, and the window just shows no results.
        if (cAId2G5* aid = phone->AId2G5()) {
            oScan2G5_ = aid->Scanning();
            infos_ = aid->InfosAndSettings();
        }
    }
    // The room this screen's fonts need beyond the design.
    const QFont serif = smallSerif();
    QStringList levels;
    for (int k = 0; k < AxisLevels; ++k)
        levels << QString::number(AxisLevel(k));
    const int levelLabels = widest(serif, levels);
    // The design leaves 345 - 105 = 240 twips for the level labels beside a band pane, and 390 -
    // 105 = 285 beside the zoom pane. What the widest label needs beyond that shifts the pane to
    // the right.
    axisRoom_ = beyond(levelLabels, kPanelLeft - kLabelGap);
    zoomAxisRoom_ = beyond(levelLabels, kZoomPaneLeft - kLabelGap);
    const int endLabelsTop = Twips::toPixelsY(kNameTop) + labelSize(font(), QStringLiteral("E-GSM")).height()
        + labelSize(serif, QStringLiteral("974")).height();
    // The band name and, under it, the channel labels of a selection must fit above the selection
    // strip. With texts 16 and 12 pixels high at 15 twips a pixel they end at 7 + 16 + 12 = 35
    // pixels, or 525 twips, so strip and pane move down by 525 - 435 = 90.
    captionRoom_ = std::max(0, Twips::toTwipsY(endLabelsTop) - kStripTop);
    // A pane reads its bars' levels when its axis shows every level label, one clear of the
    // next (ten dB apart; the rounding of the ticks to pixels kept in hand).
    const int levelLabel = Twips::toTwipsY(labelSize(serif, levels.last()).height() + 1);
    // Adding 9 before the division by 10 rounds up, so the pane does not come out a twip short of
    // what the labels need.
    readablePane_ = std::max(kMinPaneHeight, 30 + (LevelSpan * levelLabel + 9) / 10);
    zoomLabelWidth_ = std::max(Zoom::LabelWidth, Twips::toTwipsX(widest(serif, numbers(4))));
    buildWindow();
    for (int b = 0; b < BandCount; ++b)
        BuildBandPane(b);
    if (oScan2G5_) {
        // Results arrive as shared pointers and may be empty; the handlers take references, so an
        // empty one is dropped here.
        connect(oScan2G5_, &c2G5SCN::RFChange, this, [this](const std::shared_ptr<Cls2G5SCNRFResult>& r) {
            if (r)
                oScan2G5_RFChange(*r);
        });
        connect(oScan2G5_, &c2G5SCN::BCCHChange, this, [this](const std::shared_ptr<Cls2G5ScannedBCCH>& r) {
            if (r)
                oScan2G5_BCCHChange(*r);
        });
        connect(oScan2G5_, &c2G5SCN::StatusChange, this, &FrmSpectrum::oScan2G5_StatusChange);
        connect(oScan2G5_, &c2G5SCN::ParamChange, this, &FrmSpectrum::oScan2G5_ParamChange);
    }
    // The scan that made the main window open this window was reported before the window
    // followed the scanning service: it can be zoomed like any later one.
    const std::int32_t mode = oScan2G5_ ? oScan2G5_->Mode() : c2G5SCN::NoScan;
    Button(QStringLiteral("Zoom"))->setEnabled(mode == c2G5SCN::RFScan || mode == c2G5SCN::BCCHScan);
    resize(Twips::toPixelsX(kDefaultWidth), Twips::toPixelsY(kDefaultHeight));
    // Narrower than its toolbar and info line side by side, the window puts the info line below
    // the toolbar: it is usable down to the width of the info line, with each of its rows at the
    // height where a pane reads its levels, the scroll bar below them.
    const int width = kToolbarLeft + std::max(Twips::toTwipsX(toolbar_->width()), infoWidth_) + kInfoRightGap;
    // With no extra caption room and a readable pane of 151, a row takes 630 + 0 + 151 + 240 =
    // 1021 twips. With a toolbar of 300 the least height is then 30 + 300 + 30 + 300 + 4 * 75 + 3
    // * 1021 = 4023 twips, to which the scroll bar is added.
    const int row = kPaneTop + captionRoom_ + readablePane_ + kPaneBottomMargin;
    const int height = kToolbarTop + toolbarHeight() + kStripGap + kInfoHeight + kRowGap * (kRows + 1) + kRows * row;
    UsableSize::SetOwnLeast(this, QSize(Twips::toPixelsX(width),
                                        Twips::toPixelsY(height) + bandArea_->horizontalScrollBar()->sizeHint().height()));
}

FrmSpectrum::~FrmSpectrum() = default;

// ---- building

void FrmSpectrum::buildWindow()
{
    rebar_ = named(new QWidget(this), QStringLiteral("cReBarScanning"), -1);
    toolbar_ = named(new QToolBar(rebar_), QStringLiteral("CTbrScanning"), -1);
    toolbar_->setProperty("BandKey", QStringLiteral("TbrScanning"));
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar_->setIconSize(QSize(16, 16));
    for (const FrmSpectrumButtonDef& def : kFrmSpectrumButtons) {
        if (!def.key) {
            toolbar_->addSeparator();
            continue;
        }
        const QString key = QString::fromLatin1(def.key);
        QAction* action = toolbar_->addAction(QIcon(picture(def.image)), key);
        action->setProperty("image", QString::fromLatin1(def.image));
        action->setObjectName(key);
        action->setToolTip(QString::fromLatin1(def.tip));
        action->setCheckable(def.toggle);
        // QAction emits triggered for a click but not for setChecked. ZoomIn and ZoomOut can
        // therefore uncheck the Zoom button without running Tbr_ButtonClick again.
        connect(action, &QAction::triggered, this, [this, key] { Tbr_ButtonClick(key); });
    }
    // As tall as its buttons need: the band rows are laid out below its own height.
    const QSize buttons = toolbar_->sizeHint();
    toolbar_->setGeometry(Twips::toPixelsX(kToolbarLeft), Twips::toPixelsY(kToolbarTop), buttons.width(),
                          std::max(buttons.height(), Twips::toPixelsY(kToolbarHeight)));
    Button(QStringLiteral("Zoom"))->setEnabled(false);
    buildInfoLine();

    bandArea_ = named(new QScrollArea(this), QStringLiteral("PicBandRows"), -1);
    bandArea_->setFrameShape(QFrame::NoFrame);
    // The rows take the area's height; only a window narrower than the rows scrolls them.
    bandArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget hands it over to the scroll area, which then owns
    // it.
    bandRows_ = new QWidget;
    bandRows_->setObjectName(QStringLiteral("PicBandRowsContents"));
    bandArea_->setWidget(bandRows_);
    // This row is shared by the panels of GSM 850, GSM-R and GSM 900, while the DCS and PCS panels
    // are rows themselves. It has to exist before buildBand runs, which uses it as the parent of
    // those three.
    picGSM850_ = named(new QWidget(bandRows_), QStringLiteral("PicGSM850"), -1);
    Twips::setLeft(picGSM850_, kRowLeft);
    for (int b = 0; b < BandCount; ++b)
        buildBand(b);
    // The scan parameters decide which rows are shown.
    for (QWidget* row : {picGSM850_, band(kDcs).panel, band(kPcs).panel})
        row->hide();

    picZoom_ = named(new QWidget(this), QStringLiteral("PicZoom"), -1);
    zoomPane_ = named(new SpectrumSurface(picZoom_), QStringLiteral("PicSpectreZoom"), -1);
    // The pane holds no bars of its own. It asks zoom_ through these functions whenever it needs
    // them, so a change to the model only has to be followed by a repaint.
    zoomPane_->setBars({[this] { return zoom_.count(); }, [this](int i) -> const Bar& { return zoom_.bar(i); },
                        [this](int i) { return zoom_.BarLeft(i); }, [this] { return zoom_.barWidth(); }, std::nullopt,
                        ZoomColours::HoldFill, ZoomColours::HoldBorder});
    // The size is provisional; PicZoom_Resize replaces it when the picture is laid out.
    Twips::setGeometry(zoomPane_, zoomPaneLeft(), kZoomPaneTop, 3000, 2000);
    selZoom_ = named(new SpectrumShape(zoomPane_, kZoomSelBorder, kZoomSelFill, true), QStringLiteral("ShpSelZoom"), -1);
    rfIndZoom_ = named(new SpectrumShape(picZoom_, kZoomTickBorder, kZoomSelFill), QStringLiteral("ShpRFIndZoom"), -1);
    selZoom_->hide();
    rfIndZoom_->hide();
    connect(zoomPane_, &SpectrumSurface::MouseMove, this,
            [this](int button, int shift, int x, int y) { PicSpectreZoom_MouseMove(button, shift, x, y); });
    picZoom_->setAutoFillBackground(true);
    picZoom_->hide();
}

void FrmSpectrum::buildInfoLine()
{
    info_ = named(new UctlPanel(this), QStringLiteral("UctlPanel4"), -1);
    // Each fixed text takes its own width; each value its design width, or what its widest
    // value needs in the line's font; the BSIC the rest of the panel.
    QStringList bands;
    for (int b = 0; b < BandCount; ++b)
        bands << FctStd::BandName(b);
    QStringList bsics{NoBsic};
    for (const QString& n : numbers(1))
        bsics << n + QLatin1Char('.') + n;
    // Text takes the width of its own label, Value the larger of its design width and its widest
    // possible value, and Rest is stretched to the panel's end after the loop.
    enum class Piece { Text, Value, Rest };
    struct InfoPiece {
        const char* name;
        const char* text;
        int width;
        Piece kind;
        QStringList values;
    };
    // The pieces run from left to right. The names of the value labels must match the findChild
    // calls below, which fetch them for later updates.
    const InfoPiece pieces[] = {
        {"LblInfoText", "Band : ", 0, Piece::Text, {}},
        {"LblBand", "", 780, Piece::Value, bands},
        {"LblInfoText", ", ARFCN : ", 0, Piece::Text, {}},
        {"LblARFCN", "", 360, Piece::Value, numbers(4)},
        {"LblInfoText", ", Rx level :", 0, Piece::Text, {}},
        {"LblRxLev", "", 315, Piece::Value, numbers(3, QStringLiteral("-")) << NoBsic},
        {"LblInfoText", "dBm", 0, Piece::Text, {}},
        {"LblInfoText", ", BSIC :", 0, Piece::Text, {}},
        {"LblBSIC", "", 0, Piece::Rest, bsics},
    };
    int x = 60;
    int fixed = 0;
    for (const InfoPiece& piece : pieces) {
        // Only the fixed texts are numbered. They share the name LblInfoText, so the counter gives
        // them the indices 0 to 4.
        QLabel* label = makeLabel(info_, QString::fromLatin1(piece.name), piece.kind == Piece::Text ? fixed++ : -1,
                                  QString::fromLatin1(piece.text));
        label->setAlignment((piece.kind == Piece::Value ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        const int text = Twips::toTwipsX(widest(label->font(), piece.kind == Piece::Text ? QStringList{label->text()} : piece.values));
        const int width = piece.kind == Piece::Value ? std::max(piece.width, text) : text;
        Twips::setGeometry(label, x, 15, width, kInfoHeight - 30);
        x += width;
    }
    // The design width is kept unless the measured pieces need more. placeTopStrip and the
    // window's least width both use the result.
    infoWidth_ = std::max(kInfoWidth, x + 30);
    lblBand_ = info_->findChild<QLabel*>(QStringLiteral("LblBand"));
    lblARFCN_ = info_->findChild<QLabel*>(QStringLiteral("LblARFCN"));
    lblRxLev_ = info_->findChild<QLabel*>(QStringLiteral("LblRxLev"));
    lblBSIC_ = info_->findChild<QLabel*>(QStringLiteral("LblBSIC"));
    Twips::setWidth(lblBSIC_, infoWidth_ - Twips::left(lblBSIC_) - 30);
}

void FrmSpectrum::buildBand(int b)
{
    BandControls& c = band(b);
    static const char* const kPanels[BandCount] = {"PicSupport850", "PicSupportGSM", "PicDCS", "PicPCS", "PicSupportBandR"};
    // DCS and PCS stand directly in the band area as rows of their own; the other panels are
    // placed side by side in the GSM row.
    c.panel = named(new QWidget(b == kDcs || b == kPcs ? bandRows_ : picGSM850_), QString::fromLatin1(kPanels[b]), -1);
    c.paneLeft = kPanelLeft + (b == kDcs || b == kPcs ? 45 : 0) + axisRoom_;
    const int width = PaneWidth(b);

    c.header = named(new SpectrumShape(c.panel, Qt::black, QColor(Qt::white)), QStringLiteral("ShpBand"), b);
    if (b == kGsm900) {
        // Created after the header and before the labels, because later children are stacked on
        // top: the coloured part covers the white box but not its text.
        c.egsm = named(new SpectrumShape(c.panel, Colours::Grid, Colours::EGsmFill), QStringLiteral("ShpBandEGSM"), -1);
        Twips::setGeometry(c.egsm, c.paneLeft, kHeaderTop, kEGsmWidth, kHeaderHeight + captionRoom_);
        QLabel* egsm = makeLabel(c.panel, QStringLiteral("LblEGSM"), -1, QStringLiteral("E-GSM"));
        egsm->setAlignment(Qt::AlignCenter);
        Twips::setGeometry(egsm, c.paneLeft, kNameTop, kEGsmWidth, labelHeight(egsm));
    }
    c.name = makeLabel(c.panel, QStringLiteral("LblBandName"), b, QString::fromLatin1(Band(b).name));
    c.name->setAlignment(Qt::AlignCenter);
    const int headerWidth = HeaderWidth(b);
    Twips::setGeometry(c.header, c.paneLeft, kHeaderTop, headerWidth, kHeaderHeight + captionRoom_);
    const int nameLeft = c.paneLeft + nameOffset(b);
    Twips::setGeometry(c.name, nameLeft, kNameTop, c.paneLeft + headerWidth - nameLeft, labelHeight(c.name));

    c.selSupport = named(new QWidget(c.panel), QStringLiteral("PicSelSupport"), b);
    Twips::setGeometry(c.selSupport, c.paneLeft, stripTop(), width, kStripHeight);
    // The moving part of the selection strip. MouseDown and MouseMove set its place and width, and
    // PicSel_Resize then arranges the selector and both grips inside it.
    c.sel = named(new QWidget(c.selSupport), QStringLiteral("PicSel"), b);
    c.selector = named(new SpectrumShape(c.sel, kSelBorder, kSelFill, true), QStringLiteral("ShpSelector"), b);
    c.gripLeft = makeLabel(c.sel, QStringLiteral("ImgSelectorLeft"), b);
    c.gripRight = makeLabel(c.sel, QStringLiteral("ImgSelectorRight"), b);
    for (QLabel* grip : {c.gripLeft, c.gripRight})
        grip->setCursor(Qt::SizeHorCursor);
    Twips::setGeometry(c.sel, 0, 0, 15, kStripHeight);
    c.sel->hide();
    c.currentFreq = named(new SpectrumShape(c.selSupport, Colours::CurrentChannel), QStringLiteral("ShpCurrentFreq"), b);
    Twips::setGeometry(c.currentFreq, BarWidth, 15, BarWidth, 135);
    c.currentFreq->hide();

    c.pane = named(new SpectrumSurface(c.panel), QStringLiteral("PicSpectre"), b);
    // A starting value only. FitBandPane replaces it as soon as the row's height is known.
    c.paneHeight = 2000;
    Twips::setGeometry(c.pane, c.paneLeft, paneTop(), width, c.paneHeight);
    const bool solid = b == kDcs || b == kPcs;
    // The functions keep a reference to this band's entry, so bands_ must not grow or be
    // rearranged after the bands are built. Bar i starts at BarPitch * i + BarWidth, the same
    // place showCursor and the sweep marker use.
    c.pane->setBars({[&c] { return c.model.count(); }, [&c](int i) -> const Bar& { return c.model.bar(i); },
                     [](int i) { return BarPitch * i + BarWidth; }, [] { return BarWidth; },
                     solid ? std::optional<QColor>(Colours::Blue) : std::nullopt, Colours::HoldFill, Colours::HoldBorder});
    c.selRect = named(new SpectrumShape(c.pane, kSelBorder, kSelFill, true), QStringLiteral("ShpSel"), b);
    c.selRect->hide();
    c.ind = named(new SpectrumShape(c.pane, kCursorBorder, kCursorFill, true), QStringLiteral("ShpInd"), b);
    c.ind->hide();
    c.rfInd = named(new SpectrumShape(c.panel, kCursorFill, kCursorFill), QStringLiteral("ShpRFInd"), b);
    c.rfInd->hide();

    // Both end labels are made alike; the address of the member tells which name the label gets.
    // The text 974 is a placeholder until PicSel_Resize writes the real channels.
    for (QLabel** end : {&c.lblInf, &c.lblSup}) {
        *end = makeLabel(c.panel, QString::fromLatin1(end == &c.lblInf ? "LblChnlSelInf" : "LblChnlSelSup"), b,
                         QStringLiteral("974"));
        (*end)->setFont(smallSerif());
        (*end)->setAlignment(Qt::AlignCenter);
        QPalette p = (*end)->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 255));
        (*end)->setPalette(p);
        (*end)->hide();
    }

    // The surface does not say which band it belongs to, so b is captured by value and passed on
    // to the shared handlers.
    connect(c.pane, &SpectrumSurface::MouseDown, this,
            [this, b](int button, int shift, int x, int y) { PicSpectre_MouseDown(b, button, shift, x, y); });
    connect(c.pane, &SpectrumSurface::MouseMove, this,
            [this, b](int button, int shift, int x, int y) { PicSpectre_MouseMove(b, button, shift, x, y); });
    connect(c.pane, &SpectrumSurface::KeyDown, this, [this, b](int key) { PicSpectre_KeyDown(b, key); });
}

QAction* FrmSpectrum::Button(const QString& key) const
{
    // The actions carry their keys as object names. Callers use the result without a test, so the
    // key must be one from kFrmSpectrumButtons.
    return toolbar_->findChild<QAction*>(key);
}

bool FrmSpectrum::MaxHold() const
{
    return Button(QStringLiteral("MaxHold"))->isChecked();
}

bool FrmSpectrum::ZoomPictureShown() const
{
    // isHidden reports the picture's own flag. isVisible would also be false while the window
    // itself is not shown, and the zoom would then seem closed.
    return !picZoom_->isHidden();
}

QString FrmSpectrum::ChannelOfIndex(int b, int i) const
{
    return QString::number(Spectrum::ChannelOfBar(b, i));
}

// ---- band panes

void FrmSpectrum::BuildBandPane(int b)
{
    BandControls& c = band(b);
    const int n = Band(b).bars;
    const QString suffix = QString::fromLatin1(Band(b).suffix);
    // The pane stays hidden while its lines and labels are set again, and is shown once everything
    // is in place.
    c.pane->hide();
    const int width = PaneWidth(b);
    Twips::setWidth(c.selSupport, width);
    Twips::setWidth(c.pane, width);
    Twips::setWidth(c.header, HeaderWidth(b));
    Twips::setWidth(c.name, HeaderWidth(b) - nameOffset(b));
    if (c.egsm)
        Twips::setWidth(c.egsm, kEGsmWidth);
    c.model.ResetUnreported();

    std::size_t k = 0;
    // Far below real coordinates, so the first label passes the test for clear space, and halved
    // so that the sum in that test stays well within the range of int.
    int shownRight = std::numeric_limits<int>::min() / 2;   // pixels
    // One label and one grid line for every tenth bar: a band of 35 bars gets labels at bars 0,
    // 10, 20 and 30. Bar 0 has no line because the pane's edge is there.
    for (int i = 0; i < n; i += 10, ++k) {
        if (i > 0)
            c.pane->DrawChannelLine(BarPitch * i + BarWidth);
        // Labels and ticks are made on the first build and only moved later. Both vectors grow in
        // step, so one size check serves both.
        if (c.channelLabels.size() <= k) {
            QLabel* label = makeLabel(c.panel, QStringLiteral("LblChannel") + suffix, static_cast<int>(k));
            label->setFont(smallSerif());
            label->setAlignment(Qt::AlignCenter);
            c.channelLabels.push_back(label);
            c.channelTicks.push_back(named(new SpectrumShape(c.panel, Qt::black), QStringLiteral("LnChannel") + suffix,
                                           static_cast<int>(k)));
        }
        QLabel* label = c.channelLabels[k];
        label->setText(ChannelOfIndex(b, i));
        centreLabel(label, c.paneLeft + BarPitch * i, paneTop() + c.paneHeight + 30);
        // Wide channel numbers would run into each other: a label is shown only clear of the
        // last one shown.
        const bool clear = label->x() >= shownRight + Twips::toPixelsX(kChannelLabelGap);
        label->setVisible(clear);
        if (clear)
            shownRight = label->geometry().right() + 1;
        Twips::setGeometry(c.channelTicks[k], c.paneLeft + BarPitch * i + 30, paneTop() + c.paneHeight, 15, 30);
        c.channelTicks[k]->show();
    }
    DrawLevelAxis(b);
    PicSpectre_Resize(b);
    c.pane->show();
}

void FrmSpectrum::DrawLevelAxis(int b)
{
    BandControls& c = band(b);
    const QString suffix = QString::fromLatin1(Band(b).suffix);
    drawAxis(c.pane, c.panel, c.paneLeft, paneTop(), c.paneHeight, c.levelLabels, c.levelTicks,
             QStringLiteral("LblRxLev") + suffix, QStringLiteral("LnRxLev") + suffix);
}

QWidget* FrmSpectrum::rowOf(int b) const
{
    return b == kDcs || b == kPcs ? band(b).panel : picGSM850_;
}

void FrmSpectrum::FitBandPane(int b)
{
    BandControls& c = band(b);
    c.pane->ClearDrawing();
    // What is left of the row after the caption, strip and bottom margin. A row of 3000 twips
    // without extra caption room gives a pane of 3000 - 630 - 240 = 2130.
    const int height = Twips::height(rowOf(b)) - paneTop() - kPaneBottomMargin;
    if (height < kMinPaneHeight)
        return;
    // The bars keep their levels: they are held in dBm, whatever the pane's height.
    c.paneHeight = height;
    Twips::setHeight(c.pane, height);
    c.ind->setGeometry(c.ind->x(), 0, c.ind->width(), c.pane->height());
    PicSpectre_Resize(b);
}

int FrmSpectrum::HeaderWidth(int b) const
{
    // The caption box is as wide as the pane unless the name needs more. For GSM 900 the name
    // starts after the E-GSM part, so the box needs at least 1515 twips, the name and 60 on both
    // sides.
    const int name = Twips::toTwipsX(band(b).name->sizeHint().width()) + 2 * kCaptionMargin;
    return std::max(PaneWidth(b), nameOffset(b) + name);
}

void FrmSpectrum::PicSpectre_Resize(int b)
{
    BandControls& c = band(b);
    // The DCS and PCS panels are full rows whose width LayoutBandPanes sets. The other panels end
    // where their caption box ends, so that the next panel can stand beside them.
    if (b != kDcs && b != kPcs)
        Twips::setWidth(c.panel, c.paneLeft + HeaderWidth(b));
    c.selRect->setGeometry(c.selRect->x(), 0, c.selRect->width(), c.pane->height());
    Twips::setTop(c.rfInd, paneTop() + c.paneHeight);
    Twips::setHeight(c.rfInd, 90);
}

void FrmSpectrum::setRowHeight(QWidget* row, int height)
{
    Twips::setHeight(row, height);
    if (row == picGSM850_) {
        // All three panels of the GSM row get the height, hidden ones included, so a band shown
        // later already has the right size.
        for (const int b : {0, 4, 1}) {
            Twips::setHeight(band(b).panel, height);
            FitBandPane(b);
        }
        return;
    }
    // A row that is neither the GSM row nor the DCS panel is taken to be PCS; callers must pass
    // one of the three.
    FitBandPane(row == band(kDcs).panel ? kDcs : kPcs);
}

bool FrmSpectrum::bandSupported(int b) const
{
    return infos_ && infos_->Capabilities().IsBandSupported(b);
}

void FrmSpectrum::LayoutBandPanes()
{
    ScanParameters parameters;
    if (oScan2G5_) {
        parameters.scnType = oScan2G5_->ScnType();
        parameters.traceFile = oScan2G5_->Parent() && oScan2G5_->Parent()->Virtual();
        parameters.bands = oScan2G5_->ScanningParamBand;
        // Only a pointer to the service's set is handed over, which is enough because the
        // parameters are used up within this function.
        parameters.set = &oScan2G5_->ScanningParamFreq;
        parameters.supported = [this](int b) { return bandSupported(b); };
    }
    const std::int32_t shown = ShownBands(parameters);
    // With no band to show, or no height left further down, the function returns early and the
    // rows keep their last layout.
    const int rows = RowCount(shown);
    if (rows < 1)
        return;
    // Tests bit b of the mask. With shown = 6 the bits 1 and 2 are set, so GSM 900 and DCS are on
    // and GSM 850 is off.
    const auto on = [shown](int b) { return (shown >> b & 1) != 0; };
    // The rows span the window, or as much more as they need: a window narrower than its rows
    // scrolls them sideways, and the rows share the height above the scroll bar.
    int rowsWidth = 0;
    // The panels of the GSM row add up, with a gap of 300 twips between neighbours. The DCS and
    // PCS rows below only raise the total if one of them is wider.
    for (const int b : {0, kBandR, kGsm900})
        if (on(b))
            rowsWidth += (rowsWidth > 0 ? kSubPanelGap : 0) + Twips::width(band(b).panel);
    for (const int b : {kDcs, kPcs})
        if (on(b))
            rowsWidth = std::max(rowsWidth, band(b).paneLeft + HeaderWidth(b));
    const int areaWidth = bandArea_->width();
    const int contentWidth = std::max(areaWidth, Twips::toPixelsX(rowsWidth + 2 * kRowLeft));
    // The scroll bar takes its height from the rows only when the content is wider than the area;
    // otherwise the rows get the full height.
    const int scrollBar = contentWidth > areaWidth ? bandArea_->horizontalScrollBar()->sizeHint().height() : 0;
    const int areaHeight = std::max(0, bandArea_->height() - scrollBar);
    bandRows_->resize(contentWidth, areaHeight);
    if (const int w = Twips::toTwipsX(contentWidth) - 2 * kRowLeft; w > 0)
        for (QWidget* row : {picGSM850_, band(kDcs).panel, band(kPcs).panel})
            Twips::setWidth(row, w);
    const int areaTop = Twips::top(bandArea_);
    const int h = RowHeight(areaTop + Twips::toTwipsY(areaHeight), topStrip_, rows);
    if (h < 1)
        return;
    // RowHeight works in window coordinates, while the rows are children of the band area, so the
    // area's top is taken off. As that top is 30 + topStrip_, the first row starts at 75 - 30 = 45
    // twips, apart from pixel rounding.
    int y = topStrip_ + kRowGap - areaTop;   // in the band area

    if (on(0) || on(1) || on(kBandR)) {
        Twips::setTop(picGSM850_, y);
        // The height must be set before the panes are built: this call clears the old drawing and
        // sets the pane height from which BuildBandPane places its lines, ticks and labels.
        setRowHeight(picGSM850_, h);
        QWidget* p850 = band(0).panel;
        QWidget* pR = band(kBandR).panel;
        QWidget* pGsm = band(kGsm900).panel;
        if (on(0)) {
            BuildBandPane(0);
            p850->show();
            // GSM-R stands right of GSM 850, or in its place when that is hidden. GSM 900 follows
            // GSM-R by the same rule, so a hidden band leaves no hole in the row.
            Twips::setLeft(pR, Twips::left(p850) + Twips::width(p850) + kSubPanelGap);
        } else {
            p850->hide();
            Twips::setLeft(pR, Twips::left(p850));
        }
        if (on(kBandR)) {
            BuildBandPane(kBandR);
            pR->show();
            Twips::setLeft(pGsm, Twips::left(pR) + Twips::width(pR) + kSubPanelGap);
        } else {
            pR->hide();
            Twips::setLeft(pGsm, Twips::left(pR));
        }
        if (on(kGsm900)) {
            BuildBandPane(kGsm900);
            pGsm->show();
        } else {
            pGsm->hide();
        }
        // y moves on only past a row that is shown, so the next row closes up when one is missing.
        y += h + kRowGap;
        picGSM850_->show();
    } else {
        picGSM850_->hide();
    }
    QWidget* dcs = band(kDcs).panel;
    if (on(kDcs)) {
        Twips::setTop(dcs, y);
        Twips::setLeft(dcs, kRowLeft);
        setRowHeight(dcs, h);
        BuildBandPane(kDcs);
        dcs->show();
        y += h + kRowGap;
    } else {
        dcs->hide();
    }
    QWidget* pcs = band(kPcs).panel;
    if (on(kPcs)) {
        Twips::setLeft(pcs, 0);
        Twips::setTop(pcs, y);
        setRowHeight(pcs, h);
        BuildBandPane(kPcs);
        pcs->show();
    } else {
        pcs->hide();
    }
}

void FrmSpectrum::ClearBand(int b)
{
    band(b).model.Clear();
    band(b).pane->update();
}

void FrmSpectrum::CLear()
{
    for (const int b : kPaneOrder)
        ClearBand(b);
}

void FrmSpectrum::repaintBands()
{
    for (BandControls& c : bands_)
        c.pane->update();
}

void FrmSpectrum::Tmr_Timer()
{
    bool lowered = false;
    for (const int b : kPaneOrder) {
        BandControls& c = band(b);
        // Only panes shown within this window are faded. isVisibleTo does not depend on whether
        // the window itself is on screen, so the bars go on falling while it is hidden.
        if (c.pane->isVisibleTo(this) && c.model.Fade())
            lowered = true;
    }
    repaintBands();
    // A round in which no bar fell ends the fading; the timer stays off until the next scan ends.
    if (!lowered)
        tmr_.setEnabled(false);
}

// ---- scan results

void FrmSpectrum::oScan2G5_RFChange(const Cls2G5SCNRFResult& SCNResult)
{
    // A frozen view drops the whole result, so it is not caught up on when the view is released.
    if (host_.Frozen())
        return;
    const bool hold = MaxHold();
    // While zoomed, results change the zoom bars and leave the band models as they were before the
    // zoom.
    if (zoomed_) {
        for (const Cls2G5SCNRFScannedARFCN& channel : SCNResult) {
            int i = -1;
            // ApplyRF answers whether the channel has a bar in the zoom and writes its index to i.
            // The info line is renewed only if that bar is the one last pointed at.
            if (zoom_.ApplyRF(channel.ARFCN(), channel.RxLev(), hold, &i) && !selZoom_->isHidden() && zoomSelIndex_ == i)
                ShowZoomBarInfo(i);
        }
        zoomPane_->repaint();
        return;
    }
    for (const Cls2G5SCNRFScannedARFCN& channel : SCNResult) {
        const int b = channel.Band();
        const int i = Spectrum::BarOfChannel(b, channel.ARFCN());
        if (i < 0)
            continue;   // no band, or no bar of the pane
        band(b).model.ApplyRF(i, channel.RxLev(), hold);
        // The text is read back from the model for the bar under the cursor, so it is right
        // whichever channel of the band was just reported.
        if (cursorShown(b))
            lblRxLev_->setText(BarLevelText(b, IndexOfX(b, band(b).cursorLeft)));
    }
    repaintBands();
}

void FrmSpectrum::oScan2G5_BCCHChange(const Cls2G5ScannedBCCH& ARFCN)
{
    const bool hold = MaxHold();
    if (zoomed_) {
        if (host_.Frozen())
            return;
        int p = -1;
        if (zoom_.ApplyBCCH(ARFCN.ARFCN(), ARFCN.isBCCH(), ARFCN.BSIC(), ARFCN.RxLev(), hold, &p)) {
            if (!selZoom_->isHidden() && zoomSelIndex_ == p)
                ShowZoomBarInfo(p);
            zoomPane_->update();
        }
        return;
    }
    const int b = ARFCN.Band();
    const int i = Spectrum::BarOfChannel(b, ARFCN.ARFCN());
    if (i < 0)
        return;   // no band, or no bar of the pane: neither marker nor sweep mark moves
    // One marker for the whole window: it is shown in the band being scanned and hidden in the
    // others. It moves before the frozen test, so the progress of the scan stays visible in a
    // frozen view.
    for (int j = 0; j < BandCount; ++j)
        band(j).currentFreq->setVisible(j == b);
    Twips::setLeft(band(b).currentFreq, BarPitch * i + BarWidth);
    if (host_.Frozen())
        return;
    BandControls& c = band(b);
    c.model.ApplyBCCH(i, ARFCN.isBCCH(), ARFCN.BSIC(), ARFCN.RxLev(), hold);
    if (cursorShown(b)) {
        // The cursor may stand on another bar than the reported one, so level and BSIC are both
        // read for the bar it stands on.
        const int under = IndexOfX(b, c.cursorLeft);
        lblRxLev_->setText(BarLevelText(b, under));
        lblBSIC_->setText(BarBsicText(b, under));
    }
    c.model.MarkSweep(i);
    c.pane->update();
}

void FrmSpectrum::oScan2G5_StatusChange(std::int32_t State)
{
    if (State == 1) {
        // Fading must not lower the bars of a scan that is running.
        tmr_.setEnabled(false);
        // The first start reported after ZoomIn finds the picture shown and zoomed_ still false:
        // it is the zoom's own scan, and results go to the zoom from here on. A further start
        // while zoomed_ is set belongs to another scan and closes the zoom.
        if (ZoomPictureShown() && !zoomed_)
            zoomed_ = true;
        else if (zoomed_)
            ZoomOut();
    } else {
        // A stop reported between ZoomIn and the start of its scan finds zoomed_ false, so the end
        // of the scan being replaced does not close the zoom picture.
        if (zoomed_)
            ZoomOut();
        tmr_.setEnabled(true);
        for (BandControls& c : bands_)
            c.currentFreq->hide();
    }
    // Only an RF or BCCH scan can be zoomed: a WiFi scan has no channel ranges.
    const std::int32_t mode = oScan2G5_ ? oScan2G5_->Mode() : c2G5SCN::NoScan;
    Button(QStringLiteral("Zoom"))
        ->setEnabled(State == 1 && (mode == c2G5SCN::RFScan || mode == c2G5SCN::BCCHScan));
}

void FrmSpectrum::oScan2G5_ParamChange(std::int32_t)
{
    // While zoomed, the parameters in force are those of the zoom's scan, and the band rows must
    // not be rearranged for them.
    if (!zoomed_)
        LayoutBandPanes();
}

// ---- cursor and selection

bool FrmSpectrum::cursorShown(int b) const
{
    return !band(b).ind->isHidden();
}

void FrmSpectrum::showCursor(int b, int i)
{
    BandControls& c = band(b);
    // cursorLeft is the left edge of bar i within the pane, in twips. Later results and the arrow
    // keys find the bar again from it.
    c.cursorLeft = BarPitch * i + BarWidth;
    c.ind->setGeometry(SpectrumSurface::xOfTwips(c.cursorLeft), 0, Twips::toPixelsX(BarWidth), c.pane->height());
    Twips::setGeometry(c.rfInd, c.paneLeft + c.cursorLeft + 15, paneTop() + c.paneHeight, BarWidth, 90);
    // Only one cursor exists in the window; the loop hides it, and its mark below the pane, in the
    // other bands.
    for (int j = 0; j < BandCount; ++j) {
        band(j).ind->setVisible(j == b);
        band(j).rfInd->setVisible(j == b);
    }
    c.ind->raise();
    lblBand_->setText(FctStd::BandName(b));
    lblARFCN_->setText(ChannelOfIndex(b, i));
    const std::int32_t mode = oScan2G5_ ? oScan2G5_->Mode() : c2G5SCN::NoScan;
    if (mode != c2G5SCN::NoScan) {
        lblRxLev_->setText(BarLevelText(b, i));
        // A BSIC is shown only for a BCCH scan; in the other scan modes the field shows NoBsic.
        lblBSIC_->setText(mode == c2G5SCN::BCCHScan ? BarBsicText(b, i) : NoBsic);
    } else {
        lblRxLev_->setText(NoBsic);
    }
}

void FrmSpectrum::PicSpectre_MouseDown(int b, int, int, int x, int)
{
    BandControls& c = band(b);
    // A press drops this band's selection and starts an empty one at x. Nothing is shown until the
    // mouse is dragged, so a plain click leaves the band without a selection, and ZoomIn looks at
    // just that.
    c.selRect->hide();
    c.sel->hide();
    c.lblInf->hide();
    c.lblSup->hide();
    c.selLeft = x;
    c.selWidth = 0;
    c.selRect->setGeometry(SpectrumSurface::xOfTwips(x), 0, 0, c.pane->height());
    Twips::setGeometry(c.sel, x, 0, 0, kStripHeight);
    PicSel_Resize(b);
    // A new drag begins by moving the right edge; MouseMove changes over when the mouse crosses
    // the starting point.
    rightEdge_ = true;
}

void FrmSpectrum::PicSpectre_MouseMove(int b, int Button, int, int x, int)
{
    // The cursor follows the mouse with or without a button; only the left button goes on to
    // change the selection.
    showCursor(b, IndexOfX(b, x));
    if (Button != InputCodes::LeftButton)
        return;
    BandControls& c = band(b);
    int& L = c.selLeft;
    int& W = c.selWidth;
    // rightEdge_ tells which edge follows the mouse. Pressed at 600 and dragged to 900, the
    // selection is L = 600, W = 300. Going back to 540 only changes sides and sets W to 0. At 480
    // the left edge follows: W = 0 + (600 - 480) = 120 and L = 480, with the right edge fixed at
    // 600. Crossing 600 again changes back, and L restarts one bar width left of the fixed edge.
    if (rightEdge_) {
        if (x > L) {
            W = x - L;
        } else {
            rightEdge_ = false;
            W = 0;
        }
    } else if (x >= L + W) {
        rightEdge_ = true;
        L = L + W - BarWidth;
        W = 0;
    } else {
        W = W + (L - x);
        L = x;
    }
    // The selection is shown at the first drag after a press, which is also the moment to hide
    // those of the other bands.
    if (c.selRect->isHidden()) {
        // One selection in the whole window.
        for (int j = 0; j < BandCount; ++j) {
            BandControls& o = band(j);
            for (QWidget* w : std::initializer_list<QWidget*>{o.selRect, o.sel, o.lblInf, o.lblSup})
                w->setVisible(j == b);
        }
    }
    c.selRect->setGeometry(SpectrumSurface::xOfTwips(L), 0, Twips::toPixelsX(W), c.pane->height());
    c.selRect->raise();
    // The strip window is one bar width wider than the selection, so it also covers the bar under
    // the right edge. PicSel_Resize reckons with the same width.
    Twips::setGeometry(c.sel, L, 0, W + BarWidth, kStripHeight);
    PicSel_Resize(b);
}

void FrmSpectrum::PicSpectre_KeyDown(int b, int KeyCode)
{
    const BandControls& c = band(b);
    if (KeyCode == SpectrumKeys::Left) {
        // The probe point lies left of the current bar. At bar 0 cursorLeft equals BarWidth, so x
        // is -30, which fails the test, and the cursor stays where it is.
        const int x = c.cursorLeft - BarWidth - 30;
        if (x > -15)
            showCursor(b, IndexOfX(b, x));
    } else if (KeyCode == SpectrumKeys::Right) {
        // The first point right of the current bar; at or past the pane's end the cursor does not
        // move.
        const int x = c.cursorLeft + BarWidth;
        if (x < PaneWidth(b))
            showCursor(b, IndexOfX(b, x));
    }
}

void FrmSpectrum::PicSel_Resize(int b)
{
    BandControls& c = band(b);
    // Works from selLeft and selWidth, so both must be set before the call.
    const int windowLeft = c.selLeft;
    const int windowWidth = c.selWidth + BarWidth;
    c.selector->setGeometry(0, 0, c.sel->width(), c.sel->height());
    Twips::setGeometry(c.gripLeft, 0, 0, kSelectorGrip, kStripHeight);
    Twips::setGeometry(c.gripRight, windowWidth - kSelectorGrip, 0, kSelectorGrip, kStripHeight);
    const auto place = [&](QLabel* label, const QString& text, int centre) {
        label->setText(text);
        centreLabel(label, centre, stripTop() - labelHeight(label));
    };
    // These two texts are more than a display: ZoomIn reads the channel range to scan back from
    // them. The second one takes the channel at selLeft + selWidth, the selection's right edge.
    place(c.lblInf, ChannelOfIndex(b, IndexOfX(b, windowLeft)), c.paneLeft + windowLeft);
    place(c.lblSup, ChannelOfIndex(b, IndexOfX(b, windowLeft + windowWidth - BarWidth)),
          c.paneLeft + windowLeft + windowWidth);
    // The two labels of a narrow selection stand apart, the right one inside the band's panel
    // (the left one stands right of the level labels).
    QLabel* inf = c.lblInf;
    QLabel* sup = c.lblSup;
    // right() is the last pixel inside the label. If the left label ends at 100 and the right one
    // starts at 98, the overlap is 4; each moves 2 pixels, to 98 and 100, which leaves one pixel
    // free. An odd overlap moves the left label one pixel more.
    if (const int overlap = inf->geometry().right() + 2 - sup->x(); overlap > 0) {
        inf->move(inf->x() - (overlap + 1) / 2, inf->y());
        sup->move(sup->x() + overlap / 2, sup->y());
    }
    // A right label that would leave the panel is pulled back inside, and the left one gives way
    // so that two pixels stay free between them.
    if (const int past = sup->geometry().right() + 1 - c.panel->width(); past > 0) {
        sup->move(sup->x() - past, sup->y());
        inf->move(std::min(inf->x(), sup->x() - 2 - inf->width()), inf->y());
    }
}

// ---- window

void FrmSpectrum::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (sized_)
        return;
    // The first size, given to the window's frame (its MDI sub-window) once it has one; no
    // saved layout is restored.
    sized_ = true;
    QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
    frame->resize(Twips::toPixelsX(kDefaultWidth), Twips::toPixelsY(kDefaultHeight));
}

void FrmSpectrum::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void FrmSpectrum::Form_Resize()
{
    if (isMinimized())
        return;
    const int innerWidth = Twips::toTwipsX(width());
    const int innerHeight = Twips::toTwipsY(height());
    Twips::setGeometry(rebar_, 0, 0, innerWidth, kToolbarTop + toolbarHeight());
    // topStrip_ must be set before the band area is placed and the rows are laid out, since both
    // are reckoned from it.
    topStrip_ = placeTopStrip(innerWidth);
    const int areaTop = kToolbarTop + topStrip_;
    Twips::setGeometry(bandArea_, 0, areaTop, innerWidth, std::max(0, innerHeight - areaTop));
    // Only the view on top is laid out: the band rows here, the zoom picture below.
    if (picZoom_->isHidden()) {
        LayoutBandPanes();
        return;
    }
    const int w = innerWidth - 2 * kRowLeft;
    const int top = kToolbarTop + topStrip_ + kRowGap;
    const int h = innerHeight - top - 30;
    Twips::setLeft(picZoom_, kRowLeft);
    Twips::setTop(picZoom_, top);
    if (w > 0)
        Twips::setWidth(picZoom_, w);
    if (h > 0)
        Twips::setHeight(picZoom_, h);
    // The order matters. PicZoom_Resize sets zoomPaneHeight_, the axis clears the pane's drawing
    // and places its levels by that height, and BuildZoomPane puts the channel ticks under the
    // same pane.
    PicZoom_Resize();
    DrawZoomLevelAxis();
    BuildZoomPane();
}

int FrmSpectrum::placeTopStrip(int innerWidth)
{
    // Returns the height used below the toolbar's top. In a window 13785 wide with an info line of
    // 5055, left is 13785 - 5055 - 165 = 8565, so a toolbar up to 8565 - 45 - 30 = 8490 wide stays
    // beside it. Otherwise, with a toolbar 300 high, the info line starts at 30 + 300 + 30 = 360
    // and the result is 360 + 300 - 30 = 630.
    const int left = innerWidth - infoWidth_ - kInfoRightGap;
    if (left >= kToolbarLeft + Twips::toTwipsX(toolbar_->width()) + kStripGap) {
        Twips::setGeometry(info_, left, kToolbarTop, infoWidth_, kInfoHeight);
        return std::max(toolbarHeight(), kInfoHeight);
    }
    // Below the toolbar, as far right as the window lets it stand.
    const int top = kToolbarTop + toolbarHeight() + kStripGap;
    Twips::setGeometry(info_, std::max(kToolbarLeft, left), top, infoWidth_, kInfoHeight);
    return top + kInfoHeight - kToolbarTop;
}

int FrmSpectrum::toolbarHeight() const
{
    // The real height of the toolbar, which may exceed kToolbarHeight; the least window height and
    // the layout both use it.
    return Twips::toTwipsY(toolbar_->height());
}

int FrmSpectrum::stripTop() const
{
    return kStripTop + captionRoom_;
}

int FrmSpectrum::paneTop() const
{
    return kPaneTop + captionRoom_;
}

int FrmSpectrum::zoomPaneLeft() const
{
    return kZoomPaneLeft + zoomAxisRoom_;
}

void FrmSpectrum::Tbr_ButtonClick(const QString& key)
{
    if (key == QLatin1String("Clear")) {
        CLear();
    } else if (key == QLatin1String("MaxHold")) {
        // The button already has its new state when this runs, so the tip names what the next
        // click will do.
        Button(key)->setToolTip(MaxHold() ? QStringLiteral("Disable max hold") : QStringLiteral("Enable max hold"));
    } else if (key == QLatin1String("Zoom")) {
        // The check mark has already changed with the click: checked means the user asks for the
        // zoom, unchecked that the earlier scan is wanted back.
        if (Button(key)->isChecked())
            ZoomIn();
        else
            ZoomOutAndRestart();
    }
}

void FrmSpectrum::closeEvent(QCloseEvent* event)
{
    // Only a running RF or BCCH scan is this window's to stop.
    if (oScan2G5_ && (oScan2G5_->Mode() == c2G5SCN::RFScan || oScan2G5_->Mode() == c2G5SCN::BCCHScan))
        oScan2G5_->Stop_();
    // Reports arriving after the window is closed must not reach its handlers. The stop above
    // comes first because it still needs the service.
    if (oScan2G5_)
        disconnect(oScan2G5_, nullptr, this, nullptr);
    oScan2G5_ = nullptr;
    // This must follow the stop: a status report caused by it, still received by this window,
    // would have switched the fading timer on.
    tmr_.setEnabled(false);
    QWidget::closeEvent(event);
}

// ---- zoom view

void FrmSpectrum::ZoomIn()
{
    // MouseMove keeps at most one selection shown, so the loop finds that band or leaves -1.
    int b = -1;
    for (int j = 0; j < BandCount; ++j)
        if (!band(j).selRect->isHidden())
            b = j;
    // Without a selection there is nothing to zoom onto, and a zoom the phone cannot scan (R
    // band, or a band it does not support) would send a scan command without any range: the
    // toggle goes back off and nothing is sent.
    const std::int32_t mode = oScan2G5_ ? oScan2G5_->Mode() : c2G5SCN::NoScan;
    if (!oScan2G5_ || b < 0 || b == kBandR || !bandSupported(b) || (mode != c2G5SCN::RFScan && mode != c2G5SCN::BCCHScan)) {
        Button(QStringLiteral("Zoom"))->setChecked(false);
        return;
    }
    // Saved before StartBySet puts the zoom's set in force; ZoomOutAndRestart needs it to know how
    // the earlier scan was defined.
    savedScanType_ = oScan2G5_->ScnType();
    // The range is taken from the labels at the ends of the selection, which PicSel_Resize fills
    // with plain channel numbers.
    const int inf = static_cast<int>(std::nearbyint(band(b).lblInf->text().toDouble()));
    const int sup = static_cast<int>(std::nearbyint(band(b).lblSup->text().toDouble()));
    zoom_.Start(b, inf, sup);
    // No bar has been pointed at yet, so results do not touch the info line until the mouse moves
    // over the zoom pane.
    zoomSelIndex_ = -1;
    // The zoom picture covers the band rows, their scroll bar too.
    bandArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    picZoom_->show();
    picZoom_->raise();
    // Form_Resize lays out the zoom only when its picture is shown, and it builds the bars from
    // zoom_, so both must be ready before this call.
    Form_Resize();
    // Last, because the start it leads to is recognised in oScan2G5_StatusChange by the picture
    // being shown. zoomed_ is left for that handler to set.
    oScan2G5_->StartBySet(mode, zoom_.set());
}

void FrmSpectrum::ZoomOut()
{
    Button(QStringLiteral("Zoom"))->setChecked(false);
    picZoom_->hide();
    bandArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    selZoom_->hide();
    rfIndZoom_->hide();
    zoomed_ = false;
}

void FrmSpectrum::ZoomOutAndRestart()
{
    // The zoom must be closed before the scan restarts. With the picture hidden and zoomed_ false,
    // the start reported next is handled as that of an ordinary scan.
    ZoomOut();
    if (!oScan2G5_)
        return;
    const std::int32_t mode = oScan2G5_->Mode();
    // A scan by band restarts with the service's band parameter. For a scan by set, the
    // frequencies come from the panel, since the service was last started with the zoom's own set;
    // without a panel nothing is started.
    if (savedScanType_ == c2G5SCN::ByBand) {
        oScan2G5_->Start(mode, oScan2G5_->ScanningParamBand);
    } else if (savedScanType_ == c2G5SCN::BySet) {
        // The scanning panel's frequency set.
        if (auto* panel = host_.HostWindow() ? host_.HostWindow()->findChild<Uctl2G5SCN*>() : nullptr)
            oScan2G5_->StartBySet(mode, panel->ScanFreqParam());
    }
}

void FrmSpectrum::PicZoom_Resize()
{
    // With no extra axis room, a picture 13755 wide leaves 13755 - 390 - 50 = 13315 for the pane.
    // When nothing is left, the pane keeps its former size.
    const int w = Twips::width(picZoom_) - zoomPaneLeft() - kZoomRightMargin;
    const int h = Twips::height(picZoom_) - kZoomPaneTop - kPaneBottomMargin;
    if (w > 0)
        Twips::setWidth(zoomPane_, w);
    if (h > 0) {
        Twips::setHeight(zoomPane_, h);
        zoomPaneHeight_ = h;
    }
}

void FrmSpectrum::DrawZoomLevelAxis()
{
    // Cleared first, because drawAxis draws the level lines anew on each layout and the old ones
    // belong to another height.
    zoomPane_->ClearDrawing();
    drawAxis(zoomPane_, picZoom_, zoomPaneLeft(), kZoomPaneTop, zoomPaneHeight_, zoomLevelLabels_, zoomLevelTicks_,
             QStringLiteral("LblRxLevZoom"), QStringLiteral("LnRxLevZoom"));
}

void FrmSpectrum::BuildZoomPane()
{
    // Bar width and label step follow from the pane's width, so this must run before either is
    // read below.
    zoom_.Build(Twips::width(zoomPane_), zoomLabelWidth_);
    const int w = zoom_.barWidth();
    const int e = zoom_.labelStep();
    const int paneBottom = kZoomPaneTop + zoomPaneHeight_;
    std::size_t k = 0;
    // Labels the first bar and then every e-th one, so e must be at least 1 for the loop to end. k
    // counts the labels in use and carries on into the loop that hides the rest.
    for (int i = 0; i < zoom_.count(); i += e, ++k) {
        if (zoomChannelLabels_.size() <= k) {
            QLabel* label = makeLabel(picZoom_, QStringLiteral("LblChannelZoom"), static_cast<int>(k));
            label->setFont(smallSerif());
            label->setAlignment(Qt::AlignCenter);
            zoomChannelLabels_.push_back(label);
            zoomChannelTicks_.push_back(
                named(new SpectrumShape(picZoom_, Qt::black), QStringLiteral("LnChannelZoom"), static_cast<int>(k)));
        }
        // The tick stands under the middle of its bar, shifted by the 15 twips that
        // PicSpectreZoom_MouseMove also adds to the mark below the pane.
        const int x = zoomPaneLeft() + zoom_.BarLeft(i) + w / 2 + 15;
        Twips::setGeometry(zoomChannelTicks_[k], x, paneBottom, 15, kZoomTickLength);
        zoomChannelTicks_[k]->show();
        QLabel* label = zoomChannelLabels_[k];
        label->setText(QString::number(zoom_.ChannelOfBar(i)));
        centreLabel(label, x, paneBottom + kZoomTickLength, Twips::toPixelsX(zoomLabelWidth_));
        // Bars clipped by a narrow pane take no label past the picture's edge.
        label->setVisible(label->geometry().right() < picZoom_->width());
    }
    // Labels from an earlier, fuller build are kept for reuse but hidden. If 12 exist and this
    // build needs 8, those with the indices 8 to 11 disappear.
    for (; k < zoomChannelLabels_.size(); ++k) {
        zoomChannelLabels_[k]->hide();
        zoomChannelTicks_[k]->hide();
    }
    // The selection keeps its x and takes the new bar width and pane height; the next mouse move
    // places it on a bar again.
    selZoom_->setGeometry(selZoom_->x(), 0, Twips::toPixelsX(w), zoomPane_->height());
    selZoom_->raise();
    Twips::setTop(rfIndZoom_, paneBottom);
    Twips::setWidth(rfIndZoom_, w);
    Twips::setHeight(rfIndZoom_, kZoomTickLength);
    zoomPane_->update();
}

void FrmSpectrum::PicSpectreZoom_MouseMove(int, int, int x, int)
{
    // Outside the bars the index is negative, and the last bar pointed at stays selected.
    const int i = zoom_.IndexOfX(x);
    if (i < 0)
        return;
    selZoom_->show();
    rfIndZoom_->show();
    const int left = zoom_.BarLeft(i);
    selZoom_->setGeometry(SpectrumSurface::xOfTwips(left), 0, Twips::toPixelsX(zoom_.barWidth()), zoomPane_->height());
    Twips::setLeft(rfIndZoom_, zoomPaneLeft() + left + 15);
    ShowZoomBarInfo(i);
    // Kept so that the result handlers can renew the info line when this bar gets a new level.
    zoomSelIndex_ = i;
}

void FrmSpectrum::ShowZoomBarInfo(int i)
{
    // Without a bar at i the info line keeps what it showed before.
    if (!zoom_.exists(i))
        return;
    lblBand_->setText(FctStd::BandName(zoom_.band()));
    lblARFCN_->setText(QString::number(zoom_.ChannelOfBar(i)));
    lblRxLev_->setText(QString::number(zoom_.bar(i).level));
    lblBSIC_->setText(zoom_.bar(i).bsic);
}
