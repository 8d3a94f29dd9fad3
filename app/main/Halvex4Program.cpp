/*
 * Starts the program in a fixed order: application name, settings store, connector, then the main
 * window running on that connector.
 */
#include "Halvex4Program.h"

#include "ClsQuelmZeloConnector.h"
#include "DialogService.h"
#include "FctStdMain.h"
#include "MdlRegistry.h"

#include <QApplication>

// These members are defined here because the header only forward-declares the two owned types.
Halvex4Program::Halvex4Program() = default;
Halvex4Program::~Halvex4Program() = default;
Halvex4Program::Halvex4Program(Halvex4Program&&) noexcept = default;

Halvex4Program StartHalvex4(const QStringList& arguments)
{
    QApplication::setApplicationName(QStringLiteral("Halvex4"));
    // The settings store first: the connector reads the phones' aliases from it.
    const QString storeReport = MdlRegistry::OpenProgramStore();
    Halvex4Program program;
    program.connector = std::make_unique<ClsQuelmZeloConnector>();
    MDI::Environment environment;
    environment.arguments = arguments;
    // The window keeps working on the connector by reference; moving the program moves only the
    // pointers, so the connector's address holds.
    program.mdi = FctStd::Main(*program.connector, std::move(environment));
    // Told last, so that the message has the main window as its owner.
    if (!storeReport.isEmpty())
        MsgBox(storeReport, MsgBoxStyle::Exclamation, {}, program.mdi.get());
    return program;
}
