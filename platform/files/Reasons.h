#pragma once
// Why a file could not be opened, read or written, as the program's messages give it: the
// system's reason for an errno ("No such file or directory"), or one of the program's own from
// one table, in the same form ("Not a regular file", "The file is empty"). A reason is an int:
// an errno, or a Reason, whose values lie above every errno. Each of the program's own says
// what happened in the user's words, not in the system call's that met it.
#include <string>

namespace hfiles {

enum Reason : int {
    NotARegularFile = 1 << 16,  // a FIFO, device or socket where a file was expected
    LinkNotFollowed,            // a link in a sticky folder open to all, of another user
    LinkAtTheName,              // a link where the writer follows none (the last name)
    AttributesNotKept,          // the older file's access list or extended attributes
    FolderOfAnotherUser,        // a folder the program keeps its own files in
    ProcNotMounted,             // the older file's rights, read through /proc, which is missing
    FileChangedMeanwhile,       // another program changed the file a save replaces, or took its name
    FolderChangedMeanwhile,     // another program put something else in the place of a folder just made
    SettingsLocked,             // another program holds the settings store's lock
    FileIsEmpty,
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
