// Halvex4: the main window on the connector server's plugged phones (the simulated phones of
// the built-in server on a machine without real ones).
#include "ClsQuelmZeloConnector.h"
#include "DialogService.h"
#include "FctStdMain.h"
#include "MdlRegistry.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvex4"));
    // The settings store first: the connector reads the phones' aliases from it. A setting
    // that cannot be saved is told once the write that failed is over.
    const QString storeReport = MdlRegistry::OpenProgramStore([](const QString& text) {
        QMetaObject::invokeMethod(
            qApp, [text] { MsgBox(text, MsgBoxStyle::Exclamation, {}, QApplication::activeWindow()); }, Qt::QueuedConnection);
    });
    ClsQuelmZeloConnector connector;
    MDI::Environment environment;
    environment.arguments = QApplication::arguments().mid(1);
    const std::unique_ptr<MDI> mdi = FctStd::Main(connector, std::move(environment));
    if (!storeReport.isEmpty())
        MsgBox(storeReport, MsgBoxStyle::Exclamation, {}, mdi.get());
    return QApplication::exec();
}
