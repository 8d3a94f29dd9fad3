/*
 * Resolves a path one name at a time, holding the folder reached so far by descriptor, so that a
 * folder renamed or replaced meanwhile cannot divert the steps already taken. Links are read and
 * expanded here instead of by the kernel, which lets the walk refuse some of them. The names still
 * to take wait in a queue, while Walked keeps the matching text for messages and results. A
 * successful walk leaves the folder, the last name and, if it exists, the file in a HeldPath,
 * which owns both descriptors.
 */
#include "FollowLinks.h"

#include "Fd.h"
#include "Reasons.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace hfiles {
namespace {

// The kernel follows at most this many links while it resolves one name.
constexpr int kMaxLinks = 40;

// The name the link open as `link` (O_PATH, not followed) holds, or false with errno.
bool readLink(int link, std::string& target)
{
    // readlinkat cuts a long target off silently, so a result that fills the buffer counts as
    // incomplete and is read again at twice the size: 256, 512 and so on.
    for (std::size_t size = 256;; size *= 2) {
        target.resize(size);
        const ssize_t n = ::readlinkat(link, "", target.data(), size);
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) < size) {
            target.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (size > PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
}

// The names of `path` between its slashes, in order, to be walked before `rest`.
void prepend(const std::string& path, std::deque<std::string>& rest)
{
    // Empty names are dropped, so "a//b/" gives a and b. A link's target goes in front of what is
    // left: target "x/y" with "z" waiting gives x, y, z.
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at)
            names.emplace_back(path, at, end - at);
        at = end + 1;
    }
    rest.insert(rest.begin(), names.begin(), names.end());
}

// The text of the path walked so far.
class Walked {
public:
    explicit Walked(bool absolute) : absolute_(absolute) {}
    void restart() { absolute_ = true, names_.clear(); }
    void up()
    {
        // Dropping the last name is right only because links are expanded before they get here, so
        // each name stands for a real folder. In a relative path "a/../../b" becomes "../b"; at
        // the root, ".." stays at the root.
        if (!names_.empty() && names_.back() != "..")
            names_.pop_back();
        else if (!absolute_)
            names_.push_back("..");   // above the working folder
    }
    void down(const std::string& name) { names_.push_back(name); }
    std::string path() const { return with({}); }
    std::string with(const std::string& name) const
    {
        std::string out = absolute_ ? "/" : "";
        for (const std::string& part : names_)
            out += part + "/";
        if (!name.empty())
            return out + name;
        if (out.size() > 1)
            out.pop_back();
        return out.empty() ? "." : out;
    }

private:
    bool absolute_;
    std::vector<std::string> names_;
};

int openPath(int at, const char* name)
{
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so the caller can examine it
    // and read it through the same descriptor.
    return ::openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

// Whether the rule lets the follower take a link of `info` in the folder held as `folder`.
bool mayFollow(int folder, const struct stat& info)
{
    struct stat at{};
    if (::fstat(folder, &at) != 0)
        return false;
    // In a sticky folder that everyone may write to, such as a /tmp of mode 1777, only links owned
    // by the follower or by the folder's owner are taken. The effective user 0 gets no exception.
    const bool shared = (at.st_mode & S_ISVTX) != 0 && (at.st_mode & S_IWOTH) != 0;
    return !shared || info.st_uid == ::geteuid() || info.st_uid == at.st_uid;
}

} // namespace

HeldPath::~HeldPath()
{
    reset();
}

// The assignment starts with reset(), which closes any descriptor not below zero, so both must
// already hold -1 from their initialisation.
HeldPath::HeldPath(HeldPath&& other) noexcept
{
    *this = std::move(other);
}

HeldPath& HeldPath::operator=(HeldPath&& other) noexcept
{
    if (this != &other) {
        reset();
        folder_ = std::exchange(other.folder_, -1);
        file_ = std::exchange(other.file_, -1);
        name_ = std::move(other.name_);
        info_ = other.info_;
        path_ = std::move(other.path_);
        refusedLink_ = std::move(other.refusedLink_);
    }
    return *this;
}

void HeldPath::reset()
{
    for (int* fd : {&folder_, &file_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    name_.clear();
    info_ = {};
    path_.clear();
    refusedLink_.clear();
}

bool holdPath(const std::string& path, HeldPath& out, int& reason, bool followLast)
{
    return HeldPath::walk(path, out, reason, followLast, nullptr);
}

bool holdMakingFolders(const std::string& path, HeldPath& out, int& reason, unsigned mode)
{
    // A mode instead of a null pointer makes the walk create each missing name as a folder, the
    // last one included. The umask still applies to it.
    return HeldPath::walk(path, out, reason, true, &mode);
}

bool HeldPath::walk(const std::string& path, HeldPath& out, int& reason, bool followLast, const unsigned* makeMode)
{
    // Emptied first, so a failed walk leaves nothing held; at most refusedLink_ is set.
    out.reset();
    const bool absolute = !path.empty() && path.front() == '/';
    Walked walked(absolute);
    Fd folder(openPath(AT_FDCWD, absolute ? "/" : "."));
    if (folder.get() < 0) {
        reason = errno;
        return false;
    }
    std::deque<std::string> rest;
    prepend(path, rest);
    int links = 0;
    // What the walk did about the name taken next, which was missing: made it, or found it
    // made meanwhile by another program.
    enum class Missing { No, Made, MadeMeanwhile } missing = Missing::No;
    while (!rest.empty()) {
        const std::string name = std::move(rest.front());
        rest.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            // The folder above the one held, as the kernel takes it.
            Fd above(openPath(folder.get(), ".."));
            if (above.get() < 0) {
                reason = errno;
                return false;
            }
            folder.reset(above.release());
            walked.up();
            continue;
        }
        const std::string at = walked.with(name);
        Fd entry(openPath(folder.get(), name.c_str()));
        struct stat info{};
        if (entry.get() < 0 || ::fstat(entry.get(), &info) != 0) {
            if (errno == ENOENT && makeMode) {
                // Made in the folder held, and taken next from that folder; a name that is
                // missing again once made is no folder to go on into.
                if (missing != Missing::No) {
                    // Second miss in a row for the same name: giving up here keeps the walk from
                    // creating it again and again while something else removes it.
                    reason = ENOENT;
                    return false;
                }
                const bool madeHere = ::mkdirat(folder.get(), name.c_str(), *makeMode) == 0;
                if (!madeHere && errno != EEXIST) {
                    reason = errno;
                    return false;
                }
                missing = madeHere ? Missing::Made : Missing::MadeMeanwhile;
                // Put back so that the next round opens and checks it like any other name, instead
                // of trusting that it is still what mkdirat made.
                rest.push_front(name);
                continue;
            }
            if (errno != ENOENT || !rest.empty()) {
                reason = errno;
                return false;
            }
            // Only the last name is missing, which counts as success: the folder and name are
            // held, file_ stays -1 and info_ stays zeroed.
            out.folder_ = folder.release();
            out.name_ = name;
            out.path_ = at;
            return true;
        }
        // A folder made here must still be one. If another program made the name, it gets the
        // ordinary treatment below, even as a link.
        if (std::exchange(missing, Missing::No) == Missing::Made && !S_ISDIR(info.st_mode)) {
            reason = FolderChangedMeanwhile;
            return false;
        }
        // Without followLast a link at the very end is held as itself; links on the way are
        // followed regardless.
        if (S_ISLNK(info.st_mode) && (followLast || !rest.empty())) {
            if (!mayFollow(folder.get(), info)) {
                out.refusedLink_ = at;
                reason = LinkNotFollowed;
                return false;
            }
            std::string target;
            // The 41st link ends the walk with ELOOP before it is read, which also stops links
            // that point at each other. The target comes from the descriptor just checked, not
            // from the name again.
            if (++links > kMaxLinks || !readLink(entry.get(), target)) {
                reason = links > kMaxLinks ? ELOOP : errno;
                return false;
            }
            // A relative target continues from the folder holding the link: for /a/l pointing to
            // "../b" with "c" waiting, the walk stays in /a and takes "..", b, c, ending at /b/c.
            if (!target.empty() && target.front() == '/') {
                folder.reset(openPath(AT_FDCWD, "/"));
                if (folder.get() < 0) {
                    reason = errno;
                    return false;
                }
                walked.restart();
            }
            prepend(target, rest);
            continue;
        }
        if (rest.empty()) {
            out.folder_ = folder.release();
            out.file_ = entry.release();
            out.name_ = name;
            out.info_ = info;
            out.path_ = at;
            return true;
        }
        // More names follow, so anything but a folder ends the walk here.
        if (!S_ISDIR(info.st_mode)) {
            reason = ENOTDIR;
            return false;
        }
        folder.reset(entry.release());
        walked.down(name);
    }
    // The path ends in "." or "..": the folder held.
    out.file_ = openPath(folder.get(), ".");
    if (out.file_ < 0 || ::fstat(out.file_, &out.info_) != 0) {
        // Saved before reset(), whose close calls could change errno.
        reason = errno;
        out.reset();
        return false;
    }
    out.folder_ = folder.release();
    // There is no name of its own to give, so "." within folder_ names the folder itself, and
    // file_ is a second descriptor for it.
    out.name_.assign(1, '.');
    out.path_ = walked.path();
    return true;
}

std::string walkFailure(int reason, const HeldPath& walk)
{
    // Expects the HeldPath of the failed walk, not yet reused, since the refused link's path is
    // kept there.
    const std::string text = reasonText(reason);
    return walk.refusedLink().empty() ? text : text + " (" + walk.refusedLink() + ")";
}

} // namespace hfiles
