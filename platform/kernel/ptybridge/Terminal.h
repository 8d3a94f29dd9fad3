#pragma once
// One pseudo-terminal of the bridge: the bridge keeps its master side, a program opens its
// slave by name. Each session of the port has a terminal of its own, and a terminal serves one
// program, whatever the timing of the programs' opens and closes:
// - Nothing a program writes enters the terminal before the bridge has taken it: the bridge
//   holds the slave open itself with its output stopped (TCOOFF), so that a program's write
//   waits (a non-blocking one fails with EAGAIN). Nor does the bridge write to a terminal
//   before that, so a program that opens the terminal and closes it again before the bridge
//   has taken it leaves nothing in it.
// - Taking it, the bridge locks it (TIOCSPTLCK): no open of it succeeds any more, whoever opens
//   it (EIO), so the programs that have it open are those that had opened it by then. Only then
//   does it let go of the slave (its output started, its own descriptor closed), so that the
//   master tells from then on whether any program has the slave open (it reads as hung up once
//   none has).
// - The bridge counts them from the kernel's notices of each open and close of the slave
//   (fanotify), one notice for what a thread did since the bridge's last read (a process, for
//   a bridge without CAP_SYS_ADMIN: the kernel names threads only to a watcher with it): the
//   opens of two threads or programs are two notices, where inotify merges two opens that come
//   together. A thread's first notice holding both an open and a close is a program that left,
//   or one that closed and opened again at once: it counts as a program while the terminal is
//   still open to any.
// Closing the master hangs up every program that has the slave open (its reads end, its writes
// fail with EIO), and whatever the terminal held is gone.
#include <string>
#include <vector>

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

    // The program's bytes come in from now on, and the master tells whether any program has
    // the slave open.
    void release();
    // No open of the slave succeeds from now on.
    void lock();
    // Reads the notices of opens and closes that came; true when there was any.
    bool follow();
    // The programs that have the slave open, as far as the notices read tell; none once the
    // released terminal is open to no program, and two when the kernel could not keep all of
    // its notices.
    int programs() const;

    bool isOpen() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string& slave() const { return slave_; }
    dev_t device() const { return device_; }
    // The descriptor that is readable when notices came.
    int notices() const { return notices_; }
    // Whether the notices name threads (else processes).
    bool threads() const { return threads_; }

private:
    // Whether a program has the slave open: a released terminal's master reads as hung up once
    // none has.
    bool openToPrograms() const;

    int master_ = -1;
    int held_ = -1;      // the bridge's own descriptor of the slave, until it is released
    int notices_ = -1;
    std::string slave_;
    dev_t device_ = 0;
    bool threads_ = false;
    pid_t self_ = 0;     // the bridge in the notices, once it closed its own descriptor
    struct Opener {
        pid_t thread;
        bool mayHaveLeft; // its first notice held its close too
    };
    std::vector<Opener> openers_;
    int opened_ = 0;
    int closed_ = 0;
    bool lost_ = false;
};

} // namespace ptybridge
