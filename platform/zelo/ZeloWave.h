#pragma once
// A wave file of 8 kHz, 16-bit, mono PCM written sample block by sample block: the header
// goes first with zero sizes and gets its sizes when the file is finished.
#include <cstdint>
#include <cstdio>
#include <string>

namespace zelowave {

constexpr std::uint32_t SampleRate = 8000;
constexpr std::uint32_t HeaderBytes = 44;

class Writer {
public:
    enum Result { Appended, Full, Failed };

    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool open(const std::string& path);
    // Appends the samples (little-endian on disk); Full when the data would pass the 32-bit
    // size fields of the header.
    Result append(const short* samples, int count);
    // Writes the sizes and closes the file; false when any write failed.
    bool finish();

private:
    std::FILE* file_ = nullptr;
    std::uint64_t dataBytes_ = 0;
};

} // namespace zelowave
