#pragma once
// "LS - MAC": the newest MAC status report: general MAC parameters of the cell, the PDTCH
// frequency parameters with the channel list, radio measurements, and the EDGE window sizes
// with the bit-error-probability figures globally and per timeslot.
#include "ReportWindow.h"

class QTableWidget;

class FrmLS2G5MAC final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmLS2G5MAC(WindowHost& host, QWidget* parent = nullptr);

private:
    QTableWidget* channels_ = nullptr;
    QTableWidget* bep_ = nullptr;
};
