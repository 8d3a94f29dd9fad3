/*
 * Gives the window catalogue one factory each for the location and mapping windows; both are MDI
 * children built with the host passed to the factory.
 */
#include "RegisterMappingWindows.h"

#include "FrmLocation.h"
#include "FrmMapping.h"
#include "WindowFactories.h"

void RegisterMappingWindows(WindowFactories& windows)
{
    windows.Register(QStringLiteral("FrmLocation"), WindowKind::MdiChild,
                     [](WindowHost& host) -> QWidget* { return new FrmLocation(host); });
    windows.Register(QStringLiteral("FrmMapping"), WindowKind::MdiChild,
                     [](WindowHost& host) -> QWidget* { return new FrmMapping(host); });
}
