#pragma once
// The executive's engine: the threads the kernel knows, the dispatcher lock, the virtual clock,
// timers, the DPC queues of the simulated processors, the system work queues, blocking waits
// and the detection of waits that can never end.
//
// Threads: client threads (the test and any thread it starts) register on their first kernel
// call and run at PASSIVE_LEVEL; processor threads run DPCs at DISPATCH_LEVEL; worker threads
// run work items at PASSIVE_LEVEL, more of them being started while every worker is busy.
// A thread is Running, Waiting (in a kernel wait), Idle (a processor or worker with nothing to
// do) or Advancing (a client inside advance()). Time moves only in advance(), or by itself when
// every client thread waits and nothing runs: then the clock jumps to the next timer or wait
// time-out; with nothing left to jump to, the waits are reported as a deadlock.
#include "hkernel/KernelApi.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace hkernel::detail {

enum class Role { Client, Processor, Worker, System };
enum class RunState { Running, Waiting, Idle, Advancing };

struct ThreadRecord {
    Role role = Role::Client;
    std::string name;
    int processor = -1;
    std::uint64_t generation = 0; // session the record is registered in (0: none)

    // Used only by the thread itself.
    KIRQL irql = PASSIVE_LEVEL;
    int spinLocksHeld = 0;
    static constexpr int kTrackedLocks = 16;
    PKSPIN_LOCK heldLocks[kTrackedLocks] = {}; // the first spin locks held, in the order taken
    KIRQL lockBaseIrql = PASSIVE_LEVEL; // the IRQL before the first of the held spin locks
    int apcWaitAllowance = 0; // > 0 while the thread acquires or holds a fast mutex
    const char* nextLabel = nullptr;
    const void* requestor = nullptr; // user requestor whose request the thread serves
    void* threadObject = nullptr;    // system threads: the thread object KeGetCurrentThread returns

    // Guarded by the dispatcher lock.
    RunState state = RunState::Running;
    std::vector<DISPATCHER_HEADER*> waitObjects;
    WAIT_TYPE waitType = WaitAny;
    LONGLONG deadline = -1; // interrupt time; -1: no time-out
    std::string waitLabel;
    const void* waitCaller = nullptr;
    bool waiting = false;
    NTSTATUS waitResult = STATUS_SUCCESS;
    std::condition_variable wake;
};

// The lock-order check: every spin lock taken while others are held records that order; the
// opposite order, anywhere later in the session, is a fault (two processors taking them so
// would deadlock). A freed block and a new session forget the locks they held.
void lockOrderForget(const void* begin, std::size_t size);
void lockOrderReset();

// The record of the calling thread (registered as a client thread when new).
ThreadRecord& currentThread();
// The record of the calling thread when it has one, without registering it.
ThreadRecord* knownThread();
// Makes `record` the calling thread's record (a system thread starting).
void bindCurrentThread(ThreadRecord* record);

// System time of interrupt time 0 (1 January 2024, 100 ns units since 1601).
constexpr LONGLONG kSystemTimeBase = 133485408000000000LL;
constexpr ULONG kTimeIncrement = 156250; // one clock tick, 15.625 ms

struct WorkEntry {
    std::function<void()> run;
    const void* item = nullptr; // the work item, for checks on free and re-queue
    std::string label;
};

class Scheduler {
public:
    struct Config {
        int processors = 2;
        LONGLONG stallBudget = 600LL * 10000000; // 100 ns units of auto-advance before a report
    };

    static Scheduler& instance();

    void start(const Config& config);
    // Stops the processors and workers; returns a description of threads that were still in a
    // kernel wait (they are released with STATUS_UNSUCCESSFUL).
    std::string stop();
    bool active() const { return active_; }
    std::uint64_t generation() const { return generation_; }

    std::mutex& lock() { return mutex_; }

    // Registers the calling client thread when needed (dispatcher lock not held).
    void ensureRegistered(ThreadRecord& t);
    // Registers a system thread as running, before it starts (lock not held); false outside a
    // session.
    bool registerSystem(ThreadRecord& t);
    void unregister(ThreadRecord& t);

    // ---- Clock ----
    LONGLONG now() const;                 // interrupt time, 100 ns units
    void advance(LONGLONG delta);         // called by a client thread
    std::optional<LONGLONG> nextEvent(); // for reports and tests (lock not held)

    // ---- Waits (lock not held by the caller) ----
    // Objects: DISPATCHER_HEADERs. timeout as the kernel routines take it (none: for ever).
    NTSTATUS wait(DISPATCHER_HEADER** objects, ULONG count, WAIT_TYPE type,
                  const LARGE_INTEGER* timeout, const char* defaultLabel, const void* caller);
    // Called with the lock held after an object's state changed.
    void signalled(std::unique_lock<std::mutex>& lock, DISPATCHER_HEADER* object);
    bool isSignalled(const DISPATCHER_HEADER* object, const ThreadRecord* thread) const;
    void consume(DISPATCHER_HEADER* object, ThreadRecord* thread);

    // ---- Timers (lock held) ----
    BOOLEAN setTimer(std::unique_lock<std::mutex>& lock, KTIMER* timer, LONGLONG dueTime,
                     LONG period, KDPC* dpc);
    BOOLEAN cancelTimer(KTIMER* timer);

    // ---- DPCs (lock held) ----
    BOOLEAN insertDpc(std::unique_lock<std::mutex>& lock, KDPC* dpc, PVOID arg1, PVOID arg2);
    BOOLEAN removeDpc(KDPC* dpc);
    void flushDpcs(); // lock not held
    int processorCount() const { return static_cast<int>(processors_.size()); }

    // ---- Work queues (lock not held) ----
    void queueWork(WORK_QUEUE_TYPE queue, WorkEntry entry);
    bool isWorkQueued(const void* item);

    // Throws nothing; describes queued timers, DPCs and work for reports (lock held).
    std::string describePending() const;
    // True when a timer, queued DPC or queued work item lies inside [begin, end) (lock not held).
    std::string findQueuedIn(const void* begin, const void* end);

private:
    struct Processor {
        std::unique_ptr<ThreadRecord> record;
        std::deque<KDPC*> queue;
        KDPC* running = nullptr;
        std::thread thread;
        std::atomic<bool> exited{false};
    };
    struct WorkQueue {
        std::deque<WorkEntry> items;
        std::vector<std::unique_ptr<ThreadRecord>> workers;
        std::vector<std::thread> threads;
        std::vector<std::unique_ptr<std::atomic<bool>>> exited;
    };

    Scheduler() = default;
    void setRunning(ThreadRecord& t);
    void setStopped(std::unique_lock<std::mutex>& lock, ThreadRecord& t, RunState state);
    void checkProgress(std::unique_lock<std::mutex>& lock);
    void moveClockTo(std::unique_lock<std::mutex>& lock, LONGLONG time);
    std::optional<LONGLONG> nextEventLocked() const;
    void expireTimer(std::unique_lock<std::mutex>& lock, KTIMER* timer);
    void completeWait(ThreadRecord& t, NTSTATUS status);
    bool trySatisfy(ThreadRecord& t);
    void reportDeadlock(std::unique_lock<std::mutex>& lock, const char* why);
    std::string describeWaits() const;
    void processorMain(Processor& p);
    void workerMain(WorkQueue& q, ThreadRecord& self, std::atomic<bool>& exited);
    void wakeFlushWaiters();

    mutable std::mutex mutex_;
    std::condition_variable quiet_;
    std::atomic<bool> active_{false};
    bool stopping_ = false;
    std::atomic<std::uint64_t> generation_{0};
    Config config_;
    LONGLONG now_ = 0;
    LONGLONG autoAdvanced_ = 0;
    int deadlocksCaptured_ = 0;

    std::vector<ThreadRecord*> threads_; // every registered thread
    int running_ = 0;
    int advancing_ = 0;
    int clients_ = 0;
    std::vector<ThreadRecord*> waiters_;
    std::vector<ThreadRecord*> flushWaiters_;

    std::uint64_t timerSeq_ = 0;
    std::map<std::pair<LONGLONG, std::uint64_t>, KTIMER*> timers_;
    std::unordered_map<KTIMER*, std::pair<LONGLONG, std::uint64_t>> timerIndex_;

    std::vector<std::unique_ptr<Processor>> processors_;
    unsigned nextProcessor_ = 0;
    WorkQueue queues_[MaximumWorkQueue];
};

} // namespace hkernel::detail
