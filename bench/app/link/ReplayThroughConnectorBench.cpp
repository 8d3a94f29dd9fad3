// A generated 1,000,000-frame trace replayed at "Max" through the connector: the server's
// replay, the drain loop, the frame log and the dispatch to the phone's services, with no
// report decoders attached. Opening (indexing) and closing the file are left out of the time.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "c2G5IS.h"
#include "cAId2G5.h"

#include "VirtualClock.h"
#include "server/InProcessServer.h"
#include "tracefile/TraceFileWriter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kFrames = 1'000'000;

// A drive-test-like mix: layer-1 reports, layer states, layer messages of varied length and
// a marker every thousand frames.
vorn::Bytes sampleFrame(int i)
{
    if (i % 1000 == 0)
        return vorn::zelo::build(2, 6, 2, 4, vorn::Bytes{0, 0, 0, 0, 0, 6, 0, static_cast<std::uint8_t>(i / 1000), 0x65, 0, 0, 0});
    if (i % 10 == 0)
        return vorn::zelo::build(2, 7, 0, 3, vorn::Bytes(4 + 70, static_cast<std::uint8_t>(i)));
    if (i % 3 == 0)
        return vorn::zelo::build(2, 2, static_cast<std::uint8_t>(i % 9), 3, vorn::Bytes(4 + 12, 0x11));
    return vorn::zelo::build(2, 0, static_cast<std::uint8_t>(i % 4), 3, vorn::Bytes(4 + 20 + static_cast<std::size_t>(i % 41), 0x5A));
}

struct Setting {
    Setting()
    {
        static int argc = 1;
        static char name[] = "link_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        path = dir.filePath(QStringLiteral("bench.zf2"));
        vorn::TraceFileWriter writer;
        vorn::tracefile::Header header;
        header.startTime = 1700000000;
        header.imei = QStringLiteral("004401000000017");
        writer.create(path, header);
        for (int i = 0; i < kFrames; ++i)
            writer.append(i * 5, sampleFrame(i));
        writer.finish(1700005000);
    }
    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    QString path;
};

Setting& setting()
{
    static Setting s;
    return s;
}

// Runs the server's clock and the events it causes until `done`.
template <typename Done> void runUntil(hclock::VirtualClock& clock, Done done)
{
    while (!done()) {
        clock.runDue();
        QCoreApplication::processEvents();
    }
}

void ReplayAtMaxThroughTheConnector(benchmark::State& state)
{
    Setting& s = setting();
    hclock::VirtualClock clock;
    auto server = std::make_shared<vorn::InProcessServer>(clock, s.dir.filePath(QStringLiteral("records")));
    ClsQuelmZeloConnector connector(server);
    bool ended = false;
    for (auto _ : state) {
        state.PauseTiming();
        connector.Connect(2, s.path, 1);
        runUntil(clock, [&] { return connector.State() == 1; });
        ClsReplay& replay = connector.Replay();
        replay.setSpeed(vorn::ReplayControl::MaxSpeed);
        ended = false;
        const auto connection = QObject::connect(&replay, &ClsReplay::ReplayStop, [&] { ended = true; });
        state.ResumeTiming();

        replay.Play();
        runUntil(clock, [&] { return ended; });

        state.PauseTiming();
        QObject::disconnect(connection);
        if (connector.NbFrame() != kFrames)
            state.SkipWithError("not every frame was handled");
        connector.Disconnect(connector.ConnectedZelo()->AId2G5()->InfosAndSettings()->rawIMEI(), 2);
        runUntil(clock, [&] { return connector.State() == 0; });
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(ReplayAtMaxThroughTheConnector)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
