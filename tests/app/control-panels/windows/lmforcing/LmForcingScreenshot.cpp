// Takes the picture of the layer-message forcing editor that the documentation shows: a
// modification of the radio-resource message 06 1B whose second data byte is changed under
// its mask, in the editor the program's main window opens. Run by the lmforcing_screenshot
// target under a display (Xvfb where there is none).
#include "ClsQuelmZeloConnector.h"
#include "FrmFrcLM.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"
#include "cLmForcing.h"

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
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(900, 600));
    auto* editor = qobject_cast<FrmFrcLM*>(mdi->ShowForm(QStringLiteral("FrmFrcLM")));
    if (!editor)
        return picture.Fail(QStringLiteral("FrmFrcLM did not open"));
    editor->setForcingIndex(2);
    cLmForcing forcing;
    forcing.setForcingType(cLmForcing::Change);
    forcing.setDir(0);
    forcing.setCounter(3);
    forcing.setPd(QStringLiteral("06"));
    forcing.setMt(QStringLiteral("1B"));
    forcing.setData(QStringLiteral("00F1100000"));
    forcing.setMask(QStringLiteral("00FFFF0000"));
    editor->ShowForcing(forcing);
    QCoreApplication::processEvents();
    return picture.Save(*editor, picture.Argument(0)) ? 0 : 1;
}
