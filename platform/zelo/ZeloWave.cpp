/*
 * Keeps the whole wave file in one byte vector, samples behind a fixed header, and derives the
 * header's sizes from the vector's length each time they are needed.
 */
#include "ZeloWave.h"

#include <algorithm>

namespace zelowave {

namespace {

void put32(unsigned char* p, std::uint32_t v)
{
    // Shifting gives little-endian bytes on a host of either byte order.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void writeHeader(unsigned char* p, std::uint32_t dataBytes)
{
    std::copy_n("RIFF", 4, p);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 320 sample bytes give 356.
    put32(p + 4, 36 + dataBytes);
    std::copy_n("WAVEfmt ", 8, p + 8);
    put32(p + 16, 16);                 // format chunk size
    put16(p + 20, 1);                  // PCM
    put16(p + 22, 1);                  // mono
    put32(p + 24, SampleRate);
    put32(p + 28, SampleRate * 2);     // bytes per second
    put16(p + 32, 2);                  // block alignment
    put16(p + 34, 16);                 // bits per sample
    std::copy_n("data", 4, p + 36);
    put32(p + 40, dataBytes);
}

} // namespace

Wave::Wave() : bytes_(HeaderBytes)
{
    writeHeader(bytes_.data(), 0);
}

void Wave::append(const short* samples, int count)
{
    // Taken before the resize, as the new samples start at the old end.
    const std::size_t at = bytes_.size();
    bytes_.resize(at + 2 * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        put16(bytes_.data() + at + 2 * static_cast<std::size_t>(i), static_cast<std::uint16_t>(samples[i]));
}

const std::vector<unsigned char>& Wave::finish()
{
    // Counted afresh, so samples may still be appended after a finish.
    writeHeader(bytes_.data(), static_cast<std::uint32_t>(bytes_.size() - HeaderBytes));
    return bytes_;
}

} // namespace zelowave
