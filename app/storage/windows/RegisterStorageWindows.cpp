/*
 * Enters three windows in the program's catalogue as functions that build them on request, the
 * first two from the host alone. The export window also gets two connections through which its run
 * tells the host when an export starts and finishes.
 */
#include "RegisterStorageWindows.h"

#include "FrmExport.h"
#include "FrmMedias.h"
#include "FrmTraceStorage.h"
#include "TraceExportRun.h"
#include "WindowFactories.h"

void RegisterStorageWindows(WindowFactories& windows)
{
    windows.Register(QStringLiteral("FrmTraceStorage"), WindowKind::Dialog,
                     [](WindowHost& host) -> QWidget* { return new FrmTraceStorage(host); });
    windows.Register(QStringLiteral("FrmMedias"), WindowKind::Dialog,
                     [](WindowHost& host) -> QWidget* { return new FrmMedias(host); });
    windows.Register(QStringLiteral("FrmExport"), WindowKind::Dialog, [](WindowHost& host) {
        auto* window = new FrmExport(host.Connector(), host.HostWindow());
        // The export runs on a connector of its own: the main window only learns when one runs.
        QObject::connect(&window->Run(), &TraceExportRun::Started, window, [&host] { host.setbExportInProgress(true); });
        // The window is the context object of both connections, so they end with it; the host is
        // captured by reference and must outlive the window.
        QObject::connect(&window->Run(), &TraceExportRun::Finished, window, [&host] { host.setbExportInProgress(false); });
        return window;
    });
}

StorageWindowLinks& StorageWindowLinks::global()
{
    static StorageWindowLinks links;
    return links;
}
