#include "SaveLock.h"

#include "FollowLinks.h"
#include "OpenToRead.h"
#include "Reasons.h"
#include "SameFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace hregistry {
namespace {

// The files a save takes one after another, each replaced by another save or another program
// before it had it locked and read: more means a program rewrites the file without a pause.
constexpr int kTakes = 100;
constexpr std::int64_t kRetryMs = 20;

} // namespace

void SaveLock::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool SaveLock::take(const std::string& path, const LockWait& wait, std::size_t maxSize, std::string& error)
{
    std::int64_t waited = 0;
    for (int take = 0; take < kTakes; ++take) {
        release();
        hfiles::HeldPath held;
        int why = 0;
        if (!hfiles::holdPath(path, held, why)) {
            error = "cannot follow the links of \"" + path + "\": " + hfiles::walkFailure(why, held);
            return false;
        }
        if (!held.exists())
            return true;
        fd_ = hfiles::openHeldToRead(held, why);
        if (fd_ < 0) {
            if (why == hfiles::FileChangedMeanwhile || why == ENOENT || why == ELOOP)
                continue;   // replaced meanwhile
            error = "cannot open \"" + held.path() + "\": " + hfiles::reasonText(why);
            return false;
        }
        if (!lock(held.path(), wait, waited, error))
            return false;
        // Still the file the name gives, and unchanged while it was read.
        struct stat locked{}, named{};
        if (::fstat(fd_, &locked) != 0 || ::fstatat(held.folder(), held.name().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || !hfiles::sameFile(locked, named))
            continue;
        read_ = readOpenFile(fd_, held.path(), maxSize, content_, readError_);
        if (::fstat(fd_, &state_) != 0 || !hfiles::sameState(locked, state_))
            continue;
        exists_ = true;
        return true;
    }
    error = "cannot read \"" + path + "\": " + hfiles::reasonText(hfiles::FileChangedMeanwhile);
    return false;
}

bool SaveLock::lock(const std::string& target, const LockWait& wait, std::int64_t& waited, std::string& error)
{
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return true;
        const int why = errno;
        if (why == EINTR)
            continue;
        // A file system without such locks: unlocked.
        if (why == EBADF || why == ENOLCK || why == EOPNOTSUPP || why == EINVAL)
            return true;
        if (why != EWOULDBLOCK) {
            error = "cannot lock \"" + target + "\": " + std::strerror(why);
            return false;
        }
        if (waited >= wait.boundMs) {
            lockedByAnother_ = true;
            error = "cannot lock \"" + target + "\": " + hfiles::reasonText(hfiles::SettingsLocked);
            return false;
        }
        const std::int64_t step = std::min(kRetryMs, wait.boundMs - waited);
        wait.pause(step);
        waited += step;
    }
}

} // namespace hregistry
