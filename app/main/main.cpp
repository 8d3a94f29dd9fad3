// Halvex4: the main window on the connector server's plugged phones (the simulated phones of
// the built-in server on a machine without real ones).
#include "ProgramStart.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const Program program = StartProgram(QApplication::arguments().mid(1));
    return QApplication::exec();
}
