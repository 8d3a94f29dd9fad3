#pragma once
// The folders the program makes for the user's own files (his data, recordings and sounds):
// made where they are missing with mode 0700, the missing folders above them too, walked as a
// save walks its path (FollowLinks.h), and held open once there, so that what was checked is
// where the files go. One the user does not own is refused: its owner would see the names of
// the user's files and could put links among them.
#include "FollowLinks.h"

#include <string>

namespace hfiles {

// Makes the folder `path`, and every missing folder above it, with `mode` (less the umask), in
// one walk (holdMakingFolders): each folder is made in the folder the walk holds. 0 when `path`
// is a folder then, held in `held` when given (its file() is the folder), else why not (an
// errno, or a walk's reason: walkFailure(reason, *held) names the link not followed).
int makeFolders(const std::string& path, unsigned mode = 0700, HeldPath* held = nullptr);

// makeFolders with mode 0700, and then FolderOfAnotherUser unless the folder belongs to the
// user (the effective user).
int makeOwnFolder(const std::string& path, HeldPath* held = nullptr);

} // namespace hfiles
