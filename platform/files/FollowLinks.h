#pragma once
// The file a path names, with every link on the way followed as the kernel follows them, and
// the kernel's rule for sticky folders open to all (fs.protected_symlinks) applied to each link
// whatever the system's setting: in a folder with the sticky bit that everyone may write to, a
// link is followed only when it belongs to the follower (the effective user) or to the folder's
// owner. Another user's link planted there under the name of a save would otherwise send the
// save wherever it points.
//
// The walk holds folders, not names: it goes from an open folder to the next one, opening each
// name without following it, checks a link it meets in the folder it holds and reads the link
// it checked. Another user who exchanges a name of the path for a link meanwhile changes
// nothing of what the walk gives: the folder it ends in, held open, is the one it checked, and
// whoever writes relative to that folder writes where the rule allowed.
#include <string>

#include <sys/stat.h>

namespace hfiles {

class HeldPath {
public:
    HeldPath() = default;
    ~HeldPath();
    HeldPath(HeldPath&& other) noexcept;
    HeldPath& operator=(HeldPath&& other) noexcept;
    HeldPath(const HeldPath&) = delete;
    HeldPath& operator=(const HeldPath&) = delete;

    // The folder the last name is in, open without access (O_PATH); -1 before a walk succeeded.
    int folder() const { return folder_; }
    // The last name; "." when the path ends in "." or "..".
    const std::string& name() const { return name_; }
    // What the last name names, open without access (O_PATH); -1 when nothing is there.
    int file() const { return file_; }
    bool exists() const { return file_ >= 0; }
    // What the last name names (its own kind where it is a link not followed), when it exists.
    const struct stat& info() const { return info_; }
    // The path walked, with no link left in it, for messages.
    const std::string& path() const { return path_; }
    // The link not followed, when the rule refused one.
    const std::string& refusedLink() const { return refusedLink_; }

private:
    friend bool holdPath(const std::string& path, HeldPath& out, int& reason, bool followLast);
    friend bool holdMakingFolders(const std::string& path, HeldPath& out, int& reason, unsigned mode);
    static bool walk(const std::string& path, HeldPath& out, int& reason, bool followLast, const unsigned* makeMode);
    void reset();

    int folder_ = -1;
    int file_ = -1;
    std::string name_;
    struct stat info_{};
    std::string path_;
    std::string refusedLink_;
};

// False with the reason (an errno, or LinkNotFollowed with `refusedLink` set) when the path
// cannot be walked. A missing last name is no failure: `exists` is then false. With
// `followLast` false a link at the last name is not followed: `file` is the link itself then.
bool holdPath(const std::string& path, HeldPath& out, int& reason, bool followLast = true);

// holdPath that makes each folder missing on the way, the last name's included, with `mode`
// (less the umask), in the folder it holds there, and goes on into the folder it made: each
// folder is made where the walk checked, never where the path leads once another program
// changed it. A folder it made that is no longer a folder when it opens it (another user who
// may write the folder above put his link there meanwhile) fails the walk with
// FolderChangedMeanwhile. `file` is then the last folder; a last name that is no folder is no
// failure of the walk.
bool holdMakingFolders(const std::string& path, HeldPath& out, int& reason, unsigned mode);

// The text of a walk's failure: the reason, and the link not followed when the rule refused one.
std::string walkFailure(int reason, const HeldPath& walk);

} // namespace hfiles
