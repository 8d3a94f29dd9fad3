#pragma once
// What a path names, telling "does not exist" apart from "could not be examined" (a path
// too long, a folder without access, a NUL inside): several settings treat the two differently.
#include <QString>

namespace FctStd {

enum class PathKind { File, Folder, Other, Missing, Unexaminable };

PathKind ProbePath(const QString& path);

} // namespace FctStd
