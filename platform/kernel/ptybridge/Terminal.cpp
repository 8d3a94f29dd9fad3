#include "Terminal.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace ptybridge {

Terminal& Terminal::operator=(Terminal&& other) noexcept
{
    if (this != &other) {
        close();
        master_ = std::exchange(other.master_, -1);
        slave_ = std::move(other.slave_);
        device_ = std::exchange(other.device_, 0);
        watch_ = std::exchange(other.watch_, -1);
        watched_ = std::exchange(other.watched_, -1);
    }
    return *this;
}

bool Terminal::create(int watch, std::string& error)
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
    struct stat node{};
    watch_ = watch;
    watched_ = ::inotify_add_watch(watch, name, IN_OPEN);
    if (::stat(name, &node) != 0 || watched_ < 0) {
        error = std::string("cannot watch ") + name + ": " + std::strerror(errno);
        close();
        return false;
    }
    device_ = node.st_rdev;
    return true;
}

void Terminal::unwatch()
{
    if (watched_ >= 0)
        ::inotify_rm_watch(watch_, watched_);
    watched_ = -1;
}

void Terminal::close()
{
    unwatch();
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
    slave_.clear();
    device_ = 0;
}

bool Terminal::hungUp() const
{
    pollfd p{master_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

bool Terminal::hasInput() const
{
    pollfd p{master_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

} // namespace ptybridge
