#pragma once
// "RL - Layer 1 report": the serving and neighbour cells of the phone's layer-1 reports. The
// "Data table" page shows the newest report in the grids of its format (idle, dedicated or
// packet idle); the "Graph" page draws the last reports as a strip chart, one 3-pixel slot
// per report, with cell and format changes, the dedicated band, trace markers and a tracker
// whose report the legend toolbox reads out.
//
// Every report is kept in the history (the newest 500, frozen views or not) together with the
// trace markers met in between (markers are never trimmed on their own), so that the graph
// can be redrawn from it at any time, and with the values the graph draws of it, each read
// from its text once. What arrives is drawn at the next pass of the event loop, in arrival
// order and as it would have been drawn at its arrival (each slot at the right edge after
// the scroll that made room for it), but with one painter and one update of the screen for
// the whole batch the connector delivered; the grids and the tracker read-out then show the
// newest report of the batch, so a burst of reports costs one fill.
//
// The display settings (page, graph mode, markers and legend shown) live under the window's
// registry key, beside its layout and the layer-1 options (colours, visible idle columns).
#include "L1Values.h"
#include "ReportWindow.h"

#include <QStringList>

#include <array>
#include <deque>
#include <memory>
#include <variant>
#include <vector>

class Cls2G5L1;
class ClsMArker;
class c2G5Storage;
class cOptionsMAnager;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTabBar;
class QTableWidget;
class QToolBar;
class QToolButton;
class UctlGraph;
class UctlPanel;

class FrmRL2G5Layer1Report final : public ReportWindow {
    Q_OBJECT
public:
    // A report that makes the history longer than this removes its oldest entry.
    static constexpr std::size_t MaxHistory = 500;
    static constexpr int SlotWidth = 3;   // pixels per report on the graph
    static constexpr int CellCount = 7;   // the serving cell and six neighbours

    // One entry of the history: a report or a marker.
    using Entry = std::variant<std::shared_ptr<Cls2G5L1>, std::shared_ptr<ClsMArker>>;

    explicit FrmRL2G5Layer1Report(WindowHost& host, QWidget* parent = nullptr);
    ~FrmRL2G5Layer1Report() override;

    // Oldest first.
    const std::deque<Entry>& ReportHistory() const { return history_; }
    // 1 "Rx level (dBm)", 2 "RxlevBCCH (dBm) / RxLevSub (dBm) / RxQual", 3 "C2 (dB)"; 0 before
    // the mode list has a selection.
    int GraphMode() const { return graphMode_; }

    // Empties the graph and the history; the grids and the read-out stay.
    Q_INVOKABLE void CLear();
    // Hides the mark over the cell-details button (the cell-details window closed).
    void HideSelection();

    // Clears the graph and draws it from the history; unless forced, only while the "Graph"
    // page is selected.
    void RedrawGraph(bool force);

protected:
    void LayoutRestored() override;
    void SwitchOff() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Frame, history and settings.
    void BuildToolbar();
    void BuildGraphPage();
    void BuildLegend();
    void OnReport(const std::shared_ptr<Cls2G5L1>& report);
    void OnMarker(const std::shared_ptr<ClsMArker>& marker);
    // Adds an entry to the history and, unless `drawn` is false, to what the next pass draws.
    void Record(Entry entry, L1Values::GraphValues values, bool drawn, bool scrolls);
    void SchedulePass();
    void DrawPending();
    void ShowNewest();
    void TbsL1_Click();
    void CboAffGraphMode_Click();
    void TbrL1_ButtonClick(const QString& key);
    void SetMarkersShown(bool shown);
    void SetLegendShown(bool shown);
    void LoadDisplaySettings();
    void SaveDisplaySettings();
    void ApplyDisplayOptions();
    void LayoutWindow();
    void LayoutGraphPage();
    void SNBCellDetails_Click(int index);
    void Selection_Click();
    bool GraphSelected() const;

    // Graph.
    void DrawServingSeries(std::size_t n, int x);
    void DrawNeighbourSeries(std::size_t n, int i, int x);
    void DrawStep(std::optional<float> current, std::optional<float> previous, std::uint32_t colour, int x, int scale);
    void DrawMarker(std::size_t n, int x);
    void uGrphL1_TrackerPositionUpdated(std::int32_t position);
    // The report at history position n (1-based), or null for a marker or a position outside.
    const Cls2G5L1* ReportAt(std::size_t n) const;
    // The position of the nearest report below position n that has cell records; 0 for none.
    std::size_t PreviousReport(std::size_t n) const;
    std::uint32_t Colour(int cell) const;

    // Grids.
    void FormatIdleGrids();
    void FormatDedicatedGrids();
    void FormatPacketIdleGrids();
    void ApplyVisibleColumns();
    void FillIdleGrids(const Cls2G5L1& report);
    void FillDedicatedGrids(const Cls2G5L1& report);
    void FillPacketIdleGrids(const Cls2G5L1& report);
    void ShowPanel(QWidget* panel);
    // Grows the window (never shrinks it) to show the panel of the data page whole, within the
    // MDI area, while the window has the size it gave itself: a size the user (or a tiling, a
    // cascade, a restored layout) gave it stays, and the data page scrolls in it.
    void GrowToPanel(QWidget* panel);
    void IdleGrid_MouseMove(int x);

    const cOptionsMAnager& Options() const;

    QPointer<c2G5Storage> storage_;
    const cOptionsMAnager* options_ = nullptr;
    std::unique_ptr<cOptionsMAnager> defaultOptions_;

    std::deque<Entry> history_;
    std::deque<L1Values::GraphValues> values_;   // of each history entry (none for a marker)
    // An entry waiting to be drawn: its number among the entries recorded since the window
    // opened, and whether it moves the graph on by a slot (a marker does, and a report that
    // does not follow one).
    struct Pending {
        std::uint64_t entry;
        bool scrolls;
    };
    std::vector<Pending> pending_;
    std::uint64_t recorded_ = 0;
    bool passScheduled_ = false;
    // The frame size the window last gave itself; none once it got a size from elsewhere.
    QSize ownSize_;
    int graphMode_ = 0;
    bool markerAdvanced_ = false;
    std::shared_ptr<Cls2G5L1> newest_;   // waiting to be shown in the grids

    QWidget* reBar_ = nullptr;
    QToolBar* tbr_ = nullptr;
    QAction* legend_ = nullptr;
    QAction* marker_ = nullptr;
    QWidget* picTbs_ = nullptr;
    QTabBar* tbs_ = nullptr;
    QScrollArea* dataArea_ = nullptr;
    QWidget* picData_ = nullptr;   // the data page, inside dataArea_
    QWidget* picGraph_ = nullptr;
    UctlGraph* graph_ = nullptr;
    QWidget* picCbo_ = nullptr;
    QComboBox* cboMode_ = nullptr;
    QLabel* lblMode_ = nullptr;
    QLabel* lblCurrentBCCH_ = nullptr;
    UctlPanel* toolBox_ = nullptr;
    QWidget* picLegend_ = nullptr;
    QWidget* picLegendRxQual_ = nullptr;
    std::array<QCheckBox*, CellCount> chkVisible_{};
    std::array<QWidget*, CellCount> swatch_{};
    std::array<std::array<QLabel*, 4>, CellCount> tracker_{};   // Ch., dBm, C1, C2
    QCheckBox* chkRxLevBCCH_ = nullptr;
    QCheckBox* chkRxLevSub_ = nullptr;
    QCheckBox* chkRxQual_ = nullptr;
    QWidget* picRxLevBCCH_ = nullptr;
    QWidget* picRxLevSub_ = nullptr;
    QWidget* picRxQual_ = nullptr;
    QLabel* lblRxLevBCCH_ = nullptr;
    QLabel* lblRxLevSub_ = nullptr;
    QLabel* lblRxQual_ = nullptr;

    QWidget* picIdle_ = nullptr;
    QWidget* picDedicated_ = nullptr;
    QWidget* picPBCCH_ = nullptr;
    QGroupBox* fraGenSelParam_ = nullptr;
    std::array<QLineEdit*, 4> selParam_{};
    QTableWidget* grdIdleServing_ = nullptr;
    QTableWidget* grdIdleSep_ = nullptr;
    QTableWidget* grdIdleNeighbour_ = nullptr;
    QTableWidget* grdDedicatedServing_ = nullptr;
    QTableWidget* grdDedicatedNeighbour_ = nullptr;
    QTableWidget* grdPBCCHServing_ = nullptr;
    QTableWidget* grdPBCCHSep_ = nullptr;
    QTableWidget* grdPBCCHNeighbour_ = nullptr;
    std::array<QToolButton*, CellCount> snbCellDetails_{};
    UctlPanel* pnlSelected_ = nullptr;
    QLabel* lblSelected_ = nullptr;
    QLabel* imgSelected_ = nullptr;
    std::vector<int> idleWidths_;   // the idle columns' designed widths, wider where a heading needs it; pixels
};
