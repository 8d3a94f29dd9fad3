#pragma once
// The "RL - Wifi" window: the newest WiFi radio-link report of the connected phone (the link
// state, the access point, the levels and the phone's MAC address). Every report is shown,
// frozen views or not; the user's close switches the WiFi radio-link trace off in the phone.
#include "ReportWindow.h"

class FrmRLWifi final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmRLWifi(WindowHost& host, QWidget* parent = nullptr);
};
