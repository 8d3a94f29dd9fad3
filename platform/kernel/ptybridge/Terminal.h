#pragma once
// One pseudo-terminal of the bridge: the bridge keeps its master side, a program opens its
// slave by name. Each session of the port has a terminal of its own, and a terminal serves one
// program, whatever the timing of the programs' opens and closes:
// - Nothing a program writes enters the terminal before the bridge has taken it for a session:
//   the bridge holds the slave open itself with its output stopped (TCOOFF), so that a
//   program's write waits (a non-blocking one fails with EAGAIN) until the session starts.
//   Nor does the bridge write to a terminal before that, so a program that opens the terminal
//   and closes it again before the bridge has taken it leaves nothing in it.
// - Once taken, the terminal is locked (TIOCSPTLCK): no open of it succeeds any more, whoever
//   opens it (EIO), so the programs that have it open are those that had opened it by then.
// - The bridge counts them from the kernel's notices of each open and close of the slave
//   (fanotify, which never merges the notices of two processes into one, where inotify merges
//   two opens that come together).
// Closing the master hangs up every program that has the slave open (its reads end, its writes
// fail with EIO), and whatever the terminal held is gone.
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

    // A new terminal, raw 9600 8N1, its output stopped, its opens and closes noticed from now
    // on; false with `error` set when it cannot be made.
    bool create(std::string& error);
    // Closes the master: a program that still has the slave open is hung up.
    void close();

    // Reads the notices of opens and closes that came; true when there was any.
    bool follow();
    // The programs that have the slave open, as far as the notices read tell; a terminal whose
    // notices the kernel could not all keep counts as opened by two.
    int programs() const;
    // No open of the slave succeeds from now on.
    void lock();
    // The program's bytes come in from now on.
    void startOutput();

    bool isOpen() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string& slave() const { return slave_; }
    dev_t device() const { return device_; }
    // The descriptor that is readable when notices came.
    int notices() const { return notices_; }

private:
    int master_ = -1;
    int held_ = -1;      // the bridge's own descriptor of the slave
    int notices_ = -1;
    std::string slave_;
    dev_t device_ = 0;
    int opened_ = 0;
    int closed_ = 0;
    bool lost_ = false;
};

} // namespace ptybridge
