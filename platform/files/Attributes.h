#pragma once
// The extended attributes of a file, its access list among them (an ACL is the attribute
// system.posix_acl_access), carried over to the file that replaces it. A new file has none of
// the older one's: a save that did not carry them over would drop a named user's rights and,
// with the older file's mode (whose group bits are the access list's mask), widen the group's.
// And a new file may have some the older one lacks: in a folder with a default access list it
// gets that list, which would give the folder's readers a file they could not read before.
#include <string>

namespace hfiles {

// Whether the file open as `fd` (a descriptor without access, O_PATH, will do) has extended
// attributes; false with errno 0 where its file system has none.
bool hasAttributes(int fd);

// Gives the open file `to` exactly the extended attributes of the file open as `from` (O_PATH
// will do): each of `from`'s, an attribute `to` has already with the same value left as it is,
// and none of its own that `from` lacks, but for the labels the system gives every file
// (security.*). 0, or the errno of the first attribute that could not be given or taken away,
// with its name in `failed`.
int copyAttributes(int from, int to, std::string& failed);

// "/proc/self/fd/<fd>": the name under which the calls that take no descriptor reach the file
// open as `fd` itself, whatever its path has become.
std::string procPath(int fd);

} // namespace hfiles
