#pragma once
// What a trace-file index must answer, worked out the plain way from the records in order,
// for the tests of the index and of the reader to compare with.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace vorntest {

struct IndexReference {
    // Adds a record with its elapsed time and search key.
    void add(std::int32_t elapsedMs, std::uint32_t key)
    {
        latest = std::max(latest, elapsedMs);
        replayTimes.push_back(latest);
        keys.push_back(key);
    }
    // The first position whose replay time is at least `ms`, or the record count.
    std::int32_t firstAt(std::int64_t ms) const
    {
        return static_cast<std::int32_t>(std::find_if(replayTimes.begin(), replayTimes.end(), [ms](std::int32_t t) { return t >= ms; })
                                         - replayTimes.begin());
    }
    std::vector<std::int32_t> find(std::uint32_t key, std::int32_t first, std::int32_t last) const
    {
        std::vector<std::int32_t> found;
        for (std::int32_t i = std::max(first, 0); i <= last && i < static_cast<std::int32_t>(keys.size()); ++i) {
            if (keys[static_cast<std::size_t>(i)] == key)
                found.push_back(i);
        }
        return found;
    }
    // Times worth asking for: every replay time, one below and one above, and the ends.
    std::vector<std::int64_t> probeTimes() const
    {
        std::vector<std::int64_t> times{-5, 0, std::int64_t{latest} + 1, std::int64_t{INT32_MAX} + 10};
        for (const std::int32_t t : replayTimes)
            times.insert(times.end(), {t - 1, t, t + 1});
        return times;
    }
    // Ranges worth searching: the whole file, ranges that start or end at block edges, and
    // ranges of every length up to 33 from each edge (a search may take codes in runs).
    std::vector<std::pair<std::int32_t, std::int32_t>> probeRanges(std::int32_t blockSize) const
    {
        const auto n = static_cast<std::int32_t>(keys.size());
        std::vector<std::pair<std::int32_t, std::int32_t>> ranges{{0, n - 1}, {-3, n + 3}, {n / 2, n / 2}};
        for (std::int32_t edge = blockSize; edge < n; edge += blockSize) {
            ranges.insert(ranges.end(), {{edge - 1, edge}, {edge, n - 1}, {0, edge - 1}, {edge - blockSize + 1, edge + 1}});
            for (std::int32_t length = 1; length <= 33; ++length)
                ranges.emplace_back(edge, edge + length - 1);
        }
        return ranges;
    }

    std::int32_t latest = 0;
    std::vector<std::int32_t> replayTimes;
    std::vector<std::uint32_t> keys;
};

} // namespace vorntest
