#pragma once
// Test sounds for the vocal-marker converter: a sine tone encoded with the AMR-NB encoder
// into the storage format the phone records, and a reader of the wave files it writes.
#include <opencore-amrnb/interf_enc.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace amrtone {

using Bytes = std::vector<unsigned char>;

// `frames` frames of 20 ms (160 samples at 8 kHz) of a tone of `hz`, in 12.2 kbit/s mode.
inline Bytes encodeTone(double hz, int frames)
{
    Bytes out{'#', '!', 'A', 'M', 'R', '\n'};
    void* encoder = Encoder_Interface_init(0);
    short speech[160];
    unsigned char frame[64];
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < 160; ++i)
            speech[i] = static_cast<short>(8000 * std::sin(2 * M_PI * hz * (f * 160 + i) / 8000.0));
        const int n = Encoder_Interface_Encode(encoder, MR122, speech, frame, 0);
        out.insert(out.end(), frame, frame + n);
    }
    Encoder_Interface_exit(encoder);
    return out;
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::uint32_t le32(const Bytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The samples of a 44-byte-header wave file.
inline std::vector<double> samples(const Bytes& wave)
{
    std::vector<double> out;
    for (std::size_t i = 44; i + 1 < wave.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(wave[i] | wave[i + 1] << 8));
    return out;
}

// The power of the signal at `hz` (Goertzel), per sample.
inline double power(const std::vector<double>& x, double hz)
{
    const double k = 2 * std::cos(2 * M_PI * hz / 8000.0);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / static_cast<double>(x.size());
}

using Convert = std::int32_t (*)(const char*, const char*);

// The converter as the program reaches it: libzelo.so opened by its absolute path.
inline Convert loadConverter()
{
    void* library = dlopen(ZELO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<Convert>(dlsym(library, "Zelo_convert_amr2pcm_file")) : nullptr;
}

} // namespace amrtone
