#include "RegisterReportWindows.h"

#include "FrmLS2G5GARC.h"
#include "FrmLS2G5MAC.h"
#include "FrmQoSGSM.h"
#include "FrmSNDCP.h"
#include "WindowFactories.h"

namespace {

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
    add<FrmSNDCP>(windows, "FrmSNDCP");
    add<FrmLS2G5GARC>(windows, "FrmLS2G5GARC");
}
