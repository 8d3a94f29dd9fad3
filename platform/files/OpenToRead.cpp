#include "OpenToRead.h"

#include "FollowLinks.h"
#include "Reasons.h"
#include "SameFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hfiles {
namespace {

// 0 for a regular file, else why it is not one.
int notRegular(const struct stat& info)
{
    if (S_ISREG(info.st_mode))
        return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : NotARegularFile;
}

// Opens `name` in `folder` (AT_FDCWD: by path) as it was looked at in `looked`: a device is
// never opened, as its open alone may act (a tape rewinds, a modem dials), and the open does not
// wait, should the name have been given to a FIFO meanwhile. With `same`, only the very file
// looked at is taken.
int openLooked(int folder, const char* name, int flags, const struct stat& looked, bool same, int& reason)
{
    if ((reason = notRegular(looked)) != 0)
        return -1;
    const int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
    if (fd < 0) {
        reason = errno;
        return -1;
    }
    struct stat info{};
    const int fileFlags = ::fstat(fd, &info) == 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (fileFlags < 0 || ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0)
        reason = errno;
    else if (same && !sameFile(info, looked))
        reason = FileChangedMeanwhile;
    else
        reason = notRegular(info);
    if (reason != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int openToRead(const std::string& path, int& reason)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        reason = errno;
        return -1;
    }
    return openLooked(AT_FDCWD, path.c_str(), 0, info, false, reason);
}

int openHeldToRead(const HeldPath& held, int& reason)
{
    if (!held.exists()) {
        reason = ENOENT;
        return -1;
    }
    return openLooked(held.folder(), held.name().c_str(), O_NOFOLLOW, held.info(), true, reason);
}

} // namespace hfiles
