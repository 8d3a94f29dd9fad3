#include "ProgramStart.h"

#include "DialogService.h"
#include "FctStdMain.h"
#include "MdlRegistry.h"

#include <QApplication>

Program StartProgram(const QStringList& arguments)
{
    QCoreApplication::setApplicationName(QStringLiteral("Halvex4"));
    // The settings store first: the connector reads the phones' aliases from it. A setting
    // that cannot be saved is told once the write that failed is over.
    const QString storeReport = MdlRegistry::OpenProgramStore([](const QString& text) {
        QMetaObject::invokeMethod(
            qApp, [text] { MsgBox(text, MsgBoxStyle::Exclamation, {}, QApplication::activeWindow()); }, Qt::QueuedConnection);
    });
    Program program;
    program.connector = std::make_unique<ClsQuelmZeloConnector>();
    MDI::Environment environment;
    environment.arguments = arguments;
    program.mdi = FctStd::Main(*program.connector, std::move(environment));
    if (!storeReport.isEmpty())
        MsgBox(storeReport, MsgBoxStyle::Exclamation, {}, program.mdi.get());
    return program;
}
