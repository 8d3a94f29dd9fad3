#include "Attributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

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

// The names of a list of attribute names, each ended by a zero.
std::vector<std::string> namesOf(const std::vector<char>& list)
{
    std::vector<std::string> names;
    for (const char* name = list.data(); name < list.data() + list.size(); name += std::strlen(name) + 1)
        names.emplace_back(name);
    return names;
}

bool isSystemLabel(const std::string& name)
{
    return name.rfind("security.", 0) == 0;
}

} // namespace

std::string procPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

bool hasAttributes(int fd)
{
    errno = 0;
    const ssize_t size = ::listxattr(procPath(fd).c_str(), nullptr, 0);
    if (size < 0 && noAttributesHere(errno))
        errno = 0;
    return size > 0;
}

int copyAttributes(int from, int to, std::string& failed)
{
    const std::string source = procPath(from);
    // A file system without attributes has none to give, or to take away.
    std::vector<char> list;
    if (!readAll([&](char* at, std::size_t size) { return ::listxattr(source.c_str(), at, size); }, list)) {
        if (!noAttributesHere(errno))
            return errno;
        list.clear();
    }
    const std::vector<std::string> wanted = namesOf(list);
    if (!readAll([&](char* at, std::size_t size) { return ::flistxattr(to, at, size); }, list)) {
        if (!noAttributesHere(errno))
            return errno;
        list.clear();
    }
    for (const std::string& name : namesOf(list)) {
        if (isSystemLabel(name) || std::find(wanted.begin(), wanted.end(), name) != wanted.end())
            continue;
        if (::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
            failed = name;
            return errno;
        }
    }
    std::vector<char> value, present;
    for (const std::string& name : wanted) {
        if (!readAll([&](char* at, std::size_t size) { return ::getxattr(source.c_str(), name.c_str(), at, size); }, value)) {
            if (errno == ENODATA)
                continue;   // removed meanwhile
            failed = name;
            return errno;
        }
        // A label the system gave the new file already (security.*) needs no right to set.
        if (readAll([&](char* at, std::size_t size) { return ::fgetxattr(to, name.c_str(), at, size); }, present)
            && present == value)
            continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            failed = name;
            return errno;
        }
    }
    return 0;
}

} // namespace hfiles
