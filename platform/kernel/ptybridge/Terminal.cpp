#include "Terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace ptybridge {

namespace {

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

Terminal& Terminal::operator=(Terminal&& other) noexcept
{
    if (this != &other) {
        close();
        master_ = std::exchange(other.master_, -1);
        held_ = std::exchange(other.held_, -1);
        notices_ = std::exchange(other.notices_, -1);
        slave_ = std::move(other.slave_);
        device_ = std::exchange(other.device_, 0);
        threads_ = std::exchange(other.threads_, false);
        self_ = std::exchange(other.self_, 0);
        openers_ = std::exchange(other.openers_, {});
        opened_ = std::exchange(other.opened_, 0);
        closed_ = std::exchange(other.closed_, 0);
        lost_ = std::exchange(other.lost_, false);
    }
    return *this;
}

bool Terminal::create(std::string& error)
{
    close();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        close();
        return false;
    }
    slave_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Raw 9600 8N1: the settings of a pty master are its slave's.
    termios t{};
    ::tcgetattr(master_, &t);
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&t, B9600);
    ::tcsetattr(master_, TCSANOW, &t);
    // The bridge's own open comes before the watch, so that only the programs' are noticed.
    struct stat node{};
    held_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (held_ < 0 || ::tcflow(held_, TCOOFF) != 0 || ::fstat(held_, &node) != 0) {
        error = std::string("cannot hold ") + name + ": " + std::strerror(errno);
        close();
        return false;
    }
    device_ = node.st_rdev;
    // Notices that name threads keep two threads' opens apart; the kernel gives them only to a
    // watcher with CAP_SYS_ADMIN, and a process's to any other.
    constexpr unsigned kNotices = FAN_CLASS_NOTIF | FAN_REPORT_FID | FAN_CLOEXEC | FAN_NONBLOCK;
    notices_ = ::fanotify_init(kNotices | FAN_REPORT_TID, O_RDONLY | O_CLOEXEC);
    threads_ = notices_ >= 0;
    if (!threads_ && errno == EPERM)
        notices_ = ::fanotify_init(kNotices, O_RDONLY | O_CLOEXEC);
    if (notices_ < 0 || ::fanotify_mark(notices_, FAN_MARK_ADD, FAN_OPEN | FAN_CLOSE, AT_FDCWD, name) != 0) {
        error = std::string("cannot watch the opens of ") + name + ": " + std::strerror(errno);
        close();
        return false;
    }
    return true;
}

void Terminal::close()
{
    // The watch goes first: the bridge's own close is no program's.
    closeFd(notices_);
    closeFd(master_);
    closeFd(held_);
    slave_.clear();
    device_ = 0;
    threads_ = false;
    self_ = 0;
    openers_.clear();
    opened_ = closed_ = 0;
    lost_ = false;
}

void Terminal::release()
{
    if (held_ < 0)
        return;
    ::tcflow(held_, TCOON);
    // The bridge's close is noticed too, as made by this thread (or process).
    self_ = threads_ ? ::gettid() : ::getpid();
    closeFd(held_);
}

bool Terminal::follow()
{
    bool any = false;
    alignas(fanotify_event_metadata) char buffer[4096];
    for (ssize_t n; notices_ >= 0 && (n = ::read(notices_, buffer, sizeof buffer)) > 0;) {
        const auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
        for (; FAN_EVENT_OK(event, n); event = FAN_EVENT_NEXT(event, n)) {
            any = true;
            if (event->fd >= 0)
                ::close(event->fd);
            if (event->vers != FANOTIFY_METADATA_VERSION || (event->mask & FAN_Q_OVERFLOW)) {
                lost_ = true;
                continue;
            }
            if (self_ != 0 && event->pid == self_)
                continue;
            // One notice a thread: its opens and closes since the last read are one notice's,
            // in an order it does not tell. A thread's first notice holding both is a program
            // that left, or one that closed and opened again at once: it counts as a program
            // while the terminal is open to any, and the thread's next open is taken for the
            // one after it left.
            const bool opened = (event->mask & FAN_OPEN) != 0, closed = (event->mask & FAN_CLOSE) != 0;
            auto opener = std::find_if(openers_.begin(), openers_.end(),
                                       [&](const Opener& o) { return o.thread == event->pid; });
            if (opener == openers_.end()) {
                if (opened)
                    openers_.push_back({event->pid, closed});
                opened_ += opened;
                closed_ += closed && !opened;
                continue;
            }
            const bool reopened = std::exchange(opener->mayHaveLeft, false) && opened && !closed;
            opened_ += opened && !reopened;
            closed_ += closed;
        }
    }
    return any;
}

int Terminal::programs() const
{
    if (lost_)
        return 2;
    if (!openToPrograms())
        return 0;
    return std::max(opened_ - closed_, 0);
}

bool Terminal::openToPrograms() const
{
    // While the bridge holds the slave itself, the master does not tell.
    if (held_ >= 0 || master_ < 0)
        return master_ >= 0;
    pollfd p{master_, 0, 0};
    return ::poll(&p, 1, 0) == 0 || !(p.revents & POLLHUP);
}

void Terminal::lock()
{
    const int locked = 1;
    ::ioctl(master_, TIOCSPTLCK, &locked);
}

} // namespace ptybridge
