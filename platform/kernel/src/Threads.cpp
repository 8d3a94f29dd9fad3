// System threads: real threads registered with the executive, so that advancing the clock waits
// for them to block and their waits run on the virtual clock like every other wait.
#include "hkernel/Threads.h"

#include "FaultReport.h"
#include "Objects.h"
#include "Pool.h"
#include "Scheduler.h"
#include "Session.h"

#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace hkernel;
using namespace hkernel::detail;

// The kernel's thread object. The header comes first: a wait on the object waits for the end.
struct _KTHREAD {
    DISPATCHER_HEADER Header;
    KPRIORITY priority = 8;
    // Stays STATUS_PENDING until threadEnded() stores the final status under the state mutex.
    NTSTATUS exitStatus = STATUS_PENDING;
    PKSTART_ROUTINE routine = nullptr;
    PVOID context = nullptr;
    void* tracking = nullptr; // pool block standing for the object's memory (leaks, fault injection)
    ThreadRecord record;
    std::thread thread;
    std::atomic<bool> ended{false};  // the start routine is over (before its waiters wake)
    std::atomic<bool> exited{false}; // the thread no longer touches its object
};

namespace {

constexpr ULONG kTagThread = HX_TAG('T', 'h', 'r', 'e');

// Thrown by PsTerminateSystemThread() to leave the start routine from any call depth; threadMain()
// catches it and takes the status.
struct ThreadExit {
    NTSTATUS status;
};

struct ThreadState {
    std::mutex mutex;
    std::list<std::unique_ptr<_KTHREAD>> threads;
    std::map<const void*, KPRIORITY> otherPriorities; // threads that are not system threads
    // How many of the next PsCreateSystemThread() calls are to fail; each failure counts it down.
    std::size_t failNext = 0;
};

ThreadState& state()
{
    static ThreadState* s = new ThreadState;
    return *s;
}

// Compares addresses only, so a pointer that is no system thread is never dereferenced. The result
// stays usable after the lock is released because entries leave the list only in threadsReset().
// The mutex is not recursive: callers must not hold it.
_KTHREAD* systemThreadOf(const void* thread)
{
    std::lock_guard lock(state().mutex);
    for (const auto& t : state().threads)
        if (t.get() == thread)
            return t.get();
    return nullptr;
}

// Runs on the ending thread, as its last step. The order matters: the status is stored before
// waiters wake, so they can read it, and the object is signalled before the thread leaves the
// scheduler.
void threadEnded(_KTHREAD* t, NTSTATUS status)
{
    ThreadRecord& self = t->record;
    if (self.irql != PASSIVE_LEVEL || self.spinLocksHeld != 0 || self.apcWaitAllowance != 0) {
        fault(FaultKind::Irql, format("system thread %s ended at IRQL %d holding %d spin locks",
                                      describeAddress((const void*)t->routine).c_str(), self.irql,
                                      self.spinLocksHeld));
        // Clears the leftover state after the report, so that the rest of the shutdown runs as at
        // PASSIVE_LEVEL.
        self.irql = PASSIVE_LEVEL;
        self.spinLocksHeld = 0;
        self.apcWaitAllowance = 0;
    }
    Scheduler& sched = Scheduler::instance();
    {
        // The state mutex and the dispatcher lock are taken one after the other, never nested,
        // which rules out a lock-order deadlock here.
        std::lock_guard lock(state().mutex);
        t->exitStatus = status;
        t->ended = true;
    }
    {
        std::unique_lock lock(sched.lock());
        t->Header.SignalState = 1;
        sched.signalled(lock, &t->Header);
    }
    sched.unregister(self);
    objectDereference(t); // the thread's own reference
    // Must be the last access to the object: once threadsReset() sees it, it joins the thread and
    // destroys the object.
    t->exited = true;
}

void threadMain(_KTHREAD* t)
{
    bindCurrentThread(&t->record);
    t->record.irql = PASSIVE_LEVEL;
    NTSTATUS status = STATUS_SUCCESS;
    try {
        t->routine(t->context);
    } catch (const ThreadExit& e) {
        status = e.status;
    }
    threadEnded(t, status);
}

} // namespace

namespace hkernel {

// Ended threads are listed too, with running false and their exit status, until threadsReset()
// empties the list.
std::vector<SystemThreadInfo> systemThreads()
{
    std::vector<SystemThreadInfo> out;
    std::lock_guard lock(state().mutex);
    for (const auto& t : state().threads)
        out.push_back({describeAddress((const void*)t->routine), t->priority, !t->ended.load(),
                       t->exitStatus});
    return out;
}

std::size_t runningSystemThreads()
{
    std::size_t n = 0;
    for (const SystemThreadInfo& t : systemThreads())
        n += t.running ? 1 : 0;
    return n;
}

void failThreadCreation(std::size_t count)
{
    std::lock_guard lock(state().mutex);
    state().failNext = count;
}

} // namespace hkernel

namespace hkernel::detail {

std::string threadsLeakReport()
{
    std::string out;
    for (const SystemThreadInfo& t : systemThreads())
        if (t.running)
            out += format("  system thread %s still running\n", t.routine.c_str());
    return out;
}

// After the executive has stopped: every wait of a thread still running now fails, so it
// normally ends soon; one that does not is left behind (its object is never freed).
void threadsReset()
{
    std::list<std::unique_ptr<_KTHREAD>> threads;
    {
        std::lock_guard lock(state().mutex);
        // Takes the list out under the lock and waits without it, because the ending threads need
        // the same mutex in threadEnded().
        threads.swap(state().threads);
        state().otherPriorities.clear();
        state().failNext = 0;
    }
    for (auto& t : threads) {
        // Polls up to 5000 times with a 1 ms sleep, so about five seconds or more for each thread
        // that does not end.
        for (int i = 0; i < 5000 && !t->exited; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (t->exited) {
            t->thread.join();
        } else {
            // Destroying a joinable std::thread would terminate the process, hence the detach;
            // release() keeps the object alive for the thread that still uses it.
            t->thread.detach();
            (void)t.release();
        }
    }
}

} // namespace hkernel::detail

NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ULONG desiredAccess, POBJECT_ATTRIBUTES,
                              HANDLE, PCLIENT_ID clientId, PKSTART_ROUTINE startRoutine,
                              PVOID startContext)
{
    if (currentThread().irql != PASSIVE_LEVEL) {
        fault(FaultKind::Irql, format("PsCreateSystemThread at IRQL %d (only PASSIVE_LEVEL)",
                                      currentThread().irql));
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (!threadHandle || !startRoutine) {
        fault(FaultKind::Usage, "PsCreateSystemThread without a handle or a start routine");
        return STATUS_INVALID_PARAMETER;
    }
    {
        // A requested failure is used up before anything is allocated, so there is nothing to
        // undo.
        std::lock_guard lock(state().mutex);
        if (state().failNext > 0) {
            --state().failNext;
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    void* tracking = poolAllocate(16, kTagThread, Injectable::Yes, true, __builtin_return_address(0));
    if (!tracking)
        return STATUS_INSUFFICIENT_RESOURCES;
    auto owned = std::make_unique<_KTHREAD>();
    _KTHREAD* t = owned.get();
    t->Header.Type = ThreadObject;
    t->Header.Size = sizeof(DISPATCHER_HEADER) / sizeof(LONG);
    t->Header.SignalState = 0;
    InitializeListHead(&t->Header.WaitListHead);
    t->routine = startRoutine;
    t->context = startContext;
    t->tracking = tracking;
    t->record.role = Role::System;
    t->record.name = describeAddress((const void*)startRoutine);
    t->record.threadObject = t;
    // The cleanup frees only the tracking block; the _KTHREAD itself belongs to the unique_ptr,
    // here and later in the list.
    objectRegister(t, ObjectKind::Thread, [t] { poolFree(t->tracking, kTagThread, true, nullptr); });
    // Registers before the thread starts, so the scheduler already counts it as running and the
    // clock cannot move past its first steps.
    if (!Scheduler::instance().registerSystem(t->record)) {
        objectDereference(t);
        fault(FaultKind::Usage, "PsCreateSystemThread outside a kernel session");
        return STATUS_UNSUCCESSFUL;
    }
    objectReference(t); // held by the running thread, dropped as it ends
    HandleEntry entry;
    entry.kind = HandleKind::Thread;
    entry.object = t;
    entry.access = desiredAccess;
    *threadHandle = handleCreate(entry);
    if (clientId) {
        clientId->UniqueProcess = reinterpret_cast<HANDLE>(4);
        clientId->UniqueThread = *threadHandle;
    }
    {
        std::lock_guard lock(state().mutex);
        // Moving the unique_ptr leaves the object where it is, so t stays valid.
        state().threads.push_back(std::move(owned));
    }
    // Started last: the routine may end at once, and by then its reference, handle and list entry
    // must exist.
    t->thread = std::thread(threadMain, t);
    return STATUS_SUCCESS;
}

NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus)
{
    ThreadRecord& self = currentThread();
    if (self.role != Role::System) {
        fault(FaultKind::Usage, "PsTerminateSystemThread called by a thread that is not a system thread");
        return STATUS_INVALID_PARAMETER;
    }
    // Does not return to the caller; the exception unwinds to threadMain(). The role check above
    // matters because only system threads have that handler beneath them.
    throw ThreadExit{exitStatus};
}

KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority)
{
    if (priority < LOW_PRIORITY || priority > HIGH_PRIORITY) {
        fault(FaultKind::Usage, format("KeSetPriorityThread with priority %d", priority));
        return 0;
    }
    // The lookup takes and releases the mutex itself, so it is locked again only afterwards.
    if (_KTHREAD* t = systemThreadOf(thread)) {
        std::lock_guard lock(state().mutex);
        const KPRIORITY previous = t->priority;
        t->priority = priority;
        return previous;
    }
    std::lock_guard lock(state().mutex);
    // A thread seen for the first time starts at 8: setting 12 returns 8, and then setting 10
    // returns 12.
    auto [it, inserted] = state().otherPriorities.try_emplace(thread, 8);
    const KPRIORITY previous = it->second;
    it->second = priority;
    return previous;
}

KPRIORITY KeQueryPriorityThread(PKTHREAD thread)
{
    if (_KTHREAD* t = systemThreadOf(thread)) {
        std::lock_guard lock(state().mutex);
        return t->priority;
    }
    std::lock_guard lock(state().mutex);
    const auto it = state().otherPriorities.find(thread);
    // Reports the same default of 8 as the setter, without adding an entry for the thread.
    return it == state().otherPriorities.end() ? 8 : it->second;
}
