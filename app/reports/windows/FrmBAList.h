#pragma once
// "RL - BA list": the newest BCCH allocation list of the phone, one row per entry with its
// position, channel and received level ("***" when the phone marked the level not valid).
// Each report replaces the whole list; "Clear" empties it until the next report.
#include "ReportWindow.h"

class QTableWidget;
class QToolBar;

class FrmBAList final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmBAList(WindowHost& host, QWidget* parent = nullptr);

    // Empties the list to its header row.
    Q_INVOKABLE void CLear();
    // The design size: the window opens at it when no layout is stored.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void LayoutRestored() override;

private:
    void cTbr_ButtonClick(const QString& key);
    void FitHeight();

    QWidget* reBar_ = nullptr;
    QToolBar* tbr_ = nullptr;
    QTableWidget* grdBAList_ = nullptr;
};
