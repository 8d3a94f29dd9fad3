#include "FileRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace hregistry {
namespace {

std::string systemError(const std::string& what, const std::string& path)
{
    return what + " \"" + path + "\": " + std::strerror(errno);
}

} // namespace

ReadResult readWholeFile(const std::string& path, std::size_t maxSize, std::string& data, std::string& error)
{
    data.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        error = systemError("cannot open", path);
        return ReadResult::Failed;
    }
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = systemError("cannot read", path);
            ::close(fd);
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        if (data.size() + static_cast<std::size_t>(n) > maxSize) {
            error = "\"" + path + "\" is larger than " + std::to_string(maxSize) + " bytes";
            ::close(fd);
            return ReadResult::Failed;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ReadResult::Ok;
}

} // namespace hregistry
