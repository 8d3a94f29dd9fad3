#pragma once
// What a Linux program asks of its terminal, turned into what a COM port of the kernel
// substitute is told: the terminal side (flags and speed as the tty layer keeps them) and the
// port side (baud rate, line control, flow control and its characters), and the mapping.
#include "hkernel/KernelApi.h"
#include "hkernel/SerialApi.h"

#include <string>

namespace ptybridge {

// The terminal settings of a tty, as the kernel keeps them (struct termios2).
struct TtySettings {
    unsigned cflag = 0, iflag = 0;
    unsigned char startChar = 0x11, stopChar = 0x13; // VSTART, VSTOP
    unsigned speed = 0;                              // output speed in bits per second, 0: B0
};

// Reads the settings of the tty behind `fd` (a pty master reads its slave's); false on error.
bool readTty(int fd, TtySettings& settings);

struct PortSettings {
    bool hangUp = false;            // speed 0: drop DTR
    ULONG baud = 9600;
    SERIAL_LINE_CONTROL line{STOP_BIT_1, NO_PARITY, 8};
    bool rtsCts = false;            // CRTSCTS
    bool xonOutput = false;         // IXON: the phone's XOFF holds what we send
    bool xonInput = false;          // IXOFF: we send XOFF when our buffer fills
    UCHAR xonChar = 0x11, xoffChar = 0x13;

    bool sameLine(const PortSettings& o) const
    {
        return line.StopBits == o.line.StopBits && line.Parity == o.line.Parity && line.WordLength == o.line.WordLength;
    }
    bool sameFlow(const PortSettings& o) const
    {
        return rtsCts == o.rtsCts && xonOutput == o.xonOutput && xonInput == o.xonInput;
    }
    bool sameChars(const PortSettings& o) const { return xonChar == o.xonChar && xoffChar == o.xoffChar; }
    bool operator==(const PortSettings& o) const
    {
        return hangUp == o.hangUp && baud == o.baud && sameLine(o) && sameFlow(o) && sameChars(o);
    }
    std::string text() const; // "115200 8N1 rtscts"
};

PortSettings portSettings(const TtySettings& tty);

// The handshake and flow-replace words of a handflow record with this flow control, keeping
// the record's limits and any bits the mapping does not own.
SERIAL_HANDFLOW withFlow(SERIAL_HANDFLOW handflow, const PortSettings& settings);

} // namespace ptybridge
