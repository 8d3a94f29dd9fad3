#pragma once
// The program's main window for the window benchmarks: one application per process with a
// fresh registry store in a temporary folder and scripted dialogs, and a main window started
// on an in-process connector server with a virtual clock and the window libraries a benchmark
// names. The replay benchmarks open their trace file through `connector` and run `clock`.
#include "ClsQuelmZeloConnector.h"
#include "FctStdMain.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ScriptedDialogs.h"
#include "WindowFactories.h"

#include "VirtualClock.h"
#include "server/InProcessServer.h"

#include <FileStore.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <memory>

namespace benchsupport {

// The application, its settings store and its dialogs; make it once, before anything else.
struct ProgramApplication {
    explicit ProgramApplication(const char* program)
    {
        static int argc = 1;
        static char name[64] = {};
        static char* argv[] = {name, nullptr};
        std::strncpy(name, program, sizeof name - 1);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        store = std::make_unique<hregistry::FileStore>(dir.filePath(QStringLiteral("registry.reg")).toStdString());
        store->load();
        MdlRegistry::UseStore(store.get());
        setDialogService(&dialogs);
    }
    // The application outlives the process's static objects: Qt's own are gone by the time
    // this one would be destroyed at exit.
    ~ProgramApplication() { (void)app.release(); }

    std::unique_ptr<QApplication> app;
    QTemporaryDir dir;
    std::unique_ptr<hregistry::FileStore> store;
    ScriptedDialogs dialogs;
};

// The main window with the windows `registerWindows` adds, shown at 1200 x 900.
struct ProgramWindow {
    ProgramWindow(const QString& recordFolder, const std::function<void(WindowFactories&)>& registerWindows)
        : server(std::make_shared<vorn::InProcessServer>(clock, recordFolder)), connector(server)
    {
        registerWindows(windows);
        MDI::Environment environment;
        environment.clock = &clock;
        environment.windows = &windows;
        environment.endProgram = [] {};
        mdi = FctStd::Main(connector, std::move(environment));
        mdi->resize(1200, 900);
        mdi->show();
    }

    hclock::VirtualClock clock;
    std::shared_ptr<vorn::InProcessServer> server;
    ClsQuelmZeloConnector connector;
    WindowFactories windows;
    std::unique_ptr<MDI> mdi;
};

} // namespace benchsupport
