// Terminal settings as a COM port's settings: the flag table, the handflow words, and the
// settings of a real pseudo-terminal read on its master side.
#include "PortSettings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

using ptybridge::PortSettings;
using ptybridge::TtySettings;

TEST(PortSettingsTest, TerminalFlagsBecomeLineControlAndFlowControl)
{
    struct Case {
        unsigned cflag, iflag, speed;
        const char* text;
    };
    const Case cases[] = {
        {CS8 | CREAD, 0, 115200, "115200 8N1"},
        {CS7 | PARENB, 0, 9600, "9600 7E1"},
        {CS7 | PARENB | PARODD, 0, 9600, "9600 7O1"},
        {CS8 | PARENB | PARODD | CMSPAR, 0, 9600, "9600 8M1"},
        {CS8 | PARENB | CMSPAR, 0, 9600, "9600 8S1"},
        {CS8 | CMSPAR | PARODD, 0, 9600, "9600 8N1"}, // no PARENB: no parity at all
        {CS5 | CSTOPB, 0, 300, "300 5N2"},
        {CS6, 0, 1200, "1200 6N1"},
        {CS8 | CRTSCTS, 0, 230400, "230400 8N1 rtscts"},
        {CS8, IXON | IXOFF, 19200, "19200 8N1 ixon ixoff"},
        {CS8, IXOFF, 19200, "19200 8N1 ixoff"},
        {CS8, 0, 0, "hang-up 8N1"},
        {CS8, 0, 250000, "250000 8N1"}, // a rate without a B constant
    };
    for (const Case& c : cases) {
        TtySettings tty;
        tty.cflag = c.cflag;
        tty.iflag = c.iflag;
        tty.speed = c.speed;
        EXPECT_EQ(ptybridge::portSettings(tty).text(), c.text) << c.text;
    }
}

TEST(PortSettingsTest, FlowControlReplacesOnlyItsOwnBitsOfTheHandflow)
{
    // DTR control, DSR sensitivity and the error character stay; the limits stay.
    const SERIAL_HANDFLOW before{SERIAL_DTR_CONTROL | SERIAL_DSR_SENSITIVITY,
                                 SERIAL_RTS_CONTROL | SERIAL_ERROR_CHAR | SERIAL_AUTO_TRANSMIT, 4096, 1024};
    PortSettings s;
    s.rtsCts = true;
    s.xonInput = true;
    SERIAL_HANDFLOW h = ptybridge::withFlow(before, s);
    EXPECT_EQ(h.ControlHandShake, static_cast<ULONG>(SERIAL_DTR_CONTROL | SERIAL_DSR_SENSITIVITY | SERIAL_CTS_HANDSHAKE));
    EXPECT_EQ(h.FlowReplace, static_cast<ULONG>(SERIAL_RTS_HANDSHAKE | SERIAL_ERROR_CHAR | SERIAL_AUTO_RECEIVE));
    EXPECT_EQ(h.XonLimit, 4096);
    EXPECT_EQ(h.XoffLimit, 1024);

    h = ptybridge::withFlow(h, PortSettings{}); // and back to none
    EXPECT_EQ(h.ControlHandShake, static_cast<ULONG>(SERIAL_DTR_CONTROL | SERIAL_DSR_SENSITIVITY));
    EXPECT_EQ(h.FlowReplace, static_cast<ULONG>(SERIAL_RTS_CONTROL | SERIAL_ERROR_CHAR));
}

// What a program sets on the terminal is read on the master side: speed, stop bits, flow
// control and the flow characters. (Character size and parity the pty driver resets to 8N.)
TEST(PortSettingsTest, TheMasterReadsWhatTheProgramSetOnTheTerminal)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    cfmakeraw(&t);
    cfsetspeed(&t, B57600);
    t.c_cflag |= CSTOPB | CRTSCTS;
    t.c_iflag |= IXON;
    t.c_cc[VSTOP] = 0x19;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);

    TtySettings tty;
    ASSERT_TRUE(ptybridge::readTty(master, tty));
    const PortSettings p = ptybridge::portSettings(tty);
    EXPECT_EQ(p.text(), "57600 8N2 rtscts ixon");
    EXPECT_EQ(p.xoffChar, 0x19);
    EXPECT_EQ(p.xonChar, 0x11);

    cfsetspeed(&t, B0);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
    ASSERT_TRUE(ptybridge::readTty(master, tty));
    EXPECT_TRUE(ptybridge::portSettings(tty).hangUp);

    close(slave);
    close(master);
    EXPECT_FALSE(ptybridge::readTty(master, tty)) << "a closed descriptor is an error, not settings";
}

} // namespace
