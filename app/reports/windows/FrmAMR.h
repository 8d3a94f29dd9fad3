#pragma once
// "QoS AMR": two strip charts that advance one 3-pixel step per AMR frame descriptor: the
// downlink and uplink codec modes over the active codec set, and the C/I over the thresholds
// and hystereses of the newest AMR configuration. Only pixels are kept; three previous
// values join the staircase across reports until "Clear".
#include "ReportWindow.h"

class UctlGraph;
class QScrollArea;
class QToolBar;

class FrmAMR final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmAMR(WindowHost& host, QWidget* parent = nullptr);

    // Forgets the previous values and clears both charts.
    Q_INVOKABLE void CLear();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Draw(const class c2G5QoSAMR& report);
    // Places the toolbar and the charts' scroll area in the window, the charts across it.
    void layOut();

    QWidget* reBar_ = nullptr;
    QToolBar* tbr_ = nullptr;
    UctlGraph* graphCodec_ = nullptr;
    UctlGraph* graphSNR_ = nullptr;
    QScrollArea* charts_ = nullptr;
    int chartsWidth_ = 0;   // the width the charts need at least
    float prevCI_ = -1;
    int prevDL_ = -1;
    int prevUL_ = -1;
};
