#pragma once
// What every fuzz target of the program needs: a Qt application object, message boxes that
// answer at once, a sink for the frames the services send, a scratch file for the parsers that
// read paths, and the frame splitter of the receive-path targets.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

// Exits with a message: libFuzzer reports the input as a crash and saves it.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// One QCoreApplication for the whole run (QObjects, signals and Qt's text codecs need it).
inline void ensureCoreApp()
{
    static int argc = 1;
    static char name[] = "halvex4_fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// A private folder for the run under $TMPDIR (scripts/fuzz.sh points it at memory, so that the
// file targets do not wait for the disk), removed when the run ends normally and kept after a
// crash.
inline const QString& scratchFolder()
{
    static std::string path;
    static const QString folder = [] {
        const char* base = std::getenv("TMPDIR");
        path = std::string(base && *base ? base : "/tmp") + "/halvex4-fuzz-XXXXXX";
        if (!mkdtemp(path.data()))
            fail("cannot create the scratch folder");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        });
        return QString::fromStdString(path);
    }();
    return folder;
}

// Writes `data` to the run's scratch file called `name` and returns its path.
inline QString scratchFile(const QString& name, std::span<const std::uint8_t> data)
{
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail("cannot write the scratch file");
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
    return path;
}

// Cuts a byte stream into frames the way a port delivers them: each frame is as long as its
// length field says (offsets 2-3 plus 6), the last one whatever is left. Bytes before a frame's
// start byte are not searched: the stream is taken as frames from its first byte on.
inline std::vector<std::span<const std::uint8_t>> splitFrames(std::span<const std::uint8_t> stream,
                                                               std::size_t maxFrames = 64)
{
    std::vector<std::span<const std::uint8_t>> frames;
    while (!stream.empty() && frames.size() < maxFrames) {
        std::size_t size = stream.size();
        if (stream.size() >= 4)
            size = std::min(size, (std::size_t{stream[2]} << 8 | stream[3]) + 6);
        frames.push_back(stream.first(size));
        stream = stream.subspan(size);
    }
    return frames;
}

} // namespace fuzz
