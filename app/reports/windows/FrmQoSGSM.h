#pragma once
// "QoS - GSM": the newest GSM quality-of-service report, idle (downlink signalling counter) or
// dedicated (radio-link timeout counter, FER, DTX, handovers). A report of another mode
// changes nothing.
#include "ReportWindow.h"

class FrmQoSGSM final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmQoSGSM(WindowHost& host, QWidget* parent = nullptr);
};
