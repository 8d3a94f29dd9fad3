#include "RegisterFrameLogWindows.h"

#include "FrmMessageLog.h"
#include "WindowFactories.h"

void RegisterFrameLogWindows(WindowFactories& windows)
{
    windows.Register(QStringLiteral("FrmMessageLog"), WindowKind::MdiChild,
                     [](WindowHost& host) { return new FrmMessageLog(host); });
}
