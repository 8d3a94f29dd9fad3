#include "OwnFolder.h"

#include "Reasons.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace hfiles {
namespace {

// The path above the last name of `path`, or empty where there is none to make.
std::string above(const std::string& path)
{
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    const std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int makeFolders(const std::string& path, unsigned mode, HeldPath* held)
{
    HeldPath walk;
    int why = 0;
    // A walk that meets a missing folder on the way makes the folders above it first; one
    // made meanwhile by another program is taken as it is.
    for (bool madeAbove = false;; madeAbove = true) {
        if (holdPath(path, walk, why))
            break;
        const std::string parent = above(path);
        if (why != ENOENT || madeAbove || parent.empty() || parent == path)
            return why;
        if (const int error = makeFolders(parent, mode); error != 0)
            return error;
    }
    if (!walk.exists()) {
        if (::mkdirat(walk.folder(), walk.name().c_str(), mode) != 0 && errno != EEXIST)
            return errno;
        if (!holdPath(path, walk, why))
            return why;
        if (!walk.exists())
            return ENOENT;
    }
    if (!S_ISDIR(walk.info().st_mode))
        return ENOTDIR;
    if (held)
        *held = std::move(walk);
    return 0;
}

int makeOwnFolder(const std::string& path, HeldPath* held)
{
    HeldPath walk;
    if (const int error = makeFolders(path, 0700, &walk); error != 0)
        return error;
    if (walk.info().st_uid != ::geteuid())
        return FolderOfAnotherUser;
    if (held)
        *held = std::move(walk);
    return 0;
}

} // namespace hfiles
