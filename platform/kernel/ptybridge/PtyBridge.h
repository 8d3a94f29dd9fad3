#pragma once
// Serves a COM port of the kernel substitute on a Linux pseudo-terminal, so that ordinary
// serial programs (terminal programs, chat scripts, pyserial) talk to it through the driver.
//
// The COM port is open while a program has the terminal open: the first open of the terminal
// opens the port (DTR and RTS raised, as a Linux serial port does; anything the port still held
// purged), the last close closes it. The opens and closes are followed on the terminal's node,
// one by one, so a close followed at once by the next program's open still ends the session.
// Once the program has closed it, none of its bytes go on to the port and nothing the port sent
// it reaches the next program: what the phone still holds for the session is dropped once the
// port has closed, and the terminal's queues are flushed. Like a COM port, the terminal is one
// program's at a time: while the port is open the terminal's device node has no access
// rights, so a second program's open fails (EACCES; a process that overrides file permissions,
// such as root, passes all the same).
// Bytes go both ways; what a program sets on the terminal (speed, character size, parity, stop
// bits, CRTSCTS, IXON/IXOFF and their characters; character size and parity through the
// preload library, as the pty keeps CS8 without parity) becomes the port's baud rate, line control,
// handflow and special characters, as changes are seen between the bytes. A pty cannot carry
// modem lines or a break: a program preloading libptybridge_lines.so sends those ioctls here
// over a socket (see LineControl.h), where they become the modem-control and break requests.
//
// Everything runs on one thread, the kernel's client thread: it polls the terminal, the watch on
// its node and the control socket for a couple of milliseconds at a time and moves the kernel's
// virtual clock with the real one, so that the drivers' timers run in real time.
#include "PortSettings.h"

#include "hkernel/UserClient.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ptybridge {

class PtyBridge {
public:
    // `port`: the name the COM port is opened by ("\DosDevices\COM3"); `report`: one line for
    // each event (port opened and closed, settings applied, errors).
    PtyBridge(std::string port, std::function<void(const std::string&)> report);
    ~PtyBridge();
    PtyBridge(const PtyBridge&) = delete;
    PtyBridge& operator=(const PtyBridge&) = delete;

    // Creates the terminal (raw, 9600 8N1), its watch and the control socket at `controlPath`
    // (none when empty). False with `error` set when one of them cannot be made.
    bool create(const std::string& controlPath, std::string& error);
    const std::string& terminal() const { return slave_; }

    // Runs until `stop` becomes non-zero (a signal handler sets it) or the port fails to open or
    // to read; returns the exit status: 0, or 1 after such an error.
    int run(const volatile std::sig_atomic_t& stop);
    // Called once per turn of the loop, on the kernel thread (the phone's watcher).
    void onTurn(std::function<void()> turn) { turn_ = std::move(turn); }
    // Called once the port has closed, before the next program may open the terminal: drops
    // what the phone still holds for the session.
    void onPortClosed(std::function<void()> drop) { portClosed_ = std::move(drop); }

private:
    // Takes the programs' opens and closes of the terminal in the order they came: the last
    // close ends the session, and a program that has the terminal opens the port.
    void followTerminal();
    void dropUnseenSession();
    void openPort();
    void closePort();
    // Gives the terminal's node its access rights back (open) or takes them away (closed).
    void setTerminalAccess(bool open);
    void applySettings(bool all);
    void serveControl();
    int modemControl(unsigned op, unsigned& value);
    void pump(short revents);
    void advanceClock();
    void waitReal(int ms);

    std::string port_;
    std::function<void(const std::string&)> report_;
    std::function<void()> turn_, portClosed_;
    int master_ = -1;
    int held_ = -1;    // the bridge's own descriptor of the terminal, kept open all along
    int watch_ = -1;   // the opens and closes of the terminal's node
    int openers_ = 0;  // the programs' opens not yet closed
    int control_ = -1;
    std::string slave_, controlPath_;
    unsigned slaveMode_ = 0;   // the access rights of the terminal's node, as created
    hkernel::UserFile file_;
    bool open_ = false;
    bool failed_ = false; // the port did not open, or a read on it failed
    std::shared_ptr<hkernel::PendingRequest> write_;
    std::vector<std::uint8_t> toTerminal_;
    PortSettings applied_;
    // The character size and parity the program asked for (c_cflag bits), which the pty itself
    // does not keep; none until the preload library told one.
    std::optional<unsigned> frame_;
    std::chrono::steady_clock::time_point clock_;
};

} // namespace ptybridge
