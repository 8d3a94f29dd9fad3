#pragma once
// "LS - GMM": the packet-domain mobility-management state: GMM state, network operation mode,
// connection, P-TMSI, TLLI, PLMN, LAC, RAC, the timers and the equivalent PLMNs. Its size is
// fixed: only its position and window state persist.
#include "ReportWindow.h"

class FrmLSGMM final : public ReportWindow {
    Q_OBJECT
public:
    static constexpr std::int32_t WidthTwips = 3825;
    static constexpr std::int32_t HeightTwips = 5025;

    explicit FrmLSGMM(WindowHost& host, QWidget* parent = nullptr);

protected:
    void LayoutRestored() override;
};
