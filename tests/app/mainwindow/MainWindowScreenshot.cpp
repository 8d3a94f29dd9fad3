// Takes the pictures of the main window connected to the default simulated phone that the
// documentation shows: starts the program's window on the built-in connector server, connects
// the first plugged phone, lets its first reports come in and saves the window as a PNG; with
// a second name, also the window with the three side-toolbox panels open, the scanning panel
// enlarged by its restore button.
// Run by scripts/screenshot.sh under a display (Xvfb where there is none).
#include "ClsQuelmZeloConnector.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"

#include <QApplication>
#include <QSize>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(1, "<picture.png> [toolbox.png]"))
        return 2;
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(900, 600));
    // The phone's capability exchange and first reports.
    if (!picture.ConnectFirstPhone(*mdi, connector, 3000))
        return 1;
    bool saved = picture.Save(*mdi, picture.Argument(0));
    if (picture.ArgumentCount() > 1) {
        mdi->ShowTraceConfiguration();
        mdi->ShowForcingConfiguration();
        mdi->ShowScanningManager();
        mdi->SNBRestoreScanning_Click();
        QCoreApplication::processEvents();
        saved = picture.Save(*mdi, picture.Argument(1)) && saved;
    }
    return saved ? 0 : 1;
}
