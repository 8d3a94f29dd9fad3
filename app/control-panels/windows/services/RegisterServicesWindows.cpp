#include "RegisterServicesWindows.h"

#include "FrmSPatachDetach.h"
#include "WindowFactories.h"

void RegisterServicesWindows(WindowFactories& windows)
{
    windows.Register(QStringLiteral("FrmSPatachDetach"), WindowKind::Dialog,
                     [](WindowHost& host) { return new FrmSPatachDetach(host); });
}
