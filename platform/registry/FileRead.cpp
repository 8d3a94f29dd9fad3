/*
 * Reads a file into memory up to a size limit. readWholeFile opens and closes the file itself and
 * leaves the reading to readOpenFile, which works on a descriptor that its caller owns and must
 * close. Only readWholeFile can answer Missing; a descriptor already open gives Ok or Failed.
 */
#include "FileRead.h"

#include "OpenToRead.h"
#include "Reasons.h"

#include <cerrno>
#include <unistd.h>

namespace hregistry {
namespace {

// Takes the error number as an argument, because openToRead hands its reason back through a
// parameter.
std::string systemError(const std::string& what, const std::string& path, int reason)
{
    return what + " \"" + path + "\": " + hfiles::reasonText(reason);
}

} // namespace

ReadResult readWholeFile(const std::string& path, std::size_t maxSize, std::string& data, std::string& error)
{
    data.clear();
    // A FIFO in the store's place is refused, not waited on.
    int reason = 0;
    const int fd = hfiles::openToRead(path, reason);
    if (fd < 0) {
        if (reason == ENOENT)
            return ReadResult::Missing;
        error = systemError("cannot open", path, reason);
        return ReadResult::Failed;
    }
    const ReadResult result = readOpenFile(fd, path, maxSize, data, error);
    ::close(fd);
    return result;
}

ReadResult readOpenFile(int fd, const std::string& path, std::size_t maxSize, std::string& data, std::string& error)
{
    data.clear();
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = systemError("cannot read", path, errno);
            return ReadResult::Failed;
        }
        if (n == 0)
            return ReadResult::Ok;
        // Tested before the append: with a limit of 10, a file of 10 bytes passes and one of 11
        // fails. After a failure `data` keeps what earlier reads brought.
        if (data.size() + static_cast<std::size_t>(n) > maxSize) {
            error = "\"" + path + "\" is larger than " + std::to_string(maxSize) + " bytes";
            return ReadResult::Failed;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
}

} // namespace hregistry
