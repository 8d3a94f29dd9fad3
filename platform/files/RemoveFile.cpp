#include "RemoveFile.h"

#include "FollowLinks.h"
#include "Reasons.h"
#include "SameFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hfiles {

int removeFile(const std::string& path)
{
    HeldPath held;
    int why = 0;
    if (!holdPath(path, held, why, false))
        return why;
    if (!held.exists())
        return ENOENT;
    if (S_ISDIR(held.info().st_mode))
        return EISDIR;
    struct stat named{};
    if (::fstatat(held.folder(), held.name().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!sameFile(named, held.info()))
        return FileChangedMeanwhile;
    return ::unlinkat(held.folder(), held.name().c_str(), 0) == 0 ? 0 : errno;
}

} // namespace hfiles
