#pragma once
// A small file system for the tests of what a full disk does to a save: `onSmallDisk` runs a
// body in a child process that has a fresh tmpfs of a given size mounted on a folder, in a
// private mount namespace (an unprivileged user gets one inside a user namespace). Where the
// machine allows neither, it gives back nothing and the test is skipped.
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Runs `body` in a child process that has a fresh file system of `bytes` bytes mounted on
// `folder`, and gives back the text the body returns; nothing where this machine cannot
// mount one (no mount namespaces).
inline std::optional<std::string> onSmallDisk(const QString& folder, std::size_t bytes, const std::function<std::string()>& body)
{
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string text = "-";
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        const auto writeFile = [](const char* path, const std::string& line) {
            const int fd = ::open(path, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        bool isolated = uid == 0 ? ::unshare(CLONE_NEWNS) == 0
                                 : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeFile("/proc/self/setgroups", "deny")
                                       && writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1")
                                       && writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
        const std::string options = "size=" + std::to_string(bytes);
        if (isolated && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.c_str()) == 0)
            text = "+" + body();
        ::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (text.empty() || text[0] != '+')
        return std::nullopt;
    return text.substr(1);
}

} // namespace testsupport
