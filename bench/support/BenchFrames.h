#pragma once
// How many frames the replay, connector, export and trace-file benchmarks run over: the
// whole number in HALVEX_BENCH_FRAMES, 1,000,000 without it (scripts/bench.sh measures
// from 100,000 to 10,000,000). A value that is not a positive whole number stops the
// program, rather than measuring a size nobody asked for.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace benchsupport {

inline int benchFrames()
{
    static const int frames = [] {
        const char* text = std::getenv("HALVEX_BENCH_FRAMES");
        if (!text || !*text)
            return 1'000'000;
        std::size_t end = 0;
        long long value = 0;
        try {
            value = std::stoll(text, &end);
        } catch (const std::exception&) {
            end = 0;
        }
        if (end != std::string(text).size() || value <= 0 || value > 1'000'000'000) {
            std::fprintf(stderr, "HALVEX_BENCH_FRAMES=%s is not a frame count\n", text);
            std::exit(2);
        }
        return static_cast<int>(value);
    }();
    return frames;
}

} // namespace benchsupport
