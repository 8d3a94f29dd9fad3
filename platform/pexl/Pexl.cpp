#include "Pexl.h"

#include "DissectorLibrary.h"
#include "PexlOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

namespace {

// Layer 3 on a common channel comes with its layer-2 pseudo length first: bits 8-3 the length,
// bits 2-1 binary 01, and a radio-resource message right after it. Every other layer-3 message
// starts with its protocol discriminator.
bool hasPseudoLength(std::span<const std::uint8_t> m)
{
    return m.size() >= 2 && (m[0] & 0x03) == 0x01 && (m[0] >> 2) + 1u <= m.size() && (m[1] & 0x0F) == 0x06;
}

// The dissector of a category and direction; empty for none.
std::string_view dissectorOf(std::int32_t category, bool downlink, std::span<const std::uint8_t> message)
{
    switch (category) {
    case PexlLayer3: return hasPseudoLength(message) ? "gsm_a_ccch" : "gsm_a_dtap";
    case PexlRlcMac: return downlink ? "gsm_rlcmac_dl" : "gsm_rlcmac_ul";
    case PexlLapdm: return "lapdm";
    case PexlLlc: return "llcgprs";
    case PexlGan: return "umatcp";
    default: return {};   // RATSCCH has no decoder
    }
}

// Copies what fits of `text` into a buffer of `size` bytes, always ending it with a zero.
void copyText(char* buffer, std::int32_t size, const char* text)
{
    if (!buffer || size <= 0)
        return;
    const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t
Pexl_Decode_General_bin(const std::uint8_t* message, std::int32_t count, std::int32_t category, std::int32_t /*channel*/,
                        std::int32_t direction, std::int32_t /*options*/, std::uint8_t* out, std::int32_t* outCount)
{
    if (!outCount)
        return PexlNotAvailable;
    const std::int32_t capacity = *outCount;
    *outCount = 0;
    if (count < 0 || (count > 0 && !message) || capacity < 0 || (capacity > 0 && !out))
        return PexlNotAvailable;
    if (direction != 0 && direction != 1)
        return PexlUnknownDirection;
    const std::span<const std::uint8_t> bytes(message, static_cast<std::size_t>(count));
    const std::string_view dissector = dissectorOf(category, direction == 1, bytes);
    if (dissector.empty())
        return PexlUnknownCategory;

    // The GAN dissector reads the messages of its TCP stream, each after a 16-bit length.
    std::uint8_t lengthField[2] = {static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
    const std::span<const std::uint8_t> prefix =
        category == PexlGan ? std::span<const std::uint8_t>(lengthField) : std::span<const std::uint8_t>();

    pexl::ItemWriter writer(std::span<std::uint8_t>(out, static_cast<std::size_t>(capacity)));
    if (!pexl::dissect(dissector, prefix, bytes, writer))
        return PexlNotAvailable;
    *outCount = static_cast<std::int32_t>(writer.written());
    return PexlOk;
}

extern "C" __attribute__((visibility("default"))) std::int32_t Pexl_Info(char* name, char* version, char* comment)
{
    char text[PexlInfoVersionSize + 32];
    std::snprintf(text, sizeof text, "libwireshark %s", pexl::dissectorLibraryVersion());
    copyText(name, PexlInfoNameSize, "libpexl");
    copyText(version, PexlInfoVersionSize, text);
    copyText(comment, PexlInfoCommentSize, "GSM/GPRS/EDGE layer-message decoder");
    return PexlOk;
}
