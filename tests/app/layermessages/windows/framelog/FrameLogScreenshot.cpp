// Takes the pictures of the message log window and of the message composer that the
// documentation shows: connects the default simulated phone on the built-in connector
// server, sends a trace configuration with the composer, lets the answers and the first
// reports come in and saves both windows as PNG files.
// Run under a display (Xvfb where there is none):
//     framelog_screenshot docs/message-log.png docs/message-composer.png
#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FrmMessageComposer.h"
#include "FrmMessageLog.h"
#include "HexValueBox.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"
#include "WindowFactories.h"
#include "ZeloprotService.h"
#include "cOptionsMAnager.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

namespace {

class Host final : public WindowHost {
public:
    explicit Host(ClsQuelmZeloConnector& connector) : connector_(connector) {}
    QWidget* HostWindow() override { return &main_; }
    ClsQuelmZeloConnector& Connector() override { return connector_; }
    bool Frozen() const override { return false; }

private:
    ClsQuelmZeloConnector& connector_;
    QWidget main_;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(2, "<log.png> <composer.png>"))
        return 2;
    MdlRegistry::OpenProgramStore();
    cOptionsMAnager options(QStringList{});
    ClsQuelmZeloConnector connector;
    connector.setAppOptions(&options);
    ZeloprotService::SetConnector(&connector);
    connector.Connect(2);
    WaitUntil([&] { return connector.State() == 1; }, 5000);
    if (connector.State() != 1)
        return picture.Fail(QStringLiteral("the simulated phone did not connect"));
    ProgramPicture::Settle(1000);

    Host host(connector);
    FrmMessageLog log(host);
    FrmMessageComposer composer(host);
    composer.show();
    // Application 2, type 7 (layer 1), command, subtype 31: the layer-1 report switched on.
    composer.CboAID()->setCurrentIndex(0);
    composer.CboAID_Click();
    composer.CboType()->setCurrentIndex(7);
    composer.CboType_Click();
    composer.CboCategory()->setCurrentIndex(0);
    composer.CboSubType()->setCurrentIndex(31);
    composer.HvbMessageContent()->setText(QStringLiteral("00000001"));
    composer.CmdSend()->click();
    log.resize(1000, 420);
    log.show();
    ProgramPicture::Settle(2500);

    bool saved = picture.Save(log, picture.Argument(0));
    saved = picture.Save(composer, picture.Argument(1)) && saved;
    ZeloprotService::SetConnector(nullptr);
    return saved ? 0 : 1;
}
