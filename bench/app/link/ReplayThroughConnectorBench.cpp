// A trace of a simulated phone's drive (benchFrames() frames, 1,000,000 unless
// HALVEX_BENCH_FRAMES says otherwise) replayed at "Max" through the connector: the server's
// replay, the drain loop, the frame log and the dispatch to the phone's services, with no
// handler on any report event. Opening (indexing) and closing the file are left out of the
// time; the peak resident memory is the benchmark's own, from its start, and so are the
// huge-page faults and fall-backs (HugePageFaults.h).
#include "BenchFrames.h"
#include "HugePageFaults.h"
#include "ReplayAtMax.h"

#include <benchmark/benchmark.h>

namespace {

benchsupport::SampleTrace& setting()
{
    static benchsupport::SampleTrace s("link_bench", benchsupport::benchFrames());
    return s;
}

void ReplayAtMaxThroughTheConnector(benchmark::State& state)
{
    benchsupport::SampleTrace& s = setting();
    const int frames = benchsupport::benchFrames();
    const benchsupport::HugePageFaults faults;
    benchsupport::resetPeakResident();
    hclock::VirtualClock clock;
    auto server = std::make_shared<vorn::InProcessServer>(clock, s.dir.filePath(QStringLiteral("records")));
    ClsQuelmZeloConnector connector(server);
    for (auto _ : state) {
        if (!benchsupport::replayAtMax(state, clock, connector, s.path, frames))
            break;
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
    state.counters["sample frames"] = static_cast<double>(s.sampleSize);
    state.counters["peak RSS MB"] = benchsupport::peakResidentMegabytes();
    faults.report(state);
}
BENCHMARK(ReplayAtMaxThroughTheConnector)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
