#pragma once
// Runs a test's body in a child process and gives back the text it returns: for what the test
// process itself must not undergo (a kill, a filter on its system calls).
#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The text `body` returned in the child; nothing when the child died before it returned.
inline std::optional<std::string> inChild(const std::function<std::string()>& body)
{
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(out[0]);
        const std::string text = "+" + body();
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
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
