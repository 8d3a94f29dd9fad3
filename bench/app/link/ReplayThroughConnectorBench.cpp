// A 1,000,000-frame trace of a simulated phone's drive replayed at "Max" through the
// connector: the server's replay, the drain loop, the frame log and the dispatch to the
// phone's services, with no handler on any report event. Opening (indexing) and closing the
// file are left out of the time.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "c2G5IS.h"
#include "cAId2G5.h"

#include "PhoneSampleTrace.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kFrames = 1'000'000;

benchsupport::SampleTrace& setting()
{
    static benchsupport::SampleTrace s("link_bench", kFrames);
    return s;
}

void ReplayAtMaxThroughTheConnector(benchmark::State& state)
{
    benchsupport::SampleTrace& s = setting();
    hclock::VirtualClock clock;
    auto server = std::make_shared<vorn::InProcessServer>(clock, s.dir.filePath(QStringLiteral("records")));
    ClsQuelmZeloConnector connector(server);
    QObject context;
    for (auto _ : state) {
        state.PauseTiming();
        connector.Connect(2, s.path, 1);
        benchsupport::runUntil(clock, [&] { return connector.State() == 1; });
        ClsReplay& replay = connector.Replay();
        replay.setSpeed(vorn::ReplayControl::MaxSpeed);
        bool ended = false;
        QObject::connect(&replay, &ClsReplay::ReplayStop, &context, [&] { ended = true; });
        state.ResumeTiming();

        replay.Play();
        benchsupport::runUntil(clock, [&] { return ended; });

        state.PauseTiming();
        QObject::disconnect(&replay, nullptr, &context, nullptr);
        const bool whole = connector.NbFrame() == kFrames;
        connector.Disconnect(connector.ConnectedZelo()->AId2G5()->InfosAndSettings()->rawIMEI(), 2);
        benchsupport::runUntil(clock, [&] { return connector.State() == 0; });
        if (!whole) {
            state.SkipWithError("not every frame was handled");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
    state.counters["sample frames"] = static_cast<double>(s.sampleSize);
    state.counters["peak RSS MB"] = benchsupport::peakResidentMegabytes();
}
BENCHMARK(ReplayAtMaxThroughTheConnector)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
