/*
 * Reads and replaces whole files with plain POSIX calls, repeating reads and writes that a signal
 * interrupts. A write fills a temporary beside the target, and the order write, fsync, close,
 * rename keeps the old content in place until the new is complete. The functions share no state.
 * Reads and writes report failures as a message with the path, while the cleanup of leftover
 * temporaries reports nothing.
 */
#include "AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hregistry {
namespace {

// A temporary is "<file>.tmp-" and the six letters or digits mkostemp picks.
constexpr char kTemporaryMark[] = ".tmp-";
constexpr std::size_t kTemporaryLetters = 6;

std::string systemError(const std::string& what, const std::string& path)
{
    // Reads errno, so it has to run before any other call that can change it.
    return what + " \"" + path + "\": " + std::strerror(errno);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A slash at position 0 is itself the folder: "/a.reg" gives "/", while "/x/a.reg" gives "/x".
    return slash == 0 ? "/" : path.substr(0, slash);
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
        // Checked before the append, so `data` never grows past `maxSize`; a file of exactly that
        // size passes.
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

bool writeFileAtomically(const std::string& path, std::string_view data, std::string& error)
{
    std::string tmp = path + kTemporaryMark + "XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = systemError("cannot create a temporary file beside", path);
        return false;
    }
    const auto fail = [&](const char* what) {
        // The message is made first, because close and unlink may change errno.
        error = systemError(what, tmp);
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    };
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot write");
        }
        // write may take fewer bytes than asked; the next round goes on from the first byte not
        // taken.
        done += static_cast<std::size_t>(n);
    }
    // Without this flush a crash after the rename could leave the new name on data that never
    // reached the disk.
    if (::fsync(fd) != 0)
        return fail("cannot flush");
    // From here on `fail` is not used: it would close the descriptor a second time.
    if (::close(fd) != 0) {
        error = systemError("cannot close", tmp);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        error = systemError("cannot rename the temporary file to", path);
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable; failing here loses nothing already written.
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void removeStaleTemporaries(const std::string& path)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    // For "/x/a.reg" the prefix is "a.reg.tmp-", 10 characters, and only names of 16 can match.
    const std::string prefix = path.substr(path.rfind('/') + 1) + kTemporaryMark;
    DIR* dir = ::opendir(folderOf(path).c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() == prefix.size() + kTemporaryLetters && name.substr(0, prefix.size()) == prefix
            && std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace hregistry
