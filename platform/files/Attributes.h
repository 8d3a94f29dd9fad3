#pragma once
// The extended attributes of a file, its access list among them (an ACL is the attribute
// system.posix_acl_access), carried over to the file that replaces it. A new file has none of
// the older one's: a save that did not carry them over would drop a named user's rights and,
// with the older file's mode (whose group bits are the access list's mask), widen the group's.
#include <string>

namespace hfiles {

// Whether the file `path` (a link is not followed) has extended attributes; false with errno 0
// where its file system has none.
bool hasAttributes(const std::string& path);

// Gives the open file `fd` every extended attribute of the file `path`; an attribute it has
// already with the same value is left. 0, or the errno of the first that could not be given,
// with its name in `failed`.
int copyAttributes(const std::string& path, int fd, std::string& failed);

} // namespace hfiles
