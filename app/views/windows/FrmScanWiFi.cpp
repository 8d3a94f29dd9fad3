/*
 * Keeps a grid of the access points a WiFi scan reports and ages its rows by the frame numbers of
 * the results. The constructor takes the scanning service from the connected phone and connects to
 * its signals; without a phone the grid stays empty. A result runs once through the rows, ages
 * those of other access points, then refreshes or appends its own row. No timer is involved, so
 * rows age only when a result comes in. The frame number stored with a row's first cell is the
 * state carried from one result to the next.
 */
#include "FrmScanWiFi.h"

#include "AirText.h"
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "FrameNumbers.h"
#include "Twips.h"
#include "c2G5SCN.h"
#include "c2G5SCNWifi.h"
#include "cAId2G5.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QResizeEvent>
#include <QTableWidget>

#include <cmath>

namespace {

// The frame number hangs on the item of column 0, so a row needs that item before RowData can read
// its stamp.
constexpr int RowDataRole = Qt::UserRole;
// The grid's place in the window (twips).
constexpr int GridLeft = 0;
constexpr int GridTop = 0;
// One TDMA frame, in milliseconds.
constexpr double FrameMs = 4.615;

struct Column {
    const char* header;
    Qt::Alignment align;
    const char* widthSample;   // the width is this text's width + 45 twips
    int widthTwips;            // when there is no sample
};

// The order is tied to the texts array in oScan2G5_WiFiChange and to the fixed index 5 of the
// level column there; a column moved here must be moved there too.
const Column kColumns[FrmScanWiFi::Columns] = {
    {"BSSID", Qt::AlignLeft | Qt::AlignVCenter, "[BB:BB:BB:BB:BB:BB]", 0},
    {"SSID", Qt::AlignLeft | Qt::AlignVCenter, "WWWWWWWWWWWWWWWW", 0},
    {"Ch.", Qt::AlignCenter, "WW", 0},
    {"Security", Qt::AlignCenter, "WPA2 PSK2", 0},
    {"Mbps", Qt::AlignCenter, " Mbps ", 0},
    {"Lev (dBm)", Qt::AlignCenter, nullptr, 810},
};

// The level as a number text with a leading blank when it is not negative.
QString LevelText(const QString& quality)
{
    return quality.startsWith(QLatin1Char('-')) ? quality : QLatin1Char(' ') + quality;
}

} // namespace

FrmScanWiFi::FrmScanWiFi(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmScanWiFi", "WiFi scanning", 5, 3, CloseRule::None, FrozenTest::None}, parent),
      grdScan_(new QTableWidget(0, Columns, this))
{
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    grdScan_->setObjectName(QStringLiteral("GrdScan"));
    grdScan_->verticalHeader()->hide();
    grdScan_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdScan_->setSelectionBehavior(QAbstractItemView::SelectRows);
    const QFontMetrics metrics = grdScan_->fontMetrics();
    for (int c = 0; c < Columns; ++c) {
        const Column& column = kColumns[c];
        auto* header = new QTableWidgetItem(QString::fromLatin1(column.header));
        header->setTextAlignment(Qt::AlignCenter);
        grdScan_->setHorizontalHeaderItem(c, header);
        const int twips = column.widthSample
                              ? Twips::toTwipsX(metrics.horizontalAdvance(QString::fromLatin1(column.widthSample))) + 45
                              : column.widthTwips;
        grdScan_->setColumnWidth(c, Twips::toPixelsX(twips));
    }
    Twips::setGeometry(grdScan_, GridLeft, GridTop, 8340 - 2 * GridLeft - 15, 7935 - GridTop);

    if (ClsMobile* phone = host.Connector().ConnectedZelo())
        if (cAId2G5* aid = phone->AId2G5())
            oScan2G5_ = aid->Scanning();
    if (oScan2G5_) {
        connect(oScan2G5_, &c2G5SCN::StatusChange, this, &FrmScanWiFi::oScan2G5_StatusChange);
        connect(oScan2G5_, &c2G5SCN::WiFiChange, this, [this](const std::shared_ptr<c2G5SCNWifi>& result) {
            if (result)
                oScan2G5_WiFiChange(*result);
        });
    }
}

std::int64_t FrmScanWiFi::RowData(int row) const
{
    // A row without an item in column 0 gives 0, the same value as a result stamped with frame 0.
    const QTableWidgetItem* item = grdScan_->item(row, 0);
    return item ? item->data(RowDataRole).toLongLong() : 0;
}

void FrmScanWiFi::oScan2G5_StatusChange(std::int32_t State)
{
    if (State == 1)
        grdScan_->setRowCount(0);
}

void FrmScanWiFi::setRowColour(int row, const QColor& colour)
{
    for (int c = 0; c < Columns; ++c)
        if (QTableWidgetItem* item = grdScan_->item(row, c))
            item->setForeground(colour);
}

void FrmScanWiFi::oScan2G5_WiFiChange(const c2G5SCNWifi& WiFiScanned)
{
    // Painting is held off while rows are recoloured, removed and added. The function has no early
    // return, so its last line is sure to switch painting on again.
    grdScan_->setUpdatesEnabled(false);
    const QString bssid = WiFiScanned.BSSID();
    // Rows age across the frame number's wrap. A result that is not valid carries no time
    // stamp: its frame number 0 makes every other row younger, never older.
    const bool valid = WiFiScanned.Valid();
    const auto reported = static_cast<std::int64_t>(std::llround(WiFiScanned.FrameNumber()));
    const QColor normal = palette().color(QPalette::Active, QPalette::WindowText);
    const QColor grey = palette().color(QPalette::Disabled, QPalette::WindowText);
    int found = -1;
    for (int row = 0; row < grdScan_->rowCount();) {
        if (grdScan_->item(row, 0) && grdScan_->item(row, 0)->text() == bssid) {
            found = row;
            ++row;
            continue;   // the reported access point is not aged
        }
        const auto frames = static_cast<double>(valid ? FrameNumberDifference(RowData(row), reported)
                                                      : reported - RowData(row));
        // Whole seconds, rounded down. 866 frames are 3.997 s and count as 3, so the row keeps the
        // normal colour; 867 frames are 4.001 s and turn it grey. 2383 frames are 10.998 s, count
        // as 10 and keep the row; 2384 frames are 11.002 s and remove it.
        const double age = std::floor(frames * FrameMs / 1000.0);
        if (age <= 10) {
            setRowColour(row, age < 4 ? normal : grey);
            ++row;
        } else {
            grdScan_->removeRow(row);   // the next row moves into its place (found lies above it)
        }
    }
    if (found == -1) {
        found = grdScan_->rowCount();
        grdScan_->insertRow(found);
        const QString texts[Columns] = {bssid,
                                        AirText::Visible(WiFiScanned.SSID()),
                                        WiFiScanned.RadioChannel(),
                                        WiFiScanned.Securite(),
                                        WiFiScanned.Rate(),
                                        WiFiScanned.SignalQuality()};
        for (int c = 0; c < Columns; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setTextAlignment(kColumns[c].align);
            item->setForeground(normal);
            grdScan_->setItem(found, c, item);
        }
    }
    // The clamped quality the export gives too.
    grdScan_->item(found, 5)->setText(LevelText(WiFiScanned.SignalQuality()));
    // New and known rows are both stamped here, so the next result of another access point
    // measures this row's age from now.
    grdScan_->item(found, 0)->setData(RowDataRole, static_cast<qlonglong>(reported));
    grdScan_->setUpdatesEnabled(true);
}

void FrmScanWiFi::resizeEvent(QResizeEvent* event)
{
    ReportWindow::resizeEvent(event);
    const int width = Twips::toTwipsX(event->size().width()) - 2 * GridLeft;
    const int height = Twips::toTwipsY(event->size().height()) - GridTop;
    if (width > 0)
        Twips::setWidth(grdScan_, width - 15);
    if (height > 0)
        Twips::setHeight(grdScan_, height);
}

void FrmScanWiFi::closeEvent(QCloseEvent* event)
{
    // The same service also runs RF and BCCH scans, so the mode is checked first: closing this
    // window must not stop one of those.
    if (oScan2G5_ && oScan2G5_->Mode() == c2G5SCN::WiFiScan)
        oScan2G5_->Stop_();
    ReportWindow::closeEvent(event);
}
