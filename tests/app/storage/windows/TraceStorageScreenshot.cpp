// Takes the picture of the trace storage window that the documentation shows: the program's
// main window connected to a simulated phone with full trace storage, its media and stored
// sessions in, the window opened on its SD card tab, saved as a PNG. Run by
// scripts/screenshot.sh under a display.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "FrmTraceStorage.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"

#include "server/InProcessServer.h"
#include "server/ServerSettings.h"

#include <QApplication>
#include <QSize>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(1, "<picture.png>"))
        return 2;
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector(vorn::makeServer(hclock::realClock(), vorn::ServerSettings()));
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(1000, 720));
    // The capability exchange, the media list and the sessions' information.
    if (!picture.ConnectFirstPhone(*mdi, connector, 3000))
        return 1;
    auto* form = qobject_cast<FrmTraceStorage*>(mdi->ShowForm(QStringLiteral("FrmTraceStorage")));
    if (!form)
        return picture.Fail(QStringLiteral("the trace storage window did not open"));
    form->TbsMedia_Click(0);
    ProgramPicture::Settle(500);
    return picture.Save(*form, picture.Argument(0)) ? 0 : 1;
}
