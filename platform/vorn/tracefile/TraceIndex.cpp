#include "tracefile/TraceIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

namespace vorn::tracefile {

template <typename Value> void BlockColumn<Value>::appendBlock(const Value* values, std::size_t count)
{
    const Value first = values[0];
    const auto spread = static_cast<std::uint64_t>(values[count - 1] - first);
    if (spread > UINT32_MAX)
        throw std::length_error("the values of an index block went down or spread past 32 bits");
    const std::size_t at = narrow_.size();
    narrow_.resize(at + count);
    if (spread <= UINT16_MAX) {
        blocks_.push_back({first, Narrow});
        for (std::size_t i = 0; i < count; ++i)
            narrow_[at + i] = static_cast<std::uint16_t>(values[i] - first);
    } else {
        blocks_.push_back({first, static_cast<std::uint32_t>(wide_.size())});
        for (std::size_t i = 0; i < count; ++i)
            wide_.push_back(static_cast<std::uint32_t>(values[i] - first));
    }
}

namespace {

// The number of the leading values of [first, first + count) for which `below` holds (all of
// which come before the others). The halving takes no branch on the values: a replay cursor
// set at random times would mispredict one at every other step, which costs more than the
// comparisons.
template <typename T, typename Below> std::size_t countBelow(const T* first, std::size_t count, Below below)
{
    if (count == 0)
        return 0;
    const T* base = first;
    for (std::size_t n = count; n > 1;) {
        const std::size_t half = n / 2;
        base = below(base[half]) ? base + half : base;
        n -= half;
    }
    return static_cast<std::size_t>(base - first) + (below(*base) ? 1 : 0);
}

} // namespace

template <typename Value> std::size_t BlockColumn<Value>::lowerBound(Value value) const
{
    // The first block that starts at `value` or later: the answer lies in the block before it
    // (whose first value is below `value`), or it is that block's first record.
    const std::size_t next = countBelow(blocks_.data(), blocks_.size(), [value](const Block& b) { return b.first < value; });
    if (next == 0)
        return 0;
    const Block& block = blocks_[next - 1];
    const std::size_t start = (next - 1) * BlockSize;
    const std::size_t count = std::min(BlockSize, size() - start);
    const auto below = [difference = static_cast<std::uint64_t>(value - block.first)](std::uint64_t d) { return d < difference; };
    if (block.wide == Narrow)
        return start + countBelow(narrow_.data() + start, count, below);
    return start + countBelow(wide_.data() + block.wide, count, below);
}

template class BlockColumn<std::int64_t>;
template class BlockColumn<std::int32_t>;

std::size_t TraceIndex::firstAt(std::int64_t ms) const
{
    if (ms <= 0)
        return 0;
    if (ms > INT32_MAX)
        return size();
    return times_.lowerBound(static_cast<std::int32_t>(ms));
}

std::uint8_t* TraceIndex::zeroedKeyTable()
{
    auto* const table = static_cast<std::uint8_t*>(std::calloc(KeySpace, 1));
    if (!table)
        throw std::bad_alloc();
    return table;
}

std::uint8_t TraceIndex::codeOfNewKey(std::uint32_t key, std::size_t position)
{
    if (codesGiven_ == OtherKey) {
        others_.push_back({static_cast<std::int32_t>(position), key});
        return OtherKey;
    }
    codesPlusOne_[key] = static_cast<std::uint8_t>(++codesGiven_);
    return static_cast<std::uint8_t>(codesGiven_ - 1);
}

// Sixteen codes at a time: one comparison of sixteen codes with sixteen copies of `code`
// sets every byte of a match to 0xFF, and a run with no match (the common case) costs only
// that comparison. Where the machine's byte order is not little-endian the bytes of a word
// are not in file order, and the codes are walked one by one.
template <typename Each> void TraceIndex::forEachCode(std::size_t first, std::size_t last, std::uint8_t code, Each each) const
{
    using Lanes = std::uint8_t __attribute__((vector_size(16)));
    const std::uint8_t* const codes = codes_.data();
    std::size_t i = first;
    if constexpr (std::endian::native == std::endian::little) {
        const Lanes pattern = Lanes{} + code;
        for (; i + 16 <= last + 1; i += 16) {
            Lanes lanes;
            std::memcpy(&lanes, codes + i, sizeof lanes);
            const auto equal = lanes == pattern;
            std::uint64_t halves[2];
            std::memcpy(halves, &equal, sizeof halves);
            if ((halves[0] | halves[1]) == 0)
                continue;
            for (std::size_t half = 0; half < 2; ++half) {
                for (std::uint64_t matches = halves[half] & 0x8080808080808080ull; matches != 0; matches &= matches - 1)
                    each(i + half * 8 + static_cast<std::size_t>(std::countr_zero(matches)) / 8);
            }
        }
    }
    for (; i <= last; ++i) {
        if (codes[i] == code)
            each(i);
    }
}

std::vector<std::int32_t> TraceIndex::find(std::uint32_t key, std::size_t first, std::size_t last) const
{
    std::vector<std::int32_t> found;
    if (first > last || last >= size() || key >= KeySpace)
        return found;
    if (codesPlusOne_[key] == 0) {
        // A key without a code of its own: only the records listed apart can hold it.
        auto other = std::partition_point(others_.begin(), others_.end(),
                                          [first](const OtherRecord& r) { return static_cast<std::size_t>(r.position) < first; });
        for (; other != others_.end() && static_cast<std::size_t>(other->position) <= last; ++other) {
            if (other->key == key)
                found.push_back(other->position);
        }
        return found;
    }
    const auto code = static_cast<std::uint8_t>(codesPlusOne_[key] - 1);
    found.reserve(std::min<std::size_t>(codeCounts_[code], last - first + 1));
    forEachCode(first, last, code, [&found](std::size_t i) { found.push_back(static_cast<std::int32_t>(i)); });
    return found;
}

void TraceIndex::Builder::reserve(std::size_t records)
{
    index_.offsets_.reserve(records);
    index_.times_.reserve(records);
    index_.codes_.reserve(records);
}

void TraceIndex::Builder::encodeBlock()
{
    std::array<std::int32_t, BlockSize> times{};
    std::array<std::uint8_t, BlockSize> codes{};
    const std::size_t start = index_.size();
    const std::size_t count = gathered_;
    // Local names for what the loop reads, which its one-byte stores would otherwise make the
    // compiler read again at every record.
    const std::uint8_t* const known = index_.codesPlusOne_.get();
    std::uint32_t* const counts = index_.codeCounts_.data();
    std::int32_t latest = latestTime_;
    for (std::size_t i = 0; i < count; ++i) {
        latest = std::max(latest, elapsed_[i]);
        times[i] = latest;
        const std::uint32_t key = keys_[i];
        const std::uint8_t code = known[key] != 0 ? static_cast<std::uint8_t>(known[key] - 1) : index_.codeOfNewKey(key, start + i);
        codes[i] = code;
        ++counts[code];
    }
    latestTime_ = latest;
    index_.offsets_.appendBlock(offsets_.data(), count);
    index_.times_.appendBlock(times.data(), count);
    index_.codes_.insert(index_.codes_.end(), codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(count));
    gathered_ = 0;
}

TraceIndex TraceIndex::Builder::finish(std::int64_t end) &&
{
    if (gathered_ != 0)
        encodeBlock();
    index_.end_ = end;
    return std::move(index_);
}

} // namespace vorn::tracefile
