#pragma once
// "LS - SM": the PDP contexts of the newest SM layer-state report, one tab per context. A
// page shows the context's state, NSAPI, radio priority, PDP type, address and APN, and its
// required, minimal and negotiated QoS profiles side by side. The contexts of the last report
// shown are kept, so that a tab click shows another context without a new report.
#include "ReportWindow.h"

#include "ClsPdpContext.h"

#include <vector>

class QLineEdit;
class QTabBar;
class QTableWidget;

class FrmLSSM final : public ReportWindow {
    Q_OBJECT
public:
    explicit FrmLSSM(WindowHost& host, QWidget* parent = nullptr);

private:
    // Fills the page from context `index` (0-based) of the kept list; without such a context
    // (no report yet, or a report without contexts) the fields and the grid are emptied.
    void ShowPdpContext(int index);
    void SizeProfileColumns();

    QTabBar* tbs_ = nullptr;
    QLineEdit* txtState_ = nullptr;
    QLineEdit* txtIPAddress_ = nullptr;
    QLineEdit* txtAPN_ = nullptr;
    QLineEdit* txtNSAPI_ = nullptr;
    QLineEdit* txtRadioPriority_ = nullptr;
    QLineEdit* txtPdpTypeNumber_ = nullptr;
    QTableWidget* grdQOS_ = nullptr;
    std::vector<ClsPdpContext> contexts_;
};
