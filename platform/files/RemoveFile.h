#pragma once
// Removing a file of the user's, so that what the walk checked is what goes: the path is walked
// as a save walks it (FollowLinks.h: another user's link in a sticky folder open to all is not
// followed), a link at the last name is not followed (the link itself goes, as unlink takes
// it), and the name is removed in the folder the walk holds, only while it still gives the
// file the walk found.
#include <string>

namespace hfiles {

// 0 when the file `path` names was removed, else why not (an errno, or a walk's reason; EISDIR
// for a folder, FileChangedMeanwhile when the name gave another file by then).
int removeFile(const std::string& path);

} // namespace hfiles
