// Opening a trace file indexes it in one sequential pass; these benchmarks put that pass
// beside one plain sequential read of the same file (benchFrames() frames, 1,000,000 unless
// HALVEX_BENCH_FRAMES says otherwise), and time the look-ups a replay makes in the index:
// frames by position (in order, as a replay delivers them, and at random, as a marker's
// click reads one), the replay cursor by time, FindFrames over the whole file, the markers
// as the replay bar loads them, and the layer-1 reports between two markers as the RX-level
// path reads them.
//
// The first index of the process (IndexTraceFileCold: one iteration, on memory the process
// never had) and the later ones (IndexTraceFileWarm) are timed apart, and both state the
// huge-page faults and fall-backs of their run, so that sizes are compared like with like.
// Each states the peak resident memory from its own start.
#include "BenchFrames.h"
#include "HugePageFaults.h"
#include "PeakMemory.h"
#include "VirtualClock.h"
#include "server/ReplaySession.h"
#include "tracefile/TraceFileReader.h"
#include "tracefile/TraceFileWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Indexes the sample file once per iteration; `before` untimed indexes first.
void indexTraceFile(benchmark::State& state, int before)
{
    const SampleFile& file = sample();
    for (int i = 0; i < before; ++i)
        benchmark::DoNotOptimize(vorn::TraceFileReader(file.path).frameCount());
    const benchsupport::HugePageFaults faults;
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
    faults.report(state);
}

void IndexTraceFileCold(benchmark::State& state)
{
    indexTraceFile(state, 0);
}
BENCHMARK(IndexTraceFileCold)->Unit(benchmark::kMillisecond)->Iterations(1);

void IndexTraceFileWarm(benchmark::State& state)
{
    indexTraceFile(state, 1);
}
BENCHMARK(IndexTraceFileWarm)->Unit(benchmark::kMillisecond);

const vorn::TraceFileReader& indexed()
{
    static const vorn::TraceFileReader reader(sample().path);
    return reader;
}

// Pseudo-random numbers below `n`, the same at every run.
struct Draw {
    std::uint32_t next(std::uint32_t n)
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint32_t>((std::uint64_t{state} * n) >> 32);
    }
    std::uint32_t state = 12345;
};

constexpr int kLookUps = 10000;   // look-ups per iteration of the random ones

// Writes over a buffer larger than the last-level cache, so that the next search finds none of
// the index in a cache, as a replay's search does after the frames it delivered.
void evictCaches()
{
    static std::vector<std::uint8_t> buffer(std::size_t{64} << 20);
    for (std::size_t i = 0; i < buffer.size(); i += 64)
        ++buffer[i];
    benchmark::DoNotOptimize(buffer.data());
}

// FindFrames over the whole file, for the markers (0) or the layer-1 reports (1); from the
// caches the previous search filled or, `fromMemory`, with the caches emptied before each.
void findFrames(benchmark::State& state, bool fromMemory)
{
    const vorn::TraceFileReader& reader = indexed();
    const bool markers = state.range(0) == 0;
    std::size_t found = 0;
    for (auto _ : state) {
        if (fromMemory) {
            state.PauseTiming();
            evictCaches();
            state.ResumeTiming();
        }
        const auto positions = markers ? reader.findFrames(2, 4, 6, 2, 0, reader.frameCount() - 1)
                                       : reader.findFrames(2, 3, 7, 0, 0, reader.frameCount() - 1);
        found = positions.size();
        benchmark::DoNotOptimize(positions.data());
    }
    state.counters["found"] = static_cast<double>(found);
    state.SetLabel(markers ? "markers" : "layer-1 reports");
}

void FindFrames(benchmark::State& state)
{
    findFrames(state, false);
}
BENCHMARK(FindFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void FindFramesFromMemory(benchmark::State& state)
{
    findFrames(state, true);
}
// Fixed iterations: the untimed emptying of the caches takes milliseconds, which the search
// at small sizes would otherwise repeat for a minute.
BENCHMARK(FindFramesFromMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(50);

// Every frame with its elapsed time, in order, as a replay delivers them.
void ReadFramesInOrder(benchmark::State& state)
{
    const vorn::TraceFileReader& reader = indexed();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t i = 0; i < reader.frameCount(); ++i)
            sum += static_cast<std::int64_t>(reader.readFrame(i).size()) + reader.elapsed(i);
        if (sum < reader.frameCount() * std::int64_t{8})
            state.SkipWithError("a frame was not read");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * reader.frameCount());
}
BENCHMARK(ReadFramesInOrder)->Unit(benchmark::kMillisecond);

void ReadFramesAtRandom(benchmark::State& state)
{
    const vorn::TraceFileReader& reader = indexed();
    Draw draw;
    for (auto _ : state) {
        for (int i = 0; i < kLookUps; ++i) {
            if (reader.readFrame(static_cast<std::int32_t>(draw.next(static_cast<std::uint32_t>(reader.frameCount())))).empty())
                state.SkipWithError("a frame was not read");
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookUps);
}
BENCHMARK(ReadFramesAtRandom)->Unit(benchmark::kMillisecond);

// A replay of the sample file, stopped, delivering into nothing but the last frame.
struct SampleReplay : vorn::ReplaySink {
    SampleReplay() : session(std::make_unique<vorn::TraceFileReader>(sample().path), clock, *this) {}
    std::size_t queued() const override { return 0; }
    void push(vorn::ReceivedFrame frame) override { last = std::move(frame); }
    void clearQueue() override {}
    void endOfFile() override {}
    void damaged(const QString&) override {}

    hclock::VirtualClock clock;
    vorn::ReceivedFrame last;
    vorn::ReplaySession session;
};

// The replay cursor set to random times of the file (frame i was recorded at 5 i ms).
void CursorByTime(benchmark::State& state)
{
    static SampleReplay replay;
    const auto span = static_cast<std::uint32_t>(benchsupport::benchFrames() - 1) * 5u;
    Draw draw;
    std::int32_t ms = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLookUps; ++i) {
            ms = static_cast<std::int32_t>(draw.next(span));
            replay.session.setCursorTime(ms);
        }
    }
    replay.session.nextFrame();
    if (replay.last.elapsedMs != (ms + 4) / 5 * 5)
        state.SkipWithError("the cursor went to the wrong frame");
    state.SetItemsProcessed(state.iterations() * kLookUps);
}
BENCHMARK(CursorByTime)->Unit(benchmark::kMicrosecond);

// The markers as the replay bar loads them: found, then each read.
void LoadMarkers(benchmark::State& state)
{
    const vorn::TraceFileReader& reader = indexed();
    for (auto _ : state) {
        const auto positions = reader.findFrames(2, 4, 6, 2, 0, reader.frameCount() - 1);
        for (const std::int32_t position : positions)
            benchmark::DoNotOptimize(reader.readFrame(position).data());
        if (positions.size() != static_cast<std::size_t>((reader.frameCount() + 999) / 1000))
            state.SkipWithError("not every marker was found");
    }
}
BENCHMARK(LoadMarkers)->Unit(benchmark::kMillisecond);

// The layer-1 reports between two markers (a thousand frames apart) found and read, as the
// RX-level path draws one segment, for random segments.
void Layer1SegmentsBetweenMarkers(benchmark::State& state)
{
    const vorn::TraceFileReader& reader = indexed();
    const auto segments = static_cast<std::uint32_t>(std::max(reader.frameCount() / 1000 - 1, 1));
    Draw draw;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            const auto first = static_cast<std::int32_t>(draw.next(segments) * 1000);
            const auto positions = reader.findFrames(2, 3, 7, 0, first, first + 1000);
            for (const std::int32_t position : positions)
                benchmark::DoNotOptimize(reader.readFrame(position).data());
            if (positions.size() != 99)
                state.SkipWithError("a segment's reports were not all found");
        }
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(Layer1SegmentsBetweenMarkers)->Unit(benchmark::kMillisecond);

} // namespace
