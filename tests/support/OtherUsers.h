#pragma once
// Files, folders and links of other users, and processes of theirs, for the tests of a machine
// with several users: only root can give a file away (chown, lchown) or become another user, so
// elsewhere canMakeOthersFiles() is false and such a test is skipped. The users need not exist:
// a file and a process belong to a number.
#include <csignal>
#include <functional>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Makes the calling process the user `uid` with his group of the same number and no other.
inline bool becomeUser(uid_t uid)
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

// Whether the user `uid` may open `path` to read, asked by a process of his.
inline bool canRead(uid_t uid, const std::string& path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = becomeUser(uid) ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        ::_exit(fd >= 0 ? 0 : 1);
    }
    int status = 1;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A process of the user `uid` that runs `step` over and over, from once it has run it a first
// time until the object goes. running() is false when it could not start.
class OthersLoop {
public:
    OthersLoop(uid_t uid, const std::function<void()>& step)
    {
        int started[2];
        if (::pipe(started) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(started[0]);
            if (!becomeUser(uid))
                ::_exit(1);
            step();
            const char once = 1;
            if (::write(started[1], &once, 1) != 1)
                ::_exit(1);
            for (;;)
                step();
        }
        ::close(started[1]);
        char once = 0;
        running_ = child_ > 0 && ::read(started[0], &once, 1) == 1;
        ::close(started[0]);
    }
    ~OthersLoop()
    {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    OthersLoop(const OthersLoop&) = delete;
    OthersLoop& operator=(const OthersLoop&) = delete;
    bool running() const { return running_; }

private:
    pid_t child_ = -1;
    bool running_ = false;
};

// In the sticky folder open to all `shared`, which it makes as a third user's: another user's
// folder "work" and his link "swap" to `target`, which a process of his exchanges over and over
// while the object lives, so that whatever goes into `shared`/work meets his folder or his link
// at any moment. running() is false when it could not start.
class ExchangedFolder {
public:
    ExchangedFolder(const std::string& shared, const std::string& target)
        : made_(makeFolderOf(shared, kThirdUser, 01777) && makeFolderOf(shared + "/work", kOtherUser, 0777)
                && makeLinkOf(target, shared + "/swap", kOtherUser)),
          exchanges_(kOtherUser, [shared] {
              static const int folder = ::open(shared.c_str(), O_PATH | O_DIRECTORY);
              ::renameat2(folder, "work", folder, "swap", RENAME_EXCHANGE);
          })
    {
    }
    bool running() const { return made_ && exchanges_.running(); }

private:
    bool made_;
    OthersLoop exchanges_;
};

} // namespace testsupport
