#pragma once
// "LS - RLC": for the downlink and the uplink temporary block flow, the eight timeslots with
// their allocation and coding scheme as coloured boxes, the TFI and the acknowledgement mode.
// A fixed-size window.
#include "ReportWindow.h"

#include <array>

class ClsRLCinfo;
class QLabel;
class QLineEdit;

class FrmLS2G5RLC final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmLS2G5RLC(WindowHost& host, QWidget* parent = nullptr);

    // The box colour of a coding-scheme family (CSType): 0 GPRS, 1 and 2 EDGE.
    static QColor SchemeColour(std::int32_t family);

protected:
    void LayoutRestored() override;

private:
    struct Direction {
        std::array<QLabel*, 8> timeslots{};
        QLineEdit* tfi = nullptr;
        QLabel* ack = nullptr;
    };
    void drawDirection(const Direction& direction, const ClsRLCinfo& info);
    void setBox(QLabel* box, const QString& text, const QColor& colour);

    Direction down_;
    Direction up_;
};
