#include "Terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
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
    notices_ = ::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_FID | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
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
    opened_ = closed_ = 0;
    lost_ = false;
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
            // One notice a process: its opens and closes since the last read are one notice's.
            if (event->vers != FANOTIFY_METADATA_VERSION || (event->mask & FAN_Q_OVERFLOW))
                lost_ = true;
            if (event->mask & FAN_OPEN)
                ++opened_;
            if (event->mask & FAN_CLOSE)
                ++closed_;
        }
    }
    return any;
}

int Terminal::programs() const
{
    return lost_ ? 2 : std::max(opened_ - closed_, 0);
}

void Terminal::lock()
{
    const int locked = 1;
    ::ioctl(master_, TIOCSPTLCK, &locked);
}

void Terminal::startOutput()
{
    ::tcflow(held_, TCOON);
}

} // namespace ptybridge
