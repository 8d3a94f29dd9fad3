#pragma once
// The transparent-huge-page faults of a benchmark's run: how many page faults got a 2 MiB
// page and how many fell back to 4 KiB pages (/proc/vmstat thp_fault_alloc, and
// thp_fault_fallback with thp_fault_fallback_charge). A fall-back makes the first touch of
// fresh memory cost 512 faults instead of one, so a figure measured with fall-backs is not
// comparable with one measured without. The counts are the whole machine's: on a shared
// machine other programs add to them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace benchsupport {

class HugePageFaults {
public:
    HugePageFaults() : start_(now()) {}

    // States the faults since construction as the counters "THP faults" and "THP fall-backs".
    void report(benchmark::State& state) const
    {
        const Counts end = now();
        state.counters["THP faults"] = static_cast<double>(end.allocated - start_.allocated);
        state.counters["THP fall-backs"] = static_cast<double>(end.fellBack - start_.fellBack);
    }

private:
    struct Counts {
        std::uint64_t allocated = 0;
        std::uint64_t fellBack = 0;
    };

    static Counts now()
    {
        Counts counts;
        std::ifstream vmstat("/proc/vmstat");
        std::string name;
        std::uint64_t value = 0;
        while (vmstat >> name >> value) {
            if (name == "thp_fault_alloc")
                counts.allocated = value;
            else if (name == "thp_fault_fallback" || name == "thp_fault_fallback_charge")
                counts.fellBack += value;
        }
        return counts;
    }

    Counts start_;
};

} // namespace benchsupport
