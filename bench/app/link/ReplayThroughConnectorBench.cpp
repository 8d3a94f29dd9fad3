// A 1,000,000-frame trace of a simulated phone's drive replayed at "Max" through the
// connector: the server's replay, the drain loop, the frame log and the dispatch to the
// phone's services, with no handler on any report event. Opening (indexing) and closing the
// file are left out of the time.
#include "ReplayAtMax.h"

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
    for (auto _ : state) {
        if (!benchsupport::replayAtMax(state, clock, connector, s.path, kFrames))
            break;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
    state.counters["sample frames"] = static_cast<double>(s.sampleSize);
    state.counters["peak RSS MB"] = benchsupport::peakResidentMegabytes();
}
BENCHMARK(ReplayAtMaxThroughTheConnector)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
