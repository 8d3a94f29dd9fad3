/*
 * Translates a Linux terminal's settings into those of a serial port. readTty takes the raw flags,
 * flow characters and speed from the descriptor, portSettings turns them into line and
 * flow-control values, and withFlow merges the flow part into an existing handshake record. text
 * gives the same settings in short readable form.
 */
#include "PortSettings.h"

// The kernel's own record: it carries the speed as a number, also for rates without a B
// constant (set with BOTHER). <termios.h> cannot be included beside it.
#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace ptybridge {

// On failure it returns false and leaves settings as they were.
bool readTty(int fd, TtySettings& settings)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    settings.cflag = t.c_cflag;
    settings.iflag = t.c_iflag;
    settings.startChar = t.c_cc[VSTART];
    settings.stopChar = t.c_cc[VSTOP];
    // B0 in the rate field asks for a hang-up, so it is reported as speed 0 whatever c_ospeed
    // holds; portSettings then sets hangUp and leaves baud at its default.
    settings.speed = (t.c_cflag & CBAUD) == B0 ? 0 : t.c_ospeed;
    return true;
}

PortSettings portSettings(const TtySettings& tty)
{
    PortSettings p;
    p.hangUp = tty.speed == 0;
    if (!p.hangUp)
        p.baud = tty.speed;
    switch (tty.cflag & CSIZE) {
    case CS5: p.line.WordLength = 5; break;
    case CS6: p.line.WordLength = 6; break;
    case CS7: p.line.WordLength = 7; break;
    default: p.line.WordLength = 8; break;
    }
    p.line.StopBits = (tty.cflag & CSTOPB) ? STOP_BITS_2 : STOP_BIT_1;
    if (!(tty.cflag & PARENB))
        p.line.Parity = NO_PARITY;
    else if (tty.cflag & CMSPAR)
        p.line.Parity = (tty.cflag & PARODD) ? MARK_PARITY : SPACE_PARITY;
    else
        p.line.Parity = (tty.cflag & PARODD) ? ODD_PARITY : EVEN_PARITY;
    p.rtsCts = (tty.cflag & CRTSCTS) != 0;
    p.xonOutput = (tty.iflag & IXON) != 0;
    p.xonInput = (tty.iflag & IXOFF) != 0;
    p.xonChar = tty.startChar;
    p.xoffChar = tty.stopChar;
    return p;
}

SERIAL_HANDFLOW withFlow(SERIAL_HANDFLOW h, const PortSettings& s)
{
    h.ControlHandShake &= ~static_cast<ULONG>(SERIAL_CTS_HANDSHAKE);
    if (s.rtsCts)
        h.ControlHandShake |= SERIAL_CTS_HANDSHAKE;
    // The RTS mode is a field of several bits, so the old mode is cleared before the new one is
    // set; other bits, outside these masks, pass through unchanged.
    h.FlowReplace &= ~static_cast<ULONG>(SERIAL_RTS_MASK | SERIAL_AUTO_TRANSMIT | SERIAL_AUTO_RECEIVE);
    h.FlowReplace |= s.rtsCts ? SERIAL_RTS_HANDSHAKE : SERIAL_RTS_CONTROL;
    if (s.xonOutput)
        h.FlowReplace |= SERIAL_AUTO_TRANSMIT;
    if (s.xonInput)
        h.FlowReplace |= SERIAL_AUTO_RECEIVE;
    return h;
}

std::string PortSettings::text() const
{
    // Indexed by the parity value. 115200 baud, 8 bits, no parity, one stop bit and rtsCts give
    // "115200 8N1 rtscts".
    static const char parities[] = "NOEMS";
    std::string out = hangUp ? std::string("hang-up") : std::to_string(baud);
    out += ' ';
    out += static_cast<char>('0' + line.WordLength);
    out += line.Parity < 5 ? parities[line.Parity] : '?';
    out += line.StopBits == STOP_BITS_2 ? '2' : '1';
    if (rtsCts)
        out += " rtscts";
    if (xonOutput)
        out += " ixon";
    if (xonInput)
        out += " ixoff";
    return out;
}

} // namespace ptybridge
