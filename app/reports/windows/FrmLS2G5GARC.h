#pragma once
// "LS - GA-RC": the state of the GAN resource-control layer, the GSM cell it reports, the
// location and the network-access addresses. Draws every report, even while frozen.
#include "ReportWindow.h"

class FrmLS2G5GARC final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmLS2G5GARC(WindowHost& host, QWidget* parent = nullptr);
};
