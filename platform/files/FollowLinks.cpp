#include "FollowLinks.h"

#include "Reasons.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

#include <unistd.h>

namespace hfiles {
namespace {

// The kernel follows at most this many links while it resolves one name.
constexpr int kMaxLinks = 40;

// The name a link holds, or false with errno.
bool readLink(const std::string& path, std::string& target)
{
    for (std::size_t size = 256;; size *= 2) {
        target.resize(size);
        const ssize_t n = ::readlink(path.c_str(), target.data(), size);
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

class Walk {
public:
    explicit Walk(bool absolute) : absolute_(absolute) {}
    void restart() { absolute_ = true, names_.clear(); }
    void up()
    {
        if (!names_.empty() && names_.back() != "..")
            names_.pop_back();
        else if (!absolute_)
            names_.push_back("..");   // above the working folder, which has no links itself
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
    std::vector<std::string> names_;   // followed already: no link among them
};

// Whether the rule lets the follower take the link `link` (lstat'ed as `info`) in `folder`.
bool mayFollow(const std::string& folder, const struct stat& info)
{
    struct stat at{};
    if (::stat(folder.c_str(), &at) != 0)
        return true;   // the lstat of the link passed through it: the walk fails further on if it must
    const bool shared = (at.st_mode & S_ISVTX) != 0 && (at.st_mode & S_IWOTH) != 0;
    return !shared || info.st_uid == ::geteuid() || info.st_uid == at.st_uid;
}

} // namespace

bool followLinks(const std::string& path, FollowedPath& out, int& reason)
{
    out = FollowedPath();
    Walk walk(!path.empty() && path.front() == '/');
    std::deque<std::string> rest;
    prepend(path, rest);
    int links = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.front());
        rest.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            walk.up();
            continue;
        }
        const std::string at = walk.with(name);
        struct stat info{};
        if (::lstat(at.c_str(), &info) != 0) {
            if (errno != ENOENT || !rest.empty()) {
                reason = errno;
                return false;
            }
            out.path = at;
            return true;
        }
        if (S_ISLNK(info.st_mode)) {
            if (!mayFollow(walk.path(), info)) {
                out.refusedLink = at;
                reason = LinkNotFollowed;
                return false;
            }
            std::string target;
            if (++links > kMaxLinks || !readLink(at, target)) {
                reason = links > kMaxLinks ? ELOOP : errno;
                return false;
            }
            if (!target.empty() && target.front() == '/')
                walk.restart();
            prepend(target, rest);
            continue;
        }
        if (!rest.empty() && !S_ISDIR(info.st_mode)) {
            reason = ENOTDIR;
            return false;
        }
        walk.down(name);
        if (rest.empty()) {
            out.path = at;
            out.exists = true;
            out.info = info;
            return true;
        }
    }
    // The path ends in "." or "..": a folder.
    out.path = walk.path();
    if (::lstat(out.path.c_str(), &out.info) != 0) {
        reason = errno;
        return false;
    }
    out.exists = true;
    return true;
}

} // namespace hfiles
