#pragma once
// Whether two looks at a file (fstat, fstatat) saw the same file, and the same file as it was.
#include <sys/stat.h>

namespace hfiles {

inline bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same file with the same size and change time, which every write and every change of its
// rights moves on.
inline bool sameState(const struct stat& a, const struct stat& b)
{
    return sameFile(a, b) && a.st_size == b.st_size && a.st_ctim.tv_sec == b.st_ctim.tv_sec
           && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace hfiles
