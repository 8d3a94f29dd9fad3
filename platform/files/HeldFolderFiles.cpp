#include "HeldFolderFiles.h"

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace hfiles {

int removeFilesIn(int folder, const std::function<bool(const std::string&)>& wanted)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        const int error = errno;
        if (listed >= 0)
            ::close(listed);
        return error;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && wanted(name))
            names.push_back(name);
    }
    ::closedir(dir);
    int first = 0;
    for (const std::string& name : names)
        if (const int error = removeFileIn(folder, name); error != 0 && error != ENOENT && error != EISDIR && first == 0)
            first = error;
    return first;
}

int removeFileIn(int folder, const std::string& name)
{
    // Without AT_REMOVEDIR a folder of that name is refused (EISDIR) and stays.
    return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno;
}

ThreadInFolder::ThreadInFolder(int folder)
{
    thread_local const int ownWorkingFolder = ::unshare(CLONE_FS) == 0 ? 0 : errno;
    error_ = ownWorkingFolder;
    if (error_ == 0 && ::fchdir(folder) != 0)
        error_ = errno;
}

ThreadInFolder::~ThreadInFolder()
{
    // Back to a folder that is no one's, so that the thread keeps none of the user's in use.
    if (error_ == 0)
        (void)!::chdir("/");
}

} // namespace hfiles
