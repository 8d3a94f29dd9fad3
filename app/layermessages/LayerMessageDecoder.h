#pragma once
// The message decoding library as the decoder window calls it: one message in, its fields
// out as decoder items (MdlLayerMessageSvc), and a result code.
//
// The program's decoder is libpexl.so in the program's own folder, loaded by that full path
// at its first use (never by a bare name, which would let a library planted in a searched
// folder run inside the program). Tests put a decoder of their own in its place.
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

// The decoder cannot be called (the library or its entry point is missing); the text says why.
class DecoderUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LayerMessageDecoder {
public:
    virtual ~LayerMessageDecoder() = default;

    // Decodes `count` bytes of `message`. `out` is filled from its start up to its size,
    // which the call passes as the capacity; `outCount` is set to the bytes written (checked
    // against the capacity). Returns 0 or the library's failure code; throws
    // DecoderUnavailable when the library cannot be called.
    virtual std::int32_t Decode(const std::uint8_t* message, std::int32_t count, std::int32_t category,
                                std::int32_t channel, std::int32_t direction, std::int32_t options,
                                std::vector<std::uint8_t>& out, std::int32_t& outCount) = 0;
};

// libpexl.so, loaded from `path` at the first decode.
class PexlLibraryDecoder final : public LayerMessageDecoder {
public:
    explicit PexlLibraryDecoder(QString path);
    ~PexlLibraryDecoder() override;

    // "<the program's folder>/libpexl.so".
    static QString ProgramLibraryPath();

    std::int32_t Decode(const std::uint8_t* message, std::int32_t count, std::int32_t category, std::int32_t channel,
                        std::int32_t direction, std::int32_t options, std::vector<std::uint8_t>& out,
                        std::int32_t& outCount) override;

private:
    struct Library;
    QString path_;
    Library* library_ = nullptr;
};

// The decoder the windows use: the program's libpexl.so unless a test installed another.
LayerMessageDecoder& layerMessageDecoder();
// Installs a decoder (nullptr: the program's again); returns the one it replaces.
LayerMessageDecoder* setLayerMessageDecoder(LayerMessageDecoder* decoder);
