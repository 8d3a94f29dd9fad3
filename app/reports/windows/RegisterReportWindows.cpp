/*
 * Fills the window catalogue with a name, a kind and a factory function for each window type
 * listed here. Registering builds no window: an object is created when its factory is called with
 * a host. The add helper covers the MDI children, while the two dialogs are registered directly.
 */
#include "RegisterReportWindows.h"

#include "FrmAMR.h"
#include "FrmBAList.h"
#include "FrmDataTransfer.h"
#include "FrmLS2G5GARC.h"
#include "FrmLS2G5LLC.h"
#include "FrmLS2G5MAC.h"
#include "FrmLS2G5RLC.h"
#include "FrmLS2G5RR.h"
#include "FrmLSGMM.h"
#include "FrmLSMM.h"
#include "FrmLSSM.h"
#include "FrmMIS.h"
#include "FrmQoSGSM.h"
#include "FrmRL2G5L1Cell.h"
#include "FrmRL2G5Layer1Report.h"
#include "FrmSNDCP.h"
#include "FrmSnr.h"
#include "FrmToolTip.h"
#include "WindowFactories.h"

namespace {

// Window must derive from QWidget and be constructible from a WindowHost alone. The lambda
// captures nothing, as the type argument already fixes the class to build, and each call makes a
// new object.
template <class Window>
void add(WindowFactories& windows, const char* name)
{
    windows.Register(QString::fromLatin1(name), WindowKind::MdiChild,
                     [](WindowHost& host) -> QWidget* { return new Window(host); });
}

} // namespace

void RegisterReportWindows(WindowFactories& windows)
{
    add<FrmQoSGSM>(windows, "FrmQoSGSM");
    add<FrmLS2G5MAC>(windows, "FrmLS2G5MAC");
    add<FrmLS2G5RLC>(windows, "FrmLS2G5RLC");
    add<FrmLS2G5RR>(windows, "FrmLS2G5RR");
    add<FrmLS2G5LLC>(windows, "FrmLS2G5LLC");
    add<FrmLSMM>(windows, "FrmLSMM");
    add<FrmLSGMM>(windows, "FrmLSGMM");
    add<FrmSNDCP>(windows, "FrmSNDCP");
    add<FrmLS2G5GARC>(windows, "FrmLS2G5GARC");
    add<FrmSnr>(windows, "FrmSnr");
    add<FrmBAList>(windows, "FrmBAList");
    add<FrmLSSM>(windows, "FrmLSSM");
    add<FrmDataTransfer>(windows, "FrmDataTransfer");
    add<FrmAMR>(windows, "FrmAMR");
    add<FrmRL2G5Layer1Report>(windows, "FrmRL2G5Layer1Report");
    add<FrmRL2G5L1Cell>(windows, "FrmRL2G5L1Cell");
    windows.Register(QStringLiteral("FrmMIS"), WindowKind::Dialog, [](WindowHost& host) -> QWidget* { return new FrmMIS(host); });
    // FrmToolTip's constructor takes a parent widget, not a host, so it is given the host's
    // window.
    windows.Register(QStringLiteral("FrmToolTip"), WindowKind::Dialog,
                     [](WindowHost& host) -> QWidget* { return new FrmToolTip(host.HostWindow()); });
}
