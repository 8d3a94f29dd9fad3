#pragma once
// Why a file could not be opened, read or written, as the program's messages give it: the
// system's reason for an errno ("No such file or directory"), or one of the program's own from
// one table, in the same form ("The file is empty", "Truncated header"). A reason is an int:
// an errno, or a Reason, whose values lie above every errno.
#include <string>

namespace hfiles {

enum Reason : int {
    FileIsEmpty = 1 << 16,
    NotATraceFile,
    TruncatedHeader,
    UnsupportedTraceVersion,
    BadHeaderSize,
    BadImeiLength,
    BadImeiCharacter,
};

// The text of `reason`; 0 gives an empty text.
std::string reasonText(int reason);

} // namespace hfiles
