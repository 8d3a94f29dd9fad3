#pragma once
// The extended attributes of a file, its access list among them (an ACL is the attribute
// system.posix_acl_access), carried over to the file that replaces it. A new file has none of
// the older one's: a save that did not carry them over would drop a named user's rights and,
// with the older file's mode (whose group bits are the access list's mask), widen the group's.
// And a new file may have some the older one lacks: in a folder with a default access list it
// gets that list, which would give the folder's readers a file they could not read before.
//
// The labels a security module gives every file (security.*) are the system's, not the file's
// own: they are neither counted nor carried over, and a new file keeps the one the system gave
// it. An attribute of a descriptor without access (O_PATH) is reached through /proc, the only
// way the calls reach such a descriptor's file; where /proc is missing, that is ProcNotMounted.
#include <string>

namespace hfiles {

// Whether the file open as `fd` (a descriptor without access, O_PATH, will do) has extended
// attributes of its own; false with errno 0 where it has none or its file system has none.
bool hasAttributes(int fd);

// Gives the open file `to` exactly the extended attributes of the file open as `from` (O_PATH
// will do): each of `from`'s, an attribute `to` has already with the same value left as it is,
// and none of its own that `from` lacks, the system's labels apart. 0, or the errno (or
// ProcNotMounted) of the first attribute that could not be given or taken away, with its name in
// `failed` where there is one.
int copyAttributes(int from, int to, std::string& failed);

// "/proc/self/fd/<fd>": the name under which the calls that take no descriptor reach the file
// open as `fd` itself, whatever its path has become.
std::string procPath(int fd);

// Whether the file open as `fd` is reached through procPath (/proc is there).
bool reachedThroughProc(int fd);

} // namespace hfiles
