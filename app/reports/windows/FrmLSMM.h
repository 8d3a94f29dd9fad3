#pragma once
// "LS - MM": the circuit-switched mobility-management state: MM state, TMSI, PLMN, LAC, T3212,
// the equivalent PLMNs and, for phones whose protocol version is later than "4.04.00", the
// ciphering algorithm, the Kc sequence number and the ciphering key Kc.
#include "ReportWindow.h"

class FrmLSMM final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmLSMM(WindowHost& host, QWidget* parent = nullptr);

private:
    // True when the connected phone's protocol version is later than "4.04.00".
    bool later() const;
};
