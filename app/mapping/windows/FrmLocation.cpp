/*
 * Shows the phone's GPS position, fix quality and raw NMEA sentences, each in its own area of a
 * scrolling page. The trace object drives the window by signals: data signals fill the fields and
 * the list, and a configuration signal decides which areas are visible. Each visibility change
 * ends in FitPage, which sets the smallest size of the page, while a resize of the page goes
 * through the event filter to Form_Resize, which stretches the list. Positions are calculated in
 * twips and converted to pixels when applied.
 */
#include "FrmLocation.h"

#include "ReportFields.h"
#include "Twips.h"
#include "UsableSize.h"
#include "cLOCCoordinates.h"
#include "cLOCNmeaMessage.h"
#include "cLOCQos.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace ReportFields;

namespace {

constexpr std::int32_t kLocationType = 9;
// Subtype bits of trace type 9.
constexpr std::int32_t kNmeaBit = 1;
// The bits combine: a bitmap of 5 shows the sentence list and the quality frame and hides the
// coordinates.
constexpr std::int32_t kCoordinatesBit = 2;
constexpr std::int32_t kQualityBit = 4;

// Design geometry, in twips.
constexpr int kDesignWidth = 9165;
constexpr int kDesignHeight = 8625;
constexpr int kMargin = 120;
constexpr int kFramesTop = 120;
constexpr int kCoordinatesWidth = 4200;
// The two frames and three margins fill the design width: 120 + 4200 + 120 + 4605 leaves 120 of
// the 9165 twips on the right.
constexpr int kQosWidth = 4605;
constexpr int kFramesHeight = 2400;
constexpr int kNmeaLabelTop = 2640;
constexpr int kGridLeft = 45;
constexpr int kGridTop = 2910;
constexpr int kTimestampWidth = 1800;
constexpr int kRowHeight = 255;
// What column 1 leaves of the grid's width at load, besides column 0.
constexpr int kContentSlack = 4000;
// Column 1 at the design size, which it keeps when the grid is narrower at load.
constexpr int kDesignContentWidth = kDesignWidth - 2 * kGridLeft - kTimestampWidth - kContentSlack;

} // namespace

FrmLocation::FrmLocation(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmLocation", "Location", kLocationType, 0, CloseRule::UserClose, FrozenTest::None}, parent)
{
    resize(Twips::toPixelsX(kDesignWidth), Twips::toPixelsY(kDesignHeight));
    // The areas stand on a page that fills the window and scrolls where the window is smaller
    // than the areas shown.
    area_ = new QScrollArea(this);
    area_->setObjectName(QStringLiteral("PicLocation"));
    area_->setFrameShape(QFrame::NoFrame);
    // The page follows the size of the visible area but does not shrink below its minimum size,
    // which FitPage sets; below that the scroll bars appear.
    area_->setWidgetResizable(true);
    // Created without a parent because setWidget makes the scroll area its owner.
    page_ = new QWidget;
    page_->setObjectName(QStringLiteral("PicLocationPage"));
    area_->setWidget(page_);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(area_);

    fraCoordinates_ = Group(page_, QStringLiteral("Coordinates"), QStringLiteral("FraCoordinates"));
    auto* coordinates = new QGridLayout(fraCoordinates_);
    const Qt::Alignment right = Qt::AlignRight;
    txtDateTime_ = AddRow(coordinates, 0, QStringLiteral("Date/time UTC"), QStringLiteral("TxtDateTime"), right);
    txtLatitude_ = AddRow(coordinates, 1, QStringLiteral("Latitude . . . . . . . ."), QStringLiteral("TxtLatitude"), right);
    txtLongitude_ = AddRow(coordinates, 2, QStringLiteral("Longitude . . . . . ."), QStringLiteral("TxtLongitude"), right);
    txtSpeed_ = AddRow(coordinates, 3, QStringLiteral("Speed (km/h) . . ."), QStringLiteral("TxtSpeed"), right);
    txtAltitude_ = AddRow(coordinates, 4, QStringLiteral("Altitude (meters)"), QStringLiteral("TxtAltitude"), right);

    fraQos_ = Group(page_, QStringLiteral("QoS"), QStringLiteral("FraQos"));
    auto* qos = new QGridLayout(fraQos_);
    txtFixMode_ = AddRow(qos, 0, QStringLiteral("Fix mode . . . . . ."), QStringLiteral("TxtFixMode"), Qt::AlignHCenter);
    // Stands in the field until the first quality report arrives.
    txtFixMode_->setText(QStringLiteral("not available"));
    txtSatsInUse_ = AddRow(qos, 1, QStringLiteral("Sats in use"), QStringLiteral("TxtSatsInUse"), right);
    txtSatsInView_ = AddRow(qos, 2, QStringLiteral("Sats in view . . ."), QStringLiteral("TxtSatsInView"), right);
    txtSNR_ = AddRow(qos, 3, QStringLiteral("SNR (dB) . ."), QStringLiteral("TxtSNR"), right);
    txtPDOP_ = AddRow(qos, 0, QStringLiteral("PDOP"), QStringLiteral("TxtPDOP"), right, false, 2);
    txtHDOP_ = AddRow(qos, 1, QStringLiteral("HDOP"), QStringLiteral("TxtHDOP"), right, false, 2);
    txtVDOP_ = AddRow(qos, 2, QStringLiteral("VDOP"), QStringLiteral("TxtVDOP"), right, false, 2);

    Twips::setGeometry(fraCoordinates_, kMargin, kFramesTop, kCoordinatesWidth, kFramesHeight);
    Twips::setGeometry(fraQos_, 2 * kMargin + kCoordinatesWidth, kFramesTop, kQosWidth, kFramesHeight);

    lblNmea_ = Label(page_, QStringLiteral("NMEA messages"), QStringLiteral("LblNmea"));
    Twips::setGeometry(lblNmea_, kMargin, kNmeaLabelTop, 2400, 240);
    grdNmea_ = new QTableWidget(0, 2, page_);
    grdNmea_->setObjectName(QStringLiteral("GrdNmea"));
    grdNmea_->setHorizontalHeaderLabels({QStringLiteral("Timestamp "), QStringLiteral("Content")});
    grdNmea_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grdNmea_->verticalHeader()->hide();
    grdNmea_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdNmea_->setWordWrap(false);
    grdNmea_->verticalHeader()->setDefaultSectionSize(Twips::toPixelsY(kRowHeight));
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::Monospace);
    grdNmea_->setFont(courier);
    grdNmea_->setColumnWidth(0, Twips::toPixelsX(kTimestampWidth));
    // At the design size this is 9165 - 90 - 1800 - 4000 = 3275 twips.
    grdNmea_->setColumnWidth(1, Twips::toPixelsX(kDesignContentWidth));
    // Each sentence moves the scroll bar while the list fills; the bar paints all of itself, so
    // the window and its frames behind it are not redrawn with it.
    grdNmea_->verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    Twips::setGeometry(grdNmea_, kGridLeft, kGridTop, kDesignWidth - 2 * kGridLeft, kDesignHeight - kGridTop - kGridLeft);
    // Installed once the grid exists, since the filter leads to Form_Resize, which uses the grid.
    page_->installEventFilter(this);

    // Without a trace object nothing is connected and no area is hidden. The handlers copy texts
    // out of the reports and keep no reference to them, so a report need only live for the call.
    if (c2G5TRC* trace = oTrace2G5()) {
        connect(trace, &c2G5TRC::ConfigChange, this, &FrmLocation::oTrace2G5_ConfigChange);
        connect(trace, &c2G5TRC::CoordinatesChange, this,
                [this](const std::shared_ptr<cLOCCoordinates>& c) { if (c) oTrace2G5_CoordinatesChange(*c); });
        connect(trace, &c2G5TRC::LocationQOSChange, this,
                [this](const std::shared_ptr<cLOCQos>& q) { if (q) oTrace2G5_LocationQOSChange(*q); });
        connect(trace, &c2G5TRC::NMEAFrameReceived, this,
                [this](const std::shared_ptr<cLOCNmeaMessage>& m) { if (m) oTrace2G5_NMEAFrameReceived(*m); });
        // The signal announces later changes only, so the configuration already in force is
        // applied here.
        ApplySubtypes(trace->Config(kLocationType));
    }
    // Needed for the case without a trace, where ApplySubtypes has not set the page's minimum
    // size.
    FitPage();
}

QSize FrmLocation::sizeHint() const
{
    return {Twips::toPixelsX(kDesignWidth), Twips::toPixelsY(kDesignHeight)};
}

void FrmLocation::LayoutRestored()
{
    // Column 1 takes what is left of the grid's width beyond column 0 and the slack; a width
    // that would be negative leaves the design widths.
    const int content = Twips::width(grdNmea_) - Twips::toTwipsX(grdNmea_->columnWidth(0)) - kContentSlack;
    if (content > 0)
        grdNmea_->setColumnWidth(1, Twips::toPixelsX(content));
}

void FrmLocation::SwitchOff()
{
    if (oTrace2G5())
        oTrace2G5()->Activate(kLocationType, 0);
}

// Watches the page rather than the window, because the page can be larger than the window when it
// scrolls and the grid has to fill the page. The event is still passed on, so the page handles its
// own resize as usual.
bool FrmLocation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == page_ && event->type() == QEvent::Resize)
        Form_Resize(page_->size());
    return ReportWindow::eventFilter(watched, event);
}

// Stretches the list to the right and bottom edges of the page, less a border of 45 twips. At the
// design height that is 8625 - 2910 - 45 = 5670 twips. A result of zero or less keeps the previous
// size.
void FrmLocation::Form_Resize(const QSize& inner)
{
    const int width = Twips::toTwipsX(inner.width()) - 2 * kGridLeft;
    if (width > 0)
        Twips::setWidth(grdNmea_, width);
    const int height = Twips::toTwipsY(inner.height()) - Twips::top(grdNmea_) - kGridLeft;
    if (height > 0)
        Twips::setHeight(grdNmea_, height);
}

void FrmLocation::FitPage()
{
    // The page holds the frames shown, and the sentence list's headings, its first column and
    // a few rows, with the margins around them.
    QRect held;
    // isVisibleTo tells whether an area would show once the page does, so the calculation also
    // works in the constructor, before the window is on screen. Hidden areas take no part and
    // leave no empty space to scroll to.
    for (const QWidget* area : {static_cast<QWidget*>(fraCoordinates_), static_cast<QWidget*>(fraQos_), static_cast<QWidget*>(lblNmea_)})
        if (area->isVisibleTo(page_))
            held |= area->geometry();
    if (grdNmea_->isVisibleTo(page_)) {
        const int bar = grdNmea_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grdNmea_);
        const int rows = grdNmea_->horizontalHeader()->sizeHint().height()
            + UsableSize::kListRows * grdNmea_->verticalHeader()->defaultSectionSize();
        // Built from the column width and row height, not from the grid's present size:
        // Form_Resize stretches the grid with the page, and using that size would keep the page
        // from ever shrinking again.
        held |= QRect(grdNmea_->pos(), QSize(grdNmea_->columnWidth(0) + bar, rows + bar) + QSize(2, 2) * grdNmea_->frameWidth());
    }
    const int margin = Twips::toPixelsX(kMargin);
    // right() and bottom() of a QRect name the last pixel inside it, so 1 is added to reach the
    // edge: a rectangle at 10 with width 100 has right() 109 and ends at 110.
    page_->setMinimumSize(held.isEmpty() ? QSize() : QSize(held.right() + 1 + margin, held.bottom() + 1 + Twips::toPixelsY(kGridLeft)));
}

void FrmLocation::ApplySubtypes(std::int32_t bitmap)
{
    // The coordinates frame first: where the QoS frame goes depends on it.
    fraCoordinates_->setVisible((bitmap & kCoordinatesBit) != 0);
    ShowQos((bitmap & kQualityBit) != 0);
    ShowNmeaMessages((bitmap & kNmeaBit) != 0);
    // Comes last because it measures the areas as the calls above have shown, hidden or moved
    // them.
    FitPage();
}

void FrmLocation::ShowNmeaMessages(bool visible)
{
    grdNmea_->setVisible(visible);
    lblNmea_->setVisible(visible);
}

void FrmLocation::ShowQos(bool visible)
{
    const int left = Twips::left(fraCoordinates_);
    // Beside a visible coordinates frame the left edge is 2 x 120 + 4200 = 4440 twips; without it
    // the frame moves to the margin at 120, closing the gap.
    Twips::setLeft(fraQos_, fraCoordinates_->isVisibleTo(this) ? 2 * left + Twips::width(fraCoordinates_) : left);
    fraQos_->setVisible(visible);
}

void FrmLocation::oTrace2G5_ConfigChange(std::int32_t type, std::int32_t bitmap)
{
    // The signal reports every trace type, and a bitmap for another type would have other meanings
    // for the same bits.
    if (type == kLocationType)
        ApplySubtypes(bitmap);
}

void FrmLocation::oTrace2G5_CoordinatesChange(const cLOCCoordinates& coordinates)
{
    // All five fields are rewritten on each report, so a value that is no longer valid turns into
    // "***" instead of keeping its old number.
    txtDateTime_->setText(coordinates.FormatedUTCDateTime());
    txtLatitude_->setText(coordinates.sLatitude());
    txtLongitude_->setText(coordinates.sLongitude());
    txtSpeed_->setText(coordinates.Speed());
    txtAltitude_->setText(coordinates.Altitude());
}

void FrmLocation::oTrace2G5_LocationQOSChange(const cLOCQos& quality)
{
    txtSNR_->setText(quality.BestSNR());
    txtPDOP_->setText(quality.PDOP());
    txtHDOP_->setText(quality.HDOP());
    txtVDOP_->setText(quality.VDOP());
    txtSatsInUse_->setText(quality.SatInUse());
    txtSatsInView_->setText(quality.SatInView());
    txtFixMode_->setText(quality.sFixMode());
}

void FrmLocation::oTrace2G5_NMEAFrameReceived(const cLOCNmeaMessage& sentence)
{
    // The newest sentence on top; the grid keeps the header and the 98 newest sentences.
    grdNmea_->insertRow(0);
    // The table takes ownership of the items and deletes them when their row is removed.
    grdNmea_->setItem(0, 0, new QTableWidgetItem(sentence.TimeStamp()));
    grdNmea_->setItem(0, 1, new QTableWidgetItem(sentence.Message()));
    // The 1 stands for the header, which rowCount() leaves out. Testing for equality is enough
    // because each call adds a single row and the oldest, at the bottom, is dropped as soon as the
    // limit is reached.
    if (grdNmea_->rowCount() + 1 == MaxGridRows)
        grdNmea_->removeRow(grdNmea_->rowCount() - 1);
    // The content column reads every sentence whole (the grid line takes a pixel of the
    // column); the grid scrolls sideways to it.
    const int content = grdNmea_->sizeHintForIndex(grdNmea_->model()->index(0, 1)).width() + (grdNmea_->showGrid() ? 1 : 0);
    // Only the new sentence in row 0 is measured, and the column only grows here: it stays wide
    // after the longest sentence has left the list, so it does not jump with each arrival.
    if (content > grdNmea_->columnWidth(1))
        grdNmea_->setColumnWidth(1, content);
}
