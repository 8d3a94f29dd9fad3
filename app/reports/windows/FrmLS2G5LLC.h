#pragma once
// "LS - LLC": the LLC ciphering state of the packet domain: algorithm, Kc sequence number and
// the ciphering key Kc.
#include "ReportWindow.h"

class FrmLS2G5LLC final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmLS2G5LLC(WindowHost& host, QWidget* parent = nullptr);
};
