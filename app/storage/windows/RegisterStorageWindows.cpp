#include "RegisterStorageWindows.h"

#include "FrmMedias.h"
#include "FrmTraceStorage.h"
#include "WindowFactories.h"

void RegisterStorageWindows(WindowFactories& windows)
{
    windows.Register(QStringLiteral("FrmTraceStorage"), WindowKind::Dialog,
                     [](WindowHost& host) -> QWidget* { return new FrmTraceStorage(host); });
    windows.Register(QStringLiteral("FrmMedias"), WindowKind::Dialog,
                     [](WindowHost& host) -> QWidget* { return new FrmMedias(host); });
}

StorageWindowLinks& StorageWindowLinks::global()
{
    static StorageWindowLinks links;
    return links;
}
