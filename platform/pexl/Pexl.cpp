#include "Pexl.h"

#include "DissectorLibrary.h"
#include "PexlDissectors.h"
#include "PexlOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>

namespace {

// Copies what fits of `text` into a buffer of `size` bytes, always ending it with a zero.
void copyText(char* buffer, std::int32_t size, const char* text)
{
    if (!buffer || size <= 0)
        return;
    const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

// The dissector library is one state for the whole process and not thread-safe: one call at a
// time, whatever thread it comes from. Beside a decode the lock costs nothing.
std::mutex& callLock()
{
    static std::mutex lock;
    return lock;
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
    const std::string_view dissector = pexl::DissectorOf(category, direction == 1, bytes);
    if (dissector.empty())
        return PexlUnknownCategory;

    std::uint8_t lengthField[2] = {static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
    const std::span<const std::uint8_t> prefix =
        pexl::TakesLengthPrefix(category) ? std::span<const std::uint8_t>(lengthField) : std::span<const std::uint8_t>();

    pexl::ItemWriter writer(std::span<std::uint8_t>(out, static_cast<std::size_t>(capacity)));
    const std::lock_guard one(callLock());
    if (!pexl::dissect(dissector, prefix, bytes, writer))
        return PexlNotAvailable;
    *outCount = static_cast<std::int32_t>(writer.written());
    return PexlOk;
}

extern "C" __attribute__((visibility("default"))) std::int32_t Pexl_Info(char* name, char* version, char* comment)
{
    char text[PexlInfoVersionSize + 32];
    const std::lock_guard one(callLock());
    std::snprintf(text, sizeof text, "libwireshark %s", pexl::dissectorLibraryVersion());
    copyText(name, PexlInfoNameSize, "libpexl");
    copyText(version, PexlInfoVersionSize, text);
    copyText(comment, PexlInfoCommentSize, "GSM/GPRS/EDGE layer-message decoder");
    return PexlOk;
}
