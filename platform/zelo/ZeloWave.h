#pragma once
// A wave file of 8 kHz, 16-bit, mono PCM built in memory sample block by sample block: the
// header goes first with zero sizes and gets its sizes when the file is finished. A vocal
// marker's sound is a few megabytes at most (Zelo.cpp bounds it).
#include <cstdint>
#include <vector>

namespace zelowave {

constexpr std::uint32_t SampleRate = 8000;
constexpr std::uint32_t HeaderBytes = 44;

class Wave {
public:
    Wave();
    // Appends the samples, little-endian.
    void append(const short* samples, int count);
    // The whole file, its header giving the size of the samples appended.
    const std::vector<unsigned char>& finish();

private:
    std::vector<unsigned char> bytes_;
};

} // namespace zelowave
