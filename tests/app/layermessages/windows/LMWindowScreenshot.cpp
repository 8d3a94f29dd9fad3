// Takes the picture of the layer-message window that the documentation shows: a trace of
// radio resource, NAS, LAPDm and GAN messages, replayed into
// the open window, the rows whose type contains ASSIGNMENT highlighted. Taken while the
// replay runs. Usage: lmwindow_screenshot <picture.png>
#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "FormRegistry.h"
#include "FrmLM.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"
#include "RegisterLayerMessageWindows.h"
#include "ScriptedDialogs.h"
#include "WindowFactories.h"

#include "VirtualClock.h"
#include "server/InProcessServer.h"
#include "tracefile/TraceFileWriter.h"

#include <FileStore.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QSize>
#include <QTemporaryDir>

// Builds a trace file from a few repeating sample messages, plays it through an in-process server
// into the main window, and saves an image of the layer-message window partway through the replay.
// Server and main window share one virtual clock, which moves only when the wait helper here
// advances it. The order matters: the trace is finished before the connector opens it, and the
// window must be open before its filter is set and the replay starts.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(1, "<picture.png>"))
        return 2;
    // Holds the registry, the trace and the server's records; declared before their users, so it
    // is removed only after they are destroyed.
    QTemporaryDir dir;
    hregistry::FileStore store(dir.filePath(QStringLiteral("registry.reg")).toStdString());
    store.load();
    MdlRegistry::UseStore(&store);
    ScriptedDialogs dialogs;
    setDialogService(&dialogs);

    const std::vector<std::pair<std::uint8_t, vorn::Bytes>> samples = {
        {0, {0x21, 0x00, 0x02, 0x06, 0x2E, 0x00, 0x2D}},
        {2, {0x00, 0x00, 0x02, 0x05, 0x08}},
        {3, {0x02, 0x00, 0x02, 0x01, 0x3F}},
        {7, {0x01, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04}},
        {2, {0xC1, 0x00, 0x02, 0x05, 0x08}},
    };
    const QString path = dir.filePath(QStringLiteral("picture.zf2"));
    vorn::TraceFileWriter writer;
    vorn::tracefile::Header header;
    header.startTime = 1700000000;
    header.imei = QStringLiteral("004401000000017");
    writer.create(path, header);
    constexpr int kFrames = 400;
    for (int i = 0; i < kFrames; ++i) {
        // The samples repeat in order: frame 7 takes index 7 % 5 = 2, the entry with subtype 3.
        const auto& [subtype, items] = samples[static_cast<std::size_t>(i) % samples.size()];
        const std::uint32_t time = 51000 + static_cast<std::uint32_t>(i) * 26;
        // The time goes in front of the sample bytes, high byte first: frame 1 has 51026, stored
        // as 00 00 C7 52.
        vorn::Bytes content = {std::uint8_t(time >> 24), std::uint8_t(time >> 16), std::uint8_t(time >> 8), std::uint8_t(time)};
        content.insert(content.end(), items.begin(), items.end());
        writer.append(i * 20, vorn::zelo::build(2, 0, subtype, 3, content));
    }
    writer.finish(1700000100);

    hclock::VirtualClock clock;
    auto server = std::make_shared<vorn::InProcessServer>(clock, dir.filePath(QStringLiteral("records")));
    ClsQuelmZeloConnector connector(server);
    WindowFactories windows;
    RegisterLayerMessageWindows(windows);
    MDI::Environment environment;
    environment.clock = &clock;
    environment.windows = &windows;
    environment.endProgram = [] {};
    // The window keeps using the clock and factories by pointer, so both are declared earlier and
    // outlive it.
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(1100, 640), std::move(environment));
    const auto runUntil = [&](const auto& done) {
        // The pass limit ends the wait even if the condition never comes true.
        for (int pass = 0; pass < 1'000'000 && !done(); ++pass) {
            clock.advance(5);
            QCoreApplication::processEvents();
        }
    };
    connector.Connect(2, path, 1);
    runUntil([&] { return connector.State() == 1; });
    mdi->ShowTraceWindows(0, 0x8F);
    auto* lm = qobject_cast<FrmLM*>(FormRegistry::global().find(QStringLiteral("FrmLM")));
    if (!lm)
        return picture.Fail(QStringLiteral("the layer-message window did not open"));
    lm->Filter().setExpression(QStringLiteral("ASSIGNMENT"));
    if (auto* frame = qobject_cast<QMdiSubWindow*>(lm->parentWidget()))
        frame->setGeometry(0, 0, 1000, 520);
    connector.Replay().Play();
    // Stopping at 200 of the 400 frames leaves the replay still running for the picture.
    runUntil([&] { return lm->Rows().rowCount() >= kFrames / 2; });
    QCoreApplication::processEvents();
    return picture.Save(*lm, picture.Argument(0)) ? 0 : 1;
}
