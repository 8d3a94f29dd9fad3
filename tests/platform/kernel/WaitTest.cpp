// Waits on the virtual clock: the IRQL rule for blocking waits, time-outs and delays that let
// the clock move by itself while the test waits, work items, the report of waits that can never
// end, and the tests' aside that hands back once its work ends or waits.
#include "KernelTest.h"

#include "hkernel/Faults.h"
#include "hkernel/Threads.h"

#include <atomic>

namespace {

using hkernel::advanceMs;
using hkernel::FaultCapture;
using hkernel::FaultKind;
using hkernel::nowMs;
using hkernel::settle;
using hkernel::testing::KernelTest;
using hkernel::testing::relativeMs;
using hkernel::testing::TestDriver;

class WaitTest : public KernelTest {};

TEST_F(WaitTest, OnlyPassiveLevelMayBlock)
{
    struct Case {
        const char* what;
        KIRQL irql;
        std::optional<LONGLONG> timeoutMs; // none: for ever
        bool fault;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"PASSIVE_LEVEL with a time-out", PASSIVE_LEVEL, 10, false, STATUS_TIMEOUT},
        {"a poll at DISPATCH_LEVEL", DISPATCH_LEVEL, 0, false, STATUS_TIMEOUT},
        {"DISPATCH_LEVEL with a time-out", DISPATCH_LEVEL, 10, true, STATUS_UNSUCCESSFUL},
        {"DISPATCH_LEVEL for ever", DISPATCH_LEVEL, std::nullopt, true, STATUS_UNSUCCESSFUL},
        {"APC_LEVEL with a time-out", APC_LEVEL, 10, true, STATUS_UNSUCCESSFUL},
    };
    // The event stays unsignalled through all rows, so a row's outcome comes from its IRQL and
    // time-out alone.
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each row keeps the fault of one row from answering for the next.
        FaultCapture faults;
        KIRQL old;
        KeRaiseIrql(c.irql, &old);
        // With no time-out the 0 is only a filler: the null pointer passed below is what means
        // "for ever", while a pointer to 0 means a poll that returns at once.
        LARGE_INTEGER timeout = relativeMs(c.timeoutMs.value_or(0));
        HX_WAIT_LABEL("OnlyPassiveLevelMayBlock");
        const NTSTATUS status =
            KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, c.timeoutMs ? &timeout : nullptr);
        KeLowerIrql(old);
        EXPECT_EQ(status, c.status);
        // Comparing with c.fault also checks the rows that must stay silent: the poll at
        // DISPATCH_LEVEL never blocks, so it must report nothing. The label in the text ties the
        // fault to this very wait.
        EXPECT_EQ(faults.contains(FaultKind::Irql, "\"OnlyPassiveLevelMayBlock\" at IRQL"), c.fault);
    }
}

TEST_F(WaitTest, ABlockingWaitInADpcIsAFault)
{
    FaultCapture faults;
    struct Context {
        KEVENT event;
        // STATUS_PENDING as the start value tells a DPC that never ran from one whose wait was
        // refused.
        NTSTATUS status = STATUS_PENDING;
    } context;
    KeInitializeEvent(&context.event, NotificationEvent, FALSE);
    KDPC dpc;
    KeInitializeDpc(
        &dpc,
        [](PKDPC, PVOID p, PVOID, PVOID) {
            auto* c = static_cast<Context*>(p);
            LARGE_INTEGER timeout = relativeMs(5);
            c->status = KeWaitForSingleObject(&c->event, Executive, KernelMode, FALSE, &timeout);
        },
        &context);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    // The DPC and its context live on this stack, so the DPC has to run before the test leaves the
    // scope.
    settle();
    EXPECT_EQ(context.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(faults.count(FaultKind::Irql), 1u);
}

TEST_F(WaitTest, WhileEveryClientWaitsTheClockJumpsToTheNextTimerOrTimeOut)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER timeout = relativeMs(5000);
    // Nothing signals the event, so the wait can end only by its time-out, which takes the virtual
    // clock from 0 to 5000.
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    EXPECT_EQ(nowMs(), 5000);

    // A timer's DPC ends a wait without time-out.
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, [](PKDPC, PVOID e, PVOID, PVOID) { KeSetEvent(static_cast<PKEVENT>(e), 0, FALSE); },
                    &event);
    // Due 100 ms after the current 5000, so the DPC sets the event at 5100; the wait below has no
    // time-out of its own to move the clock.
    KeSetTimer(&timer, relativeMs(100), &dpc);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(nowMs(), 5100);

    // The delay adds its 20 ms to the 5100 reached above.
    LARGE_INTEGER delay = relativeMs(20);
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &delay), STATUS_SUCCESS);
    EXPECT_EQ(nowMs(), 5120);
}

// The shape of a delayed dereference: a work item that sleeps before it acts.
TEST_F(WaitTest, AWorkItemThatSleepsActsOnlyOnceTheTestHasAdvancedTheClock)
{
    struct Work {
        WORK_QUEUE_ITEM item;
        std::atomic<bool> done{false};
        // HIGH_LEVEL can't pass for the expected PASSIVE_LEVEL if the routine never runs.
        KIRQL irql = HIGH_LEVEL;
    } work;
    ExInitializeWorkItem(
        &work.item,
        [](PVOID p) {
            auto* w = static_cast<Work*>(p);
            w->irql = KeGetCurrentIrql();
            LARGE_INTEGER delay = relativeMs(20);
            KeDelayExecutionThread(KernelMode, FALSE, &delay);
            w->done = true;
        },
        &work);
    ExQueueWorkItem(&work.item, DelayedWorkQueue);
    // The sleep of 20 ms must have begun at time 0 for both checks to hold: at 19 it still has 1
    // ms to go, and the next step reaches 20 exactly.
    advanceMs(19);
    EXPECT_FALSE(work.done);
    advanceMs(1);
    EXPECT_TRUE(work.done);
    EXPECT_EQ(work.irql, PASSIVE_LEVEL);
}

TEST_F(WaitTest, IoWorkItemRunsAtPassiveLevelForItsDevice)
{
    TestDriver driver;
    PDEVICE_OBJECT device = driver.createDevice();
    struct Seen {
        PDEVICE_OBJECT device = nullptr;
        KIRQL irql = HIGH_LEVEL;
        // The routine is handed only the device and this context, so the item travels in the
        // context for the routine to free.
        PIO_WORKITEM item = nullptr;
    } seen;
    seen.item = IoAllocateWorkItem(device);
    ASSERT_NE(seen.item, nullptr);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old); // queued from DISPATCH_LEVEL, as from a DPC
    IoQueueWorkItem(
        seen.item,
        [](PDEVICE_OBJECT d, PVOID p) {
            auto* s = static_cast<Seen*>(p);
            s->device = d;
            s->irql = KeGetCurrentIrql();
            IoFreeWorkItem(s->item); // freeing the item inside its own routine is allowed
        },
        DelayedWorkQueue, &seen);
    // The level drops before settle(), and the routine must then see PASSIVE_LEVEL: it does not
    // inherit the level at which it was queued.
    KeLowerIrql(old);
    settle();
    EXPECT_EQ(seen.device, device);
    EXPECT_EQ(seen.irql, PASSIVE_LEVEL);
}

TEST_F(WaitTest, SynchronizationEventReleasesOneWaiterPerSignal)
{
    struct Shared {
        KEVENT event;
        std::atomic<int> through{0};
        // Two items, because a work item may not be queued again while it is still in the queue.
        WORK_QUEUE_ITEM items[2];
    } shared;
    KeInitializeEvent(&shared.event, SynchronizationEvent, FALSE);
    for (WORK_QUEUE_ITEM& item : shared.items) {
        ExInitializeWorkItem(
            &item,
            [](PVOID p) {
                auto* s = static_cast<Shared*>(p);
                KeWaitForSingleObject(&s->event, Executive, KernelMode, FALSE, nullptr);
                s->through++;
            },
            &shared);
        ExQueueWorkItem(&item, DelayedWorkQueue);
    }
    // Returns although both workers are blocked; the count of 0 below shows that neither got past
    // its wait.
    settle();
    EXPECT_EQ(shared.through, 0);
    // A synchronization event resets itself as it releases a waiter, so the count goes from 0 to
    // 1. A notification event would stay set and let both through, giving 2.
    KeSetEvent(&shared.event, 0, FALSE);
    settle();
    EXPECT_EQ(shared.through, 1);
    EXPECT_EQ(KeReadStateEvent(&shared.event), 0) << "the released wait consumed the signal";
    // Releases the second worker too, so that neither is still using `shared` when it goes out of
    // scope.
    KeSetEvent(&shared.event, 0, FALSE);
    settle();
    EXPECT_EQ(shared.through, 2);
}

TEST_F(WaitTest, WaitForMultipleObjectsAnyAndAll)
{
    KEVENT a, b;
    KeInitializeEvent(&a, NotificationEvent, FALSE);
    KeInitializeEvent(&b, NotificationEvent, TRUE);
    PVOID objects[] = {&a, &b};
    // A time-out of zero: a wait that isn't satisfied returns STATUS_TIMEOUT at once instead of
    // blocking.
    LARGE_INTEGER poll{};
    // Only b is set, and it has index 1 in `objects`, hence STATUS_WAIT_1. The last argument may
    // be null because two objects fit the wait blocks built into the thread.
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, &poll, nullptr),
              STATUS_WAIT_1);
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &poll, nullptr),
              STATUS_TIMEOUT);
    // b is a notification event, so the waits above left it set; setting a completes the pair.
    KeSetEvent(&a, 0, FALSE);
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &poll, nullptr),
              STATUS_SUCCESS);
}

TEST_F(WaitTest, MutexIsRecursiveForItsOwnerOnly)
{
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    // The state counts down with each acquisition by the owner: 1 when free, 0 after this wait, -1
    // after the next. The two releases bring it back to 0 and then 1, and only at 1 could another
    // thread take it.
    EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    KeReleaseMutex(&mutex, FALSE);
    EXPECT_EQ(KeReadStateMutex(&mutex), 0) << "still owned once";
    KeReleaseMutex(&mutex, FALSE);
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
    // Opened only now, so what it holds comes from the third release, made when the mutex is
    // already free.
    FaultCapture faults;
    KeReleaseMutex(&mutex, FALSE);
    EXPECT_TRUE(faults.contains(FaultKind::Usage, "does not own"));
}

TEST_F(WaitTest, WaitsThatCanNeverEndAreReportedWithTheirLabels)
{
    struct Blocked {
        KEVENT event;
        WORK_QUEUE_ITEM item;
    } blocked;
    KeInitializeEvent(&blocked.event, NotificationEvent, FALSE);
    ExInitializeWorkItem(
        &blocked.item,
        [](PVOID p) {
            HX_WAIT_LABEL("WorkerWaitsForEver");
            KeWaitForSingleObject(&static_cast<Blocked*>(p)->event, Executive, KernelMode, FALSE, nullptr);
        },
        &blocked);
    ExQueueWorkItem(&blocked.item, DelayedWorkQueue);
    // Lets the worker reach its wait first, so that the report made for the test's own wait can
    // list both.
    settle();

    KEVENT never;
    // A different kind of event from the worker's, so that the report must match each label with
    // its own object.
    KeInitializeEvent(&never, SynchronizationEvent, FALSE);
    FaultCapture faults;
    HX_WAIT_LABEL("TestWaitsForEver");
    // No timer or time-out is left that could wake either thread, so the wait is given up with
    // STATUS_UNSUCCESSFUL instead of hanging the test.
    EXPECT_EQ(KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, nullptr), STATUS_UNSUCCESSFUL);
    // An ASSERT, because front() below needs at least one fault in the list.
    ASSERT_EQ(faults.count(FaultKind::Deadlock), 1u);
    const std::string report = faults.faults().front().message;
    EXPECT_NE(report.find("\"TestWaitsForEver\" on synchronization event"), std::string::npos) << report;
    EXPECT_NE(report.find("\"WorkerWaitsForEver\" on notification event"), std::string::npos) << report;
    EXPECT_NE(report.find("no time-out"), std::string::npos) << report;

    KeSetEvent(&blocked.event, 0, FALSE); // let the worker finish before the test ends
    settle();
}

// A label record keeps the label of every wait made while it lives, on any thread, whether the
// wait blocks or not; a wait without a label leaves nothing.
TEST_F(WaitTest, ALabelRecordKeepsTheLabelsOfTheWaitsMadeWhileItLives)
{
    struct Shared {
        KEVENT event;
        WORK_QUEUE_ITEM item;
    } shared;
    KeInitializeEvent(&shared.event, NotificationEvent, TRUE); // every wait ends at once
    const auto labelledWait = [&shared](PCSTR label) {
        HX_WAIT_LABEL(label);
        KeWaitForSingleObject(&shared.event, Executive, KernelMode, FALSE, nullptr);
    };
    labelledWait("BeforeTheRecord");
    {
        hkernel::WaitLabelRecord record;
        labelledWait("TestWaits");
        // Follows a labelled wait on purpose: the list expected below has no second "TestWaits",
        // so a label does not carry over to the next wait once labelledWait has returned.
        KeWaitForSingleObject(&shared.event, Executive, KernelMode, FALSE, nullptr);
        ExInitializeWorkItem(
            &shared.item,
            [](PVOID p) {
                HX_WAIT_LABEL("WorkerWaits");
                KeWaitForSingleObject(&static_cast<Shared*>(p)->event, Executive, KernelMode, FALSE, nullptr);
            },
            &shared);
        ExQueueWorkItem(&shared.item, DelayedWorkQueue);
        // The worker's wait has to be made before the labels are read. As the item is queued after
        // the test's own wait, the order of the two labels is fixed.
        settle();
        EXPECT_EQ(record.labels(), (std::vector<std::string>{"TestWaits", "WorkerWaits"}));
    }
    labelledWait("AfterTheRecord");
    // Starts empty: it takes over neither the labels of the earlier record nor that of the wait
    // made between the two.
    hkernel::WaitLabelRecord next;
    EXPECT_TRUE(next.labels().empty());
}

// An aside hands back to its caller once its work has ended, or waits for the caller; the caller
// then ends that wait, and join() waits for the rest.
TEST_F(WaitTest, AnAsideReturnsOnceItsWorkHasEndedOrWaitsForTheCaller)
{
    std::atomic<bool> ended{false};
    {
        // The one flag proves two things: the work ran, and it ran at PASSIVE_LEVEL. It is read
        // while the aside still lives, so it is the constructor, not the destructor, that waited
        // for the work.
        const hkernel::testing::Aside aside([&] { ended = KeGetCurrentIrql() == PASSIVE_LEVEL; });
        EXPECT_TRUE(ended);
    }
    KEVENT go;
    KeInitializeEvent(&go, NotificationEvent, FALSE);
    std::atomic<bool> waiting{false};
    ended = false;
    hkernel::testing::Aside aside([&] {
        waiting = true;
        KeWaitForSingleObject(&go, Executive, KernelMode, FALSE, nullptr);
        ended = true;
    });
    // Together these two show that the constructor came back while the work was blocked, past its
    // first line but not its wait.
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(ended);
    KeSetEvent(&go, IO_NO_INCREMENT, FALSE);
    // Setting the event only makes the work ready to go on; `ended` is certain only after the
    // join.
    aside.join();
    EXPECT_TRUE(ended);
}

TEST_F(WaitTest, PeriodicTimersAloneDoNotKeepADeadlockFromBeingReported)
{
    KTIMER timer;
    KeInitializeTimer(&timer);
    // Fires first at 1000 ms and then every 1000 ms, with no DPC. The clock thus always has a next
    // timer to jump to, yet none of them can ever signal the event.
    KeSetTimerEx(&timer, relativeMs(1000), 1000, nullptr);
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    FaultCapture faults;
    EXPECT_EQ(KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, nullptr), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(faults.contains(FaultKind::Deadlock, "stall budget"));
    // At one tick per 1000 ms, the bound allows at most 601 ticks before the wait is given up.
    EXPECT_LE(nowMs(), 601000);
    // The periodic timer would otherwise stay queued after its stack memory is gone.
    KeCancelTimer(&timer);
}

} // namespace
