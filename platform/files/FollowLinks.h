#pragma once
// The file a path names, with every link on the way followed as the kernel follows them, and
// the kernel's rule for sticky folders open to all (fs.protected_symlinks) applied to each link
// whatever the system's setting: in a folder with the sticky bit that everyone may write to, a
// link is followed only when it belongs to the follower (the effective user) or to the folder's
// owner. Another user's link planted there under the name of a save would otherwise send the
// save wherever it points.
#include <string>

#include <sys/stat.h>

namespace hfiles {

struct FollowedPath {
    std::string path;        // with no link left in it
    bool exists = false;     // whether a file is there; `info` then describes it (lstat)
    struct stat info{};
    std::string refusedLink; // the link not followed, when the rule refused one
};

// False with the reason (an errno, or LinkNotFollowed with `refusedLink` set) when the path
// cannot be followed. A missing last name is no failure: `exists` is then false.
bool followLinks(const std::string& path, FollowedPath& out, int& reason);

} // namespace hfiles
