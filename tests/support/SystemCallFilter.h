#pragma once
// Filters on a process's system calls, for what a test cannot ask of the machine itself: a
// kernel that lacks a call (ENOSYS), a container profile that refuses one (EPERM), a disk that
// cannot flush (EIO), or another program that acts at the very moment a call is made. A filter
// cannot be taken off again: install one in a child process only (ChildProcess.h).
#include <cerrno>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

#if defined(__x86_64__)
constexpr unsigned kFilterArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kFilterArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kFilterArch = 0;   // no filters on this machine
#endif

// Installs `body` behind the check of the machine's calling convention (calls of another one
// are let through); the body starts with the call's number loaded. The listener of the calls
// the body hands to user space is in `listener` when asked for. False when this machine cannot
// filter system calls.
inline bool installFilter(const std::vector<sock_filter>& body, int* listener = nullptr)
{
    if (kFilterArch == 0)
        return false;
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFilterArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    program.insert(program.end(), body.begin(), body.end());
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    const long installed = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, listener ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0, &filter);
    if (installed < 0)
        return false;
    if (listener)
        *listener = static_cast<int>(installed);
    return true;
}

struct RefusedCall {
    long number;   // SYS_...
    int error;     // what each call of it fails with
};

// Makes every call of each number fail with its errno, as the system would.
inline bool refuseCalls(std::initializer_list<RefusedCall> calls)
{
    std::vector<sock_filter> body;
    for (const RefusedCall& call : calls) {
        body.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call.number), 0, 1));
        body.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(call.error) & SECCOMP_RET_DATA)));
    }
    body.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return installFilter(body);
}

// Makes every call of `number` wait, before the kernel runs it, until `before(n)` (n counting
// the calls from 1) has returned in a thread of the process's own, which must not make that call
// itself: what another program does at that very moment. The thread lives as long as the
// process. False when this machine cannot (a kernel before 5.5).
inline bool runBeforeEachCall(long number, std::function<void(int n)> before)
{
    const std::vector<sock_filter> body = {
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    int listener = -1;
    if (!installFilter(body, &listener))
        return false;
    std::thread([listener, before = std::move(before)] {
        for (int n = 1;; ++n) {
            seccomp_notif call{};
            if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
                if (errno == EINTR || errno == ENOENT) {
                    --n;
                    continue;
                }
                return;
            }
            before(n);
            seccomp_notif_resp go{};
            go.id = call.id;
            go.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &go);
        }
    }).detach();
    return true;
}

} // namespace testsupport
