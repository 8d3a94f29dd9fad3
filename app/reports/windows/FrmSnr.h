#pragma once
// "RL - C/I": one row per channel of the C/I reports, in the order the channels were first
// reported. A row is refreshed whenever its channel is reported again, greys once its age
// (trace time since its last refresh, in whole seconds) reaches 4 and leaves once it is above
// 10. Rows age only when a report arrives, measured against that report's time stamp; the
// window keeps updating while the views are frozen.
#include "ReportWindow.h"

#include <optional>

class QTableWidget;

class FrmSnr final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmSnr(WindowHost& host, QWidget* parent = nullptr);

    // The age in whole seconds from the time stamp `row` to the time stamp `now`: frame
    // numbers (4.615 ms each, across the frame number's wrap) for time-stamp format 0, else
    // "hh:mm:ss'mmm" clock texts whose hours may pass 23. None when a stamp cannot be read.
    static std::optional<long long> AgeSeconds(const QString& row, const QString& now, std::int32_t tsFormat);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void LayoutRestored() override;

private:
    void Show(const class Cls2G5RLSNR& report);
    void FitGrid();

    QTableWidget* grdSnr_ = nullptr;
};
