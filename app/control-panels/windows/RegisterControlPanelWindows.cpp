/*
 * Hands the catalogue a factory for the trace panel and one for the scanning panel; each call of a
 * factory makes a new panel with its own settings access object.
 */
#include "RegisterControlPanelWindows.h"

#include "Uctl2G5SCN.h"
#include "Uctl2G5TRC.h"
#include "UserParamAccess.h"
#include "WindowFactories.h"

void RegisterControlPanelWindows(WindowFactories& windows)
{
    windows.Register(WindowFactories::TracePanel, WindowKind::Panel, [](WindowHost& host) {
        return new Uctl2G5TRC(host, std::make_unique<StoredUserParamAccess>(host.HostWindow()));
    });
    windows.Register(WindowFactories::ScanningPanel, WindowKind::Panel, [](WindowHost& host) {
        return new Uctl2G5SCN(host, std::make_unique<StoredUserParamAccess>(host.HostWindow()));
    });
}
