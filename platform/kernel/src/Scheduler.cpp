/*
 * Runs client threads, processors, workers and system threads as real threads over a virtual
 * clock. A count of running threads decides when time may move: once it reaches zero, the clock
 * jumps to the next timer or time-out, an advance() call takes over, or a deadlock is reported.
 * Waits park a thread's record, and signals, timers and time-outs complete it. DPCs and work items
 * go through queues served by their own threads. One mutex guards this state and is released while
 * driver routines run. A session lasts from start() to stop(), and a generation number tells its
 * records from older ones.
 */
#include "Scheduler.h"

#include "FaultReport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace hkernel::detail {

namespace {

constexpr std::size_t kMaxWorkersPerQueue = 32;

// A client thread's record lives as long as the thread; its exit unregisters it.
struct ClientSlot {
    std::unique_ptr<ThreadRecord> record;
    // Generation 0 marks a record that never joined a session or has already left it, so there is
    // nothing to undo.
    ~ClientSlot()
    {
        if (record && record->generation != 0)
            Scheduler::instance().unregister(*record);
    }
};

// Null until the thread is known. Processor and worker threads set it as they start,
// bindCurrentThread() sets it from outside, and any other thread gets a client record on its first
// call to currentThread().
thread_local ThreadRecord* tlsCurrent = nullptr;
thread_local ClientSlot tlsClient;

const char* roleName(Role role)
{
    switch (role) {
    case Role::Client: return "client thread";
    case Role::Processor: return "processor";
    case Role::Worker: return "worker";
    case Role::System: return "system thread";
    }
    return "thread";
}

std::string describeObject(const DISPATCHER_HEADER* h)
{
    const char* kind = "object";
    switch (h->Type) {
    case EventNotificationObject: kind = "notification event"; break;
    case EventSynchronizationObject: kind = "synchronization event"; break;
    case MutantObject: kind = "mutex"; break;
    case SemaphoreObject: kind = "semaphore"; break;
    case ThreadObject: kind = "thread"; break;
    case TimerNotificationObject: kind = "notification timer"; break;
    case TimerSynchronizationObject: kind = "synchronization timer"; break;
    default: break;
    }
    return format("%s %p", kind, static_cast<const void*>(h));
}

// Virtual time counts units of 100 ns, 10000 to the millisecond: 15000 prints as 1.5.
double ms(LONGLONG t) { return static_cast<double>(t) / 10000.0; }

} // namespace

ThreadRecord* knownThread() { return tlsCurrent; }

void bindCurrentThread(ThreadRecord* record) { tlsCurrent = record; }

// A client thread can outlive a session, so its registration is checked on each call and renewed
// when the generation has changed. Threads of other roles are registered where they are created or
// through registerSystem().
ThreadRecord& currentThread()
{
    ThreadRecord* t = tlsCurrent;
    if (!t) {
        tlsClient.record = std::make_unique<ThreadRecord>();
        t = tlsCurrent = tlsClient.record.get();
        t->name = "client";
    }
    if (t->role == Role::Client)
        Scheduler::instance().ensureRegistered(*t);
    return *t;
}

Scheduler& Scheduler::instance()
{
    static Scheduler* scheduler = new Scheduler; // never destroyed: threads may outlive statics
    return *scheduler;
}

// ---- Thread states ----

void Scheduler::ensureRegistered(ThreadRecord& t)
{
    // Quick exit for the usual case. The test is repeated under the lock because a session may
    // start or stop in between, and registering twice would count the thread twice.
    if (!active_ || t.generation == generation_)
        return;
    std::lock_guard lock(mutex_);
    if (!active_ || t.generation == generation_)
        return;
    t.generation = generation_;
    t.state = RunState::Running;
    t.waiting = false;
    ++running_;
    ++clients_;
    threads_.push_back(&t);
}

// Returns false when there is no session to join or it is ending. The thread counts as running
// from here on, which holds the clock, but it does not count as a client, so by itself it never
// makes time advance.
bool Scheduler::registerSystem(ThreadRecord& t)
{
    std::lock_guard lock(mutex_);
    if (!active_ || stopping_)
        return false;
    t.generation = generation_;
    t.state = RunState::Running;
    t.waiting = false;
    ++running_;
    threads_.push_back(&t);
    return true;
}

void Scheduler::unregister(ThreadRecord& t)
{
    std::unique_lock lock(mutex_);
    // The record belongs to a session that is over, and its counters were reset then; decrementing
    // them now would upset the present session.
    if (!active_ || t.generation != generation_) {
        t.generation = 0;
        return;
    }
    t.generation = 0;
    threads_.erase(std::remove(threads_.begin(), threads_.end(), &t), threads_.end());
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), &t), waiters_.end());
    if (t.state == RunState::Running)
        --running_;
    if (t.state == RunState::Advancing)
        --advancing_;
    if (t.role == Role::Client)
        --clients_;
    // The leaving thread may have been the last one running, in which case the others now depend
    // on the clock moving.
    checkProgress(lock);
}

void Scheduler::setRunning(ThreadRecord& t)
{
    // Makes repeated calls harmless: a processor marked running by insertDpc() calls this again
    // before the routine, and must be counted once.
    if (t.state == RunState::Running)
        return;
    if (t.state == RunState::Advancing)
        --advancing_;
    t.state = RunState::Running;
    ++running_;
    // The stall budget measures virtual time that passes without any client getting to run, so a
    // client that runs starts it afresh.
    if (t.role == Role::Client)
        autoAdvanced_ = 0;
}

// The caller holds the lock and is about to sleep. checkProgress() can move the clock and complete
// this very thread's wait before the call returns, so callers must sleep on a condition that is
// tested first.
void Scheduler::setStopped(std::unique_lock<std::mutex>& lock, ThreadRecord& t, RunState state)
{
    if (t.state == RunState::Running)
        --running_;
    if (state == RunState::Advancing && t.state != RunState::Advancing)
        ++advancing_;
    t.state = state;
    checkProgress(lock);
}

// Called whenever a thread stops running: wakes an advance() waiting for quiet, or, when every
// client thread waits, moves the clock to the next event or reports a deadlock.
void Scheduler::checkProgress(std::unique_lock<std::mutex>& lock)
{
    if (!active_ || stopping_ || running_ > 0)
        return;
    // An advancing client drives the clock itself, up to its own target. Moving time here as well
    // could overshoot that target.
    if (advancing_ > 0) {
        quiet_.notify_all();
        return;
    }
    // Without clients nobody is waiting for a result, so time stands still and idle processors are
    // no deadlock.
    if (clients_ == 0)
        return;
    // One event need not wake anybody, for example a periodic timer with no waiter and no DPC, so
    // the clock keeps jumping until some thread runs.
    while (running_ == 0 && !stopping_) {
        const std::optional<LONGLONG> next = nextEventLocked();
        if (!next) {
            reportDeadlock(lock, "nothing is due that could end a wait");
            return;
        }
        // Sums the jumps made on the clients' behalf. A 10 ms periodic timer adds 100000 at each
        // expiry, so endless timer activity that never releases a client ends at the budget
        // instead of looping for ever.
        autoAdvanced_ += std::max<LONGLONG>(0, *next - now_);
        if (autoAdvanced_ > config_.stallBudget) {
            reportDeadlock(lock, "only timers and time-outs ran for the whole stall budget");
            return;
        }
        moveClockTo(lock, *next);
    }
}

// ---- Clock ----

LONGLONG Scheduler::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

// Timers are ordered by due time, so the first entry is the earliest; waiting threads are searched
// one by one. A negative deadline means no time-out. An empty result means that time alone cannot
// change anything.
std::optional<LONGLONG> Scheduler::nextEventLocked() const
{
    std::optional<LONGLONG> next;
    if (!timers_.empty())
        next = timers_.begin()->first.first;
    for (const ThreadRecord* t : waiters_)
        if (t->deadline >= 0 && (!next || t->deadline < *next))
            next = t->deadline;
    return next;
}

std::optional<LONGLONG> Scheduler::nextEvent()
{
    std::lock_guard lock(mutex_);
    return nextEventLocked();
}

void Scheduler::moveClockTo(std::unique_lock<std::mutex>& lock, LONGLONG time)
{
    if (time > now_)
        now_ = time;
    // The first entry is looked up again after each expiry because expireTimer() removes it and
    // may queue the timer anew. A periodic timer that is several periods behind thus expires
    // several times in this loop.
    while (!timers_.empty() && timers_.begin()->first.first <= now_)
        expireTimer(lock, timers_.begin()->second);
    // Works on a copy because completeWait() removes entries from waiters_. Timers went first, so
    // a wait whose timer fires exactly at its deadline ends with the signal and not with
    // STATUS_TIMEOUT.
    const std::vector<ThreadRecord*> waiting = waiters_;
    for (ThreadRecord* t : waiting)
        if (t->waiting && t->deadline >= 0 && t->deadline <= now_)
            completeWait(*t, STATUS_TIMEOUT);
}

// Steps through the events up to the target one at a time and lets the woken threads come to rest
// before the next. From time 0 with a 10 ms periodic timer, a delta of 300000 gives expiries at
// 100000, 200000 and 300000. A negative delta counts as zero, which still runs events already due.
void Scheduler::advance(LONGLONG delta)
{
    ThreadRecord& me = currentThread();
    if (!active_) {
        fault(FaultKind::Usage, "advance() outside a kernel session");
        return;
    }
    if (me.role != Role::Client || me.irql != PASSIVE_LEVEL) {
        fault(FaultKind::Usage, "the clock is advanced only by a client thread at PASSIVE_LEVEL");
        return;
    }
    std::unique_lock lock(mutex_);
    const LONGLONG target = now_ + std::max<LONGLONG>(0, delta);
    // The caller must stop counting as running, or the quiet state it waits for below could not be
    // reached.
    setStopped(lock, me, RunState::Advancing);
    while (!stopping_) {
        quiet_.wait(lock, [&] { return running_ == 0 || stopping_; });
        const std::optional<LONGLONG> next = nextEventLocked();
        if (!next || *next > target)
            break;
        moveClockTo(lock, *next);
    }
    // The last event may lie before the target, or there may be none; the clock still ends at the
    // requested time.
    if (target > now_)
        now_ = target;
    setRunning(me);
}

// ---- Waits ----

bool Scheduler::isSignalled(const DISPATCHER_HEADER* h, const ThreadRecord* thread) const
{
    // A mutex also counts as signalled for the thread that owns it, which lets the owner acquire
    // it again.
    if (h->Type == MutantObject)
        return h->SignalState > 0 ||
               reinterpret_cast<const KMUTEX*>(h)->OwnerThread == (PKTHREAD)thread;
    return h->SignalState > 0;
}

// Applies the side effect of a satisfied wait. A synchronization object resets, a semaphore loses
// one count, and a mutex records its owner and goes one lower per acquisition: 1, 0, then -1 when
// taken twice. Notification objects and threads stay signalled for the next waiter.
void Scheduler::consume(DISPATCHER_HEADER* h, ThreadRecord* thread)
{
    switch (h->Type) {
    case EventSynchronizationObject:
    case TimerSynchronizationObject:
        h->SignalState = 0;
        break;
    case SemaphoreObject:
        --h->SignalState;
        break;
    case MutantObject:
        --h->SignalState;
        reinterpret_cast<KMUTEX*>(h)->OwnerThread = (PKTHREAD)thread;
        break;
    default:
        break;
    }
}

// Ends a blocked wait, whether on objects or for a DPC flush, hence the removal from both lists.
// The thread is counted as running before it really wakes; otherwise the clock could move on in
// the gap.
void Scheduler::completeWait(ThreadRecord& t, NTSTATUS status)
{
    t.waiting = false;
    t.waitResult = status;
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), &t), waiters_.end());
    flushWaiters_.erase(std::remove(flushWaiters_.begin(), flushWaiters_.end(), &t),
                        flushWaiters_.end());
    setRunning(t);
    t.wake.notify_one();
}

// Serves two callers: a thread about to wait, where only the result is stored, and a blocked
// thread, which is also released. The waiting flag tells them apart.
bool Scheduler::trySatisfy(ThreadRecord& t)
{
    if (t.waitObjects.empty())
        return false;
    // The lowest signalled index wins and only that object is consumed. If objects 1 and 2 are
    // both signalled, the result is STATUS_WAIT_0 + 1 and object 2 keeps its signal.
    if (t.waitType == WaitAny) {
        for (std::size_t i = 0; i < t.waitObjects.size(); ++i)
            if (isSignalled(t.waitObjects[i], &t)) {
                consume(t.waitObjects[i], &t);
                if (t.waiting)
                    completeWait(t, STATUS_WAIT_0 + static_cast<NTSTATUS>(i));
                else
                    t.waitResult = STATUS_WAIT_0 + static_cast<NTSTATUS>(i);
                return true;
            }
        return false;
    }
    // All objects are tested before the first is consumed, so a wait that cannot finish yet takes
    // none of them.
    for (DISPATCHER_HEADER* h : t.waitObjects)
        if (!isSignalled(h, &t))
            return false;
    for (DISPATCHER_HEADER* h : t.waitObjects)
        consume(h, &t);
    if (t.waiting)
        completeWait(t, STATUS_SUCCESS);
    else
        t.waitResult = STATUS_SUCCESS;
    return true;
}

// Offers the signal to waiters in the order they began to wait. A notification event stays
// signalled and can release them all, a synchronization event stops after the first it satisfies,
// and a semaphore with count 2 can satisfy two. The list is copied because completed waits leave
// it.
void Scheduler::signalled(std::unique_lock<std::mutex>&, DISPATCHER_HEADER* object)
{
    const std::vector<ThreadRecord*> waiting = waiters_;
    for (ThreadRecord* t : waiting) {
        if (!t->waiting)
            continue;
        if (std::find(t->waitObjects.begin(), t->waitObjects.end(), object) == t->waitObjects.end())
            continue;
        trySatisfy(*t);
        if (object->SignalState <= 0 && object->Type != MutantObject)
            break; // consumed: the other waiters stay blocked
    }
}

NTSTATUS Scheduler::wait(DISPATCHER_HEADER** objects, ULONG count, WAIT_TYPE type,
                         const LARGE_INTEGER* timeout, const char* defaultLabel, const void* caller)
{
    ThreadRecord& me = currentThread();
    const char* label = me.nextLabel ? me.nextLabel : defaultLabel;
    // The label applies to a single wait, so it is cleared before any of the early returns below.
    me.nextLabel = nullptr;
    if (!active_) {
        fault(FaultKind::Usage, format("kernel wait \"%s\" outside a kernel session", label));
        return STATUS_UNSUCCESSFUL;
    }
    // A zero time-out never blocks, so it is exempt from the IRQL rule that follows. Above
    // PASSIVE_LEVEL, a blocking wait is allowed only at APC_LEVEL with an allowance in the
    // thread's record.
    const bool poll = timeout && timeout->QuadPart == 0;
    if (!poll && me.irql > PASSIVE_LEVEL &&
        !(me.irql == APC_LEVEL && me.apcWaitAllowance > 0)) {
        fault(FaultKind::Irql,
              format("blocking wait \"%s\" at IRQL %d in %s (waits may block only at PASSIVE_LEVEL)",
                     label, me.irql, describeAddress(caller).c_str()));
        return STATUS_UNSUCCESSFUL;
    }
    std::unique_lock lock(mutex_);
    if (stopping_)
        return STATUS_UNSUCCESSFUL;
    // A zero Size marks a header that was not initialised. The objects are checked before the
    // record is touched, so a refused wait leaves no trace in it.
    for (ULONG i = 0; i < count; ++i)
        if (objects[i]->Size == 0) {
            lock.unlock();
            fault(FaultKind::Usage, format("wait \"%s\" on %s that was never initialised", label,
                                           describeObject(objects[i]).c_str()));
            return STATUS_UNSUCCESSFUL;
        }
    me.waitObjects.assign(objects, objects + count);
    me.waitType = type;
    // Tells trySatisfy() that this thread is not blocked yet: it stores the result without
    // completing a wait that was never queued.
    me.waiting = false;
    if (trySatisfy(me)) {
        me.waitObjects.clear();
        return me.waitResult;
    }
    if (poll) {
        me.waitObjects.clear();
        return STATUS_TIMEOUT;
    }
    me.deadline = -1;
    if (timeout) {
        const LONGLONG q = timeout->QuadPart;
        // A negative time-out is relative and a positive one is absolute system time, which is
        // rebased to the virtual clock. With now_ at 20000, a time-out of -50000 gives the
        // deadline 70000. A deadline that has already passed returns without blocking.
        me.deadline = q < 0 ? now_ - q : q - kSystemTimeBase;
        if (me.deadline <= now_) {
            me.waitObjects.clear();
            return STATUS_TIMEOUT;
        }
    }
    me.waitLabel = label;
    me.waitCaller = caller;
    // The record must be complete and listed before setStopped(), which may move the clock and
    // needs to find this wait. The condition on the next sleep covers a wait completed in that
    // call as well as spurious wake-ups.
    me.waiting = true;
    waiters_.push_back(&me);
    setStopped(lock, me, RunState::Waiting);
    me.wake.wait(lock, [&] { return !me.waiting; });
    me.waitObjects.clear();
    return me.waitResult;
}

std::string Scheduler::describeWaits() const
{
    std::string out;
    // Goes through all registered threads and not just waiters_, so threads blocked in flushDpcs()
    // are listed too.
    for (const ThreadRecord* t : threads_) {
        if (!t->waiting)
            continue;
        std::string what;
        for (const DISPATCHER_HEADER* h : t->waitObjects)
            what += (what.empty() ? "" : ", ") + describeObject(h);
        if (what.empty())
            what = "nothing but time";
        out += format("  %s \"%s\" waits for \"%s\" on %s, %s (called from %s)\n", roleName(t->role),
                      t->name.c_str(), t->waitLabel.c_str(), what.c_str(),
                      t->deadline >= 0 ? format("time-out at %.3f ms", ms(t->deadline)).c_str()
                                       : "no time-out",
                      describeAddress(t->waitCaller).c_str());
    }
    return out;
}

// Lists what is still queued: timers in due order, then DPCs by processor, then work items. The
// caller holds the lock, as for describeWaits().
std::string Scheduler::describePending() const
{
    std::string out;
    for (const auto& [key, timer] : timers_)
        out += format("  timer %p due at %.3f ms%s%s\n", static_cast<void*>(timer), ms(key.first),
                      timer->Period ? format(", every %d ms", timer->Period).c_str() : "",
                      timer->Dpc ? format(", DPC %s",
                                          describeAddress((const void*)timer->Dpc->DeferredRoutine)
                                              .c_str())
                                       .c_str()
                                 : "");
    for (const auto& p : processors_)
        for (const KDPC* dpc : p->queue)
            out += format("  DPC %s queued on processor %d\n",
                          describeAddress((const void*)dpc->DeferredRoutine).c_str(),
                          p->record->processor);
    for (int q = 0; q < MaximumWorkQueue; ++q)
        for (const WorkEntry& w : queues_[q].items)
            out += format("  work item \"%s\" queued\n", w.label.c_str());
    return out;
}

void Scheduler::reportDeadlock(std::unique_lock<std::mutex>&, const char* why)
{
    std::string message =
        format("every client thread waits and %s (virtual time %.3f ms). Waits:\n", why, ms(now_));
    message += describeWaits();
    const std::string pending = describePending();
    message += pending.empty() ? "Nothing is pending.\n" : "Pending:\n" + pending;
    // A client that keeps repeating a failing wait would capture deadlocks without end, so a
    // session gives up after 100. The count restarts in start().
    if (deadlocksCaptured_ >= 100) {
        std::fprintf(stderr, "\n*** kernel substitute: deadlock repeated 100 times:\n%s", message.c_str());
        std::abort();
    }
    fault(FaultKind::Deadlock, std::move(message)); // aborts unless captured
    // Captured: release the client threads' waits so that the test can go on.
    ++deadlocksCaptured_;
    const std::vector<ThreadRecord*> waiting = waiters_;
    for (ThreadRecord* t : waiting)
        if (t->role == Role::Client && t->waiting)
            completeWait(*t, STATUS_UNSUCCESSFUL);
    // Clients blocked in flushDpcs() are not in waiters_ and are found here. No copy is needed
    // because completeWait() leaves threads_ alone. Waiting workers and system threads stay
    // blocked.
    for (ThreadRecord* t : threads_)
        if (t->role == Role::Client && t->waiting)
            completeWait(*t, STATUS_UNSUCCESSFUL);
}

// ---- Timers ----

BOOLEAN Scheduler::setTimer(std::unique_lock<std::mutex>& lock, KTIMER* timer, LONGLONG dueTime,
                            LONG period, KDPC* dpc)
{
    // The old entry goes first, so a timer is queued at most once, and the return value says
    // whether it was pending.
    const BOOLEAN wasQueued = cancelTimer(timer);
    // Negative is relative, zero means now, and positive is absolute system time. With now_ at
    // 30000, a due time of -10000 gives 40000.
    const LONGLONG due = dueTime < 0 ? now_ - dueTime : (dueTime == 0 ? now_ : dueTime - kSystemTimeBase);
    timer->Header.SignalState = 0;
    timer->Period = period;
    timer->Dpc = dpc;
    timer->DueTime.QuadPart = static_cast<ULONGLONG>(due);
    // The running number keeps keys unique and makes timers with the same due time expire in the
    // order they were queued.
    const auto key = std::make_pair(due, ++timerSeq_);
    timers_[key] = timer;
    timerIndex_[timer] = key;
    // A timer that is already due expires at once, before setTimer() returns, since the clock may
    // not move again soon.
    if (due <= now_)
        expireTimer(lock, timer);
    return wasQueued;
}

// Takes the timer out of both maps, which must always agree. A DPC already queued by an earlier
// expiry is not withdrawn.
BOOLEAN Scheduler::cancelTimer(KTIMER* timer)
{
    const auto it = timerIndex_.find(timer);
    if (it == timerIndex_.end())
        return FALSE;
    timers_.erase(it->second);
    timerIndex_.erase(it);
    return TRUE;
}

void Scheduler::expireTimer(std::unique_lock<std::mutex>& lock, KTIMER* timer)
{
    const auto it = timerIndex_.find(timer);
    // Copied before the entry is erased, as the next period is computed from it.
    const LONGLONG due = it->second.first;
    timers_.erase(it->second);
    timerIndex_.erase(it);
    timer->Header.SignalState = 1;
    if (timer->Period > 0) {
        // The next expiry counts from the due time and not from now_, so a late expiry causes no
        // drift: due 50000 with a period of 10 ms gives 150000. The timer is queued again before
        // waiters and the DPC see the signal.
        const auto key = std::make_pair(due + static_cast<LONGLONG>(timer->Period) * 10000, ++timerSeq_);
        timers_[key] = timer;
        timerIndex_[timer] = key;
    }
    signalled(lock, &timer->Header);
    if (timer->Dpc) {
        // The DPC receives the system time of the expiry as its two arguments, low half first.
        LARGE_INTEGER system;
        system.QuadPart = kSystemTimeBase + now_;
        insertDpc(lock, timer->Dpc, (PVOID)(ULONG_PTR)system.LowPart,
                  (PVOID)(ULONG_PTR)(ULONG)system.HighPart);
    }
}

// ---- DPCs ----

BOOLEAN Scheduler::insertDpc(std::unique_lock<std::mutex>&, KDPC* dpc, PVOID arg1, PVOID arg2)
{
    // A non-null DpcData means the DPC is already queued. The second request is refused and the
    // arguments of the first stay in force.
    if (dpc->DpcData != nullptr || processors_.empty())
        return FALSE;
    const int count = processorCount();
    int target;
    const ThreadRecord* self = knownThread();
    // Numbers from 0x20 up name a processor, wrapped to the number present: 0x23 with two
    // processors gives 3 % 2 = 1. Otherwise a DPC queued from a processor thread stays on that
    // processor, and the rest are dealt out in turn.
    if (dpc->Number >= 0x20)
        target = (dpc->Number - 0x20) % count;
    else if (self && self->role == Role::Processor && self->generation == generation_)
        target = self->processor;
    else
        target = static_cast<int>(nextProcessor_++ % static_cast<unsigned>(count));
    Processor& p = *processors_[static_cast<std::size_t>(target)];
    dpc->SystemArgument1 = arg1;
    dpc->SystemArgument2 = arg2;
    dpc->DpcData = &p;
    if (dpc->Importance == HighImportance)
        p.queue.push_front(dpc);
    else
        p.queue.push_back(dpc);
    // An idle processor is marked running here and not when it wakes, so the clock cannot pass the
    // DPC. A busy one finds the new entry when its present routine returns.
    if (p.record->state != RunState::Running) {
        setRunning(*p.record);
        p.record->wake.notify_one();
    }
    return TRUE;
}

// DpcData leads to the queue that holds the DPC. It is cleared before the routine starts, so a DPC
// that is already executing gives FALSE and is not stopped.
BOOLEAN Scheduler::removeDpc(KDPC* dpc)
{
    if (dpc->DpcData == nullptr)
        return FALSE;
    Processor* p = static_cast<Processor*>(dpc->DpcData);
    p->queue.erase(std::remove(p->queue.begin(), p->queue.end(), dpc), p->queue.end());
    dpc->DpcData = nullptr;
    return TRUE;
}

// A flush ends only when no processor has a DPC queued or executing; the last one to go idle
// releases the waiters. Called with the lock held.
void Scheduler::wakeFlushWaiters()
{
    for (const auto& p : processors_)
        if (!p->queue.empty() || p->running)
            return;
    const std::vector<ThreadRecord*> waiting = flushWaiters_;
    for (ThreadRecord* t : waiting)
        completeWait(*t, STATUS_SUCCESS);
}

void Scheduler::flushDpcs()
{
    ThreadRecord& me = currentThread();
    if (me.irql != PASSIVE_LEVEL) {
        fault(FaultKind::Irql, format("KeFlushQueuedDpcs at IRQL %d", me.irql));
        return;
    }
    std::unique_lock lock(mutex_);
    const auto busy = [&] {
        for (const auto& p : processors_)
            if (!p->queue.empty() || p->running)
                return true;
        return false;
    };
    if (stopping_ || !busy())
        return;
    me.waitObjects.clear();
    me.deadline = -1;
    me.waitLabel = "KeFlushQueuedDpcs";
    me.waitCaller = nullptr;
    me.waiting = true;
    // Kept apart from waiters_ because this wait has neither objects nor a deadline. It ends
    // through wakeFlushWaiters(), a captured deadlock or stop().
    flushWaiters_.push_back(&me);
    setStopped(lock, me, RunState::Waiting);
    me.wake.wait(lock, [&] { return !me.waiting; });
}

void Scheduler::processorMain(Processor& p)
{
    ThreadRecord& self = *p.record;
    tlsCurrent = &self;
    self.irql = DISPATCH_LEVEL;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (p.queue.empty()) {
            // Must be cleared before the call below, which would otherwise take this processor for
            // busy and leave the flush waiters blocked.
            p.running = nullptr;
            wakeFlushWaiters();
            setStopped(lock, self, RunState::Idle);
            self.wake.wait(lock, [&] { return stopping_ || !p.queue.empty(); });
            continue;
        }
        KDPC* dpc = p.queue.front();
        p.queue.pop_front();
        // From here the DPC counts as no longer queued, so the routine may queue it again. Its
        // fields are copied first because another thread can change them once the lock is
        // released.
        dpc->DpcData = nullptr;
        const PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
        PVOID context = dpc->DeferredContext;
        PVOID arg1 = dpc->SystemArgument1;
        PVOID arg2 = dpc->SystemArgument2;
        p.running = dpc;
        setRunning(self);
        // The routine runs unlocked, since it may itself set events, timers or DPCs, which need
        // the mutex.
        lock.unlock();
        routine(dpc, context, arg1, arg2);
        // A routine must return at the level it was called at and without spin locks. After the
        // report both are restored, so one faulty routine does not spoil the next.
        if (self.irql != DISPATCH_LEVEL || self.spinLocksHeld != 0) {
            fault(FaultKind::Irql, format("DPC %s returned at IRQL %d holding %d spin locks",
                                          describeAddress((const void*)routine).c_str(), self.irql,
                                          self.spinLocksHeld));
            self.irql = DISPATCH_LEVEL;
            self.spinLocksHeld = 0;
        }
        lock.lock();
    }
    p.running = nullptr;
    lock.unlock();
    p.exited = true;
}

// ---- Work queues ----

void Scheduler::queueWork(WORK_QUEUE_TYPE type, WorkEntry entry)
{
    std::unique_lock lock(mutex_);
    if (!active_ || stopping_) {
        lock.unlock();
        fault(FaultKind::Usage, "work item queued outside a kernel session");
        return;
    }
    // A type outside the known range falls back to the delayed queue.
    WorkQueue& q = queues_[type < MaximumWorkQueue ? type : DelayedWorkQueue];
    q.items.push_back(std::move(entry));
    for (auto& w : q.workers)
        if (w->state == RunState::Idle) {
            // Marking the worker running both satisfies the condition it sleeps on and keeps the
            // next queueWork() from choosing the same worker.
            setRunning(*w);
            w->wake.notify_one();
            return;
        }
    // At the limit the item just stays queued until a busy worker returns for it.
    if (q.workers.size() >= kMaxWorkersPerQueue)
        return;
    static const char* const names[] = {"Critical", "Delayed", "HyperCritical"};
    auto record = std::make_unique<ThreadRecord>();
    record->role = Role::Worker;
    record->name = format("%s#%zu", names[type < MaximumWorkQueue ? type : DelayedWorkQueue],
                          q.workers.size() + 1);
    record->generation = generation_;
    record->state = RunState::Running;
    // The worker is counted before its thread exists, so the clock waits for it to start and take
    // the item.
    ++running_;
    threads_.push_back(record.get());
    ThreadRecord& self = *record;
    q.workers.push_back(std::move(record));
    // The flag and the record live behind pointers so that the references given to the thread stay
    // valid when the vectors grow.
    q.exited.push_back(std::make_unique<std::atomic<bool>>(false));
    q.threads.emplace_back(&Scheduler::workerMain, this, std::ref(q), std::ref(self),
                           std::ref(*q.exited.back()));
}

void Scheduler::workerMain(WorkQueue& q, ThreadRecord& self, std::atomic<bool>& exited)
{
    tlsCurrent = &self;
    self.irql = PASSIVE_LEVEL;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // A busy worker may have taken the item that this one was woken for, so the queue is
        // tested again after each wake-up.
        if (q.items.empty()) {
            setStopped(lock, self, RunState::Idle);
            self.wake.wait(lock, [&] { return stopping_ || self.state == RunState::Running; });
            continue;
        }
        WorkEntry entry = std::move(q.items.front());
        q.items.pop_front();
        setRunning(self);
        lock.unlock();
        entry.run();
        // The next item on this thread must start at PASSIVE_LEVEL with no locks and no wait
        // allowance, so anything left over is reported and reset.
        if (self.irql != PASSIVE_LEVEL || self.spinLocksHeld != 0 || self.apcWaitAllowance != 0) {
            fault(FaultKind::Irql, format("work item \"%s\" returned at IRQL %d holding %d spin locks",
                                          entry.label.c_str(), self.irql, self.spinLocksHeld));
            self.irql = PASSIVE_LEVEL;
            self.spinLocksHeld = 0;
            self.apcWaitAllowance = 0;
        }
        lock.lock();
    }
    lock.unlock();
    exited = true;
}

// An item leaves the queue before its routine runs, so one that is executing gives false.
bool Scheduler::isWorkQueued(const void* item)
{
    std::lock_guard lock(mutex_);
    for (const WorkQueue& q : queues_)
        for (const WorkEntry& w : q.items)
            if (w.item == item)
                return true;
    return false;
}

// Names the first object inside the range that the scheduler still refers to, or returns an empty
// string. The end is exclusive: a timer exactly at end does not count.
std::string Scheduler::findQueuedIn(const void* begin, const void* end)
{
    const auto inside = [&](const void* p) { return p >= begin && p < end; };
    std::lock_guard lock(mutex_);
    for (const auto& [key, timer] : timers_)
        if (inside(timer))
            return format("a queued timer (due at %.3f ms)", ms(key.first));
    for (const auto& p : processors_)
        for (const KDPC* dpc : p->queue)
            if (inside(dpc))
                return format("a queued DPC (%s)",
                              describeAddress((const void*)dpc->DeferredRoutine).c_str());
    for (const WorkQueue& q : queues_)
        for (const WorkEntry& w : q.items)
            if (inside(w.item))
                return format("a queued work item (%s)", w.label.c_str());
    for (const ThreadRecord* t : waiters_)
        for (const DISPATCHER_HEADER* h : t->waitObjects)
            if (inside(h))
                return format("an object that %s \"%s\" waits on", roleName(t->role), t->name.c_str());
    return {};
}

// ---- Start and stop ----

void Scheduler::start(const Config& config)
{
    std::unique_lock lock(mutex_);
    config_ = config;
    // Makes records of earlier sessions stale; client threads that still hold one register anew at
    // their next call.
    ++generation_;
    stopping_ = false;
    now_ = 0;
    autoAdvanced_ = 0;
    deadlocksCaptured_ = 0;
    running_ = advancing_ = clients_ = 0;
    threads_.clear();
    waiters_.clear();
    flushWaiters_.clear();
    timers_.clear();
    timerIndex_.clear();
    nextProcessor_ = 0;
    // Between one and eight processors: 0 becomes 1 and 20 becomes 8.
    const int count = std::clamp(config.processors, 1, 8);
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<Processor>();
        p->record = std::make_unique<ThreadRecord>();
        p->record->role = Role::Processor;
        p->record->name = format("CPU %d", i);
        p->record->processor = i;
        p->record->generation = generation_;
        p->record->state = RunState::Running;
        // Processors count as running until they first go idle, so the clock cannot move before
        // all of them have started.
        ++running_;
        threads_.push_back(p->record.get());
        processors_.push_back(std::move(p));
    }
    active_ = true;
    // Threads start only after the list is complete, because each goes through all processors when
    // it idles. The lock held here keeps them waiting until start() is done.
    for (auto& p : processors_)
        p->thread = std::thread(&Scheduler::processorMain, this, std::ref(*p));
}

std::string Scheduler::stop()
{
    std::unique_lock lock(mutex_);
    if (!active_)
        return {};
    // Taken before the waits are released, since completing a wait removes it from the
    // description.
    std::string stillWaiting = describeWaits();
    // Set before the waits are completed: from now on new waits fail and checkProgress() neither
    // moves the clock nor reports a deadlock.
    stopping_ = true;
    const std::vector<ThreadRecord*> waiting = waiters_;
    for (ThreadRecord* t : waiting)
        completeWait(*t, STATUS_UNSUCCESSFUL);
    const std::vector<ThreadRecord*> flushing = flushWaiters_;
    for (ThreadRecord* t : flushing)
        completeWait(*t, STATUS_UNSUCCESSFUL);
    // Idle processors and workers are in neither wait list; they wake here and see stopping_.
    for (ThreadRecord* t : threads_)
        t->wake.notify_all();
    quiet_.notify_all();
    lock.unlock();

    // A thread stuck in a loop of failing waits is left behind after a grace period.
    // Its record is then never freed, since the thread may still use it.
    const auto finish = [](std::thread& thread, std::atomic<bool>& exited) {
        // Allows about five seconds or more for the thread to set its flag. Joining only after
        // that keeps stop() from hanging on a stuck thread.
        for (int i = 0; i < 5000 && !exited; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (exited) {
            thread.join();
            return true;
        }
        thread.detach();
        return false;
    };
    for (auto& p : processors_)
        if (!finish(p->thread, p->exited))
            (void)p.release();
    // The three vectors of a queue run in parallel, so index i names one worker's thread, record
    // and flag.
    for (WorkQueue& q : queues_)
        for (std::size_t i = 0; i < q.threads.size(); ++i)
            if (!finish(q.threads[i], *q.exited[i])) {
                (void)q.workers[i].release();
                (void)q.exited[i].release();
            }

    lock.lock();
    active_ = false;
    stopping_ = false;
    threads_.clear();
    waiters_.clear();
    flushWaiters_.clear();
    timers_.clear();
    timerIndex_.clear();
    // The threads must be joined or detached by now, as destroying a std::thread that is still
    // joinable ends the process.
    processors_.clear();
    for (WorkQueue& q : queues_) {
        q.items.clear();
        q.workers.clear();
        q.threads.clear();
        q.exited.clear();
    }
    running_ = advancing_ = clients_ = 0;
    return stillWaiting;
}

} // namespace hkernel::detail
