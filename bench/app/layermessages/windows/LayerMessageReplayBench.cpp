// The simulated phone's own drive replayed at "Max" into the open layer-message window: the
// layer messages the export benchmark exports (every layer-message frame but the block
// headers of two minutes of the drive with every trace on: radio resource, RLC/MAC, NAS and
// LAPDm messages with the phone's time stamps), repeated to 1,000,000 and to 3,000,000 rows.
// It states rows listed per second, the growth of the resident memory per row, and the
// longest time one pass of the event loop took (the longest the user-interface thread was
// blocked). Opening the file and the window is left out of the time.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "FormRegistry.h"
#include "FrmLM.h"
#include "RegisterLayerMessageWindows.h"
#include "c2G5IS.h"
#include "cAId2G5.h"

#include "VirtualClock.h"

#include "PhoneSampleTrace.h"
#include "ProgramWindows.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace {

benchsupport::ProgramApplication& application()
{
    static benchsupport::ProgramApplication app{"lm_window_bench"};
    return app;
}

// The drive's layer messages repeated to `frames` rows, one file per length.
benchsupport::SampleTrace& drive(int frames)
{
    application();   // before the trace, which would make an application without windows
    static std::map<int, std::unique_ptr<benchsupport::SampleTrace>> traces;
    std::unique_ptr<benchsupport::SampleTrace>& trace = traces[frames];
    if (!trace)
        trace = std::make_unique<benchsupport::SampleTrace>("lm_window_bench", frames, benchsupport::EveryTrace,
                                                            benchsupport::isLayerMessage);
    return *trace;
}

// The resident memory now (the peak would hide the growth of a second, larger run).
double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Runs the clock and the events until `done`; the longest single pass, in milliseconds.
template <typename Done> double runUntil(hclock::VirtualClock& clock, Done done)
{
    double longest = 0;
    while (!done()) {
        const auto start = std::chrono::steady_clock::now();
        clock.runDue();
        QCoreApplication::processEvents();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return longest;
}

void ReplayAtMaxIntoTheLayerMessageWindow(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    benchsupport::SampleTrace& s = drive(frames);
    benchsupport::ProgramWindow program(s.dir.filePath(QStringLiteral("records")), RegisterLayerMessageWindows);
    hclock::VirtualClock& clock = program.clock;
    ClsQuelmZeloConnector& connector = program.connector;
    MDI* mdi = program.mdi.get();
    std::int64_t rows = 0;
    double longestBlock = 0;
    double bytesPerRow = 0;
    for (auto _ : state) {
        state.PauseTiming();
        connector.Connect(2, s.path, 1);
        runUntil(clock, [&] { return connector.State() == 1; });
        mdi->ShowTraceWindows(0, 0x8F);
        auto* lm = qobject_cast<FrmLM*>(FormRegistry::global().find(QStringLiteral("FrmLM")));
        if (!lm) {
            state.SkipWithError("the layer-message window did not open");
            break;
        }
        lm->CLear();
        ClsReplay& replay = connector.Replay();
        replay.setSpeed(vorn::ReplayControl::MaxSpeed);
        bool ended = false;
        const auto stop = QObject::connect(&replay, &ClsReplay::ReplayStop, [&] { ended = true; });
        const double before = residentBytes();
        state.ResumeTiming();

        replay.Play();
        longestBlock = std::max(longestBlock, runUntil(clock, [&] { return ended; }));
        QCoreApplication::processEvents();

        state.PauseTiming();
        QObject::disconnect(stop);
        const int listed = lm->Rows().rowCount();
        if (listed != frames)
            state.SkipWithError("not every message was listed");
        bytesPerRow = (residentBytes() - before) / std::max(1, listed);
        rows += listed;
        lm->CLear();
        connector.Disconnect(connector.ConnectedZelo()->AId2G5()->InfosAndSettings()->rawIMEI(), 2);
        runUntil(clock, [&] { return connector.State() == 0; });
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["bytes_per_row"] = bytesPerRow;
    state.counters["longest_ui_pass_ms"] = longestBlock;
}
BENCHMARK(ReplayAtMaxIntoTheLayerMessageWindow)->Arg(1'000'000)->Arg(3'000'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
