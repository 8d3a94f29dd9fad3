#pragma once
// Whether the user may read, write or search a file, as the kernel answers it for the effective
// user (faccessat with AT_EACCESS), on every kernel and under every container profile. The call
// that answers it (faccessat2) came with Linux 5.8: on an older kernel the C library works the
// answer out from the file's mode, for a file named in a folder (not for a descriptor alone,
// which it refuses with "Invalid argument"). A container profile that refuses the call outright
// ("Operation not permitted", which the C library passes on) gets the same answer worked out
// here: the mode's bits for the effective user and groups, and a file system mounted read-only.
// Neither of these two sees an access list; the kernel's own answer, where there is one, does.
namespace hfiles {

// 0 when the effective user may access `name` in the folder open as `folder` (AT_FDCWD: the
// working folder) with `mode` (R_OK, W_OK, X_OK, or F_OK); else why not (an errno). A link at
// `name` is followed only with `followLast`.
int accessRefusal(int folder, const char* name, int mode, bool followLast);

} // namespace hfiles
