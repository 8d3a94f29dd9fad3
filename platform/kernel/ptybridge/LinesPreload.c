// Preloaded into a program that talks to a bridged terminal: its modem-line and break ioctls
// on that terminal go to the bridge (LineControl.h); every other call goes on to the C library.
#define _GNU_SOURCE
#include "LineControl.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*sendbreak_fn)(int, int);
typedef int (*setattr_fn)(int, int, const struct termios*);

#define FRAME_BITS (CSIZE | PARENB | PARODD | CMSPAR)

// The kernel's struct termios2 (its header cannot be included beside <termios.h>).
struct kernel_termios2 {
    uint32_t c_iflag, c_oflag, c_cflag, c_lflag;
    uint8_t c_line, c_cc[19];
    uint32_t c_ispeed, c_ospeed;
};
#define SET_TERMIOS2 _IOW('T', 0x2B, struct kernel_termios2)
#define SET_TERMIOS2_DRAIN _IOW('T', 0x2C, struct kernel_termios2)
#define SET_TERMIOS2_FLUSH _IOW('T', 0x2D, struct kernel_termios2)

// The bridge's answer for a call on a bridged terminal; 0 when `fd` is not one (the call then
// goes on unchanged).
static int forward(int fd, uint32_t op, uint32_t value, struct ptybridge_reply* reply)
{
    const char* path = getenv(PTYBRIDGE_CONTROL_ENV);
    struct stat st;
    if (!path || !*path || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return 0;
    // Only pseudo-terminal slaves (majors 136 to 143) can be bridged ones.
    if (major(st.st_rdev) < 136 || major(st.st_rdev) > 143)
        return 0;
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof address.sun_path)
        return 0;
    strcpy(address.sun_path, path);
    const int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    int handled = 0;
    if (connect(s, (struct sockaddr*)&address, sizeof address) == 0) {
        struct ptybridge_request request = {op, value, (uint64_t)st.st_rdev};
        if (send(s, &request, sizeof request, MSG_NOSIGNAL) == (ssize_t)sizeof request &&
            recv(s, reply, sizeof *reply, 0) == (ssize_t)sizeof *reply)
            handled = 1;
    }
    close(s);
    // A reply of ENOTTY: the bridge serves another terminal; the call goes on.
    return handled && reply->error != ENOTTY;
}

static int finish(const struct ptybridge_reply* reply)
{
    if (reply->error) {
        errno = reply->error;
        return -1;
    }
    return 0;
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    static ioctl_fn next;
    if (!next)
        next = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");

    struct ptybridge_reply reply = {0, 0};
    uint32_t op = 0, value = 0;
    switch (request) {
    case TIOCMGET: op = PTYBRIDGE_GET_LINES; break;
    case TIOCMSET: op = PTYBRIDGE_SET_LINES; break;
    case TIOCMBIS: op = PTYBRIDGE_SET_BITS; break;
    case TIOCMBIC: op = PTYBRIDGE_CLEAR_BITS; break;
    case TIOCSBRK: op = PTYBRIDGE_BREAK_ON; break;
    case TIOCCBRK: op = PTYBRIDGE_BREAK_OFF; break;
    case TCSBRK: op = (uintptr_t)argument == 0 ? PTYBRIDGE_BREAK_PULSE : 0; break;
    case TCSETS:
    case TCSETSW:
    case TCSETSF:
    case SET_TERMIOS2:
    case SET_TERMIOS2_DRAIN:
    case SET_TERMIOS2_FLUSH:
        // Every layout of these records has c_cflag third, after c_iflag and c_oflag.
        if (argument)
            forward(fd, PTYBRIDGE_SET_FRAME, ((const uint32_t*)argument)[2] & FRAME_BITS, &reply);
        return next(fd, request, argument);
    default: break;
    }
    if (op == PTYBRIDGE_SET_LINES || op == PTYBRIDGE_SET_BITS || op == PTYBRIDGE_CLEAR_BITS) {
        if (!argument) {
            errno = EFAULT;
            return -1;
        }
        value = (uint32_t) * (const int*)argument;
    }
    if (op && forward(fd, op, value, &reply)) {
        if (op == PTYBRIDGE_GET_LINES && !reply.error) {
            if (!argument) {
                errno = EFAULT;
                return -1;
            }
            *(int*)argument = (int)reply.value;
        }
        return finish(&reply);
    }
    return next(fd, request, argument);
}

int tcsendbreak(int fd, int duration)
{
    static sendbreak_fn next;
    if (!next)
        next = (sendbreak_fn)dlsym(RTLD_NEXT, "tcsendbreak");
    struct ptybridge_reply reply = {0, 0};
    if (forward(fd, PTYBRIDGE_BREAK_PULSE, 0, &reply))
        return finish(&reply);
    return next(fd, duration);
}

int tcsetattr(int fd, int actions, const struct termios* settings)
{
    static setattr_fn next;
    if (!next)
        next = (setattr_fn)dlsym(RTLD_NEXT, "tcsetattr");
    struct ptybridge_reply reply = {0, 0};
    if (settings)
        forward(fd, PTYBRIDGE_SET_FRAME, settings->c_cflag & FRAME_BITS, &reply);
    return next(fd, actions, settings);
}
