#pragma once
// The "DVB-H RL - Radio/modulation" window: the radio (frequency, RX level, C/(I+N)) and
// modulation parameters of the newest DVB-H coverage report of the connected phone. Every
// report is shown, frozen views or not; the user's close switches the coverage trace off.
#include "ReportWindow.h"

#include <QPointer>

class cDVBHTRC;

class FrmDVBHL1 final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmDVBHL1(WindowHost& host, QWidget* parent = nullptr);

protected:
    void SwitchOff() override;

private:
    QPointer<cDVBHTRC> oTraceDVBH_;
};
