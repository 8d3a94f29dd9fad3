/*
 * Passes messages to a decoding function in a shared library that is loaded at the first decode,
 * and chooses which decoder callers get. layerMessageDecoder returns the installed decoder if
 * there is one, otherwise a single library-backed object that lives until the program ends. The
 * installed pointer is shared by the whole program and is not owned here, so a decoder must
 * outlive its installation.
 */
#include "LayerMessageDecoder.h"

#include <QCoreApplication>
#include <QLibrary>

#include <limits>

namespace {

using DecodeFunction = std::int32_t (*)(const std::uint8_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                        std::int32_t, std::uint8_t*, std::int32_t*);

LayerMessageDecoder* installed = nullptr;

} // namespace

struct PexlLibraryDecoder::Library {
    QLibrary library;
    DecodeFunction decode = nullptr;
};

PexlLibraryDecoder::PexlLibraryDecoder(QString path) : path_(std::move(path)) {}

PexlLibraryDecoder::~PexlLibraryDecoder()
{
    // The dissector library inside cannot be started twice in one process: it stays loaded.
    delete library_;
}

QString PexlLibraryDecoder::ProgramLibraryPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libpexl.so");
}

std::int32_t PexlLibraryDecoder::Decode(const std::uint8_t* message, std::int32_t count, std::int32_t category,
                                        std::int32_t channel, std::int32_t direction, std::int32_t options,
                                        std::vector<std::uint8_t>& out, std::int32_t& outCount)
{
    if (!library_) {
        auto* lib = new Library;
        lib->library.setFileName(path_);
        // Has to come before resolve, which loads the library.
        lib->library.setLoadHints(QLibrary::PreventUnloadHint);
        lib->decode = reinterpret_cast<DecodeFunction>(lib->library.resolve("Pexl_Decode_General_bin"));
        // library_ is set only after the entry point is found, so a failed load leaves it null and
        // the next Decode tries again.
        if (!lib->decode) {
            const QString why = lib->library.errorString();
            delete lib;
            throw DecoderUnavailable(why.toStdString());
        }
        library_ = lib;
    }
    const auto capacity = static_cast<std::int32_t>(std::min<std::size_t>(out.size(), std::numeric_limits<std::int32_t>::max()));
    // outCount goes in as the capacity of out and comes back as the count written; out itself is
    // never resized here.
    outCount = capacity;
    const std::int32_t result = library_->decode(message, count, category, channel, direction, options, out.data(), &outCount);
    if (outCount < 0 || outCount > capacity)
        outCount = 0;   // a count outside the buffer is not believed
    return result;
}

LayerMessageDecoder& layerMessageDecoder()
{
    // Built at the first call, which reads the application's folder, so the QCoreApplication
    // should exist by then. The library itself is not loaded yet.
    static PexlLibraryDecoder program(PexlLibraryDecoder::ProgramLibraryPath());
    return installed ? *installed : program;
}

LayerMessageDecoder* setLayerMessageDecoder(LayerMessageDecoder* decoder)
{
    LayerMessageDecoder* previous = installed;
    installed = decoder;
    return previous;
}
