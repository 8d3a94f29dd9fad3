#include "Attributes.h"

#include "Reasons.h"
#include "SameFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

namespace hfiles {
namespace {

// What `call` fills in (a list of names, or one attribute's value), grown while the value grows
// under it; false with errno.
template <class Call> bool readAll(Call call, std::vector<char>& out)
{
    for (;;) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return false;
        out.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : call(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

bool noAttributesHere(int error)
{
    return error == ENOTSUP || error == ENOSYS;
}

bool isSystemLabel(const std::string& name)
{
    return name.rfind("security.", 0) == 0;
}

// The names of a list of attribute names, each ended by a zero, but the system's labels.
std::vector<std::string> namesOf(const std::vector<char>& list)
{
    std::vector<std::string> names;
    for (const char* name = list.data(); name < list.data() + list.size(); name += std::strlen(name) + 1)
        if (!isSystemLabel(name))
            names.emplace_back(name);
    return names;
}

// The calls of one open file: on its descriptor, or through /proc for one without access.
class Attributes {
public:
    explicit Attributes(int fd) : fd_(fd) {}

    // The names, the system's labels apart; false with errno (ProcNotMounted too).
    bool names(std::vector<std::string>& out)
    {
        std::vector<char> list;
        if (!call([&](char* at, std::size_t size) { return ::flistxattr(fd_, at, size); },
                  [&](const char* path, char* at, std::size_t size) { return ::listxattr(path, at, size); }, list))
            return false;
        out = namesOf(list);
        return true;
    }
    bool value(const std::string& name, std::vector<char>& out)
    {
        return call([&](char* at, std::size_t size) { return ::fgetxattr(fd_, name.c_str(), at, size); },
                    [&](const char* path, char* at, std::size_t size) { return ::getxattr(path, name.c_str(), at, size); },
                    out);
    }

private:
    template <class OnFd, class OnPath> bool call(OnFd onFd, OnPath onPath, std::vector<char>& out)
    {
        if (readAll(onFd, out))
            return true;
        if (errno != EBADF)
            return false;
        // A descriptor without access.
        const std::string path = procPath(fd_);
        if (readAll([&](char* at, std::size_t size) { return onPath(path.c_str(), at, size); }, out))
            return true;
        if (errno == ENOENT && !reachedThroughProc(fd_))
            errno = ProcNotMounted;
        return false;
    }

    int fd_;
};

} // namespace

std::string procPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

bool reachedThroughProc(int fd)
{
    struct stat viaProc{}, own{};
    return ::stat(procPath(fd).c_str(), &viaProc) == 0 && ::fstat(fd, &own) == 0 && sameFile(viaProc, own);
}

bool hasAttributes(int fd)
{
    std::vector<std::string> names;
    if (!Attributes(fd).names(names)) {
        if (noAttributesHere(errno))
            errno = 0;
        return false;
    }
    errno = 0;
    return !names.empty();
}

int copyAttributes(int from, int to, std::string& failed)
{
    // A file system without attributes has none to give, or to take away.
    std::vector<std::string> wanted, present;
    if (!Attributes(from).names(wanted) && !noAttributesHere(errno))
        return errno;
    if (!Attributes(to).names(present) && !noAttributesHere(errno))
        return errno;
    for (const std::string& name : present) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end())
            continue;
        if (::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
            failed = name;
            return errno;
        }
    }
    std::vector<char> value, current;
    for (const std::string& name : wanted) {
        if (!Attributes(from).value(name, value)) {
            if (errno == ENODATA)
                continue;   // removed meanwhile
            failed = name;
            return errno;
        }
        if (readAll([&](char* at, std::size_t size) { return ::fgetxattr(to, name.c_str(), at, size); }, current)
            && current == value)
            continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            failed = name;
            return errno;
        }
    }
    return 0;
}

} // namespace hfiles
