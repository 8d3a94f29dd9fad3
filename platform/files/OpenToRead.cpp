#include "OpenToRead.h"

#include "Reasons.h"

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

} // namespace

int openToRead(const std::string& path, int& reason)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        reason = errno;
        return -1;
    }
    // A device is never opened: its open alone may act (a tape rewinds, a modem dials).
    if ((reason = notRegular(info)) != 0)
        return -1;
    // Without waiting, should the name have been given to a FIFO meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = errno;
        return -1;
    }
    const int flags = ::fstat(fd, &info) == 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        reason = errno;
    else
        reason = notRegular(info);
    if (reason != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace hfiles
