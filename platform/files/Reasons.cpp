/*
 * Turns a reason into message text: the program's own reasons are looked up in a table, and
 * whatever is not found there goes to strerror as an errno.
 */
#include "Reasons.h"

#include <cstring>

namespace hfiles {
namespace {

// Worded as the system words its own: a capital first letter and no full stop.
constexpr struct {
    Reason reason;
    // A Reason added to the enum needs its row here, or its text becomes strerror's for an unknown
    // number.
    const char* text;
} kReasons[] = {
    {NotARegularFile, "Not a regular file"},
    {LinkNotFollowed, "The name is a link of another user, which is not followed"},
    {LinkAtTheName, "The name is a link, which is not followed"},
    {AttributesNotKept, "The access list and extended attributes of the older file cannot be kept"},
    {FolderOfAnotherUser, "The folder belongs to another user"},
    {ProcNotMounted, "The older file's rights cannot be read without the system's /proc"},
    {FileChangedMeanwhile, "The file was changed by another program during the save"},
    {FolderChangedMeanwhile, "The folder was exchanged by another program as it was made"},
    {SettingsLocked, "The settings are locked by another program"},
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
    // strerror(0) would give a text such as "Success".
    if (reason == 0)
        return {};
    // The program's values start at 65536, so ENOENT (2) matches no row and gets the system's
    // text.
    for (const auto& entry : kReasons)
        if (entry.reason == reason)
            return entry.text;
    return std::strerror(reason);
}

} // namespace hfiles
