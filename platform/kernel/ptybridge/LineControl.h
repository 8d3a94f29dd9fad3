#pragma once
// The requests a program's modem-line and break ioctls become on their way to the bridge.
//
// A Linux pty has no modem lines and no break: TIOCMGET fails and a break is dropped. A
// program started with LD_PRELOAD=libptybridge_lines.so and PTYBRIDGE_CONTROL naming the
// bridge's control socket has these calls on the bridged terminal (and only there) sent to the
// bridge, one request and one reply on a SOCK_SEQPACKET connection each:
//   ioctl TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC    -> get, set, set bits, clear bits (TIOCM_*)
//   ioctl TIOCSBRK, TIOCCBRK                         -> break on, break off
//   ioctl TCSBRK (0), tcsendbreak                    -> a break of a quarter second
//   tcsetattr, ioctl TCSETS*                         -> the character size and parity asked for
// The last one because the pty driver keeps its own terminal at CS8 without parity whatever a
// program sets: the bridge would otherwise never see a 7E1 request. The value is the c_cflag
// bits CSIZE, PARENB, PARODD and CMSPAR; the call then goes on to the terminal as well.
// Plain C layout: the preload library is C.
#include <stdint.h>

#define PTYBRIDGE_CONTROL_ENV "PTYBRIDGE_CONTROL"

enum {
    PTYBRIDGE_GET_LINES = 1,
    PTYBRIDGE_SET_LINES = 2,
    PTYBRIDGE_SET_BITS = 3,
    PTYBRIDGE_CLEAR_BITS = 4,
    PTYBRIDGE_BREAK_ON = 5,
    PTYBRIDGE_BREAK_OFF = 6,
    PTYBRIDGE_BREAK_PULSE = 7,
    PTYBRIDGE_SET_FRAME = 8,
};

struct ptybridge_request {
    uint32_t op;
    uint32_t value; // TIOCM_* bits
    uint64_t terminal; // st_rdev of the terminal the call was made on
};

struct ptybridge_reply {
    int32_t error;  // 0, or the errno the ioctl fails with
    uint32_t value; // TIOCM_* bits of PTYBRIDGE_GET_LINES
};
