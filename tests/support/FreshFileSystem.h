#pragma once
// A fresh file system where a test wants one: `onFreshFileSystem` runs a body in a child
// process that has an empty tmpfs of a given size mounted on a folder, in a private mount
// namespace (an unprivileged user gets one inside a user namespace). Mounted on /proc, it is a
// system without /proc. Where the machine allows neither, it gives back nothing and the test
// is skipped.
#include "ChildProcess.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

// Runs `body` in a child process that has a fresh file system of `bytes` bytes mounted on
// `folder`, and gives back the text the body returns; nothing where this machine cannot
// mount one (no mount namespaces).
inline std::optional<std::string> onFreshFileSystem(const std::string& folder, std::size_t bytes,
                                                    const std::function<std::string()>& body)
{
    // The child's answer is "+" and the body's text, or "-" where it could not mount the disk.
    const std::optional<std::string> answer = inChild([&]() -> std::string {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        const auto writeFile = [](const char* path, const std::string& line) {
            const int fd = ::open(path, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        const bool isolated = uid == 0 ? ::unshare(CLONE_NEWNS) == 0
                                       : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeFile("/proc/self/setgroups", "deny")
                                             && writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1")
                                             && writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
        const std::string options = "size=" + std::to_string(bytes);
        if (isolated && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0)
            return "+" + body();
        return "-";
    });
    if (!answer || answer->empty() || (*answer)[0] != '+')
        return std::nullopt;
    return answer->substr(1);
}

} // namespace testsupport
