/*
 * Works on the entries of a folder through a descriptor the caller holds. Both kinds of removal
 * share one helper, which compares the entry's device and inode with the expected ones just before
 * unlinkat. Removing many entries lists the names first, then removes them singly. An int result
 * is 0 or a reason; a false result leaves its cause in errno.
 */
#include "HeldEntries.h"

#include "Reasons.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hfiles {
namespace {

FileIdentity identity(const struct stat& info)
{
    return {info.st_dev, info.st_ino};
}

// Removes `name` with unlinkat's `flags`, where it still stands for `expected` when given.
int removeAt(int folder, const std::string& name, const FileIdentity* expected, int flags)
{
    if (expected) {
        FileIdentity now;
        if (!identityAt(folder, name, now))
            return errno;
        // With inode 7 expected and inode 9 found under the name, the result is
        // FileChangedMeanwhile and unlinkat is not reached.
        if (!(now == *expected))
            return FileChangedMeanwhile;
    }
    return ::unlinkat(folder, name.c_str(), flags) == 0 ? 0 : errno;
}

} // namespace

bool identityOf(int fd, FileIdentity& out)
{
    struct stat info{};
    if (::fstat(fd, &info) != 0)
        return false;
    out = identity(info);
    return true;
}

bool identityAt(int folder, const std::string& name, FileIdentity& out)
{
    struct stat info{};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    out = identity(info);
    return true;
}

int removeEntryAt(int folder, const std::string& name, const FileIdentity* expected)
{
    return removeAt(folder, name, expected, 0);
}

int removeEntriesAt(int folder, const std::function<bool(const std::string&)>& wanted)
{
    // The listing ends before the first removal, as readdir may skip entries of a folder that
    // changes while it is read.
    std::vector<std::string> names;
    if (!namesIn(folder, names))
        return errno;
    int first = 0;
    // An entry already gone (ENOENT) or a folder (EISDIR) is no failure. If one name fails with
    // EACCES and a later one with EPERM, EACCES is returned.
    for (const std::string& name : names)
        if (wanted(name))
            if (const int error = removeEntryAt(folder, name); error != 0 && error != ENOENT && error != EISDIR && first == 0)
                first = error;
    return first;
}

int removeFolderAt(int folder, const std::string& name, const FileIdentity* expected)
{
    return removeAt(folder, name, expected, AT_REMOVEDIR);
}

int renameWithoutReplacing(int folder, const std::string& from, const std::string& to)
{
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS, which an unsupported flag or call gives, leads on to the link; EEXIST is
    // returned at once.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0)
        return errno;
    ::unlinkat(folder, from.c_str(), 0);
    return 0;
}

bool namesIn(int folder, std::vector<std::string>& names)
{
    names.clear();
    // A held folder may be open without access (O_PATH): listing it needs a descriptor that reads.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        // Saved first, as close may change errno. fdopendir takes over the descriptor only when it
        // succeeds.
        const int error = errno;
        if (listed >= 0)
            ::close(listed);
        errno = error;
        return false;
    }
    // readdir gives null both at the end and on an error: only an errno cleared before each call
    // tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0;
}

} // namespace hfiles
