// The vocal-marker converter over arbitrary source files: it gives one of its results, never
// leaves a file behind a failure, and a success is a wave file whose sizes match its length
// with 160 samples for every frame it decoded.
#include "FuzzSupport.h"
#include "Zelo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> read(const std::string& path)
{
    std::vector<unsigned char> out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            out.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    return out;
}

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // In the run's private folder: a name of the shared temporary folder could be another
    // user's link.
    const std::string source = QFile::encodeName(fuzz::scratchFile(QStringLiteral("marker.vm2"), {data, size})).toStdString();
    const std::string destination = QFile::encodeName(fuzz::scratchFolder() + QStringLiteral("/marker.wav")).toStdString();
    std::remove(destination.c_str());
    const std::int32_t result = Zelo_convert_amr2pcm_file(source.c_str(), destination.c_str());
    const std::vector<unsigned char> wave = read(destination);
    if (result == ZeloOk) {
        if (wave.size() < 44 || le32(wave, 4) != wave.size() - 8 || le32(wave, 40) != wave.size() - 44
            || (wave.size() - 44) % 320 != 0)
            fuzz::fail("a success is a whole wave file");
    } else {
        if (result < ZeloDecoderUnavailable || result > ZeloSourceUnreadable)
            fuzz::fail("an unknown result");
        if (std::FILE* f = std::fopen(destination.c_str(), "rb")) {
            std::fclose(f);
            fuzz::fail("a failure left a file");
        }
    }
    std::remove(destination.c_str());
    std::remove(source.c_str());
    return 0;
}
