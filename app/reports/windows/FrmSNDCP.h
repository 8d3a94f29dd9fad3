#pragma once
// "LS - SNDCP": whether SNDCP header and data compression are in use. Draws every report, even
// while the views are frozen.
#include "ReportWindow.h"

class FrmSNDCP final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmSNDCP(WindowHost& host, QWidget* parent = nullptr);
};
