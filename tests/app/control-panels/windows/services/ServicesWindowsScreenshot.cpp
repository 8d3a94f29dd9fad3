// Takes the picture of the services windows that the documentation shows: the program's main
// window on the built-in connector server, connected to the first simulated phone, with the
// "Event logger" open after a location area update, and the "Attach/Detach"
// and "Play/record voice" dialogs beside it. Run by the services_windows_picture target under
// a display (Xvfb where there is none).
#include "ClsQuelmZeloConnector.h"
#include "FormRegistry.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSize>

#include <algorithm>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture shot(argc, argv);
    if (!shot.HasArguments(1, "<picture.png>"))
        return 2;
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(900, 700));
    if (!shot.ConnectFirstPhone(*mdi, connector, 3000))
        return 1;
    mdi->MnuSPEvent_Click();
    ProgramPicture::Settle(500);
    mdi->MnuServicesLocUpdate_Click();
    ProgramPicture::Settle(1000);
    mdi->MnuSPAttachDetach_Click();
    mdi->MnuSPPlayRecordVoice_Click();
    ProgramPicture::Settle(1000);
    QWidget* main = mdi.get();
    QWidget* attach = FormRegistry::global().find(QStringLiteral("FrmSPatachDetach"));
    QWidget* voice = FormRegistry::global().find(QStringLiteral("FrmPlayRecordVoice"));
    if (!attach || !voice)
        return shot.Fail(QStringLiteral("the dialogs did not open"));
    const QPixmap left = main->grab();
    const QPixmap top = attach->grab();
    const QPixmap bottom = voice->grab();
    const int side = std::max(top.width(), bottom.width());
    QPixmap picture(left.width() + 8 + side, std::max(left.height(), top.height() + 8 + bottom.height()));
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, left);
    painter.drawPixmap(left.width() + 8, 0, top);
    painter.drawPixmap(left.width() + 8, top.height() + 8, bottom);
    painter.end();
    return shot.Save(picture, shot.Argument(0)) ? 0 : 1;
}
