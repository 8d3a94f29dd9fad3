#pragma once
// The index of a trace file's records, small enough for a working day's drive (ten million
// records and more): where each record lies, when a replay delivers it, and what kind of
// frame it holds, in a little over 5 bytes a record.
//
// Records are grouped in blocks of BlockSize. A block keeps the file offset and the replay
// time of its first record; each record keeps its own relative to those, in 16 bits, and a
// block whose records spread further (long frames, long gaps) keeps 32-bit differences of
// its own instead. Block offsets are 64-bit, so a file past 4 GiB indexes like any other.
//
// A record's replay time is its elapsed time made usable for pacing and positioning: the
// largest elapsed time known up to that record, 0 before the first, so that it is never
// unknown and never goes back. The elapsed time itself is in the record, read from the file.
//
// A record's search key (TraceFileReader::keyOf) is kept as a one-byte code: the file's first
// 255 different keys get a code each, and records of any key after them (no phone sends that
// many kinds of frame, but a file may hold anything) are listed apart with their key.
//
// An index is made by a Builder, which gathers each block's records and encodes the block
// once it is whole.
#include "tracefile/HugePageAllocator.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace vorn::tracefile {

// Values that never go down, one per record, kept as differences from the first value of
// their block: 16-bit ones, or 32-bit ones for a block whose values spread further.
template <typename Value> class BlockColumn {
public:
    static constexpr std::size_t BlockSize = 64;

    void reserve(std::size_t records)
    {
        narrow_.reserve(records);
        blocks_.reserve(records / BlockSize + 1);
    }
    // Adds a block of `count` values (BlockSize, or fewer for the last block), none below the
    // one before and the last at most 2^32 - 1 past the first.
    void appendBlock(const Value* values, std::size_t count);
    std::size_t size() const { return narrow_.size(); }
    Value operator[](std::size_t position) const
    {
        const Block& block = blocks_[position / BlockSize];
        return block.first
            + static_cast<Value>(block.wide == Narrow ? std::uint32_t{narrow_[position]} : wide_[block.wide + position % BlockSize]);
    }
    // The values at `position` and at the position after it, which must exist.
    std::pair<Value, Value> pairAt(std::size_t position) const
    {
        const std::size_t b = position / BlockSize;
        const Block& block = blocks_[b];
        if (position % BlockSize == BlockSize - 1)
            return {(*this)[position], blocks_[b + 1].first};
        if (block.wide == Narrow)
            return {block.first + static_cast<Value>(narrow_[position]), block.first + static_cast<Value>(narrow_[position + 1])};
        const std::uint32_t* const wide = wide_.data() + block.wide + position % BlockSize;
        return {block.first + static_cast<Value>(wide[0]), block.first + static_cast<Value>(wide[1])};
    }
    // The first position whose value is at least `value`; size() when there is none.
    std::size_t lowerBound(Value value) const;

private:
    static constexpr std::uint32_t Narrow = UINT32_MAX;
    struct Block {
        Value first;
        std::uint32_t wide;   // where the block's 32-bit differences start in wide_, or Narrow
    };

    IndexColumn<std::uint16_t> narrow_;   // one per record; 0 for the records of a wide block
    IndexColumn<Block> blocks_;
    std::vector<std::uint32_t> wide_;
};

class TraceIndex {
public:
    static constexpr std::size_t BlockSize = BlockColumn<std::int64_t>::BlockSize;
    class Builder;

    // Where a record lies in the file: from its offset up to the next record or the end.
    struct Extent {
        std::int64_t offset;
        std::int64_t end;
    };

    std::size_t size() const { return codes_.size(); }
    std::int64_t offset(std::size_t position) const { return offsets_[position]; }
    Extent extent(std::size_t position) const
    {
        if (position + 1 == size())
            return {offsets_[position], end_};
        const auto [offset, next] = offsets_.pairAt(position);
        return {offset, next};
    }
    std::int32_t replayTime(std::size_t position) const { return times_[position]; }
    // The first position whose replay time is at least `ms`; size() when there is none.
    std::size_t firstAt(std::int64_t ms) const;
    // The ascending positions from `first` to `last` (both inclusive; last below size()) of
    // the records with `key`. The result is allocated once, before the walk, for as many
    // positions as the index counts of that key or the range holds, whichever is fewer.
    std::vector<std::int32_t> find(std::uint32_t key, std::size_t first, std::size_t last) const;

private:
    static constexpr std::uint8_t OtherKey = 255;                // the code of keys past the first 255
    static constexpr std::size_t KeySpace = std::size_t{1} << 20;   // TraceFileReader::keyOf's keys

    struct OtherRecord {
        std::int32_t position;
        std::uint32_t key;
    };
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };

    // The code of a key that has none yet, the key of the record at `position`: the next
    // code while there is one left; OtherKey after them, and the record is listed apart.
    std::uint8_t codeOfNewKey(std::uint32_t key, std::size_t position);
    static std::uint8_t* zeroedKeyTable();
    // Calls `each` with every position from `first` to `last` whose code is `code`, in order.
    template <typename Each> void forEachCode(std::size_t first, std::size_t last, std::uint8_t code, Each each) const;

    BlockColumn<std::int64_t> offsets_;
    BlockColumn<std::int32_t> times_;
    IndexColumn<std::uint8_t> codes_;
    // Each key's code plus one, 0 for a key without a code. Allocated zeroed by the system
    // (calloc), so that only the pages of the keys a file holds are ever touched.
    std::unique_ptr<std::uint8_t[], Free> codesPlusOne_{zeroedKeyTable()};
    std::size_t codesGiven_ = 0;
    std::array<std::uint32_t, 256> codeCounts_{};   // records per code
    std::vector<OtherRecord> others_;   // the records coded OtherKey, in file order
    std::int64_t end_ = 0;              // where the last record ends
};

class TraceIndex::Builder {
public:
    // Room for `records` records, so that indexing them grows nothing.
    void reserve(std::size_t records);
    // Adds the next record: it starts after the one before, by at most 64 MiB (a record is
    // a little over 64 KiB at most), and its key is one that TraceFileReader::keyOf makes.
    void append(std::int64_t offset, std::int32_t elapsedMs, std::uint32_t key)
    {
        offsets_[gathered_] = offset;
        elapsed_[gathered_] = elapsedMs;
        keys_[gathered_] = key;
        if (++gathered_ == BlockSize)
            encodeBlock();
    }
    // The records appended so far.
    std::size_t size() const { return index_.size() + gathered_; }
    // The index of the records appended, the last of which ends at `end`.
    TraceIndex finish(std::int64_t end) &&;

private:
    void encodeBlock();

    TraceIndex index_;
    // The records of the block being gathered.
    std::array<std::int64_t, BlockSize> offsets_{};
    std::array<std::int32_t, BlockSize> elapsed_{};
    std::array<std::uint32_t, BlockSize> keys_{};
    std::size_t gathered_ = 0;
    std::int32_t latestTime_ = 0;
};

} // namespace vorn::tracefile
