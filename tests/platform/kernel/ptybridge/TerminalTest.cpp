// The programs a bridge terminal counts, from real opens and closes of a real pseudo-terminal:
// each case opens and closes the slave in threads of a program before the bridge takes the
// terminal (its notices read in between where a case says so), then takes it (locks it and lets
// go of it) and reads what is left, as the bridge does.
#include "Terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using ptybridge::Terminal;

// A thread of a program, which opens and closes the slave when told, and closes what it still
// has open at its end. The bridge is never the thread that opens: its own close of the terminal
// it lets go of is no program's.
class ProgramThread {
public:
    explicit ProgramThread(std::string slave) : slave_(std::move(slave)), thread_([this] { serve(); }) {}
    ~ProgramThread()
    {
        closeAll();
        run(nullptr);
        thread_.join();
    }
    ProgramThread(const ProgramThread&) = delete;
    ProgramThread& operator=(const ProgramThread&) = delete;

    void open()
    {
        run([this] { fds_.push_back(::open(slave_.c_str(), O_RDWR | O_NOCTTY)); });
    }
    void close()
    {
        run([this] {
            ::close(fds_.back());
            fds_.pop_back();
        });
    }
    void closeAll()
    {
        run([this] {
            for (int fd : fds_)
                ::close(fd);
            fds_.clear();
        });
    }
    bool allOpened()
    {
        bool all = true;
        run([&] { all = std::find(fds_.begin(), fds_.end(), -1) == fds_.end(); });
        return all;
    }

private:
    // Runs `task` on the thread and waits for it; none ends the thread.
    void run(std::function<void()> task)
    {
        std::unique_lock lock(mutex_);
        task_ = std::move(task);
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !pending_; });
    }
    void serve()
    {
        std::unique_lock lock(mutex_);
        for (bool more = true; more;) {
            changed_.wait(lock, [this] { return pending_; });
            more = static_cast<bool>(task_);
            if (more)
                task_();
            pending_ = false;
            changed_.notify_all();
        }
    }

    std::string slave_;
    std::vector<int> fds_; // the thread's own
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool pending_ = false;
    std::thread thread_;
};

TEST(TerminalTest, CountsTheProgramsThatHaveItOpenFromNoticesThatMergeWhatAThreadDid)
{
    struct Case {
        const char* what;
        // The opens and closes before the take, by one thread of a program and another.
        std::function<void(ProgramThread&, ProgramThread&, Terminal&)> before;
        int programs;
        bool threads; // needs notices that name threads
    };
    const Case cases[] = {
        {"a program that opened it", [](ProgramThread& p, ProgramThread&, Terminal&) { p.open(); }, 1, false},
        {"a program that opened and closed it",
         [](ProgramThread& p, ProgramThread&, Terminal&) { p.open(); p.close(); }, 0, false},
        {"one that opened, closed and opened it again before a look",
         [](ProgramThread& p, ProgramThread&, Terminal&) { p.open(); p.close(); p.open(); }, 1, false},
        {"one that closed and opened it again once its open was seen",
         [](ProgramThread& p, ProgramThread&, Terminal& t) { p.open(); t.follow(); p.close(); p.open(); }, 1, false},
        {"one that opened it again once its open and close were seen",
         [](ProgramThread& p, ProgramThread&, Terminal& t) { p.open(); p.close(); t.follow(); p.open(); }, 1, false},
        {"a second open once the first was seen",
         [](ProgramThread& p, ProgramThread&, Terminal& t) { p.open(); t.follow(); p.open(); }, 2, false},
        {"two threads of one program", [](ProgramThread& p, ProgramThread& q, Terminal&) { p.open(); q.open(); }, 2, true},
        // The notice of the thread that left reads like that of one that closed and opened
        // again: the program that stays is refused too.
        {"a thread that opened and closed it as another opened it",
         [](ProgramThread& p, ProgramThread& q, Terminal&) { q.open(); q.close(); p.open(); }, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal terminal;
        std::string error;
        ASSERT_TRUE(terminal.create(error)) << error;
        if (c.threads && !terminal.threads())
            continue; // the kernel names threads only to a watcher with CAP_SYS_ADMIN
        ProgramThread one(terminal.slave()), other(terminal.slave());
        c.before(one, other, terminal);
        ASSERT_TRUE(one.allOpened() && other.allOpened());
        terminal.lock();
        terminal.release();
        terminal.follow();
        EXPECT_EQ(terminal.programs(), c.programs);
        // Once they have all closed it, none has it open: the session ends.
        one.closeAll();
        other.closeAll();
        terminal.follow();
        EXPECT_EQ(terminal.programs(), 0);
    }
}

TEST(TerminalTest, ATakenTerminalOpensToNoOne)
{
    Terminal terminal;
    std::string error;
    ASSERT_TRUE(terminal.create(error)) << error;
    terminal.lock();
    terminal.release();
    const int fd = ::open(terminal.slave().c_str(), O_RDWR | O_NOCTTY);
    const int why = errno;
    EXPECT_LT(fd, 0);
    EXPECT_EQ(why, EIO);
    if (fd >= 0)
        ::close(fd);
}

TEST(TerminalTest, TheLastCloseOfATakenTerminalShowsBeforeItsNotice)
{
    Terminal terminal;
    std::string error;
    ASSERT_TRUE(terminal.create(error)) << error;
    ProgramThread program(terminal.slave());
    program.open();
    terminal.lock();
    terminal.release();
    terminal.follow();
    EXPECT_EQ(terminal.programs(), 1);
    program.close();
    EXPECT_EQ(terminal.programs(), 0);
}

} // namespace
