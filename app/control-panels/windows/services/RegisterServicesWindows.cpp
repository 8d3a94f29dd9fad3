/*
 * Maps the name of each services window to a kind and a lambda that makes it. No window is built
 * here: each lambda runs when called, with the host given to it then. FrmEvent alone is an MDI
 * child.
 */
#include "RegisterServicesWindows.h"

#include "FrmEvent.h"
#include "FrmPlayRecordVoice.h"
#include "FrmSPatachDetach.h"
#include "WindowFactories.h"

void RegisterServicesWindows(WindowFactories& windows)
{
    windows.Register(QStringLiteral("FrmSPatachDetach"), WindowKind::Dialog,
                     [](WindowHost& host) { return new FrmSPatachDetach(host); });
    windows.Register(QStringLiteral("FrmPlayRecordVoice"), WindowKind::Dialog,
                     [](WindowHost& host) { return new FrmPlayRecordVoice(host); });
    windows.Register(QStringLiteral("FrmEvent"), WindowKind::MdiChild, [](WindowHost& host) { return new FrmEvent(host); });
}
