#pragma once
// The "WiFi scanning" window: one grid row per access point (BSSID) the phone hears during a
// WiFi scan. A new result of a known BSSID refreshes only its level; a row whose access point
// has not been heard for 4 s turns grey, and after more than 10 s it is removed. Ages are
// reckoned from the frame numbers of the results, when a result arrives. A new scan empties
// the grid; closing the window during a WiFi scan stops the scan.
#include "ReportWindow.h"

#include <QPointer>

class QTableWidget;
class c2G5SCN;
class c2G5SCNWifi;

class FrmScanWiFi final : public ReportWindow {
    Q_OBJECT
public:
    // The grid's columns.
    static constexpr int Columns = 6;

    explicit FrmScanWiFi(WindowHost& host, QWidget* parent = nullptr);

    // The frame number of the newest result of a row's BSSID (data row r, 0-based). Kept as
    // a 64-bit value: the phone's time stamps are unsigned 32-bit.
    std::int64_t RowData(int row) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void oScan2G5_StatusChange(std::int32_t State);
    void oScan2G5_WiFiChange(const c2G5SCNWifi& WiFiScanned);
    void setRowColour(int row, const QColor& colour);

    QTableWidget* grdScan_;
    QPointer<c2G5SCN> oScan2G5_;
};
