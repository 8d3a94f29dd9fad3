#pragma once
// "QoS - Data transfer": the GPRS data-transfer quality of the phone from the QoS RLC and LLC
// reports: current and maximum throughput, retransmitted rate, transmitted totals and the
// downlink block error rate, RLC and LLC, up and down. The columns of a protocol show while
// its subtype is switched on. Every RLC report is kept (the newest 500) and hands its counters
// to the next one, frozen views or not, so that rates cover the interval between reports.
// Display settings of its own live under the window's registry key.
#include "ReportWindow.h"

#include <QStringList>

#include <deque>
#include <memory>

class Cls2G5QOSLLC;
class Cls2G5QOSRLC;
class QAction;
class QScrollArea;
class QTabBar;
class QTableWidget;
class QToolBar;
class UctlCheckBox;
class UctlGraph;
class UctlPanel;
class UctlSplitter;

class FrmDataTransfer final : public ReportWindow {
    Q_OBJECT
public:
    static constexpr std::size_t MaxHistory = 500;

    explicit FrmDataTransfer(WindowHost& host, QWidget* parent = nullptr);

    // The RLC reports kept, oldest first.
    const std::deque<std::shared_ptr<Cls2G5QOSRLC>>& History() const { return history_; }
    // The downlink chart's share of the chart page height, 0 to 100.
    int PropDL() const { return propDL_; }
    // The splitter was dropped at `top` twips of the chart page: the downlink chart's share.
    void UctlSplitterVertical_NewTop(int top);

    // Clears both charts and draws them from the history; unless forced, only while the
    // chart page is selected.
    void RedrawGraphs(bool force);

protected:
    void SwitchOff() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildToolbar();
    void BuildTable();
    void ShowColumns(std::int32_t bitmap);
    void FitTablePage();
    void Tbs_Click();
    void SetLegendShown(bool shown);
    void LoadDisplaySettings();
    void SaveDisplaySettings();
    void BuildGraphPage();
    void LayoutGraphPage();
    void DrawReport(std::size_t n, int x);
    void SetDownlinkGraphShown(bool shown);
    void SetUplinkGraphShown(bool shown);
    void OnRLC(const std::shared_ptr<Cls2G5QOSRLC>& report);
    void OnLLC(const Cls2G5QOSLLC& report);
    void SetMax(int column, const QString& current);
    void SetCell(int row, int column, const QString& text);

    QWidget* reBar_ = nullptr;
    QToolBar* tbr_ = nullptr;
    QAction* legend_ = nullptr;
    QAction* marker_ = nullptr;
    QWidget* picTbs_ = nullptr;
    QTabBar* tbs_ = nullptr;
    QScrollArea* qosArea_ = nullptr;
    QWidget* picQos_ = nullptr;
    QWidget* picGraph_ = nullptr;
    QTableWidget* grdRowHeader_ = nullptr;
    QTableWidget* grdColHeader_ = nullptr;
    QTableWidget* grdData_ = nullptr;
    UctlGraph* graphDL_ = nullptr;
    UctlGraph* graphUL_ = nullptr;
    UctlSplitter* splitter_ = nullptr;
    UctlPanel* toolBox_ = nullptr;
    UctlCheckBox* chkDL_ = nullptr;
    UctlCheckBox* chkRBRDl_ = nullptr;
    UctlCheckBox* chkBERDl_ = nullptr;
    UctlCheckBox* chkUl_ = nullptr;
    UctlCheckBox* chkRBRUl_ = nullptr;
    int propDL_ = 50;

    std::deque<std::shared_ptr<Cls2G5QOSRLC>> history_;
    // The counters of the last RLC report: downlink transmitted, retransmitted, in error,
    // total; uplink transmitted, retransmitted.
    std::int32_t prevDlTransmitted_ = 0, prevDlRetransmitted_ = 0, prevDlError_ = 0, prevDlTotal_ = 0;
    std::int32_t prevUlTransmitted_ = 0, prevUlRetransmitted_ = 0;
};
