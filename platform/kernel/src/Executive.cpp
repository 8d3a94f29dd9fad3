// Exported routines of the executive: IRQL, spin locks, dispatcher objects and waits, DPCs,
// timers, time, fast mutexes and executive work items.
#include "FaultReport.h"
#include "Scheduler.h"

#include <sched.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

using namespace hkernel;
using namespace hkernel::detail;

namespace {

// Implements the exported kernel routines as thin layers over the scheduler and the calling
// thread's record. IRQL, the list of held spin locks and the level to return to live in that
// record; spin locks and fast mutexes work on their own memory with atomics. Events, mutexes,
// semaphores, timers and DPCs are changed under the scheduler's lock, and waiting and waking are
// left to the scheduler. Misuse is reported through fault, and objects must have been through
// their KeInitialize routine before they are set, released or started.
Scheduler& sched() { return Scheduler::instance(); }

// Only reports: a caller above the level still goes on with the operation.
void requireAtMost(KIRQL level, const char* routine)
{
    const ThreadRecord& t = currentThread();
    if (t.irql > level)
        fault(FaultKind::Irql, format("%s called at IRQL %d (at most %d)", routine, t.irql, level));
}

bool initialised(const DISPATCHER_HEADER& header, const char* routine)
{
    // The KeInitialize routines store a nonzero Size, so 0 means an object in zeroed memory that
    // none of them has touched.
    if (header.Size != 0)
        return true;
    fault(FaultKind::Usage, format("%s on an object that was never initialised", routine));
    return false;
}

// Pairs (held, then taken) seen in this session.
struct LockOrders {
    // Guards pairs, which threads taking different spin locks reach at the same time.
    std::mutex mutex;
    std::set<std::pair<const void*, const void*>> pairs;
};
LockOrders& lockOrders()
{
    // Never destroyed, so a thread still running while the process exits can use it.
    static LockOrders* orders = new LockOrders;
    return *orders;
}

// Runs before the lock is taken, so a reversed order is reported even when the threads happen not
// to deadlock. If A was held while B was taken, (A, B) is stored; taking A later with B held finds
// that pair and faults. Only direct pairs are compared, not longer chains.
void noteLockOrder(PKSPIN_LOCK lock, const ThreadRecord& t)
{
    // spinLocksHeld counts all held locks, but only the first kTrackedLocks have a slot, so the
    // count is capped before it is used as an index.
    const int held = std::min(t.spinLocksHeld, ThreadRecord::kTrackedLocks);
    if (held == 0)
        return;
    LockOrders& o = lockOrders();
    std::unique_lock guard(o.mutex);
    for (int i = 0; i < held; ++i) {
        const void* before = t.heldLocks[i];
        // A slot is null when a tracked lock was released while more locks than kTrackedLocks were
        // held. The same lock is no order with itself.
        if (!before || before == lock)
            continue;
        if (o.pairs.count({lock, before})) {
            // The fault is raised without the mutex, so reporting cannot block other threads'
            // acquisitions.
            guard.unlock();
            fault(FaultKind::Irql, format("lock order: spin lock %p is taken while %p is held, and "
                                          "elsewhere %p was taken while %p was held (two processors "
                                          "doing both deadlock)",
                                          static_cast<void*>(lock), before, before, static_cast<void*>(lock)));
            return;
        }
        o.pairs.insert({before, lock});
    }
}

void pushHeld(PKSPIN_LOCK lock, ThreadRecord& t, KIRQL before)
{
    // Only the first lock sets the base level; KeReleaseSpinLock checks the last release against
    // it.
    if (t.spinLocksHeld == 0)
        t.lockBaseIrql = before;
    if (t.spinLocksHeld < ThreadRecord::kTrackedLocks)
        t.heldLocks[t.spinLocksHeld] = lock;
    ++t.spinLocksHeld;
}

// Locks may be released in any order: the search starts at the newest and closes the gap, so
// releasing B from A, B, C leaves A, C, null. A lock beyond the tracked slots is not found, and
// only the count drops.
void popHeld(PKSPIN_LOCK lock, ThreadRecord& t)
{
    const int held = std::min(t.spinLocksHeld, ThreadRecord::kTrackedLocks);
    for (int i = held - 1; i >= 0; --i) {
        if (t.heldLocks[i] != lock)
            continue;
        for (int j = i; j + 1 < held; ++j)
            t.heldLocks[j] = t.heldLocks[j + 1];
        t.heldLocks[held - 1] = nullptr;
        break;
    }
    --t.spinLocksHeld;
}

// The lock word is 0 when free and otherwise the address of the holder's ThreadRecord, which lets
// acquire and release recognise their own thread.
void acquireSpin(PKSPIN_LOCK lock, ThreadRecord& t, KIRQL before)
{
    const ULONG_PTR self = reinterpret_cast<ULONG_PTR>(&t);
    // A relaxed read is enough: only this thread stores its own address here. Spinning would never
    // end, so the function returns, with the lock counted once and needing one release.
    if (__atomic_load_n(lock, __ATOMIC_RELAXED) == self) {
        fault(FaultKind::Irql, format("spin lock %p acquired again by the thread that holds it",
                                      static_cast<void*>(lock)));
        return;
    }
    noteLockOrder(lock, t);
    ULONG_PTR expected = 0;
    unsigned long spins = 0;
    while (!__atomic_compare_exchange_n(lock, &expected, self, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED)) {
        // A failed exchange stores the value it found in expected. Without the reset, the next try
        // would succeed against the current holder's address and steal the lock.
        expected = 0;
        // Spins briefly, then yields so that a holder without a processor can run.
        if (++spins > 64)
            sched_yield();
        // Equality makes the report come once per acquisition; the loop then goes on waiting.
        if (spins == 20000000)
            fault(FaultKind::Irql, format("spin lock %p has been held for too long (never released, "
                                          "or never initialised)",
                                          static_cast<void*>(lock)));
    }
    pushHeld(lock, t, before);
}

void releaseSpin(PKSPIN_LOCK lock, ThreadRecord& t)
{
    if (__atomic_load_n(lock, __ATOMIC_RELAXED) != reinterpret_cast<ULONG_PTR>(&t)) {
        fault(FaultKind::Irql, format("spin lock %p released by a thread that does not hold it",
                                      static_cast<void*>(lock)));
        return;
    }
    // The release store pairs with the acquire in acquireSpin, so the next holder sees what was
    // written under the lock. The bookkeeping after it belongs to this thread alone.
    __atomic_store_n(lock, 0, __ATOMIC_RELEASE);
    popHeld(lock, t);
}

NTSTATUS waitOne(PVOID object, PLARGE_INTEGER timeout, const void* caller)
{
    DISPATCHER_HEADER* header = static_cast<DISPATCHER_HEADER*>(object);
    return sched().wait(&header, 1, WaitAny, timeout, "KeWaitForSingleObject", caller);
}

} // namespace

// Pairs are keyed by address. Memory that is given up must lose its pairs, or a new lock at the
// same address would inherit an order it never had.
void hkernel::detail::lockOrderForget(const void* begin, std::size_t size)
{
    LockOrders& o = lockOrders();
    std::lock_guard guard(o.mutex);
    if (o.pairs.empty())
        return;
    const char* first = static_cast<const char*>(begin);
    const char* last = first + size;
    const auto inside = [&](const void* p) {
        const char* c = static_cast<const char*>(p);
        // The range is half open: the byte at begin + size belongs to the next block.
        return c >= first && c < last;
    };
    // erase returns the following element, so the iterator stays valid while entries are removed.
    for (auto it = o.pairs.begin(); it != o.pairs.end();)
        it = inside(it->first) || inside(it->second) ? o.pairs.erase(it) : std::next(it);
}

void hkernel::detail::lockOrderReset()
{
    LockOrders& o = lockOrders();
    std::lock_guard guard(o.mutex);
    o.pairs.clear();
}

// ---- IRQL ----

KIRQL KeGetCurrentIrql(void) { return currentThread().irql; }

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql)
{
    // Both level changes are made even after a fault, so the record shows the level the caller
    // asked for.
    ThreadRecord& t = currentThread();
    if (newIrql < t.irql)
        fault(FaultKind::Irql, format("KeRaiseIrql from %d to the lower level %d", t.irql, newIrql));
    *oldIrql = t.irql;
    t.irql = newIrql;
}

void KeLowerIrql(KIRQL newIrql)
{
    ThreadRecord& t = currentThread();
    if (newIrql > t.irql)
        fault(FaultKind::Irql, format("KeLowerIrql from %d to the higher level %d", t.irql, newIrql));
    // A processor thread runs DPCs, which must stay at DISPATCH_LEVEL or above.
    if (t.role == Role::Processor && newIrql < DISPATCH_LEVEL)
        fault(FaultKind::Irql, "a DPC lowered the IRQL below DISPATCH_LEVEL");
    t.irql = newIrql;
}

KIRQL KeRaiseIrqlToDpcLevel(void)
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

void HxCheckPageable(PCSTR function)
{
    const ThreadRecord& t = currentThread();
    // APC_LEVEL is still allowed, so pageable code may run while it holds a fast mutex.
    if (t.irql > APC_LEVEL)
        fault(FaultKind::Irql, format("pageable code %s runs at IRQL %d", function, t.irql));
}

// ---- Spin locks ----

KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK lock)
{
    ThreadRecord& t = currentThread();
    if (t.irql > DISPATCH_LEVEL)
        fault(FaultKind::Irql, format("KeAcquireSpinLock at IRQL %d", t.irql));
    // The level goes up before the spin, so the lock is not held below DISPATCH_LEVEL; the old one
    // goes to the caller and, for a first lock, into lockBaseIrql.
    const KIRQL old = t.irql;
    t.irql = DISPATCH_LEVEL;
    acquireSpin(lock, t, old);
    return old;
}

// A spin lock is released at DISPATCH_LEVEL, to the level that was current before the first
// held lock was taken, and never below DISPATCH_LEVEL while another one is still held.
void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql)
{
    ThreadRecord& t = currentThread();
    if (t.irql != DISPATCH_LEVEL)
        fault(FaultKind::Irql, format("KeReleaseSpinLock of spin lock %p at IRQL %d (a held spin "
                                      "lock keeps DISPATCH_LEVEL)",
                                      static_cast<void*>(lock), t.irql));
    // Drops the held count first: the checks below look at the locks that remain.
    releaseSpin(lock, t);
    // Example: A is taken at level 0, then B at 2. Released in the order A, B, the calls must pass
    // 2 and then 0. Passing 0 for A faults because B is still held, and passing 2 for B faults
    // because the base level is 0.
    if (newIrql > DISPATCH_LEVEL)
        fault(FaultKind::Irql, format("KeReleaseSpinLock to IRQL %d", newIrql));
    else if (t.spinLocksHeld > 0 && newIrql < DISPATCH_LEVEL)
        fault(FaultKind::Irql, format("KeReleaseSpinLock of spin lock %p lowers the IRQL to %d while "
                                      "%d other spin lock(s) are still held",
                                      static_cast<void*>(lock), newIrql, t.spinLocksHeld));
    else if (t.spinLocksHeld == 0 && newIrql != t.lockBaseIrql)
        fault(FaultKind::Irql, format("KeReleaseSpinLock of spin lock %p to IRQL %d, but the IRQL "
                                      "was %d when it was taken",
                                      static_cast<void*>(lock), newIrql, t.lockBaseIrql));
    t.irql = newIrql;
}

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock)
{
    ThreadRecord& t = currentThread();
    if (t.irql < DISPATCH_LEVEL)
        fault(FaultKind::Irql, format("KeAcquireSpinLockAtDpcLevel at IRQL %d", t.irql));
    // The level does not change here, so a first lock taken this way has the current level as its
    // base.
    acquireSpin(lock, t, t.irql);
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock)
{
    ThreadRecord& t = currentThread();
    if (t.irql != DISPATCH_LEVEL)
        fault(FaultKind::Irql, format("KeReleaseSpinLockFromDpcLevel at IRQL %d", t.irql));
    releaseSpin(lock, t);
}

BOOLEAN KeTryToAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock)
{
    ThreadRecord& t = currentThread();
    // Tries once. On failure neither the lock nor the thread's record has changed.
    ULONG_PTR expected = 0;
    if (!__atomic_compare_exchange_n(lock, &expected, reinterpret_cast<ULONG_PTR>(&t), false,
                                     __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return FALSE;
    pushHeld(lock, t, t.irql); // a try never waits: it sets no order
    return TRUE;
}

PLIST_ENTRY ExInterlockedInsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry, PKSPIN_LOCK lock)
{
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    // Read before the insert, which makes the new entry the first one. Null tells the caller that
    // the list was empty.
    PLIST_ENTRY first = IsListEmpty(head) ? nullptr : head->Flink;
    InsertHeadList(head, entry);
    KeReleaseSpinLock(lock, irql);
    return first;
}

PLIST_ENTRY ExInterlockedInsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry, PKSPIN_LOCK lock)
{
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    // The former last entry, again read before the insert changes Blink.
    PLIST_ENTRY last = IsListEmpty(head) ? nullptr : head->Blink;
    InsertTailList(head, entry);
    KeReleaseSpinLock(lock, irql);
    return last;
}

PLIST_ENTRY ExInterlockedRemoveHeadList(PLIST_ENTRY head, PKSPIN_LOCK lock)
{
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    // The test and the removal share one hold of the lock; removing from an empty list would hand
    // back the head itself.
    PLIST_ENTRY first = IsListEmpty(head) ? nullptr : RemoveHeadList(head);
    KeReleaseSpinLock(lock, irql);
    return first;
}

// ---- Events, mutexes, semaphores ----

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state)
{
    event->Header.Type = type == SynchronizationEvent ? EventSynchronizationObject
                                                      : EventNotificationObject;
    event->Header.Signalling = 0;
    // Nonzero, which is what initialised looks for.
    event->Header.Size = sizeof(KEVENT) / sizeof(LONG);
    event->Header.Reserved1 = 0;
    event->Header.SignalState = state ? 1 : 0;
    InitializeListHead(&event->Header.WaitListHead);
}

LONG KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN)
{
    requireAtMost(DISPATCH_LEVEL, "KeSetEvent");
    if (!initialised(event->Header, "KeSetEvent"))
        return 0;
    // A unique_lock rather than a lock_guard, because signalled is given the lock itself.
    std::unique_lock lock(sched().lock());
    const LONG previous = event->Header.SignalState;
    event->Header.SignalState = 1;
    sched().signalled(lock, &event->Header);
    return previous;
}

LONG KeResetEvent(PRKEVENT event)
{
    requireAtMost(DISPATCH_LEVEL, "KeResetEvent");
    if (!initialised(event->Header, "KeResetEvent"))
        return 0;
    std::lock_guard lock(sched().lock());
    const LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    return previous;
}

void KeClearEvent(PRKEVENT event) { KeResetEvent(event); }

LONG KeReadStateEvent(PRKEVENT event)
{
    std::lock_guard lock(sched().lock());
    return event->Header.SignalState;
}

LONG KePulseEvent(PRKEVENT event, KPRIORITY, BOOLEAN)
{
    requireAtMost(DISPATCH_LEVEL, "KePulseEvent");
    if (!initialised(event->Header, "KePulseEvent"))
        return 0;
    std::unique_lock lock(sched().lock());
    const LONG previous = event->Header.SignalState;
    event->Header.SignalState = 1;
    sched().signalled(lock, &event->Header);
    // The event ends unsignalled even if it was signalled before the pulse.
    event->Header.SignalState = 0;
    return previous;
}

void KeInitializeMutex(PRKMUTEX mutex, ULONG)
{
    mutex->Header.Type = MutantObject;
    mutex->Header.Size = sizeof(KMUTEX) / sizeof(LONG);
    // 1 means free, and a lower value means owned; KeReleaseMutex counts back up to 1.
    mutex->Header.SignalState = 1;
    InitializeListHead(&mutex->Header.WaitListHead);
    InitializeListHead(&mutex->MutantListEntry);
    mutex->OwnerThread = nullptr;
    mutex->Abandoned = FALSE;
    mutex->ApcDisable = 1;
}

LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN)
{
    ThreadRecord& t = currentThread();
    if (!initialised(mutex->Header, "KeReleaseMutex"))
        return 0;
    std::unique_lock lock(sched().lock());
    // Checked under the scheduler's lock; the lock is dropped before the fault is reported.
    if (mutex->OwnerThread != (PKTHREAD)&t) {
        lock.unlock();
        fault(FaultKind::Usage, "KeReleaseMutex by a thread that does not own the mutex");
        return 0;
    }
    // One step per acquisition. At -1, held twice, the first release returns -1 and leaves 0 with
    // the owner unchanged; the second returns 0, reaches 1, clears the owner and signals.
    const LONG previous = mutex->Header.SignalState++;
    if (mutex->Header.SignalState == 1) {
        mutex->OwnerThread = nullptr;
        sched().signalled(lock, &mutex->Header);
    }
    return previous;
}

LONG KeReadStateMutex(PRKMUTEX mutex)
{
    std::lock_guard lock(sched().lock());
    return mutex->Header.SignalState;
}

void KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit)
{
    semaphore->Header.Type = SemaphoreObject;
    semaphore->Header.Size = sizeof(KSEMAPHORE) / sizeof(LONG);
    semaphore->Header.SignalState = count;
    InitializeListHead(&semaphore->Header.WaitListHead);
    semaphore->Limit = limit;
}

LONG KeReleaseSemaphore(PRKSEMAPHORE semaphore, KPRIORITY, LONG adjustment, BOOLEAN)
{
    requireAtMost(DISPATCH_LEVEL, "KeReleaseSemaphore");
    if (!initialised(semaphore->Header, "KeReleaseSemaphore"))
        return 0;
    std::unique_lock lock(sched().lock());
    const LONG previous = semaphore->Header.SignalState;
    // Written as a subtraction so that a large adjustment cannot overflow the sum. With limit 5
    // and count 4, adding 2 compares 4 > 3 and is refused, with the count unchanged.
    if (adjustment <= 0 || previous > semaphore->Limit - adjustment) {
        lock.unlock();
        fault(FaultKind::Usage, "KeReleaseSemaphore beyond the semaphore's limit");
        return previous;
    }
    semaphore->Header.SignalState += adjustment;
    sched().signalled(lock, &semaphore->Header);
    return previous;
}

LONG KeReadStateSemaphore(PRKSEMAPHORE semaphore)
{
    std::lock_guard lock(sched().lock());
    return semaphore->Header.SignalState;
}

// ---- Waits ----

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                               PLARGE_INTEGER timeout)
{
    // The return address is taken here, not in waitOne, so that it names the code that called the
    // exported routine.
    return waitOne(object, timeout, __builtin_return_address(0));
}

NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE type, KWAIT_REASON,
                                  KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout,
                                  PKWAIT_BLOCK waitBlocks)
{
    // The count must also fit the fixed array below. Above THREAD_WAIT_OBJECTS the caller has to
    // supply wait blocks, though they are only tested for and not passed on to the scheduler.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS ||
        (count > THREAD_WAIT_OBJECTS && waitBlocks == nullptr)) {
        fault(FaultKind::Usage,
              format("KeWaitForMultipleObjects with %u objects and %s wait blocks", count,
                     waitBlocks ? "its own" : "no"));
        return STATUS_INVALID_PARAMETER;
    }
    DISPATCHER_HEADER* headers[MAXIMUM_WAIT_OBJECTS];
    for (ULONG i = 0; i < count; ++i)
        headers[i] = static_cast<DISPATCHER_HEADER*>(objects[i]);
    return sched().wait(headers, count, type, timeout, "KeWaitForMultipleObjects",
                        __builtin_return_address(0));
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval)
{
    if (interval == nullptr) {
        fault(FaultKind::Usage, "KeDelayExecutionThread without an interval");
        return STATUS_INVALID_PARAMETER;
    }
    // A zero interval returns at once without entering the scheduler.
    if (interval->QuadPart == 0)
        return STATUS_SUCCESS;
    // A wait on no objects can end by its timeout, which is the normal end of a delay and so is
    // turned into success below.
    const NTSTATUS status = sched().wait(nullptr, 0, WaitAny, interval, "KeDelayExecutionThread",
                                         __builtin_return_address(0));
    return status == STATUS_TIMEOUT ? STATUS_SUCCESS : status;
}

// ---- Fast mutexes ----

void ExInitializeFastMutex(PFAST_MUTEX mutex)
{
    // 1 is free and 0 is held; each thread waiting lowers it by one more.
    mutex->Count = 1;
    mutex->Owner = nullptr;
    mutex->Contention = 0;
    mutex->OldIrql = 0;
    KeInitializeEvent(&mutex->Event, SynchronizationEvent, FALSE);
}

void ExAcquireFastMutex(PFAST_MUTEX mutex)
{
    ThreadRecord& t = currentThread();
    if (t.irql > APC_LEVEL)
        fault(FaultKind::Irql, format("ExAcquireFastMutex at IRQL %d", t.irql));
    // Waiting would be for the thread's own release and never end. Returning leaves Count alone,
    // so one release still frees the mutex.
    if (__atomic_load_n(&mutex->Owner, __ATOMIC_ACQUIRE) == &t) {
        fault(FaultKind::Usage, "ExAcquireFastMutex by the thread that already holds it");
        return;
    }
    const KIRQL old = t.irql;
    t.irql = APC_LEVEL;
    ++t.apcWaitAllowance;
    // From 1 to 0 takes the mutex at once. With a holder present, 0 goes to -1 and the thread
    // waits for the event that ExReleaseFastMutex sets.
    if (InterlockedDecrement(&mutex->Count) != 0) {
        __atomic_add_fetch(&mutex->Contention, 1, __ATOMIC_RELAXED);
        // A label the thread already has is kept.
        if (!t.nextLabel)
            t.nextLabel = "ExAcquireFastMutex";
        waitOne(&mutex->Event, nullptr, __builtin_return_address(0));
    }
    __atomic_store_n(&mutex->Owner, static_cast<PVOID>(&t), __ATOMIC_RELEASE);
    // Stored only once the mutex is owned, because OldIrql belongs to the current holder.
    mutex->OldIrql = old;
}

BOOLEAN ExTryToAcquireFastMutex(PFAST_MUTEX mutex)
{
    ThreadRecord& t = currentThread();
    if (t.irql > APC_LEVEL)
        fault(FaultKind::Irql, format("ExTryToAcquireFastMutex at IRQL %d", t.irql));
    // Exchanges only 1 for 0. A plain decrement would count a failed try as a waiter, and the next
    // release would set the event for nobody.
    if (InterlockedCompareExchange(&mutex->Count, 0, 1) != 1)
        return FALSE;
    mutex->OldIrql = t.irql;
    t.irql = APC_LEVEL;
    ++t.apcWaitAllowance;
    __atomic_store_n(&mutex->Owner, static_cast<PVOID>(&t), __ATOMIC_RELEASE);
    return TRUE;
}

void ExReleaseFastMutex(PFAST_MUTEX mutex)
{
    ThreadRecord& t = currentThread();
    if (__atomic_load_n(&mutex->Owner, __ATOMIC_ACQUIRE) != &t) {
        fault(FaultKind::Usage, "ExReleaseFastMutex by a thread that does not hold it");
        return;
    }
    // Read before the mutex is given up, since the next holder writes its own level there.
    const KIRQL old = static_cast<KIRQL>(mutex->OldIrql);
    // Cleared before Count rises; clearing it later could erase the next holder's entry.
    __atomic_store_n(&mutex->Owner, static_cast<PVOID>(nullptr), __ATOMIC_RELEASE);
    // From 0 to 1 nobody waits. From -1 to 0 a waiter exists: the event wakes it, and Count at 0
    // keeps newcomers out, so ownership passes straight to that waiter.
    if (InterlockedIncrement(&mutex->Count) != 1)
        KeSetEvent(&mutex->Event, 0, FALSE);
    // Undoes the increment made when the mutex was acquired; each successful acquire needs exactly
    // one.
    --t.apcWaitAllowance;
    t.irql = old;
}

// ---- DPCs and timers ----

void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context)
{
    // The value that KeInsertQueueDpc and KeSetTimerEx test to tell an initialised DPC.
    dpc->Type = 0x13;
    dpc->Importance = MediumImportance;
    dpc->Number = 0;
    dpc->DpcListEntry.Flink = dpc->DpcListEntry.Blink = nullptr;
    dpc->DeferredRoutine = routine;
    dpc->DeferredContext = context;
    dpc->SystemArgument1 = dpc->SystemArgument2 = nullptr;
    dpc->DpcData = nullptr;
}

BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2)
{
    if (dpc->Type != 0x13) {
        fault(FaultKind::Usage, "KeInsertQueueDpc on a DPC that was never initialised");
        return FALSE;
    }
    std::unique_lock lock(sched().lock());
    return sched().insertDpc(lock, dpc, systemArgument1, systemArgument2);
}

BOOLEAN KeRemoveQueueDpc(PRKDPC dpc)
{
    std::lock_guard lock(sched().lock());
    return sched().removeDpc(dpc);
}

void KeFlushQueuedDpcs(void) { sched().flushDpcs(); }

void KeSetTargetProcessorDpc(PRKDPC dpc, CCHAR number)
{
    // Processor 1 is stored as 0x21. The offset keeps processor 0, stored as 0x20, apart from the
    // 0 that KeInitializeDpc leaves. The cast keeps a negative CCHAR from lowering the sum.
    dpc->Number = static_cast<USHORT>(0x20 + static_cast<unsigned char>(number));
}

void KeSetImportanceDpc(PRKDPC dpc, KDPC_IMPORTANCE importance)
{
    dpc->Importance = static_cast<UCHAR>(importance);
}

void KeInitializeTimer(PKTIMER timer) { KeInitializeTimerEx(timer, NotificationTimer); }

void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type)
{
    timer->Header.Type = type == SynchronizationTimer ? TimerSynchronizationObject
                                                      : TimerNotificationObject;
    timer->Header.Signalling = 0;
    // Nonzero, so that KeSetTimerEx accepts the timer.
    timer->Header.Size = sizeof(KTIMER) / sizeof(LONG);
    timer->Header.SignalState = 0;
    InitializeListHead(&timer->Header.WaitListHead);
    timer->DueTime.QuadPart = 0;
    timer->TimerListEntry.Flink = timer->TimerListEntry.Blink = nullptr;
    timer->Dpc = nullptr;
    timer->Processor = 0;
    timer->Period = 0;
}

BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc)
{
    return KeSetTimerEx(timer, dueTime, 0, dpc);
}

BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG period, PKDPC dpc)
{
    requireAtMost(DISPATCH_LEVEL, "KeSetTimerEx");
    if (!initialised(timer->Header, "KeSetTimerEx"))
        return FALSE;
    // The arguments are checked before the scheduler's lock is taken, so a refused call leaves the
    // timer as it was.
    if (period < 0) {
        fault(FaultKind::Usage, "KeSetTimerEx with a negative period");
        return FALSE;
    }
    if (dpc && dpc->Type != 0x13) {
        fault(FaultKind::Usage, "KeSetTimerEx with a DPC that was never initialised");
        return FALSE;
    }
    std::unique_lock lock(sched().lock());
    return sched().setTimer(lock, timer, dueTime.QuadPart, period, dpc);
}

BOOLEAN KeCancelTimer(PKTIMER timer)
{
    requireAtMost(DISPATCH_LEVEL, "KeCancelTimer");
    std::lock_guard lock(sched().lock());
    return sched().cancelTimer(timer);
}

BOOLEAN KeReadStateTimer(PKTIMER timer)
{
    std::lock_guard lock(sched().lock());
    return timer->Header.SignalState != 0;
}

// ---- Time ----

ULONGLONG KeQueryInterruptTime(void) { return static_cast<ULONGLONG>(sched().now()); }

void KeQuerySystemTime(PLARGE_INTEGER currentTime)
{
    // System time, ticks, interrupt time and the performance counter all derive from the
    // scheduler's clock, so they advance together.
    currentTime->QuadPart = kSystemTimeBase + sched().now();
}

void KeQueryTickCount(PLARGE_INTEGER tickCount)
{
    // Integer division, so a tick counts only once it is complete.
    tickCount->QuadPart = sched().now() / kTimeIncrement;
}

ULONG KeQueryTimeIncrement(void) { return kTimeIncrement; }

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER frequency)
{
    if (frequency)
        frequency->QuadPart = 10000000;
    LARGE_INTEGER now;
    now.QuadPart = sched().now();
    return now;
}

ULONG KeGetCurrentProcessorNumber(void)
{
    // A thread that is unknown or is not a processor thread reports processor 0.
    const ThreadRecord* t = knownThread();
    return t && t->role == Role::Processor ? static_cast<ULONG>(t->processor) : 0;
}

PKTHREAD KeGetCurrentThread(void)
{
    ThreadRecord& t = currentThread();
    // A thread without a thread object is identified by the address of its record.
    return reinterpret_cast<PKTHREAD>(t.threadObject ? t.threadObject : &t);
}

// ---- Executive work items ----

void ExQueueWorkItem(PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE queueType)
{
    requireAtMost(DISPATCH_LEVEL, "ExQueueWorkItem");
    // Flink doubles as the queued mark, so it must be null when an item is first queued.
    if (item->List.Flink != nullptr) {
        fault(FaultKind::Usage, "ExQueueWorkItem on an item that is already queued");
        return;
    }
    item->List.Flink = &item->List; // marks it queued until its routine starts
    WorkEntry entry;
    entry.item = item;
    entry.label = describeAddress((const void*)item->WorkerRoutine);
    // Captures only the pointer, so the item must stay valid until its routine starts. Routine and
    // parameter are copied out first, and the item is not touched after the call begins.
    entry.run = [item] {
        const PWORKER_THREAD_ROUTINE routine = item->WorkerRoutine;
        PVOID parameter = item->Parameter;
        item->List.Flink = nullptr; // the routine may free or queue the item again
        routine(parameter);
    };
    sched().queueWork(queueType, std::move(entry));
}
