#pragma once
// Serves a COM port of the kernel substitute on a Linux pseudo-terminal, so that ordinary
// serial programs (terminal programs, chat scripts, pyserial) talk to it through the driver.
//
// Programs open the terminal by a link (given, or made in a private folder), which names the
// pseudo-terminal waiting for the next program; each session of the COM port has one of its
// own, which serves one program (Terminal.h). A program's open of the waiting terminal opens the
// port (DTR and RTS raised, as a Linux serial port does; anything the port still held purged),
// and the link then names a fresh terminal for the next program, so that the next program can
// open it the moment this one has closed its own, as a COM port opens again once its last
// handle is closed. The program's close of the session's terminal closes the port: none of the
// program's bytes go on to the port, what the phone still holds for the session is dropped, and
// the terminal, with whatever it still held, goes. Nothing the next program writes is lost
// meanwhile: it waits in the next terminal, which takes it once its session starts. Like a COM
// port, the port is one program's at a time: a second program that opens the link while a
// session runs has its terminal hung up at once (its reads end, its writes fail with EIO),
// whoever it runs as, and so have two programs that opened one terminal at the same moment.
// Bytes go both ways; what a program sets on the terminal (speed, character size, parity, stop
// bits, CRTSCTS, IXON/IXOFF and their characters; character size and parity through the
// preload library, as the pty keeps CS8 without parity) becomes the port's baud rate, line control,
// handflow and special characters, as changes are seen between the bytes. A pty cannot carry
// modem lines or a break: a program preloading libptybridge_lines.so sends those ioctls here
// over a socket (see LineControl.h), where they become the modem-control and break requests.
//
// Everything runs on one thread, the kernel's client thread: it polls the session's terminal,
// the notices of the terminals' opens and closes and the control socket for a couple of
// milliseconds at a time and moves the kernel's virtual clock with the real one, so that the drivers' timers run
// in real time.
#include "PortSettings.h"
#include "Terminal.h"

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

    // Creates the first terminals, the link to them at `linkPath` (in a private folder when
    // empty; a file of that name that is no link is never replaced: the private link is used
    // then, with a line on `error` saying so) and the control socket at `controlPath` (none
    // when empty). False with `error` set when one of them cannot be made.
    bool create(const std::string& linkPath, const std::string& controlPath, std::string& error);
    // The path programs open: the link.
    const std::string& terminal() const { return link_; }

    // Runs until `stop` becomes non-zero (a signal handler sets it) or the port fails to open or
    // to read; returns the exit status: 0, or 1 after such an error.
    int run(const volatile std::sig_atomic_t& stop);
    // Called once per turn of the loop, on the kernel thread (the phone's watcher).
    void onTurn(std::function<void()> turn) { turn_ = std::move(turn); }
    // Called once the port has closed, before the next session opens it: drops what the phone
    // still holds for the session.
    void onPortClosed(std::function<void()> drop) { portClosed_ = std::move(drop); }

private:
    // Ends the session whose program has closed its terminal, then takes the waiting terminal
    // once a program has opened it: it starts the next session when one program alone has it
    // open and no session runs, and is hung up otherwise.
    void followTerminals();
    // Whether the session's program alone has its terminal open, as far as the notices tell.
    bool sessionAlone();
    // The waiting terminal goes to the next program's use (a session's, or a refused one's):
    // the link names a fresh one from now on, and the taken one is locked and let go of.
    Terminal takeWaiting();
    bool pointLinkAt(const std::string& slave);
    void openPort();
    void closePort();
    void applySettings(bool all);
    void serveControl();
    int modemControl(unsigned op, unsigned& value);
    void pump(short revents);
    void advanceClock();
    void waitReal(int ms);

    std::string port_;
    std::function<void(const std::string&)> report_;
    std::function<void()> turn_, portClosed_;
    Terminal waiting_;     // the one the link names
    Terminal spare_;       // made ahead, so that the link moves on at once
    Terminal session_;     // the running session's
    std::string link_, privateFolder_;
    int control_ = -1;
    std::string controlPath_;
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
