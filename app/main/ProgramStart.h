#pragma once
// The program's start, as main runs it: the application's name, the settings store, the
// program's one connector on the connector server's plugged phones (on a machine without
// real ones, the built-in server's simulated phones, as the environment chooses them) and the
// main window, loaded and shown.
#include "ClsQuelmZeloConnector.h"
#include "MDI.h"

#include <QStringList>

#include <memory>

struct Program {
    std::unique_ptr<ClsQuelmZeloConnector> connector;
    // Declared after the connector, so that it goes first.
    std::unique_ptr<MDI> mdi;
};

// Needs the application object. `arguments` is the command line without the program's name.
// A settings store that could not be read as it was is reported over the main window.
Program StartProgram(const QStringList& arguments);
