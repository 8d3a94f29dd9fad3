// A trace of 100,000 layer-1 reports of a simulated phone's drive replayed at "Max" with the
// layer-1 report window open on its graph page: reports recorded and drawn per second, the
// peak resident memory of the process, and the history's length at the end (bounded by the
// window's 500 reports, whatever the length of the trace). Opening the file and the window
// is left out of the time.
#include "FormRegistry.h"
#include "FrmRL2G5Layer1Report.h"
#include "RegisterReportWindows.h"
#include "c2G5TRC.h"

#include "PhoneSampleTrace.h"
#include "ProgramWindows.h"
#include "ReplayAtMax.h"

#include <QTabBar>

#include <benchmark/benchmark.h>

namespace {

constexpr int kReports = 100'000;
constexpr benchsupport::TraceBitmap kLayer1Only[] = {{7, 0x01}};

struct Setting {
    benchsupport::ProgramApplication program{"layer1_window_bench"};
    benchsupport::SampleTrace trace{"layer1_window_bench", kReports, kLayer1Only};
};

Setting& setting()
{
    static Setting s;
    return s;
}

void ReplayAtMaxIntoTheLayer1Window(benchmark::State& state)
{
    Setting& s = setting();
    benchsupport::ProgramWindow program(s.trace.dir.filePath(QStringLiteral("records")), RegisterReportWindows);
    std::int64_t reports = 0;
    std::size_t history = 0;
    const double before = benchsupport::peakResidentMegabytes();
    for (auto _ : state) {
        FrmRL2G5Layer1Report* window = nullptr;
        int decoded = 0;
        QMetaObject::Connection counting;
        const auto opened = [&] {
            program.mdi->ShowTraceWindows(7, 0x01);
            window = qobject_cast<FrmRL2G5Layer1Report*>(FormRegistry::global().find(QStringLiteral("FrmRL2G5Layer1Report")));
            if (!window)
                return;
            window->findChild<QTabBar*>(QStringLiteral("TbsL1"))->setCurrentIndex(1);
            counting = QObject::connect(program.connector.ConnectedZelo()->AId2G5()->Trace(), &c2G5TRC::RL2G5Layer1ReportChange,
                                        [&] { ++decoded; });
        };
        const auto ended = [&] {
            QObject::disconnect(counting);
            history = window ? window->ReportHistory().size() : 0;
        };
        if (!benchsupport::replayAtMax(state, program.clock, program.connector, s.trace.path, kReports, opened, ended))
            break;
        if (!window || decoded != kReports) {
            state.SkipWithError("the window did not open or not every report was decoded");
            break;
        }
        if (history != FrmRL2G5Layer1Report::MaxHistory) {
            state.SkipWithError("the history is not bounded at 500 reports");
            break;
        }
        reports += decoded;
    }
    state.counters["reports/s"] = benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kIsRate);
    state.counters["peak RSS MB"] = benchsupport::peakResidentMegabytes();
    state.counters["peak RSS growth MB"] = benchsupport::peakResidentMegabytes() - before;
    state.counters["history entries"] = static_cast<double>(history);
}
BENCHMARK(ReplayAtMaxIntoTheLayer1Window)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
