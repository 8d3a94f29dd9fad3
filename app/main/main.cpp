// Halvex4: the main window on the connector server's plugged phones (the simulated phones of
// the built-in server on a machine without real ones).
#include "Halvex4Program.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const Halvex4Program program = StartHalvex4(QApplication::arguments().mid(1));
    return QApplication::exec();
}
