// The trace-file index's own encoding: blocks of records that keep 16-bit differences or
// 32-bit ones, offsets past 4 GiB, unknown and backward elapsed times, and more kinds of frame
// than its one-byte codes name.
#include "IndexReference.h"

#include "frame/ZeloFrame.h"
#include "tracefile/TraceFormat.h"
#include "tracefile/TraceIndex.h"

#include <gtest/gtest.h>

using vorn::tracefile::TraceIndex;
using vorntest::IndexReference;

namespace {

constexpr std::int32_t kBlock = static_cast<std::int32_t>(TraceIndex::BlockSize);
constexpr std::int64_t kLongestRecord = vorn::tracefile::RecordHeaderSize + vorn::zelo::MaxFrameSize;

struct Record {
    std::int64_t offset;
    std::int32_t elapsedMs;
    std::uint32_t key;
};

// Builds the index and the reference of `records`, the last of which ends at `end`, and
// checks every look-up against it.
void expectEveryLookUpRight(const std::vector<Record>& records, std::int64_t end)
{
    TraceIndex::Builder builder;
    IndexReference reference;
    for (const Record& r : records) {
        builder.append(r.offset, r.elapsedMs, r.key);
        reference.add(r.elapsedMs, r.key);
    }
    const TraceIndex index = std::move(builder).finish(end);
    ASSERT_EQ(index.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(index.offset(i), records[i].offset) << "offset of " << i;
        const TraceIndex::Extent extent = index.extent(i);
        EXPECT_EQ(extent.offset, records[i].offset) << "extent of " << i;
        EXPECT_EQ(extent.end, i + 1 < records.size() ? records[i + 1].offset : end) << "extent of " << i;
        EXPECT_EQ(index.replayTime(i), reference.replayTimes[i]) << "replay time of " << i;
    }
    for (const std::int64_t ms : reference.probeTimes())
        EXPECT_EQ(index.firstAt(ms), static_cast<std::size_t>(reference.firstAt(ms))) << "first at " << ms;
    std::vector<std::uint32_t> keys = reference.keys;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    keys.push_back(0xFFFFF);   // a key no record has
    const auto last = static_cast<std::int32_t>(records.size()) - 1;
    for (const std::uint32_t key : keys) {
        for (auto [first, to] : reference.probeRanges(kBlock)) {
            first = std::max(first, 0);
            to = std::min(to, last);
            if (first > to)
                continue;
            EXPECT_EQ(index.find(key, static_cast<std::size_t>(first), static_cast<std::size_t>(to)), reference.find(key, first, to))
                << "key " << key << " from " << first << " to " << to;
        }
    }
}

} // namespace

TEST(TraceIndex, AnswersAcrossBlocksOfEveryWidthAndPast4GiB)
{
    // Block by block: small records; records whose offsets spread over exactly 16 bits in
    // their block, and one byte further (a block of 32-bit offsets); records that run across
    // the 4 GiB mark; a record of the longest length first in its block; times spread over
    // exactly 16 bits, and one millisecond further; unknown and backward elapsed times, also
    // at the start of a block; and a last block part full, past 4 GiB like those before it.
    const std::int64_t start = (std::int64_t{1} << 32) - 134000;   // the fourth block runs across 4 GiB
    std::vector<Record> records;
    std::int64_t offset = start;
    std::int32_t ms = 0;
    const auto add = [&](std::int64_t step, std::int32_t elapsed, std::uint32_t key) {
        records.push_back({offset, elapsed, key});
        offset += step;
    };
    for (std::int32_t j = 0; j < kBlock; ++j)
        add(40, ms += 5, 0x20703);
    for (const std::int64_t spread : {65535, 65536}) {
        for (std::int32_t j = 0; j < kBlock; ++j)
            add(j < kBlock - 2 ? 1040 : j == kBlock - 2 ? spread - 1040 * (kBlock - 2) : 40, ms += 5, 0x26402 + static_cast<std::uint32_t>(j % 2));
    }
    for (std::int32_t j = 0; j < kBlock; ++j)
        add(40, ms += 5, 0x20703);
    ASSERT_GT(offset, std::int64_t{1} << 32);
    for (std::int32_t j = 0; j < kBlock; ++j)
        add(j == 0 ? kLongestRecord : 50, ms += 5, 0x20703);
    for (const std::int32_t spread : {65535, 65536}) {
        const std::int32_t base = ms + 5;
        for (std::int32_t j = 0; j < kBlock; ++j)
            add(40, ms = j < kBlock - 1 ? base + j : base + spread, 0x20703);
    }
    for (std::int32_t j = 0; j < kBlock; ++j)
        add(40, j % 3 == 0 ? vorn::tracefile::UnknownElapsed : j % 3 == 1 ? ms - 1000 : (ms += 7), 0x21003);
    for (std::int32_t j = 0; j < 10; ++j)
        add(40, j < 2 ? vorn::tracefile::UnknownElapsed : (ms += 2), j % 2 == 0 ? 0x26402 : 0xFFFFE);
    expectEveryLookUpRight(records, offset);
}

TEST(TraceIndex, FindsFramesOfMoreKindsThanItsCodesName)
{
    // 300 kinds of frame in an order that repeats and mixes them: the first 255 kinds seen
    // get codes, the others are listed apart, and both are found alike.
    std::vector<Record> records;
    for (std::int32_t i = 0; i < 1500; ++i)
        records.push_back({48 + std::int64_t{i} * 20, i, static_cast<std::uint32_t>((i * 7 + i / 300) % 300) << 8});
    expectEveryLookUpRight(records, 48 + 1500 * 20);
}
