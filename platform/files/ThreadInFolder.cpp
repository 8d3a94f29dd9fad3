#include "ThreadInFolder.h"

#include <cerrno>

#include <sched.h>
#include <unistd.h>

namespace hfiles {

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
