// Conversion speed of libzelo.so: one minute of a 12.2 kbit/s AMR-NB tone into a wave file per
// iteration. Counter: the real-time factor, seconds of sound converted per second of run.
#include "AmrTone.h"
#include "Zelo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

constexpr int kFramesPerMinute = 60 * 50;

void BM_ConvertOneMinute(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const amrtone::Convert convert = amrtone::loadConverter();
    if (!convert) {
        state.SkipWithError("libzelo.so not loaded");
        return;
    }
    // A folder of its own (mode 0700, a name nobody could take first): a name known in advance
    // in the shared temporary folder could be another user's folder or link.
    std::string made = (fs::temp_directory_path() / "zelo-bench-XXXXXX").string();
    if (!::mkdtemp(made.data())) {
        state.SkipWithError("no folder for the conversion");
        return;
    }
    const fs::path folder = made;
    const std::string source = (folder / "Marker_001.vm2").string();
    const std::string destination = (folder / "Marker_001.wav").string();
    amrtone::writeFile(source, amrtone::encodeTone(1000, kFramesPerMinute));
    for (auto _ : state)
        if (convert(source.c_str(), destination.c_str()) != ZeloOk)
            state.SkipWithError("conversion failed");
    state.counters["realtime_factor"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    fs::remove_all(folder);
}
BENCHMARK(BM_ConvertOneMinute)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
