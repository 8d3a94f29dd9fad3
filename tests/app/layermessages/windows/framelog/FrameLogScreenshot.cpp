// Takes the pictures of the message log window and of the message composer that the
// documentation shows: starts the program's main window on the built-in connector server,
// connects the first plugged phone, opens both windows from the main window as the program
// does, sends a trace configuration with the composer, lets the answers and the first
// reports come in and saves both windows as PNG files.
// Run under a display (Xvfb where there is none):
//     framelog_screenshot docs/message-log.png docs/message-composer.png
#include "ClsQuelmZeloConnector.h"
#include "FrmMessageComposer.h"
#include "HexValueBox.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(2, "<log.png> <composer.png>"))
        return 2;
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(1200, 700));
    if (!picture.ConnectFirstPhone(*mdi, connector, 1000))
        return 1;

    auto* composer = qobject_cast<FrmMessageComposer*>(mdi->ShowForm(QStringLiteral("FrmMessageComposer")));
    if (!composer)
        return picture.Fail(QStringLiteral("FrmMessageComposer did not open"));
    // Application 2, type 7 (layer 1), command, subtype 31: the layer-1 report switched on.
    composer->CboAID()->setCurrentIndex(0);
    composer->CboAID_Click();
    composer->CboType()->setCurrentIndex(7);
    composer->CboType_Click();
    composer->CboCategory()->setCurrentIndex(0);
    composer->CboSubType()->setCurrentIndex(31);
    composer->HvbMessageContent()->setText(QStringLiteral("00000001"));
    composer->CmdSend()->click();
    QWidget* log = mdi->ShowForm(QStringLiteral("FrmMessageLog"));
    if (!log)
        return picture.Fail(QStringLiteral("FrmMessageLog did not open"));
    // The log's frame grows so that the window inside it is 1000 x 420.
    if (QWidget* frame = log->parentWidget())
        frame->resize(frame->size() - log->size() + QSize(1000, 420));
    ProgramPicture::Settle(2500);

    bool saved = picture.Save(*log, picture.Argument(0));
    saved = picture.Save(*composer, picture.Argument(1)) && saved;
    return saved ? 0 : 1;
}
