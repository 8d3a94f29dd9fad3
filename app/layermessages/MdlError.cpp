/*
 * Translates a numeric result code into a readable text through constant tables. The code is split
 * into a family, which selects a row of kFamilies, and a low byte, which selects a text in that
 * row. The tables hold no code numbers beside the texts, so position alone ties a text to its
 * code.
 */
#include "MdlError.h"

#include <array>
#include <span>

namespace MdlError {
namespace {

// One block of 256 codes. The unknown text is used when the low byte has no entry in texts, and it
// follows the prefix like any other text.
struct Family {
    std::int32_t family;
    const char* prefix;
    const char* unknown;
    std::span<const char* const> texts; // the codes family + 1 onwards
};

constexpr const char* kProtocolErrorText[] = {
    "undefined type", "unauthorized type", "undefined subtype", "unauthorized subtype", "unauthorized category",
    "wrong length", "AId not supported",
};

// The order is the numbering: the fourth text belongs to 0x204, "invalid ARFCN". A text inserted
// in the middle would shift the codes of those after it, so new ones go at the end.
constexpr const char* kParameterErrorText[] = {
    "undefined subtypes in bitmap", "unauthorized subtypes in bitmap", "invalid action code", "invalid ARFCN",
    "frequency not supported", "band not supported", "forcing CD wrong value", "forcing codec wrong value",
    "config restore wrong value", "multislot class wrong value", "release wrong value", "settings wrong ID",
    "settings wrong value", "Audio path wrong value", "no RF band defined", "no RF set defined",
    "wrong RF sset length", "wrong RF set", "too many RF", "invalid medium ID", "invalid session ID",
    "invalid marker type", "unauthorized medium ID", "All frequency band deactivation", "USB charging wrong value",
    "Unknown service",
};

constexpr const char* kCommandRejectedText[] = {
    "forcing rejected", "no forcing active", "scanning rejected", "scanning not active", "scanning in progress",
    "RF not in BA list", "WRONG RF", "BSIC not decoded", "VLS voice call active", "record in progress",
    "no record in progress", "no retrieve in progress", "max nb basic markers reached",
    "max nb vocal markers reached", "media connect already in progress", "MS not camped", "other medium connected",
    "no more session available", "session creation failure", "GSM detached", "GSM attached", "GPRS detached",
    "GPRS attached", "retrieve in progress", "no bluetooth device configured", "bluetooth connection failed",
    "RF in unavailable band", "RF forced in this band", "LM GPRS forcing not allowed",
    "LM forcing on different technology", "All NCC disabled not allowed", "NCC forcing not allowed",
    "Audio format not supported", "Audio file too large", "Audio file not found", "Invalid medium",
    "Play/record already in progress", "TV not started", "Tv incorrect service", "TV not ready",
    "Invalid param value", "TV OUT fixed volume",
};

constexpr const char* kCommandStatusText[] = {
    "complete", "failure", "Connection to medium failure", "LM forcing Changed", "LM forcing finished", "Accepted",
    "Rejected",
};

constexpr const char* kInternalErrorText[] = {"Read", "write", "SIM not ready", "Media write error"};

// Each span takes its length from its array, so a text added to an array is found without a change
// here.
constexpr Family kFamilies[] = {
    {0x100, "Protocol error : ", "unknown", kProtocolErrorText},
    {0x200, "Parameter error : ", "Unknown", kParameterErrorText},
    {0x300, "Command rejected : ", "Unknown", kCommandRejectedText},
    {0x400, "Command status : ", "Unknown", kCommandStatusText},
    {0x500, "Internal error : ", "Unknown", kInternalErrorText},
};

} // namespace

QString ErrorCodeToText(std::int32_t code)
{
    if (code == 0)
        return QStringLiteral("SUCCESS");
    // Only the low 8 bits are cleared. The upper bits stay, so a negative code or one such as
    // 0x10203 matches no family instead of being taken for 0x203.
    const std::int32_t family = static_cast<std::int32_t>(static_cast<std::uint32_t>(code) & ~0xFFu);
    for (const Family& f : kFamilies) {
        if (f.family != family)
            continue;
        const std::size_t index = static_cast<std::size_t>(code - family);
        // Index 0 is the bare family code and has no text. 0x203 gives index 3 and texts[2],
        // "Parameter error : invalid action code"; 0x200 gives "Parameter error : Unknown"; 0x108
        // lies past the seven protocol texts and gives "Protocol error : unknown".
        const char* text = index >= 1 && index <= f.texts.size() ? f.texts[index - 1] : f.unknown;
        return QLatin1String(f.prefix) + QLatin1String(text);
    }
    return QStringLiteral("unknown error code");
}

} // namespace MdlError
