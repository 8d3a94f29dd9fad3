// Opening a trace file indexes it in one sequential pass; these benchmarks put that pass
// beside one plain sequential read of the same file (benchFrames() frames, 1,000,000 unless
// HALVEX_BENCH_FRAMES says otherwise), and time FindFrames over the whole index. The index
// states the peak resident memory from its own start.
#include "BenchFrames.h"
#include "PeakMemory.h"
#include "tracefile/TraceFileReader.h"
#include "tracefile/TraceFileWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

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

struct SampleFile {
    SampleFile()
    {
        path = dir.filePath(QStringLiteral("bench.zf2"));
        vorn::TraceFileWriter writer;
        vorn::tracefile::Header header;
        header.startTime = 1700000000;
        header.imei = QStringLiteral("004401000000017");
        writer.create(path, header);
        for (int i = 0; i < benchsupport::benchFrames(); ++i)
            writer.append(i * 5, sampleFrame(i));
        writer.finish(1700005000);
        size = QFile(path).size();
    }
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;
};

const SampleFile& sample()
{
    static const SampleFile file;
    return file;
}

void PlainSequentialRead(benchmark::State& state)
{
    const SampleFile& file = sample();
    std::vector<char> buffer(std::size_t{1} << 20);
    for (auto _ : state) {
        QFile in(file.path);
        in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        qint64 total = 0;
        for (qint64 got; (got = in.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0;)
            total += got;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * file.size);
    state.counters["MB"] = static_cast<double>(file.size) / 1e6;
}
BENCHMARK(PlainSequentialRead)->Unit(benchmark::kMillisecond);

void IndexTraceFile(benchmark::State& state)
{
    const SampleFile& file = sample();
    benchsupport::resetPeakResident();
    for (auto _ : state) {
        const vorn::TraceFileReader reader(file.path);
        if (reader.frameCount() != benchsupport::benchFrames())
            state.SkipWithError("the file did not index whole");
        benchmark::DoNotOptimize(reader.frameCount());
    }
    state.SetBytesProcessed(state.iterations() * file.size);
    state.counters["frames"] = benchsupport::benchFrames();
    state.counters["peak RSS MB"] = benchsupport::peakResidentMegabytes();
}
BENCHMARK(IndexTraceFile)->Unit(benchmark::kMillisecond);

void FindFrames(benchmark::State& state)
{
    static const vorn::TraceFileReader reader(sample().path);
    const bool markers = state.range(0) == 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const auto positions = markers ? reader.findFrames(2, 4, 6, 2, 0, reader.frameCount() - 1)
                                       : reader.findFrames(2, 3, 7, 0, 0, reader.frameCount() - 1);
        found = positions.size();
        benchmark::DoNotOptimize(positions.data());
    }
    state.counters["found"] = static_cast<double>(found);
    state.SetLabel(markers ? "markers" : "layer-1 reports");
}
BENCHMARK(FindFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
