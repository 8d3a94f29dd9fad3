#pragma once
// The program as the halvex4 executable starts it: its settings store, its connector on the
// plugged phones of the connector server, and its main window, shown. The program's main()
// and the tests that run the program as a user starts it share it.
#include <QStringList>

#include <memory>

class ClsQuelmZeloConnector;
class MDI;

struct Halvex4Program {
    Halvex4Program();
    ~Halvex4Program();
    Halvex4Program(Halvex4Program&&) noexcept;

    // The main window goes before the connector it runs on.
    std::unique_ptr<ClsQuelmZeloConnector> connector;
    std::unique_ptr<MDI> mdi;
};

// Names the application, opens the settings store, starts the main window on a new connector
// with the program's arguments (a trace file to replay) and tells the user when the store
// could not be read. Needs the QApplication.
Halvex4Program StartHalvex4(const QStringList& arguments);
