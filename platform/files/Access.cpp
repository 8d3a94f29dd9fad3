#include "Access.h"

#include "Fd.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hfiles {
namespace {

// Whether faccessat2 itself is refused (a container profile) or missing: asked of the root
// folder, which nothing else can refuse.
bool callRefused()
{
#ifdef SYS_faccessat2
    return ::syscall(SYS_faccessat2, AT_FDCWD, "/", F_OK, 0) != 0 && (errno == EPERM || errno == ENOSYS);
#else
    return true;
#endif
}

bool inGroup(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    const int got = groups.empty() ? 0 : ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == group)
            return true;
    return false;
}

// The answer the C library works out where the kernel has no faccessat2, with the effective
// ids, and a file system mounted read-only refusing every write.
int workedOut(int folder, const char* name, int mode, bool followLast)
{
    const Fd fd(::openat(folder, name, O_PATH | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW)));
    if (fd.get() < 0)
        return errno;
    struct stat info{};
    struct statvfs system{};
    if (::fstat(fd.get(), &info) != 0 || ::fstatvfs(fd.get(), &system) != 0)
        return errno;
    if ((mode & W_OK) != 0 && (system.f_flag & ST_RDONLY) != 0 && !S_ISLNK(info.st_mode))
        return EROFS;
    // The administrator may read and write anything, and run what anyone may run.
    const uid_t user = ::geteuid();
    if (user == 0 && ((mode & X_OK) == 0 || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0))
        return 0;
    const unsigned wanted = static_cast<unsigned>(mode) & 07;
    const unsigned shift = user == info.st_uid ? 6 : inGroup(info.st_gid) ? 3 : 0;
    return ((info.st_mode >> shift) & wanted) == wanted ? 0 : EACCES;
}

} // namespace

int accessRefusal(int folder, const char* name, int mode, bool followLast)
{
    if (::faccessat(folder, name, mode, AT_EACCESS | (followLast ? 0 : AT_SYMLINK_NOFOLLOW)) == 0)
        return 0;
    const int error = errno;
    // EPERM is also the kernel's own answer for an immutable file: worked out only where the
    // call itself is refused.
    if (error == ENOSYS || (error == EPERM && callRefused()))
        return workedOut(folder, name, mode, followLast);
    return error;
}

} // namespace hfiles
