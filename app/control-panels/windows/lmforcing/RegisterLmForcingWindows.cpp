/*
 * Registers a factory under the key "FrmFrcLM" that builds a new forcing editor from the host's
 * connector, window and clock.
 */
#include "RegisterLmForcingWindows.h"

#include "FrmFrcLM.h"
#include "UserParamAccess.h"
#include "WindowFactories.h"

void RegisterLmForcingWindows(WindowFactories& windows)
{
    windows.Register(QStringLiteral("FrmFrcLM"), WindowKind::Dialog, [](WindowHost& host) {
        return new FrmFrcLM(host.Connector(), std::make_unique<StoredUserParamAccess>(host.HostWindow()), host.HostWindow(),
                            host.Clock());
    });
}
