// Timers and DPCs on the virtual clock: KeCancelTimer's result, periodic timers, and DPCs that
// run at the same time on the two simulated processors.
#include "KernelTest.h"
#include "hkernel/Faults.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace hkernel;
using namespace hkernel::testing;

// Checks timers and DPCs by arming them, moving the virtual clock with advanceMs or draining
// queued work with settle, and then looking at what the callbacks recorded. Callbacks get their
// state through the context pointer, which refers to locals of the test, so the work has to be
// finished or removed before the test returns. The tests with two processors bind each DPC to one
// of them, and the DPCs then meet through atomics or a spin lock.
class TimerDpcTest : public KernelTest {};

struct Fired {
    std::vector<std::int64_t> atMs;
    KIRQL irql = PASSIVE_LEVEL;
};

// Appends one entry for each run, so the length of atMs is also the number of firings. Interrupt
// time counts units of 100 ns, and 10000 of them make a millisecond: 150000 is recorded as 15.
void recordFiring(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* fired = static_cast<Fired*>(context);
    fired->atMs.push_back(static_cast<std::int64_t>(KeQueryInterruptTime() / 10000));
    fired->irql = KeGetCurrentIrql();
}

TEST_F(TimerDpcTest, CancelTimerTellsWhetherTheTimerWasStillQueued)
{
    struct Case {
        const char* what;
        bool set;
        LONG period;
        std::int64_t advance;
        bool cancelFirst;
        BOOLEAN expected;
    };
    // Each timer that is set falls due after 10 ms. A one-shot timer has left the queue once it
    // fires, so cancelling it gives FALSE. The periodic one fires at 10 and is queued again for
    // 15, so at 12 it can still be cancelled.
    const Case cases[] = {
        {"never set", false, 0, 0, false, FALSE},
        {"set and not yet due", true, 0, 5, false, TRUE},
        {"fired", true, 0, 10, false, FALSE},
        {"already cancelled", true, 0, 0, true, FALSE},
        {"periodic after firing", true, 5, 12, false, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new timer for each case, with a relative due time, keeps the cases independent
        // although the clock runs on between them. The cancel under test also leaves the timer
        // unqueued before it goes out of scope.
        KTIMER timer;
        KeInitializeTimer(&timer);
        if (c.set)
            KeSetTimerEx(&timer, relativeMs(10), c.period, nullptr);
        advanceMs(c.advance);
        if (c.cancelFirst)
            KeCancelTimer(&timer);
        EXPECT_EQ(KeCancelTimer(&timer), c.expected);
    }
}

TEST_F(TimerDpcTest, SettingAQueuedTimerAgainReportsItAndMovesItsDueTime)
{
    Fired fired;
    KDPC dpc;
    KeInitializeDpc(&dpc, recordFiring, &fired);
    KTIMER timer;
    KeInitializeTimer(&timer);
    EXPECT_FALSE(KeSetTimer(&timer, relativeMs(10), &dpc));
    advanceMs(5);
    // Setting the timer at 5 ms replaces the due time of 10 with 15. Nothing has fired at 14, and
    // one more millisecond brings the only firing.
    EXPECT_TRUE(KeSetTimer(&timer, relativeMs(10), &dpc));
    advanceMs(9);
    EXPECT_TRUE(fired.atMs.empty());
    advanceMs(1);
    EXPECT_EQ(fired.atMs, (std::vector<std::int64_t>{15}));
    EXPECT_EQ(fired.irql, DISPATCH_LEVEL);
    EXPECT_TRUE(KeReadStateTimer(&timer));
}

TEST_F(TimerDpcTest, PeriodicTimerFiresEveryPeriodUntilCancelled)
{
    Fired fired;
    KDPC dpc;
    KeInitializeDpc(&dpc, recordFiring, &fired);
    KTIMER timer;
    KeInitializeTimerEx(&timer, NotificationTimer);
    KeSetTimerEx(&timer, relativeMs(10), 5, &dpc);
    advanceMs(27);
    // The first firing comes from the due time and the others from the period: 10, 15, 20 and 25
    // fit into 27 ms, and the next would be at 30.
    EXPECT_EQ(fired.atMs, (std::vector<std::int64_t>{10, 15, 20, 25}));
    EXPECT_TRUE(KeCancelTimer(&timer));
    advanceMs(100);
    EXPECT_EQ(fired.atMs.size(), 4u);
}

TEST_F(TimerDpcTest, AQueuedDpcIsQueuedOnceAndCanBeRemoved)
{
    // Processor 0 is kept busy so that the DPC under test stays queued behind it.
    std::atomic<bool> release{false};
    KDPC blocker, dpc;
    KeInitializeDpc(
        &blocker,
        [](PKDPC, PVOID flag, PVOID, PVOID) {
            // Holds the processor until the test sets the flag. The flag arrives through the
            // context because a lambda with captures could not be converted to a DPC routine.
            while (!static_cast<std::atomic<bool>*>(flag)->load())
                std::this_thread::yield();
        },
        &release);
    Fired fired;
    KeInitializeDpc(&dpc, recordFiring, &fired);
    // Both DPCs go to the same processor; on the other one, the DPC under test could run at once
    // and not be there to remove.
    KeSetTargetProcessorDpc(&blocker, 0);
    KeSetTargetProcessorDpc(&dpc, 0);
    ASSERT_TRUE(KeInsertQueueDpc(&blocker, nullptr, nullptr));
    EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
    EXPECT_FALSE(KeInsertQueueDpc(&dpc, nullptr, nullptr)) << "already queued";
    EXPECT_TRUE(KeRemoveQueueDpc(&dpc));
    EXPECT_FALSE(KeRemoveQueueDpc(&dpc));
    // The flag has to be set before settle, because the blocker does not return until it sees it.
    release = true;
    settle();
    EXPECT_TRUE(fired.atMs.empty());
}

// Each DPC waits until the other one runs: they can only both finish on two processors.
TEST_F(TimerDpcTest, DpcsRunAtTheSameTimeOnTwoProcessors)
{
    struct Meeting {
        std::atomic<int> arrived{0};
        std::atomic<bool> timedOut{false};
        // 99 is no processor of this machine, so a side that never ran would fail the checks at
        // the end.
        ULONG processor[2] = {99, 99};
    } meeting;
    struct Side {
        Meeting* meeting;
        int index;
    } sides[2] = {{&meeting, 0}, {&meeting, 1}};
    const auto meet = [](PKDPC, PVOID context, PVOID, PVOID) {
        auto* side = static_cast<Side*>(context);
        side->meeting->processor[side->index] = KeGetCurrentProcessorNumber();
        // Each side reports its arrival before it waits; the other way round, neither would ever
        // see the count reach 2.
        side->meeting->arrived++;
        // The limit is real time, 20 seconds on the host's clock, so a run without true
        // parallelism ends in a failed check and not in a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (side->meeting->arrived < 2)
            if (std::chrono::steady_clock::now() > deadline) {
                side->meeting->timedOut = true;
                return;
            }
    };
    KDPC dpcs[2];
    for (int i = 0; i < 2; ++i) {
        KeInitializeDpc(&dpcs[i], meet, &sides[i]);
        KeSetTargetProcessorDpc(&dpcs[i], static_cast<CCHAR>(i));
        KeInsertQueueDpc(&dpcs[i], nullptr, nullptr);
    }
    settle();
    EXPECT_FALSE(meeting.timedOut);
    EXPECT_EQ(meeting.processor[0], 0u);
    EXPECT_EQ(meeting.processor[1], 1u);
}

// Two spin locks taken in one order and later in the other would deadlock on two processors:
// the second order is a fault even when it happens to run alone. A try never waits.
TEST_F(TimerDpcTest, SpinLocksTakenInBothOrdersAreAFault)
{
    KSPIN_LOCK a, b;
    KeInitializeSpinLock(&a);
    KeInitializeSpinLock(&b);
    hkernel::FaultCapture capture;
    KIRQL irql;
    // Taking a and then b establishes the order, and doing so a second time shows that repeating
    // it is no fault.
    for (int i = 0; i < 2; ++i) {
        KeAcquireSpinLock(&a, &irql);
        KeAcquireSpinLockAtDpcLevel(&b);
        KeReleaseSpinLockFromDpcLevel(&b);
        KeReleaseSpinLock(&a, irql);
    }
    // Here a is taken while b is held, but only by a try. It cannot block, so it is not counted as
    // a reversed order.
    KeAcquireSpinLock(&b, &irql);
    EXPECT_TRUE(KeTryToAcquireSpinLockAtDpcLevel(&a));
    KeReleaseSpinLockFromDpcLevel(&a);
    KeReleaseSpinLock(&b, irql);
    EXPECT_EQ(capture.count(hkernel::FaultKind::Irql), 0u);

    // The same reversed order with a waiting acquire. Both locks are free and nothing blocks, yet
    // the fault is reported.
    KeAcquireSpinLock(&b, &irql);
    KeAcquireSpinLockAtDpcLevel(&a);
    KeReleaseSpinLockFromDpcLevel(&a);
    KeReleaseSpinLock(&b, irql);
    EXPECT_TRUE(capture.contains(hkernel::FaultKind::Irql, "lock order"));
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// Two DPCs on two processors update one counter under a spin lock (the sanitizer run checks
// that the lock orders their accesses).
TEST_F(TimerDpcTest, SpinLockSerialisesDpcsOnBothProcessors)
{
    struct Shared {
        KSPIN_LOCK lock;
        long counter = 0;
    } shared;
    KeInitializeSpinLock(&shared.lock);
    const auto add = [](PKDPC, PVOID context, PVOID, PVOID) {
        auto* s = static_cast<Shared*>(context);
        for (int i = 0; i < 20000; ++i) {
            // A DPC already runs at DISPATCH_LEVEL, so the variant that leaves the IRQL alone is
            // enough.
            KeAcquireSpinLockAtDpcLevel(&s->lock);
            ++s->counter;
            KeReleaseSpinLockFromDpcLevel(&s->lock);
        }
    };
    KDPC dpcs[2];
    for (int i = 0; i < 2; ++i) {
        KeInitializeDpc(&dpcs[i], add, &shared);
        KeSetTargetProcessorDpc(&dpcs[i], static_cast<CCHAR>(i));
        KeInsertQueueDpc(&dpcs[i], nullptr, nullptr);
    }
    settle();
    // Two DPCs with 20000 increments each; an update lost between the processors would leave a
    // smaller number.
    EXPECT_EQ(shared.counter, 40000);
}

} // namespace
