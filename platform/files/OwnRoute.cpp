#include "OwnRoute.h"

#include "FollowLinks.h"
#include "Reasons.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace hfiles {
namespace {

// The kernel follows at most this many links while it resolves one name.
constexpr int kMostLinks = 40;

std::vector<std::string> namesOf(const std::string& path)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            names.emplace_back(path, at, slash - at);
        at = slash + 1;
    }
    return names;
}

// The folder of the last name the walk `step` held, as a path without links.
std::string folderOf(const HeldPath& step)
{
    if (step.name() == ".")
        return step.path();
    const std::size_t slash = step.path().rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : step.path().substr(0, slash);
}

bool ownerIsUs(uid_t owner)
{
    return owner == 0 || owner == ::geteuid();
}

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// Why others may change the folder `info` at `path`; empty when they may not.
std::string folderProblem(const struct stat& info, const std::string& path)
{
    if (!othersMayChange(info))
        return {};
    if (!ownerIsUs(info.st_uid))
        return "The folder " + quoted(path) + " belongs to another user";
    return "Other users may write in the folder " + quoted(path);
}

std::string checkRoute(const std::string& path, int& links)
{
    const bool absolute = !path.empty() && path.front() == '/';
    std::string walked = absolute ? "" : ".";
    HeldPath step;
    for (const std::string& name : namesOf(path)) {
        walked += "/" + name;
        int why = 0;
        if (!holdPath(walked, step, why, false))
            return walkFailure(why, step);
        struct stat folder{};
        if (::fstat(step.folder(), &folder) != 0)
            return reasonText(errno);
        if (std::string problem = folderProblem(folder, folderOf(step)); !problem.empty())
            return problem;
        if (!step.exists())
            return {};
        if (!S_ISLNK(step.info().st_mode))
            continue;
        if (!ownerIsUs(step.info().st_uid))
            return quoted(step.path()) + " is a link of another user, which is not followed";
        char target[PATH_MAX];
        const ssize_t size = ::readlinkat(step.file(), "", target, sizeof target);
        if (size <= 0 || static_cast<std::size_t>(size) == sizeof target)
            return reasonText(size < 0 ? errno : size == 0 ? ENOENT : ENAMETOOLONG);
        if (++links > kMostLinks)
            return reasonText(ELOOP);
        const std::string to(target, static_cast<std::size_t>(size));
        // The folders on the link's own way, and the one it ends in; the walk then goes on
        // through it, as the kernel goes.
        if (std::string problem = checkRoute(to.front() == '/' ? to : folderOf(step) + "/" + to, links); !problem.empty())
            return problem;
    }
    // The folder the path ends in is the one whose entries the caller makes and removes.
    if (step.exists() && S_ISDIR(step.info().st_mode))
        return folderProblem(step.info(), step.path());
    return {};
}

} // namespace

bool othersMayChange(const struct stat& folder)
{
    if (!ownerIsUs(folder.st_uid))
        return true;
    const bool othersWrite = (folder.st_mode & S_IWOTH) != 0 || ((folder.st_mode & S_IWGRP) != 0 && folder.st_gid != ::getegid());
    return othersWrite && (folder.st_mode & S_ISVTX) == 0;
}

std::string routeOpenToOthers(const std::string& path)
{
    int links = 0;
    return checkRoute(path, links);
}

} // namespace hfiles
