#pragma once
// Files, folders and links of other users, for the tests of a machine with several users: only
// root can give a file away (chown, lchown), so elsewhere canMakeOthersFiles() is false and such
// a test is skipped. The users need not exist: a file belongs to a number.
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

constexpr uid_t kOtherUser = 4001;
constexpr uid_t kThirdUser = 4002;

inline bool canMakeOthersFiles()
{
    return ::geteuid() == 0;
}

// A folder of `owner` with the access rights `mode` (01777: sticky and open to all, as /tmp).
inline bool makeFolderOf(const std::string& path, uid_t owner, mode_t mode)
{
    return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), mode) == 0 && ::chown(path.c_str(), owner, owner) == 0;
}

// A link `path` to `target` that belongs to `owner`.
inline bool makeLinkOf(const std::string& target, const std::string& path, uid_t owner)
{
    return ::symlink(target.c_str(), path.c_str()) == 0 && ::lchown(path.c_str(), owner, owner) == 0;
}

} // namespace testsupport
