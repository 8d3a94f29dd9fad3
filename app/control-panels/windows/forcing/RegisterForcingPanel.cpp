/*
 * Puts the panel's factory in the registry; each call makes a new PnlForcing.
 */
#include "RegisterForcingPanel.h"

#include "PnlForcing.h"
#include "WindowFactories.h"

void RegisterForcingPanel(WindowFactories& windows)
{
    windows.Register(WindowFactories::ForcingPanel, WindowKind::Panel, [](WindowHost& host) { return new PnlForcing(host); });
}
