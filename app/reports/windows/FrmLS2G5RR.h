#pragma once
// "LS - Radio resource": the newest RR layer-state report: a header with the serving cell, and
// one pane per RR mode below it (idle, dedicated without hopping, packet, dedicated with
// hopping). Only the pane of the last report's mode shows, and the window fits itself to it
// while in the normal state; a hidden pane keeps the values of its mode's last report.
#include "ReportWindow.h"

#include <array>

class Cls2G5RR;
class QLineEdit;
class QTableWidget;

class FrmLS2G5RR final : public ReportWindow {
    Q_OBJECT
public:
    // The panes' top (below the header) and sizes, twips, by mode.
    static constexpr std::int32_t PaneTopTwips = 780;
    static constexpr std::array<std::array<std::int32_t, 2>, 4> PaneSizeTwips = {
        {{3405, 3765}, {3405, 1830}, {2295, 360}, {3405, 4335}}};

    explicit FrmLS2G5RR(WindowHost& host, QWidget* parent = nullptr);

protected:
    void LayoutRestored() override;

private:
    void draw(const Cls2G5RR& report);
    void fitToPane(int mode);
    QLineEdit* box(const char* name) const;

    std::array<QWidget*, 4> panes_{};
    QTableWidget* hopping_ = nullptr;
};
