#pragma once
// What a path names, telling "does not exist" apart from "could not be examined" (a path
// too long, a folder without access, a NUL inside): several settings treat the two differently.
// And whether a folder takes new files, and the making of the program's folders.
#include <QString>

namespace FctStd {

enum class PathKind { File, Folder, Other, Missing, Unexaminable };

PathKind ProbePath(const QString& path);

// Why this program cannot make files in `folder`, in the system's words ("Permission denied",
// "Read-only file system", "Not a directory"); empty when it can.
QString FolderWriteProblem(const QString& folder);

// Makes the folder `folder` and every missing folder above it, each with mode 0700: the folders
// the program makes hold the user's own files. Empty when it is a folder then, else why not in
// the system's words.
QString MakeFolders(const QString& folder);

} // namespace FctStd
