// A recorded trace of 1,000,000 and of 3,000,000 layer messages (radio resource, NAS, LAPDm
// and GAN, in turn) replayed at "Max" into the open layer-message window: rows listed per
// second, the growth of the resident memory per row, and the longest time one pass of the
// event loop took (the longest the user-interface thread was blocked). Opening the file and
// the window is left out of the time.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "FormRegistry.h"
#include "FrmLM.h"
#include "RegisterLayerMessageWindows.h"
#include "c2G5IS.h"
#include "cAId2G5.h"

#include "VirtualClock.h"
#include "tracefile/TraceFileWriter.h"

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

struct Sample {
    std::uint8_t subtype;
    vorn::Bytes content;   // after the time stamp: header, length, message, BCCH
};

const std::vector<Sample>& samples()
{
    static const std::vector<Sample> s = {
        {0, {0x21, 0x00, 0x02, 0x06, 0x2E, 0x00, 0x2D}},
        {2, {0x00, 0x00, 0x02, 0x05, 0x08}},
        {3, {0x02, 0x00, 0x02, 0x01, 0x3F}},
        {7, {0x01, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04}},
    };
    return s;
}

struct Setting {
    explicit Setting(int frames)
    {
        path = program.dir.filePath(QStringLiteral("bench%1.zf2").arg(frames));
        vorn::TraceFileWriter writer;
        vorn::tracefile::Header header;
        header.startTime = 1700000000;
        header.imei = QStringLiteral("004401000000017");
        writer.create(path, header);
        for (int i = 0; i < frames; ++i) {
            const Sample& s = samples()[static_cast<std::size_t>(i) % samples().size()];
            vorn::Bytes content = {0, 0, 0, 0};
            content.insert(content.end(), s.content.begin(), s.content.end());
            writer.append(i, vorn::zelo::build(2, 0, s.subtype, 3, content));
        }
        writer.finish(1700001000);
    }
    benchsupport::ProgramApplication program{"lm_window_bench"};
    QString path;
};

Setting& setting(int frames)
{
    static std::map<int, std::unique_ptr<Setting>> settings;
    std::unique_ptr<Setting>& s = settings[frames];
    if (!s)
        s = std::make_unique<Setting>(frames);
    return *s;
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
    Setting& s = setting(frames);
    benchsupport::ProgramWindow program(s.program.dir.filePath(QStringLiteral("records")), RegisterLayerMessageWindows);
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
