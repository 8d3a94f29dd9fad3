#include "ZeloWave.h"

#include <algorithm>
#include <array>

namespace zelowave {

namespace {

void put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

std::array<unsigned char, HeaderBytes> header(std::uint32_t dataBytes)
{
    std::array<unsigned char, HeaderBytes> h{};
    unsigned char* p = h.data();
    std::copy_n("RIFF", 4, p);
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
    return h;
}

constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

} // namespace

Writer::~Writer()
{
    if (file_)
        std::fclose(file_);
}

bool Writer::open(const std::string& path)
{
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return false;
    const auto h = header(0);
    return std::fwrite(h.data(), 1, h.size(), file_) == h.size();
}

Writer::Result Writer::append(const short* samples, int count)
{
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * 2;
    if (dataBytes_ + bytes > kMaxDataBytes)
        return Full;
    unsigned char block[2 * 160];
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, 160);
        for (int i = 0; i < n; ++i)
            put16(block + 2 * i, static_cast<std::uint16_t>(samples[done + i]));
        if (std::fwrite(block, 1, static_cast<std::size_t>(2 * n), file_) != static_cast<std::size_t>(2 * n))
            return Failed;
        done += n;
    }
    dataBytes_ += bytes;
    return Appended;
}

bool Writer::finish()
{
    const auto h = header(static_cast<std::uint32_t>(dataBytes_));
    const bool ok = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), file_) == h.size();
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok && closed;
}

} // namespace zelowave
