// The RX-level path of one segment holding 100,000 layer-1 reports: the search of the
// reports between the two marker frames through the trace file's replay object, one read
// and one decode per report, its place on the line and its legend colour. The reports are
// those a simulated phone sends on a drive, repeated in their order; writing and opening the
// file are left out of the time.
#include "PhoneSampleTrace.h"

#include "RxLevelLegend.h"
#include "RxLevelPath.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kReports = 100'000;

vorn::Bytes markerFrame(std::uint8_t id)
{
    return vorn::zelo::build(2, 6, 2, 4, vorn::Bytes{0, 0, 0, 0, 0, 0, 0, id, 0x65, 0x53, 0xF1, 0x00});
}

struct Walk {
    Walk()
    {
        static int argc = 1;
        static char name[] = "mapping_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        std::vector<vorn::Bytes> reports;
        for (vorn::Bytes& frame : benchsupport::phoneSample(dir.filePath(QStringLiteral("records"))))
            if (frame.size() > 6 && frame[4] >> 4 == RxLevelPath::kLayer1Type && frame[5] == RxLevelPath::kLayer1Subtype)
                reports.push_back(std::move(frame));
        sampleReports = reports.size();
        path = dir.filePath(QStringLiteral("walk.zf2"));
        vorn::TraceFileWriter writer;
        vorn::tracefile::Header header;
        header.startTime = 1700000000;
        header.imei = QStringLiteral("004401000000017");
        writer.create(path, header);
        writer.append(0, markerFrame(1));
        for (int i = 0; i < kReports; ++i)
            writer.append(i, reports[static_cast<std::size_t>(i) % reports.size()]);
        writer.append(kReports, markerFrame(2));
        writer.finish(1700001000);
    }
    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    QString path;
    std::size_t sampleReports = 0;
};

void PlaceTheRxLevelPathOf100000Reports(benchmark::State& state)
{
    static Walk walk;
    hclock::VirtualClock clock;
    auto server = std::make_shared<vorn::InProcessServer>(clock, walk.dir.filePath(QStringLiteral("records")));
    vorn::VornClient client(server);
    std::int32_t port = 0;
    QObject context;
    QObject::connect(&client, &vorn::VornClient::Connected, &context,
                     [&](std::int32_t, const vorn::PortParam& p) { port = p.PortHandle; });
    client.OpenPort(2, walk.path);
    benchsupport::runUntil(clock, [&] { return port != 0; });
    const vorn::VornReplay& replay = client.ReplayOf(port);
    const RxLevelLegend legend;
    std::size_t dots = 0;
    for (auto _ : state) {
        const std::vector<RxLevelPath::Dot> path =
            RxLevelPath::Place(replay, 0, kReports + 1, {1000, 1000}, {90000, 40000}, nullptr, legend);
        dots = path.size();
        benchmark::DoNotOptimize(path.data());
    }
    if (dots != static_cast<std::size_t>(kReports))
        state.SkipWithError("not every report became a dot");
    state.SetItemsProcessed(state.iterations() * kReports);
    state.counters["reports/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kReports, benchmark::Counter::kIsRate);
    state.counters["sample reports"] = static_cast<double>(walk.sampleReports);
}
BENCHMARK(PlaceTheRxLevelPathOf100000Reports)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
