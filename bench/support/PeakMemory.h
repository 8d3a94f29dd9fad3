#pragma once
// The peak resident memory of the benchmark process, and a new start for it.
#include <sys/resource.h>

#include <cstdio>

namespace benchsupport {

// Starts the peak resident memory again from the present (the high-water mark that
// peakResidentMegabytes reads), so that a benchmark states its own peak and not that of an
// earlier one in the same process.
inline void resetPeakResident()
{
    if (std::FILE* marks = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", marks);
        std::fclose(marks);
    }
}

inline double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
}

} // namespace benchsupport
