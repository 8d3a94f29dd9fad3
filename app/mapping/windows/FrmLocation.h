#pragma once
// The "Location" window: the connected phone's last position, last fix quality and newest NMEA
// sentences, live. The three subtype bits of trace type 9 (0 sentences, 1 coordinates,
// 2 quality) show or hide its three areas. It sees every report, frozen views or not, and
// keeps no report: each one overwrites what is shown. The user's close switches every
// subtype of trace type 9 off in the phone.
#include "ReportWindow.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTableWidget;
class cLOCCoordinates;
class cLOCNmeaMessage;
class cLOCQos;

class FrmLocation final : public ReportWindow {
    Q_OBJECT
public:
    // The grid keeps the header and at most this many rows less one: the newest sentences.
    static constexpr int MaxGridRows = 100;

    explicit FrmLocation(WindowHost& host, QWidget* parent = nullptr);
    // The design size: the areas are placed by hand, so no layout gives one.
    QSize sizeHint() const override;

protected:
    void LayoutRestored() override;
    void SwitchOff() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The areas' page follows the window's size, down to the size that holds the areas shown.
    void Form_Resize(const QSize& inner);
    void FitPage();
    void ApplySubtypes(std::int32_t bitmap);
    void ShowNmeaMessages(bool visible);
    void ShowQos(bool visible);
    void oTrace2G5_ConfigChange(std::int32_t type, std::int32_t bitmap);
    void oTrace2G5_CoordinatesChange(const cLOCCoordinates& coordinates);
    void oTrace2G5_LocationQOSChange(const cLOCQos& quality);
    void oTrace2G5_NMEAFrameReceived(const cLOCNmeaMessage& sentence);

    QScrollArea* area_;
    QWidget* page_;
    QGroupBox* fraCoordinates_;
    QLineEdit* txtDateTime_;
    QLineEdit* txtLatitude_;
    QLineEdit* txtLongitude_;
    QLineEdit* txtSpeed_;
    QLineEdit* txtAltitude_;
    QGroupBox* fraQos_;
    QLineEdit* txtFixMode_;
    QLineEdit* txtSatsInUse_;
    QLineEdit* txtSatsInView_;
    QLineEdit* txtSNR_;
    QLineEdit* txtPDOP_;
    QLineEdit* txtHDOP_;
    QLineEdit* txtVDOP_;
    QLabel* lblNmea_;
    QTableWidget* grdNmea_;
};
