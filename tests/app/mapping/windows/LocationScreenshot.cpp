// Takes the picture of the location window that the documentation shows: the program's main
// window connected to the default simulated phone with every location trace switched on, its
// first GPS reports in, saved as a PNG. Run by scripts/screenshot.sh under a display.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"

#include <QApplication>
#include <QSize>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(1, "<picture.png>"))
        return 2;
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(1000, 720));
    // The capability exchange: commands wait for the declared trace types.
    if (!picture.ConnectFirstPhone(*mdi, connector, 2000))
        return 1;
    connector.ConnectedZelo()->AId2G5()->Trace()->Activate(9, 7);
    ProgramPicture::Settle(4000);   // the first GPS reports
    return picture.SaveForm(QStringLiteral("FrmLocation"), picture.Argument(0)) ? 0 : 1;
}
