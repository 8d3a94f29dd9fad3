// Takes the picture of the layer-message forcing editor that the documentation shows: a
// modification of the radio-resource message 06 1B whose second data byte is changed under
// its mask. Run by the lmforcing_screenshot target under a display (Xvfb where there is none).
#include "ClsQuelmZeloConnector.h"
#include "FrmFrcLM.h"
#include "ProgramPicture.h"
#include "UserParamAccess.h"
#include "cLmForcing.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(1, "<picture.png>"))
        return 2;
    ClsQuelmZeloConnector connector;
    FrmFrcLM editor(connector, std::make_unique<StoredUserParamAccess>(nullptr));
    editor.setForcingIndex(2);
    cLmForcing forcing;
    forcing.setForcingType(cLmForcing::Change);
    forcing.setDir(0);
    forcing.setCounter(3);
    forcing.setPd(QStringLiteral("06"));
    forcing.setMt(QStringLiteral("1B"));
    forcing.setData(QStringLiteral("00F1100000"));
    forcing.setMask(QStringLiteral("00FFFF0000"));
    editor.ShowForcing(forcing);
    editor.show();
    QCoreApplication::processEvents();
    return picture.Save(editor, picture.Argument(0)) ? 0 : 1;
}
