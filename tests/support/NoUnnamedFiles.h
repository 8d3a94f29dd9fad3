#pragma once
// A process whose file systems offer no unnamed temporary files, as FAT and exFAT sticks and
// most network shares: a system-call filter makes every open with O_TMPFILE fail with
// EOPNOTSUPP, what such a file system answers. The filter cannot be taken off again: install it
// in a child process only (ChildProcess.h).
#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace testsupport {

// False when this machine cannot filter system calls.
inline bool refuseUnnamedFiles()
{
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
    constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#else
    constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#endif
#ifdef __NR_open
    constexpr unsigned kOpen = __NR_open;
#else
    constexpr unsigned kOpen = __NR_openat;   // never reached: openat is caught first
#endif
    // The flags are the third argument of openat and the second of open (the low half of the
    // 64-bit argument, on these little-endian machines).
    constexpr unsigned kArgs = offsetof(seccomp_data, args);
    constexpr unsigned kUnnamed = O_TMPFILE & ~O_DIRECTORY;
    sock_filter program[] = {
        /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        /* 2 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 3 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 2, 0),
        /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOpen, 3, 0),
        /* 6 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 7 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs + 2 * sizeof(__u64)),
        /* 8 */ BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
        /* 9 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs + 1 * sizeof(__u64)),
        /* 10 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 0, 1),
        /* 11 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        /* 12 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
    return false;
#endif
}

} // namespace testsupport
