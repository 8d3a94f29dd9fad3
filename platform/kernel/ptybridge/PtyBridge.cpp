#include "PtyBridge.h"

#include "LineControl.h"

#include "hkernel/Kernel.h"
#include "hkernel/SerialApi.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <poll.h>
#include <span>
#include <tuple>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace ptybridge {

namespace {

using hkernel::IoResult;

constexpr std::size_t kChunk = 16384;              // bytes moved in one request
constexpr std::size_t kTerminalBacklog = 65536;    // unread bytes at the terminal before the port waits
constexpr int kTurnMs = 2;                         // longest wait of one turn
constexpr std::int64_t kBreakMs = 250;             // tcsendbreak(fd, 0)

template <class T> std::span<const std::uint8_t> bytesOf(const T& value)
{
    return {reinterpret_cast<const std::uint8_t*>(&value), sizeof value};
}

template <class T> T as(const IoResult& r)
{
    T value{};
    std::memcpy(&value, r.data.data(), std::min(sizeof(T), r.data.size()));
    return value;
}

std::string statusText(NTSTATUS status)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

int errnoOf(NTSTATUS status) { return status == STATUS_INVALID_PARAMETER ? EINVAL : EIO; }

bool readLink(const std::string& path, std::string& names)
{
    char text[256];
    const ssize_t n = ::readlink(path.c_str(), text, sizeof text);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof text)
        return false;
    names.assign(text, static_cast<std::size_t>(n));
    return true;
}

} // namespace

PtyBridge::PtyBridge(std::string port, std::function<void(const std::string&)> report)
    : port_(std::move(port)), report_(std::move(report))
{
}

PtyBridge::~PtyBridge()
{
    if (open_)
        closePort();
    if (control_ >= 0) {
        ::close(control_);
        ::unlink(controlPath_.c_str());
    }
    // Only a link the bridge made goes, and the private folder it made for it.
    std::string names;
    if (!link_.empty() && readLink(link_, names) && (names == waiting_.slave() || names == session_.slave()))
        ::unlink(link_.c_str());
    if (!privateFolder_.empty())
        ::rmdir(privateFolder_.c_str());
    session_.close();
    waiting_.close();
    spare_.close();
}

bool PtyBridge::create(const std::string& linkPath, const std::string& controlPath, std::string& error)
{
    if (!waiting_.create(error) || !spare_.create(error))
        return false;
    if (!waiting_.threads())
        error = "without CAP_SYS_ADMIN, two threads of one program opening the terminal at the same moment count as one; ";
    // Only a link is ever replaced: a file of that name stays, and a link of our own is used.
    struct stat st {};
    link_ = linkPath;
    if (!link_.empty() && ::lstat(link_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error += link_ + " exists and is no link: not replaced, the terminal's link is in a private folder; ";
        link_.clear();
    }
    if (link_.empty()) {
        const char* temporary = std::getenv("TMPDIR");
        std::string folder = std::string(temporary && *temporary ? temporary : "/tmp") + "/ptybridge-XXXXXX";
        if (!::mkdtemp(folder.data())) {
            error += "cannot make a folder for the terminal's link: " + std::string(std::strerror(errno));
            return false;
        }
        privateFolder_ = folder;
        link_ = folder + "/tty";
    }
    if (!pointLinkAt(waiting_.slave())) {
        error += "cannot link " + link_ + ": " + std::strerror(errno);
        return false;
    }

    if (!controlPath.empty()) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (controlPath.size() >= sizeof address.sun_path) {
            error += "the control socket's path is too long: " + controlPath;
            return false;
        }
        std::memcpy(address.sun_path, controlPath.c_str(), controlPath.size() + 1);
        control_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (control_ < 0 || ::bind(control_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(control_, 8) != 0) {
            error += "cannot listen on " + controlPath + ": " + std::strerror(errno);
            if (control_ >= 0)
                ::close(control_);
            control_ = -1;
            return false;
        }
        controlPath_ = controlPath;
    }
    clock_ = std::chrono::steady_clock::now();
    return true;
}

bool PtyBridge::pointLinkAt(const std::string& slave)
{
    // A new link beside the old one, renamed over it: the link names one terminal or the
    // other at every moment, never none.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string next = link_ + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        if (::symlink(slave.c_str(), next.c_str()) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (::rename(next.c_str(), link_.c_str()) == 0)
            return true;
        const int error = errno;
        ::unlink(next.c_str());
        errno = error;
        return false;
    }
    errno = EEXIST;
    return false;
}

Terminal PtyBridge::takeWaiting()
{
    Terminal taken = std::move(waiting_);
    waiting_ = std::move(spare_);
    // Locked right after the link's move, so that an open that found it by the link just before
    // has the least time to find it locked; let go of only then, so that no program opens it
    // any more once a program's bytes may enter it.
    if (!pointLinkAt(waiting_.slave()))
        report_("cannot move " + link_ + " on: " + std::strerror(errno));
    taken.lock();
    taken.release();
    std::string error;
    if (!spare_.create(error)) {
        report_(error);
        failed_ = true;
    }
    return taken;
}

void PtyBridge::followTerminals()
{
    if (failed_)
        return;
    const bool opened = waiting_.follow();
    // A session whose program has gone ends before the next one starts. Its notices are read
    // after the waiting terminal's: a program's close that came before its next open read
    // there is read here.
    if (open_ && !sessionAlone())
        closePort();
    if (!opened)
        return;
    // A program opened the waiting terminal (and may have closed it again): the terminal is
    // taken, and locked, so that the programs on it are those that opened it by now. Their
    // bytes reach the port only in a session of one program alone.
    Terminal taken = takeWaiting();
    taken.follow();
    const int programs = taken.programs();
    if (programs == 1 && !open_) {
        session_ = std::move(taken);
        openPort();
    } else if (programs > 0) {
        // A second program while a session runs, or two programs at once on one terminal:
        // the terminal is hung up, none of their bytes having reached the port.
        report_("a second program refused");
    }
    // No program on it any more: it went before its session, having sent and got nothing.
}

bool PtyBridge::sessionAlone()
{
    session_.follow();
    return session_.programs() == 1;
}

int PtyBridge::run(const volatile std::sig_atomic_t& stop)
{
    while (!stop) {
        if (turn_)
            turn_();
        followTerminals();
        if (failed_)
            return 1;
        if (!open_) {
            waitReal(kTurnMs);
            advanceClock();
            continue;
        }
        pollfd fds[4] = {{waiting_.notices(), POLLIN, 0},
                         {session_.notices(), POLLIN, 0},
                         {session_.master(), static_cast<short>((write_ ? 0 : POLLIN) | (toTerminal_.empty() ? 0 : POLLOUT)), 0},
                         {control_, POLLIN, 0}};
        const nfds_t count = control_ >= 0 ? 4 : 3;
        if (::poll(fds, count, 0) == 0) {
            // Nothing to do at once: wait a little for the terminals, their opens or the socket.
            ::poll(fds, count, kTurnMs);
        }
        if (control_ >= 0 && (fds[3].revents & POLLIN))
            serveControl();
        // The session's program closed, or a program opened a terminal: that comes first.
        if ((fds[0].revents | fds[1].revents) & POLLIN)
            continue;
        // What the program set before writing its bytes is applied before they go out.
        applySettings(false);
        pump(fds[2].revents);
        if (failed_)
            return 1;
        advanceClock();
    }
    return 0;
}

void PtyBridge::pump(short revents)
{
    if (write_ && write_->done()) {
        const IoResult& r = write_->wait();
        if (r.status != STATUS_SUCCESS)
            report_("write failed: status " + statusText(r.status));
        write_.reset();
    }
    if (!write_ && (revents & POLLIN)) {
        std::uint8_t buffer[kChunk];
        const ssize_t n = ::read(session_.master(), buffer, sizeof buffer);
        // Bytes read once the program's close or a second program's open is noticed are not
        // sent on; a second program's open is noticed before it can write, so that none of its
        // bytes go either.
        if (n > 0 && sessionAlone())
            write_ = file_.startWrite(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    }
    if (toTerminal_.size() < kTerminalBacklog) {
        const IoResult r = file_.read(kChunk);
        if (r.status != STATUS_SUCCESS) {
            // The port is of no more use (the phone left): the bridge ends.
            report_("read failed: status " + statusText(r.status));
            failed_ = true;
            return;
        }
        toTerminal_.insert(toTerminal_.end(), r.data.begin(), r.data.end());
    }
    // Nor does the port's answer go to a terminal that another program may read.
    if (!toTerminal_.empty() && sessionAlone()) {
        const ssize_t n = ::write(session_.master(), toTerminal_.data(), toTerminal_.size());
        if (n > 0)
            toTerminal_.erase(toTerminal_.begin(), toTerminal_.begin() + n);
    }
}

void PtyBridge::openPort()
{
    const NTSTATUS status = hkernel::UserFile::open(port_, file_);
    if (status != STATUS_SUCCESS) {
        report_("cannot open " + port_ + ": status " + statusText(status));
        failed_ = true;
        return;
    }
    open_ = true;
    // Nothing of an earlier session is left in the port.
    const ULONG purge = SERIAL_PURGE_TXABORT | SERIAL_PURGE_RXABORT | SERIAL_PURGE_TXCLEAR | SERIAL_PURGE_RXCLEAR;
    file_.deviceControl(IOCTL_SERIAL_PURGE, bytesOf(purge), 0);
    // Reads return what has arrived, at once: the loop comes back for more.
    const SERIAL_TIMEOUTS timeouts{0xFFFFFFFFu, 0, 0, 0, 0};
    file_.deviceControl(IOCTL_SERIAL_SET_TIMEOUTS, bytesOf(timeouts), 0);
    applySettings(true);
    file_.deviceControl(IOCTL_SERIAL_SET_DTR, {}, 0);
    if (!applied_.rtsCts)
        file_.deviceControl(IOCTL_SERIAL_SET_RTS, {}, 0);
    report_("port opened " + applied_.text());
}

void PtyBridge::closePort()
{
    // The program is gone: what it wrote and the port did not take yet is dropped, as a COM
    // port's close cancels its pending requests.
    if (write_) {
        write_->cancel();
        write_->wait();
        write_.reset();
    }
    file_.close();
    // The phone may still hold bytes of the session toward the host: the answer to the last
    // command, which the driver had not read yet (its reader may start late, or wait for room).
    // The next open's reader would hand them to the next program; closed, the driver reads no
    // more, so they are dropped now.
    if (portClosed_)
        portClosed_();
    open_ = false;
    frame_.reset();
    toTerminal_.clear();
    // Nothing of the session stays: neither what the program wrote and the bridge did not
    // take, nor what the port sent that the program never read. They go with its terminal.
    session_.close();
    report_("port closed");
}

void PtyBridge::applySettings(bool all)
{
    TtySettings tty;
    if (!readTty(session_.master(), tty))
        return;
    if (frame_) {
        constexpr unsigned kFrame = CSIZE | PARENB | PARODD | CMSPAR;
        tty.cflag = (tty.cflag & ~kFrame) | (*frame_ & kFrame);
    }
    const PortSettings next = portSettings(tty);
    if (!all && next == applied_)
        return;
    auto send = [this](ULONG code, std::span<const std::uint8_t> in, const char* what) {
        const NTSTATUS status = file_.deviceControl(code, in, 0).status;
        if (status != STATUS_SUCCESS)
            report_(std::string("the port refused the ") + what + ": status " + statusText(status));
    };
    if (all || next.hangUp != applied_.hangUp)
        send(next.hangUp ? IOCTL_SERIAL_CLR_DTR : IOCTL_SERIAL_SET_DTR, {}, next.hangUp ? "hang-up" : "DTR");
    if (!next.hangUp && (all || next.baud != applied_.baud)) {
        const SERIAL_BAUD_RATE baud{next.baud};
        send(IOCTL_SERIAL_SET_BAUD_RATE, bytesOf(baud), "baud rate");
    }
    if (all || !next.sameLine(applied_))
        send(IOCTL_SERIAL_SET_LINE_CONTROL, bytesOf(next.line), "line control");
    if (all || !next.sameChars(applied_)) {
        SERIAL_CHARS chars = as<SERIAL_CHARS>(file_.deviceControl(IOCTL_SERIAL_GET_CHARS, {}, sizeof(SERIAL_CHARS)));
        chars.XonChar = next.xonChar;
        chars.XoffChar = next.xoffChar;
        send(IOCTL_SERIAL_SET_CHARS, bytesOf(chars), "flow characters");
    }
    if (all || !next.sameFlow(applied_)) {
        const SERIAL_HANDFLOW now =
            as<SERIAL_HANDFLOW>(file_.deviceControl(IOCTL_SERIAL_GET_HANDFLOW, {}, sizeof(SERIAL_HANDFLOW)));
        send(IOCTL_SERIAL_SET_HANDFLOW, bytesOf(withFlow(now, next)), "flow control");
    }
    const bool changed = !(next == applied_);
    applied_ = next;
    if (changed && !all)
        report_("port settings " + next.text());
}

void PtyBridge::serveControl()
{
    while (true) {
        const int connection = ::accept4(control_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        ptybridge_request request{};
        ptybridge_reply reply{ENOTTY, 0};
        // The request follows the connection at once: the caller sends it right after connecting.
        pollfd p{connection, POLLIN, 0};
        if (::poll(&p, 1, 1000) == 1 && ::recv(connection, &request, sizeof request, 0) == sizeof request) {
            // A program's first calls can come before the loop saw it open the terminal.
            if (request.terminal == waiting_.device())
                followTerminals();
            if (open_ && request.terminal == session_.device()) {
                unsigned value = request.value;
                if (request.op == PTYBRIDGE_SET_FRAME) {
                    frame_ = value;
                    reply.error = 0;
                } else {
                    // The caller waits for this reply, so the settings it made before the
                    // call are already on the terminal: they reach the port first, in the
                    // order the program made them.
                    applySettings(false);
                    reply.error = modemControl(request.op, value);
                }
                reply.value = value;
            }
        }
        ::send(connection, &reply, sizeof reply, MSG_NOSIGNAL);
        ::close(connection);
    }
}

// The program's modem-line and break calls as the port's requests. Lines: TIOCM_DTR and
// TIOCM_RTS are ours to set; CTS, DSR, carrier and ring come from the modem status.
int PtyBridge::modemControl(unsigned op, unsigned& value)
{
    auto control = [this](ULONG code) { return file_.deviceControl(code, {}, 0).status; };
    switch (op) {
    case PTYBRIDGE_GET_LINES: {
        const IoResult lines = file_.deviceControl(IOCTL_SERIAL_GET_DTRRTS, {}, sizeof(ULONG));
        const IoResult modem = file_.deviceControl(IOCTL_SERIAL_GET_MODEMSTATUS, {}, sizeof(ULONG));
        if (lines.status != STATUS_SUCCESS || modem.status != STATUS_SUCCESS)
            return EIO;
        const ULONG out = as<ULONG>(lines), msr = as<ULONG>(modem);
        value = ((out & SERIAL_DTR_STATE) ? TIOCM_DTR : 0) | ((out & SERIAL_RTS_STATE) ? TIOCM_RTS : 0) |
                ((msr & SERIAL_MSR_CTS) ? TIOCM_CTS : 0) | ((msr & SERIAL_MSR_DSR) ? TIOCM_DSR : 0) |
                ((msr & SERIAL_MSR_DCD) ? TIOCM_CAR : 0) | ((msr & SERIAL_MSR_RI) ? TIOCM_RNG : 0);
        return 0;
    }
    case PTYBRIDGE_SET_LINES:
    case PTYBRIDGE_SET_BITS:
    case PTYBRIDGE_CLEAR_BITS: {
        // TIOCMSET changes only the lines that differ: a line under handshake that keeps its
        // state is no refusal.
        const IoResult lines = file_.deviceControl(IOCTL_SERIAL_GET_DTRRTS, {}, sizeof(ULONG));
        if (lines.status != STATUS_SUCCESS)
            return EIO;
        const ULONG now = as<ULONG>(lines);
        for (const auto& [bit, state, on, off] :
             {std::tuple{TIOCM_DTR, SERIAL_DTR_STATE, IOCTL_SERIAL_SET_DTR, IOCTL_SERIAL_CLR_DTR},
              std::tuple{TIOCM_RTS, SERIAL_RTS_STATE, IOCTL_SERIAL_SET_RTS, IOCTL_SERIAL_CLR_RTS}}) {
            const bool named = (value & static_cast<unsigned>(bit)) != 0;
            if (op != PTYBRIDGE_SET_LINES && !named)
                continue;
            const bool raise = op == PTYBRIDGE_CLEAR_BITS ? false : named;
            if (op == PTYBRIDGE_SET_LINES && raise == ((now & static_cast<ULONG>(state)) != 0))
                continue;
            const NTSTATUS status = control(raise ? on : off);
            if (status != STATUS_SUCCESS)
                return errnoOf(status);
        }
        return 0;
    }
    case PTYBRIDGE_BREAK_ON:
        return control(IOCTL_SERIAL_SET_BREAK_ON) == STATUS_SUCCESS ? 0 : EIO;
    case PTYBRIDGE_BREAK_OFF:
        return control(IOCTL_SERIAL_SET_BREAK_OFF) == STATUS_SUCCESS ? 0 : EIO;
    case PTYBRIDGE_BREAK_PULSE: {
        if (control(IOCTL_SERIAL_SET_BREAK_ON) != STATUS_SUCCESS)
            return EIO;
        hkernel::advanceMs(kBreakMs);
        return control(IOCTL_SERIAL_SET_BREAK_OFF) == STATUS_SUCCESS ? 0 : EIO;
    }
    default:
        return EINVAL;
    }
}

void PtyBridge::advanceClock()
{
    const auto now = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - clock_).count();
    if (ms <= 0) {
        hkernel::settle();
        return;
    }
    // A long stall of the process (a debugger) does not make the drivers' timers race ahead.
    hkernel::advanceMs(std::min<std::int64_t>(ms, 100));
    clock_ += std::chrono::milliseconds(ms);
}

void PtyBridge::waitReal(int ms)
{
    // A program's open of the link ends the wait at once.
    pollfd fds[2] = {{waiting_.notices(), POLLIN, 0}, {control_, POLLIN, 0}};
    if (::poll(fds, control_ >= 0 ? 2 : 1, ms) > 0 && control_ >= 0 && (fds[1].revents & POLLIN))
        serveControl();
}

} // namespace ptybridge
