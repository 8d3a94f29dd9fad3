// Takes the picture of the services windows that the documentation shows: the program's main
// window on the built-in connector server, connected to the first simulated phone, with the
// "Event logger" open after a location area update, and the "Attach/Detach"
// and "Play/record voice" dialogs beside it. Run by the services_windows_picture target under
// a display (Xvfb where there is none).
#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FctStdMain.h"
#include "FormRegistry.h"
#include "MdlRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstdio>

namespace {

void settleFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: services_windows_screenshot <picture.png>\n");
        return 2;
    }
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = FctStd::Main(connector);
    mdi->resize(900, 700);
    mdi->MnuFileConnect_Click();
    WaitUntil([&] { return connector.State() == 1; }, 5000);
    settleFor(3000);
    if (connector.State() != 1) {
        std::fprintf(stderr, "services_windows_screenshot: no connected phone\n");
        return 1;
    }
    mdi->MnuSPEvent_Click();
    settleFor(500);
    mdi->MnuServicesLocUpdate_Click();
    settleFor(1000);
    mdi->MnuSPAttachDetach_Click();
    mdi->MnuSPPlayRecordVoice_Click();
    settleFor(1000);
    QWidget* main = mdi.get();
    QWidget* attach = FormRegistry::global().find(QStringLiteral("FrmSPatachDetach"));
    QWidget* voice = FormRegistry::global().find(QStringLiteral("FrmPlayRecordVoice"));
    if (!attach || !voice) {
        std::fprintf(stderr, "services_windows_screenshot: the dialogs did not open\n");
        return 1;
    }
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
    if (!picture.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "services_windows_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
