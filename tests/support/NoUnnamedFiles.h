#pragma once
// A process whose file systems offer no unnamed temporary files, as FAT and exFAT sticks and
// most network shares: a system-call filter makes every open with O_TMPFILE fail with
// EOPNOTSUPP, what such a file system answers. The filter cannot be taken off again: install it
// in a child process only (ChildProcess.h).
#include "SystemCallFilter.h"

#include <fcntl.h>

namespace testsupport {

// False when this machine cannot filter system calls.
inline bool refuseUnnamedFiles()
{
#ifdef __NR_open
    constexpr unsigned kOpen = __NR_open;
#else
    constexpr unsigned kOpen = __NR_openat;   // never reached: openat is caught first
#endif
    // The flags are the third argument of openat and the second of open (the low half of the
    // 64-bit argument, on these little-endian machines).
    constexpr unsigned kArgs = offsetof(seccomp_data, args);
    constexpr unsigned kUnnamed = O_TMPFILE & ~O_DIRECTORY;
    return installFilter({
        /* 0 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 2, 0),
        /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOpen, 3, 0),
        /* 2 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 3 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs + 2 * sizeof(__u64)),
        /* 4 */ BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
        /* 5 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs + 1 * sizeof(__u64)),
        /* 6 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 0, 1),
        /* 7 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        /* 8 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    });
}

} // namespace testsupport
