#include "Reasons.h"

#include <cstring>

namespace hfiles {
namespace {

// Worded as the system words its own: a capital first letter and no full stop.
constexpr struct {
    Reason reason;
    const char* text;
} kReasons[] = {
    {NotARegularFile, "Not a regular file"},
    {LinkNotFollowed, "A link of another user in a folder open to all is not followed"},
    {AttributesNotKept, "The access list and extended attributes of the older file cannot be kept"},
    {FolderOfAnotherUser, "The folder belongs to another user"},
    {FileIsEmpty, "The file is empty"},
    {NotATraceFile, "Not a trace file (wrong magic)"},
    {TruncatedHeader, "Truncated header"},
    {UnsupportedTraceVersion, "Unsupported trace file version"},
    {BadHeaderSize, "Bad header size"},
    {BadImeiLength, "Bad IMEI length"},
    {BadImeiCharacter, "Bad IMEI character"},
};

} // namespace

std::string reasonText(int reason)
{
    if (reason == 0)
        return {};
    for (const auto& entry : kReasons)
        if (entry.reason == reason)
            return entry.text;
    return std::strerror(reason);
}

} // namespace hfiles
