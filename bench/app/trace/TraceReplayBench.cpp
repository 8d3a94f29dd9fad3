// A generated trace of report frames (benchFrames(), 1,000,000 unless HALVEX_BENCH_FRAMES
// says otherwise) replayed at "Max" through the whole receive path: the server's replay, the
// connector's drain loop and frame log, the dispatch of cAId2G5, the trace service and the
// report classes decoding every frame, with a handler on every report event. The frames are
// those a simulated phone sends along its drive with every trace switched on, repeated in
// their order. Opening (indexing) and closing the file are left out of the time; the peak
// resident memory and the huge-page faults and fall-backs are reported as well, the
// benchmark's own from its start.
#include "BenchFrames.h"
#include "HugePageFaults.h"
#include "ReplayAtMax.h"
#include "c2G5TRC.h"

#include <benchmark/benchmark.h>

namespace {

benchsupport::SampleTrace& setting()
{
    static benchsupport::SampleTrace s("trace_bench", benchsupport::benchFrames());
    return s;
}

void ReplayThroughTheTraceService(benchmark::State& state)
{
    benchsupport::SampleTrace& s = setting();
    const int frames = benchsupport::benchFrames();
    const benchsupport::HugePageFaults faults;
    benchsupport::resetPeakResident();
    hclock::VirtualClock clock;
    auto server = std::make_shared<vorn::InProcessServer>(clock, s.dir.filePath(QStringLiteral("records")));
    ClsQuelmZeloConnector connector(server);
    std::int64_t reports = 0;
    std::int64_t errors = 0;
    QObject context;
    c2G5TRC* trace = nullptr;
    // A handler on every report kind, as the windows and the exporter would hold them.
    const auto connectHandlers = [&] {
        trace = connector.ConnectedZelo()->AId2G5()->Trace();
        const auto count = [&reports](const auto&) { ++reports; };
        QObject::connect(trace, &c2G5TRC::LayerMessageChange, &context, count);
        QObject::connect(trace, &c2G5TRC::RLCBlockHeaderChange, &context, count);
        QObject::connect(trace, &c2G5TRC::LS2G5ServiceStateChange, &context, count);
        QObject::connect(trace, &c2G5TRC::LS2G5MACChange, &context, count);
        QObject::connect(trace, &c2G5TRC::LS2G5RLCChange, &context, count);
        QObject::connect(trace, &c2G5TRC::LS2G5RRChange, &context, count);
        QObject::connect(trace, &c2G5TRC::LS2G5LLCChange, &context, count);
        QObject::connect(trace, &c2G5TRC::LSGMMChange, &context, count);
        QObject::connect(trace, &c2G5TRC::LSMMChange, &context, count);
        QObject::connect(trace, &c2G5TRC::LSSMChange, &context, count);
        QObject::connect(trace, &c2G5TRC::LS2G5SNDCPChange, &context, count);
        QObject::connect(trace, &c2G5TRC::LS2G5GARCChange, &context, count);
        QObject::connect(trace, &c2G5TRC::QOSGSMChange, &context, count);
        QObject::connect(trace, &c2G5TRC::QOSRLCChange, &context, count);
        QObject::connect(trace, &c2G5TRC::QOSLLCChange, &context, count);
        QObject::connect(trace, &c2G5TRC::QOSAMRChange, &context, count);
        QObject::connect(trace, &c2G5TRC::RL2G5Layer1ReportChange, &context, count);
        QObject::connect(trace, &c2G5TRC::RL2G5CoverIChange, &context, count);
        QObject::connect(trace, &c2G5TRC::RL2G5BAListChange, &context, count);
        QObject::connect(trace, &c2G5TRC::RL2G5WifiChange, &context, count);
        QObject::connect(trace, &c2G5TRC::CoordinatesChange, &context, count);
        QObject::connect(trace, &c2G5TRC::NMEAFrameReceived, &context, count);
        QObject::connect(trace, &c2G5TRC::LocationQOSChange, &context, count);
        QObject::connect(trace, &c2G5TRC::DecodingError, &context, [&errors](const ClsFrame&) { ++errors; });
    };
    for (auto _ : state) {
        if (!benchsupport::replayAtMax(state, clock, connector, s.path, frames, connectHandlers,
                                       [&] { QObject::disconnect(trace, nullptr, &context, nullptr); }))
            break;
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
    state.counters["reports/frame"] = static_cast<double>(reports) / (static_cast<double>(state.iterations()) * frames);
    state.counters["decoding errors"] = static_cast<double>(errors);
    state.counters["sample frames"] = static_cast<double>(s.sampleSize);
    state.counters["peak RSS MB"] = benchsupport::peakResidentMegabytes();
    faults.report(state);
}
BENCHMARK(ReplayThroughTheTraceService)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
