/*
 * Ties the message log to an MDI child factory and the composer to a dialog factory; the composer
 * gets the host window as its parent, the log none.
 */
#include "RegisterFrameLogWindows.h"

#include "FrmMessageComposer.h"
#include "FrmMessageLog.h"
#include "WindowFactories.h"

void RegisterFrameLogWindows(WindowFactories& windows)
{
    windows.Register(QStringLiteral("FrmMessageLog"), WindowKind::MdiChild,
                     [](WindowHost& host) { return new FrmMessageLog(host); });
    windows.Register(QStringLiteral("FrmMessageComposer"), WindowKind::Dialog,
                     [](WindowHost& host) { return new FrmMessageComposer(host, host.HostWindow()); });
}
