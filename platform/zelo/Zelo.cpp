#include "Zelo.h"

#include "ZeloWave.h"

#include "OpenToRead.h"
#include "Reasons.h"
#include "WholeFileWriter.h"

#include <opencore-amrnb/interf_dec.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMagic[] = "#!AMR\n";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr int kSamplesPerFrame = 160;

// Speech bytes after the header byte, by frame type (0-7 the eight speech modes, 8 comfort
// noise, 15 no data); -1: a type that no AMR-NB storage file holds.
constexpr int kFrameBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, -1, -1, -1, -1, -1, -1, 0};

// Five minutes of 20 ms frames: far beyond any spoken note, and a wave file of 4.8 MB.
constexpr std::size_t kMaxFrames = 5 * 60 * 50;
// The largest source of that many frames: each one of the richest mode, header byte and all.
constexpr off_t kMaxSourceBytes = kMagicSize + kMaxFrames * (1 + 31);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct DecoderCloser {
    void operator()(void* d) const { Decoder_Interface_exit(d); }
};
using Decoder = std::unique_ptr<void, DecoderCloser>;

std::int32_t decode(std::FILE* in, zelowave::Wave& wave)
{
    char magic[kMagicSize];
    if (std::fread(magic, 1, kMagicSize, in) != kMagicSize || std::memcmp(magic, kMagic, kMagicSize) != 0)
        return std::ferror(in) ? ZeloSourceUnreadable : ZeloNotAmr;

    Decoder decoder(Decoder_Interface_init());
    if (!decoder)
        return ZeloDecoderUnavailable;
    unsigned char frame[1 + 31];
    short pcm[kSamplesPerFrame];
    for (std::size_t frames = 0;; ++frames) {
        const int header = std::fgetc(in);
        if (header == EOF)
            break;
        if (frames == kMaxFrames)
            return ZeloTooLong;
        frame[0] = static_cast<unsigned char>(header);
        const int bytes = kFrameBytes[(header >> 3) & 0x0F];
        if (bytes < 0)
            return ZeloBadFrame;
        if (std::fread(frame + 1, 1, static_cast<std::size_t>(bytes), in) != static_cast<std::size_t>(bytes))
            return std::ferror(in) ? ZeloSourceUnreadable : ZeloTruncated;
        // The quality bit (0x04) clear marks a frame the phone received damaged: the decoder
        // conceals it.
        Decoder_Interface_Decode(decoder.get(), frame, pcm, (header & 0x04) ? 0 : 1);
        wave.append(pcm, kSamplesPerFrame);
    }
    return std::ferror(in) ? ZeloSourceUnreadable : ZeloOk;
}

// What the system or the writer said at the calling thread's last failure to open, read or write.
std::string& lastReason()
{
    thread_local std::string reason;
    return reason;
}

std::int32_t failed(std::int32_t result, std::string reason)
{
    lastReason() = std::move(reason);
    return result;
}

std::int32_t convert(const char* source, const char* destination)
{
    if (!source || !destination || !*source || !*destination)
        return failed(ZeloSourceUnreadable, hfiles::reasonText(ENOENT));
    // A FIFO or device in the marker's place is refused, not waited on.
    int reason = 0;
    const int fd = hfiles::openToRead(source, reason);
    File in(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
    if (!in) {
        if (fd >= 0) {
            reason = errno;
            ::close(fd);
        }
        return failed(ZeloSourceUnreadable, hfiles::reasonText(reason));
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0)
        return failed(ZeloSourceUnreadable, hfiles::reasonText(errno));
    if (info.st_size > kMaxSourceBytes)
        return ZeloTooLong;
    zelowave::Wave wave;
    if (const std::int32_t result = decode(in.get(), wave); result != ZeloOk)
        return result == ZeloSourceUnreadable ? failed(result, hfiles::reasonText(errno)) : result;
    const std::vector<unsigned char>& bytes = wave.finish();
    hfiles::WholeFileWriter out(destination, hfiles::NewFile::Private, hfiles::WholeFileWriter::LastLink::Refused);
    if (!out.open() || !out.write(bytes.data(), bytes.size()) || !out.commit())
        return failed(ZeloDestinationUnwritable, out.reason());
    return ZeloOk;
}

} // namespace

std::int32_t Zelo_convert_amr2pcm_file(const char* source, const char* destination)
{
    lastReason().clear();
    return convert(source, destination);
}

std::int32_t Zelo_last_reason(char* text, std::int32_t capacity)
{
    const std::string& reason = lastReason();
    if (text && capacity > 0) {
        const std::size_t n = std::min(reason.size(), static_cast<std::size_t>(capacity) - 1);
        std::memcpy(text, reason.data(), n);
        text[n] = 0;
    }
    return static_cast<std::int32_t>(reason.size());
}
