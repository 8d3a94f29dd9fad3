// Takes the pictures of the layer-1 report window that the documentation shows: the program's
// window on an in-process connector server with one simulated phone, on a virtual clock that
// runs the phone's drive on until it is idle, then until it is in a call:
// layer1_screenshot <idle.png> <dedicated.png> <graph.png> (the data page in idle and in
// dedicated mode, then the graph page of the drive so far with its tracker). Run under a
// display (Xvfb where there is none).
#include "ClsQuelmZeloConnector.h"
#include "FormRegistry.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"
#include "RegisterReportWindows.h"
#include "UctlGraph.h"
#include "WindowFactories.h"
#include "c2G5TRC.h"

#include "VirtualClock.h"
#include "phone/PhoneConfig.h"
#include "server/InProcessServer.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QSize>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include <functional>

namespace {

// Runs the drive on in steps of 100 ms until `done`, at most `limitMs`.
bool RunUntil(hclock::VirtualClock& clock, const std::function<bool()>& done, std::int64_t limitMs)
{
    for (std::int64_t ms = 0; ms < limitMs; ms += 100) {
        if (done())
            return true;
        clock.advance(100);
        clock.runDue();
        QCoreApplication::processEvents();
    }
    return done();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(3, "<idle.png> <dedicated.png> <graph.png>"))
        return 2;
    MdlRegistry::OpenProgramStore();
    QTemporaryDir records;
    hclock::VirtualClock clock;
    auto server = std::make_shared<vorn::InProcessServer>(clock, records.path());
    server->plugPhone(vorn::PhoneConfig{});
    ClsQuelmZeloConnector connector(server);
    WindowFactories windows;
    RegisterReportWindows(windows);
    MDI::Environment environment;
    environment.clock = &clock;
    environment.windows = &windows;
    environment.endProgram = [] {};
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(1000, 560), std::move(environment));
    mdi->MnuFileConnect_Click();
    if (!RunUntil(clock, [&] { return connector.State() == 1 && mdi->oTrace2G5(); }, 10000))
        return picture.Fail(QStringLiteral("the simulated phone did not connect"));
    RunUntil(clock, [] { return false; }, 3000);   // the phone's capability exchange
    mdi->oTrace2G5()->ChangeConfig(7, 0, true);
    const auto window = [] { return FormRegistry::global().find(QStringLiteral("FrmRL2G5Layer1Report")); };
    const auto panelShown = [&](const char* panel) {
        const QWidget* w = window();
        const QWidget* p = w ? w->findChild<QWidget*>(QString::fromLatin1(panel)) : nullptr;
        return p && !p->isHidden();
    };
    const auto grid = [&](const char* name) {
        return window() ? window()->findChild<QTableWidget*>(QString::fromLatin1(name)) : nullptr;
    };
    // Each picture is of the window's frame at one size.
    const auto save = [&](int argument) {
        if (auto* sub = window() ? qobject_cast<QMdiSubWindow*>(window()->parentWidget()) : nullptr)
            sub->setGeometry(0, 0, 900, 400);
        QCoreApplication::processEvents();
        return picture.SaveForm(QStringLiteral("FrmRL2G5Layer1Report"), picture.Argument(argument));
    };
    // Idle with a first report in the grids.
    if (!RunUntil(clock, [&] { return panelShown("PicIdle") && grid("GrdIdleServing") && grid("GrdIdleServing")->rowCount() == 2
                                   && grid("GrdIdleServing")->item(1, 0) && grid("GrdIdleServing")->item(1, 0)->text() == "Serv."; },
                  60000))
        return picture.Fail(QStringLiteral("no idle report came (window %1, trace bitmap %2)")
                                .arg(window() ? QStringLiteral("open") : QStringLiteral("not open"))
                                .arg(mdi->oTrace2G5() ? mdi->oTrace2G5()->Config(7) : -1));
    RunUntil(clock, [] { return false; }, 5000);
    bool saved = save(0);
    // A call, not the short dedicated phase of a location update: still dedicated 4 s later.
    bool call = false;
    for (int tries = 0; tries < 200 && !call; ++tries) {
        if (!RunUntil(clock, [&] { return panelShown("PicDedicated"); }, 3600000))
            break;
        RunUntil(clock, [] { return false; }, 4000);
        call = panelShown("PicDedicated");
    }
    if (!call)
        return picture.Fail(QStringLiteral("the drive did not reach a call"));
    saved = save(1) && saved;
    window()->findChild<QTabBar*>(QStringLiteral("TbsL1"))->setCurrentIndex(1);
    auto* graph = window()->findChild<UctlGraph*>(QStringLiteral("uGrphL1"));
    graph->setTrackerPosition(graph->MaxWidth() - 40);
    emit graph->TrackerPositionUpdated(graph->TrackerPosition());
    saved = save(2) && saved;
    return saved ? 0 : 1;
}
