#pragma once
// One pseudo-terminal of the bridge: the bridge keeps its master side, a program opens its
// slave by name. Each session of the port has a terminal of its own, so that nothing a program
// left in one (bytes it wrote and the bridge did not take, bytes the port sent it that it did
// not read) can reach the next program, and the end of a session is the kernel's own hang-up of
// the master once no program has the slave open any more.
#include <string>

#include <sys/types.h>

namespace ptybridge {

class Terminal {
public:
    Terminal() = default;
    ~Terminal() { close(); }
    Terminal(Terminal&& other) noexcept { *this = static_cast<Terminal&&>(other); }
    Terminal& operator=(Terminal&& other) noexcept;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // A new terminal, raw 9600 8N1, whose opens the inotify descriptor `watch` reports from now
    // on; false with `error` set when it cannot be made.
    bool create(int watch, std::string& error);
    // Closes the master: a program that still has the slave open is hung up (its reads end,
    // its writes fail with EIO), and whatever the terminal held is gone.
    void close();
    // Stops reporting the terminal's opens.
    void unwatch();

    bool isOpen() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string& slave() const { return slave_; }
    dev_t device() const { return device_; }
    int watched() const { return watched_; }   // the inotify watch descriptor, -1 once unwatched
    // Whether the programs that opened the slave have all closed it.
    bool hungUp() const;
    // Whether a program wrote bytes the bridge has not read.
    bool hasInput() const;

private:
    int master_ = -1;
    std::string slave_;
    dev_t device_ = 0;
    int watch_ = -1;
    int watched_ = -1;
};

} // namespace ptybridge
