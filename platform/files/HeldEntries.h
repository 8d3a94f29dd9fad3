#pragma once
// The entries of a folder held open (a HeldPath's folder() or file(), FollowLinks.h), named in
// that folder and never by a path: another user who exchanges a folder of the path for a link
// meanwhile sends no removal elsewhere. A removal takes the entry itself, a link and not what
// it names, and can be bound to the file the entry stood for when it was looked at, so that
// only that file goes.
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace hfiles {

// Which file an entry stands for: its file system and its number there.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file or folder open as `fd`; false with errno.
bool identityOf(int fd, FileIdentity& out);
// The identity of the entry `name` of the folder held as `folder`, a link itself where it is
// one; false with errno.
bool identityAt(int folder, const std::string& name, FileIdentity& out);

// Removes the entry `name` of the folder held as `folder`: a file, a link or a device, never a
// folder (EISDIR). With `expected`, only while the entry is still that file (ENOENT when it is
// not there, FileChangedMeanwhile when it stands for another file). 0 once removed, else why not.
int removeEntryAt(int folder, const std::string& name, const FileIdentity* expected = nullptr);
// Removes each entry of the folder held as `folder` whose name `wanted` takes, as removeEntryAt
// (folders stay). 0, or why the first that could not be removed did not go (the others still go).
int removeEntriesAt(int folder, const std::function<bool(const std::string&)>& wanted);
// Removes the folder `name` of the folder held as `folder` when it is empty (ENOTEMPTY
// otherwise), with `expected` as removeEntryAt. 0 once removed, else why not.
int removeFolderAt(int folder, const std::string& name, const FileIdentity* expected = nullptr);

// Renames the entry `from` of the folder held as `folder` to `to` there, never over an entry of
// that name (EEXIST). Where the file system has no such rename (NFS), the file gets its second
// name first, which an entry of that name refuses, and then loses its first. 0, else why not.
int renameWithoutReplacing(int folder, const std::string& from, const std::string& to);

// The names of the entries of the folder held as `folder`, "." and ".." left out, in the order
// the file system gives them; false with errno.
bool namesIn(int folder, std::vector<std::string>& names);

} // namespace hfiles
