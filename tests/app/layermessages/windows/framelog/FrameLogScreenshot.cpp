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
#include "WindowFactories.h"
#include "ZeloprotService.h"
#include "cOptionsMAnager.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>

#include <cstdio>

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

void Settle(int ms)
{
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: framelog_screenshot <log.png> <composer.png>\n");
        return 2;
    }
    MdlRegistry::OpenProgramStore();
    cOptionsMAnager options(QStringList{});
    ClsQuelmZeloConnector connector;
    connector.setAppOptions(&options);
    ZeloprotService::SetConnector(&connector);
    connector.Connect(2);
    WaitUntil([&] { return connector.State() == 1; }, 5000);
    if (connector.State() != 1) {
        std::fprintf(stderr, "framelog_screenshot: the simulated phone did not connect\n");
        return 1;
    }
    Settle(1000);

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
    Settle(2500);

    bool saved = log.grab().save(QString::fromLocal8Bit(argv[1]));
    saved = composer.grab().save(QString::fromLocal8Bit(argv[2])) && saved;
    ZeloprotService::SetConnector(nullptr);
    return saved ? 0 : 1;
}
