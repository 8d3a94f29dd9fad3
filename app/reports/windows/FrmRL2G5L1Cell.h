#pragma once
// "RL - Cell information": every field of one cell of the newest idle-mode layer-1 report,
// the serving cell (0) or neighbour 1 to 6. It follows the layer-1 reports itself, frozen
// views or not, and closes itself when a report of another format arrives. The chosen cell
// and the last idle report outlive any other close, so that a reopened window shows the
// chosen cell at once.
#include "ReportWindow.h"

#include <array>
#include <memory>

class Cls2G5L1;
class QCheckBox;
class QComboBox;
class QLineEdit;

class FrmRL2G5L1Cell final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmRL2G5L1Cell(WindowHost& host, QWidget* parent = nullptr);

    std::int32_t SelectedCell() const;
    // Stores the cell and selects it in the cell list, which shows it.
    void setSelectedCell(std::int32_t cell);
    // Shows the selected cell of `report` (the report handler's steps).
    void RefreshCell(const std::shared_ptr<Cls2G5L1>& report);
    // Every text box reads "***" (also when the main window clears the views).
    Q_INVOKABLE void CLear();

    // The kept cell and report, shared by every instance of the window; forgotten here (for
    // a new connection of the program's tests).
    static void ForgetKept();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CboCell_Click();
    void OnReport(const std::shared_ptr<Cls2G5L1>& report);
    void ShowKept();

    QComboBox* cboCell_ = nullptr;
    std::array<QCheckBox*, 4> checks_{};   // DTM, Pck PSI, PSI, PFC
    bool closing_ = false;
    bool fillScheduled_ = false;
};
