#pragma once
// The bytes the driver benchmarks send and check on their way back: a pseudo-random run (a
// 32-bit xorshift) that repeats every kPeriod bytes, a prime, so that a lost, doubled, reordered
// or altered piece shorter than a period shows at its first byte, while the pattern stays small
// enough for the cache: sending and checking it costs little beside the drivers measured.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace benchsupport {

class BytePattern {
public:
    static constexpr std::size_t kPeriod = 65521;

    // `longestPiece`: the most bytes taken from one position at a time.
    explicit BytePattern(std::size_t longestPiece) : tail_(std::max<std::size_t>(longestPiece, 1)), bytes_(kPeriod + tail_)
    {
        std::uint32_t x = 0x9E3779B9u;
        for (std::size_t i = 0; i < kPeriod; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            bytes_[i] = static_cast<std::uint8_t>(x >> 24);
        }
        std::copy(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(tail_), bytes_.begin() + kPeriod);
    }

    // The stream's bytes from `position` on: the longest piece of them, contiguous.
    const std::uint8_t* at(std::uint64_t position) const { return bytes_.data() + position % kPeriod; }

    // The offset in `data` of its first byte other than the stream's from `position` on, or
    // `length` when all of them are the stream's.
    std::size_t firstDifference(std::uint64_t position, const std::uint8_t* data, std::size_t length) const
    {
        for (std::size_t done = 0; done < length;) {
            const std::size_t n = std::min(length - done, tail_);
            const std::uint8_t* expected = at(position + done);
            if (std::memcmp(data + done, expected, n) != 0)
                return done + static_cast<std::size_t>(std::mismatch(data + done, data + done + n, expected).first - (data + done));
            done += n;
        }
        return length;
    }

private:
    std::size_t tail_;
    std::vector<std::uint8_t> bytes_; // one period, then its first tail_ bytes again
};

} // namespace benchsupport
