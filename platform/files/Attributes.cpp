#include "Attributes.h"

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

} // namespace

bool hasAttributes(const std::string& path)
{
    errno = 0;
    const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size < 0 && noAttributesHere(errno))
        errno = 0;
    return size > 0;
}

int copyAttributes(const std::string& path, int fd, std::string& failed)
{
    std::vector<char> names;
    if (!readAll([&](char* at, std::size_t size) { return ::llistxattr(path.c_str(), at, size); }, names))
        return noAttributesHere(errno) ? 0 : errno;
    std::vector<char> value, present;
    for (const char* name = names.data(); name < names.data() + names.size(); name += std::strlen(name) + 1) {
        if (!readAll([&](char* at, std::size_t size) { return ::lgetxattr(path.c_str(), name, at, size); }, value)) {
            if (errno == ENODATA)
                continue;   // removed meanwhile
            failed = name;
            return errno;
        }
        // A label the system gave the new file already (security.*) needs no right to set.
        if (readAll([&](char* at, std::size_t size) { return ::fgetxattr(fd, name, at, size); }, present)
            && present == value)
            continue;
        if (::fsetxattr(fd, name, value.data(), value.size(), 0) != 0) {
            failed = name;
            return errno;
        }
    }
    return 0;
}

} // namespace hfiles
