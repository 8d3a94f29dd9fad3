#include "WholeFileWriter.h"

#include "Access.h"
#include "Attributes.h"
#include "Fd.h"
#include "HeldEntries.h"
#include "OpenToRead.h"
#include "Reasons.h"
#include "SameFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hfiles {
namespace {

constexpr char kMarkPrefix[] = ".halvex4-";
constexpr char kMarkSuffix[] = ".tmp";
constexpr std::size_t kMarkDigits = 12;
constexpr int kNameAttempts = 16;

std::string newTemporaryName()
{
    unsigned char random[kMarkDigits / 2] = {};
    for (std::size_t got = 0; got < sizeof random;) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            break;   // the name is then less random: O_EXCL and the retries still keep it unique
    }
    std::string name = kMarkPrefix;
    char digits[3];
    for (unsigned char byte : random) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        name += digits;
    }
    return name + kMarkSuffix;
}

// Makes the renames in the folder held as `folder` durable; failing here loses nothing already
// written.
void syncFolder(int folder)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Removes the temporaries of this program's saves in the folder held as `folder` that no save
// holds any more.
void removeStaleTemporaries(int folder)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A save in progress holds its lock: only a temporary nobody holds goes, and only the
        // file that was locked, should the name have changed hands meanwhile.
        struct stat held{}, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0
            && ::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(held.st_mode)
            && sameFile(held, named))
            ::unlinkat(folder, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

bool isTemporaryName(const std::string& name)
{
    constexpr std::size_t prefix = sizeof kMarkPrefix - 1, suffix = sizeof kMarkSuffix - 1;
    if (name.size() != prefix + kMarkDigits + suffix || name.compare(0, prefix, kMarkPrefix) != 0
        || name.compare(prefix + kMarkDigits, suffix, kMarkSuffix) != 0)
        return false;
    for (std::size_t i = prefix; i < prefix + kMarkDigits; ++i)
        if (std::isxdigit(static_cast<unsigned char>(name[i])) == 0)
            return false;
    return true;
}

WholeFileWriter::WholeFileWriter(std::string path, NewFile newFile, LastLink lastLink)
    : path_(std::move(path)), newFileMode_(newFile == NewFile::Private ? 0600 : 0666), lastLink_(lastLink)
{
}

void WholeFileWriter::replaceOnly(const struct stat* older)
{
    expects_ = true;
    expectsOlder_ = older != nullptr;
    expected_ = {};
    if (older)
        expected_ = *older;
}

WholeFileWriter::~WholeFileWriter()
{
    discard();
}

bool WholeFileWriter::fail(int error)
{
    error_ = error;
    discard();
    return false;
}

bool WholeFileWriter::fail(int error, std::string detail)
{
    detail_ = std::move(detail);
    return fail(error);
}

std::string WholeFileWriter::reason() const
{
    const std::string text = reasonText(error_);
    return detail_.empty() ? text : text + " (" + detail_ + ")";
}

bool WholeFileWriter::prepare()
{
    error_ = 0;
    detail_.clear();
    replaces_ = false;
    // A name that ends in a slash names a folder.
    if (path_.empty() || path_.back() == '/')
        return fail(path_.empty() ? ENOENT : EISDIR);
    int why = 0;
    if (!holdPath(path_, held_, why, lastLink_ == LastLink::Followed))
        return fail(why, held_.refusedLink());
    target_ = held_.path();
    if (held_.exists()) {
        const struct stat& older = held_.info();
        if (S_ISLNK(older.st_mode))
            return fail(LinkAtTheName, target_);
        if (S_ISDIR(older.st_mode))
            return fail(EISDIR);
        // What the user may not write is not replaced behind his back.
        if (const int refused = accessRefusal(held_.folder(), held_.name().c_str(), W_OK, false); refused != 0)
            return fail(refused);
        replaces_ = S_ISREG(older.st_mode);
        olderMode_ = older.st_mode & 07777;
    }
    if (expects_ && (held_.exists() != expectsOlder_ || (expectsOlder_ && !sameState(held_.info(), expected_))))
        return fail(FileChangedMeanwhile);
    removeStaleTemporaries(held_.folder());
    return true;
}

bool WholeFileWriter::stillExpected() const
{
    struct stat now{};
    if (::fstatat(held_.folder(), held_.name().c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT && !expectsOlder_;
    return expectsOlder_ && sameState(now, expected_);
}

bool WholeFileWriter::takeRightsOf(int file, unsigned mode)
{
    if (::fchmod(fd_, mode) != 0)
        return fail(errno);
    // After the mode: an access list sets the mode's group bits to its mask.
    std::string attribute;
    if (const int error = copyAttributes(file, fd_, attribute); error != 0) {
        if (error == ProcNotMounted)
            return fail(error);
        return fail(AttributesNotKept, attribute.empty() ? std::strerror(error) : attribute + ": " + std::strerror(error));
    }
    return true;
}

bool WholeFileWriter::takeOlderRights()
{
    // The walk's descriptor of the older file reaches its attributes through /proc; without
    // /proc, the file opened to read does.
    if (reachedThroughProc(held_.file()))
        return takeRightsOf(held_.file(), olderMode_);
    int why = 0;
    const Fd older(openHeldToRead(held_, why));
    if (older.get() < 0)
        return fail(why == FileChangedMeanwhile ? why : ProcNotMounted);
    return takeRightsOf(older.get(), olderMode_);
}

bool WholeFileWriter::createNamed()
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = newTemporaryName();
        const int fd = ::openat(held_.folder(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                                newFileMode_);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(errno);
        }
        // Another save's clean-up may have found the file between its creation and the lock:
        // it is ours only when it is locked and still under its name. A file system without
        // locks leaves it unlocked, and the clean-ups there leave every temporary alone.
        struct stat mine{}, named{};
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (taken || ::fstat(fd, &mine) != 0 || ::fstatat(held_.folder(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || !sameFile(mine, named)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        temporary_ = name;
        return true;
    }
    return fail(EEXIST);
}

bool WholeFileWriter::createTemporary()
{
    // An unnamed file in the held folder: a crash before the commit leaves nothing behind.
    fd_ = ::openat(held_.folder(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, newFileMode_);
    if (fd_ >= 0 && !reachedThroughProc(fd_)) {
        // It could never be given a name (commit): a system without /proc.
        ::close(std::exchange(fd_, -1));
        return createNamed();
    }
    if (fd_ >= 0)
        ::flock(fd_, LOCK_EX);   // held from before it has a name
    else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return fail(errno);
    else if (!createNamed())   // a file system without unnamed files
        return false;
    return true;
}

bool WholeFileWriter::open()
{
    discard();
    if (!prepare() || !createTemporary())
        return false;
    return !replaces_ || takeOlderRights();
}

bool WholeFileWriter::write(const void* data, std::size_t size)
{
    if (fd_ < 0)
        return error_ != 0 ? false : fail(EBADF);
    const char* at = static_cast<const char*>(data);
    synced_ = false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n == 0 ? ENOSPC : errno);
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WholeFileWriter::sync()
{
    if (synced_)
        return true;
    if (fd_ < 0)
        return error_ != 0 ? false : fail(EBADF);
    if (::fsync(fd_) != 0)
        return fail(errno);
    synced_ = true;
    return true;
}

bool WholeFileWriter::commit()
{
    if (!sync())
        return false;
    if (expects_ && !stillExpected())
        return fail(FileChangedMeanwhile);
    // The lock stays held through the naming on a second descriptor, while the first one's
    // close reports a late write error (network shares report them there).
    const int kept = ::dup(fd_);
    if (kept < 0)
        return fail(errno);
    if (::close(std::exchange(fd_, kept)) != 0)
        return fail(errno);
    if (!(expects_ && !expectsOlder_ ? nameWithoutReplacing() : name()))
        return false;
    ::close(std::exchange(fd_, -1));
    syncFolder(held_.folder());
    return true;
}

bool WholeFileWriter::name()
{
    for (int attempt = 0; attempt < kNameAttempts && temporary_.empty(); ++attempt) {
        // The unnamed file gets a name beside the target first: a rename needs one.
        const std::string name = newTemporaryName();
        if (::linkat(AT_FDCWD, procPath(fd_).c_str(), held_.folder(), name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            temporary_ = name;
        else if (errno != EEXIST)
            return fail(errno);
    }
    if (temporary_.empty())
        return fail(EEXIST);
    if (::renameat(held_.folder(), temporary_.c_str(), held_.folder(), held_.name().c_str()) != 0)
        return fail(errno);
    temporary_.clear();
    return true;
}

bool WholeFileWriter::nameWithoutReplacing()
{
    if (temporary_.empty()) {
        if (::linkat(AT_FDCWD, procPath(fd_).c_str(), held_.folder(), held_.name().c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        return fail(errno == EEXIST ? FileChangedMeanwhile : errno);
    }
    if (const int why = renameWithoutReplacing(held_.folder(), temporary_, held_.name()); why != 0)
        return fail(why == EEXIST ? FileChangedMeanwhile : why);
    temporary_.clear();
    return true;
}

bool WholeFileWriter::moveIn(const std::string& from)
{
    discard();
    if (!prepare())
        return false;
    // The file moved is the one `from` names, walked as the target is.
    HeldPath source;
    int why = 0;
    if (!holdPath(from, source, why))
        return fail(why, source.refusedLink());
    const Fd in(openHeldToRead(source, why));
    if (in.get() < 0)
        return fail(why);
    FileIdentity moving;
    if (!identityOf(in.get(), moving))
        return fail(FileChangedMeanwhile);
    // Its bytes reach the disk before it has its new name: after a power loss, a rename alone
    // could leave the name kept to an empty or cut file.
    if (::fsync(in.get()) != 0)
        return fail(errno);
    // The file moved in is changed only once it has its new name, so that a rename that fails
    // leaves it as it was. A rename would keep its own attributes and not take the older
    // file's: where either has some, a copy is given the older file's instead.
    const auto plain = [](int fd) { return !hasAttributes(fd) && errno == 0; };
    if (!replaces_ || (plain(held_.file()) && plain(in.get()))) {
        FileIdentity named;
        if (!identityAt(source.folder(), source.name(), named) || !(named == moving))
            return fail(FileChangedMeanwhile);
        if (::renameat(source.folder(), source.name().c_str(), held_.folder(), held_.name().c_str()) == 0) {
            // Should this fail, the file keeps its own rights: it is in place all the same.
            if (replaces_)
                ::fchmod(in.get(), olderMode_);
            syncFolder(held_.folder());
            return true;
        }
        if (errno != EXDEV)
            return fail(errno);
    }
    if (!copyIn(in.get()))
        return false;
    removeEntryAt(source.folder(), source.name(), &moving);
    return true;
}

bool WholeFileWriter::copyIn(int in)
{
    struct stat own{};
    if (::fstat(in, &own) != 0)
        return fail(errno);
    // A file moved keeps its own rights where it replaces none, as a rename keeps them.
    if (!createTemporary() || !(replaces_ ? takeOlderRights() : takeRightsOf(in, own.st_mode & 07777)))
        return false;
    return copyBytes(in);
}

bool WholeFileWriter::copyFrom(const std::string& from)
{
    int why = 0;
    const int in = openToRead(from, why);
    if (in < 0)
        return fail(why, {});
    const bool copied = open() && copyBytes(in);
    ::close(in);
    return copied;
}

bool WholeFileWriter::copyBytes(int in)
{
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        if (n == 0)
            return commit();
        if (!write(block.data(), static_cast<std::size_t>(n)))
            return false;
    }
}

void WholeFileWriter::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    synced_ = false;
    if (!temporary_.empty())
        ::unlinkat(held_.folder(), temporary_.c_str(), 0);
    temporary_.clear();
}

} // namespace hfiles
