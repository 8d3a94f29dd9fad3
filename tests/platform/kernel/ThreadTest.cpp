// System threads: start and stop, priorities, multi-object waits on the virtual clock, the end
// of a thread as a waitable object, creation failures and the report of a thread left running.
#include "KernelTest.h"

#include "hkernel/Faults.h"
#include "hkernel/Pool.h"
#include "hkernel/Threads.h"

#include <mutex>
#include <vector>

namespace {

using namespace hkernel;
using namespace hkernel::testing;

// Drives system threads from the test's own thread, which acts as the client: it creates a thread,
// lets it reach its wait with settle, moves the virtual clock or sets events, and joins it. Worker
// logs its wake-ups under a mutex so that the test can read them while the thread lives. Thread
// contexts are locals of the test, so a thread has to be joined before its test returns. Exit
// status and priority are read afterwards from systemThreads, which still lists a thread that has
// ended.
class ThreadTest : public KernelTest {};

// A worker thread in the style of a UART emulation: it waits for "work" or "stop" with a
// 10 ms time-out and records each wake-up with its virtual time.
struct Worker {
    // A notification event stays set once signalled, so the request to stop cannot be lost between
    // two waits.
    KEVENT stop;
    // A synchronization event is reset by the wait it satisfies, so one KeSetEvent gives one
    // wake-up and not an endless series.
    KEVENT work;
    std::mutex mutex;
    std::vector<std::pair<NTSTATUS, std::int64_t>> wakes;
    KPRIORITY previousPriority = -1;

    Worker()
    {
        KeInitializeEvent(&stop, NotificationEvent, FALSE);
        KeInitializeEvent(&work, SynchronizationEvent, FALSE);
    }
    // Returns a copy made under the lock, because the thread may append while the caller is still
    // looking at the list.
    std::vector<std::pair<NTSTATUS, std::int64_t>> seen()
    {
        std::lock_guard lock(mutex);
        return wakes;
    }

    static void run(PVOID context)
    {
        Worker& w = *static_cast<Worker*>(context);
        w.previousPriority = KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
        // The position in this array decides the status: stop gives STATUS_WAIT_0 and work gives
        // STATUS_WAIT_1.
        PVOID objects[2] = {&w.stop, &w.work};
        for (;;) {
            // Set anew on each pass and relative, so the 10 ms count from this wait and not from
            // the previous wake-up.
            LARGE_INTEGER timeout = relativeMs(10);
            const NTSTATUS s = KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE,
                                                        &timeout, nullptr);
            {
                std::lock_guard lock(w.mutex);
                w.wakes.emplace_back(s, nowMs());
            }
            // The test for stop comes after the recording, so the last entry in wakes is the stop
            // itself.
            if (s == STATUS_WAIT_0)
                return;
        }
    }
};

// Waits for the thread behind the handle to end and closes the handle.
NTSTATUS joinThread(HANDLE handle)
{
    // The wait routine takes an object pointer, not a handle. The reference keeps the thread
    // object valid during the wait. If it cannot be taken, the function returns early and the
    // handle stays open.
    PVOID thread = nullptr;
    NTSTATUS s = ObReferenceObjectByHandle(handle, SYNCHRONIZE, *PsThreadType, KernelMode, &thread, nullptr);
    if (!NT_SUCCESS(s))
        return s;
    s = KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(thread);
    ZwClose(handle);
    return s;
}

TEST_F(ThreadTest, ThreadWaitsOnSeveralObjectsWithTimeOutsOnTheVirtualClock)
{
    Worker w;
    HANDLE handle = nullptr;
    ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &Worker::run, &w),
              STATUS_SUCCESS);
    settle(); // the thread starts and blocks in its wait
    EXPECT_EQ(runningSystemThreads(), 1u);
    EXPECT_TRUE(w.seen().empty());

    // The work event wakes the thread at 0 ms and it waits again until 10. The first advance
    // brings the time-out at 10 and a new wait until 20; the second stops at 15, so there are
    // exactly two wake-ups.
    KeSetEvent(&w.work, IO_NO_INCREMENT, FALSE);
    settle();
    advanceMs(10);
    advanceMs(5);
    const auto wakes = w.seen();
    ASSERT_EQ(wakes.size(), 2u);
    EXPECT_EQ(wakes[0], std::make_pair(STATUS_WAIT_1, std::int64_t{0}));
    EXPECT_EQ(wakes[1], std::make_pair(STATUS_TIMEOUT, std::int64_t{10})) << "the time-out runs from the re-wait";

    KeSetEvent(&w.stop, IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(joinThread(handle), STATUS_WAIT_0) << "the thread object is signalled when the thread ends";
    EXPECT_EQ(w.seen().back().first, STATUS_WAIT_0);
    EXPECT_EQ(nowMs(), 15) << "joining costs no virtual time";

    const std::vector<SystemThreadInfo> threads = systemThreads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads[0].running);
    EXPECT_EQ(threads[0].priority, LOW_REALTIME_PRIORITY);
    EXPECT_EQ(w.previousPriority, 8);
    EXPECT_EQ(threads[0].exitStatus, STATUS_SUCCESS);
}

TEST_F(ThreadTest, WaitAllNeedsEveryObjectAndTimesOutOtherwise)
{
    KEVENT a, b;
    KeInitializeEvent(&a, NotificationEvent, FALSE);
    KeInitializeEvent(&b, NotificationEvent, FALSE);
    PVOID objects[2] = {&a, &b};
    // Only one of the two events is set, so the wait must time out. Being a notification event, it
    // remains set, and setting the other one is then enough for the second wait.
    KeSetEvent(&a, IO_NO_INCREMENT, FALSE);
    LARGE_INTEGER timeout = relativeMs(25);
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &timeout, nullptr),
              STATUS_TIMEOUT);
    EXPECT_EQ(nowMs(), 25) << "the client's wait let the clock run to its time-out";
    KeSetEvent(&b, IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &timeout, nullptr),
              STATUS_SUCCESS);
}

void terminating(PVOID context)
{
    *static_cast<int*>(context) = 1;
    PsTerminateSystemThread(STATUS_CANCELLED);
    *static_cast<int*>(context) = 2; // never reached
}

TEST_F(ThreadTest, TerminateEndsTheThreadWithItsStatus)
{
    int reached = 0;
    HANDLE handle = nullptr;
    ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &terminating, &reached),
              STATUS_SUCCESS);
    // The join returns the result of the wait, not the thread's exit status; that one is read from
    // systemThreads.
    EXPECT_EQ(joinThread(handle), STATUS_SUCCESS);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(systemThreads().at(0).exitStatus, STATUS_CANCELLED);
}

void returnsAtOnce(PVOID) {}

TEST_F(ThreadTest, CreationFailsOnPurpose)
{
    HANDLE handle = nullptr;
    failThreadCreation();
    EXPECT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &returnsAtOnce, nullptr),
              STATUS_INSUFFICIENT_RESOURCES);
    // The second failure is requested by pool tag and not by failThreadCreation. Each request
    // affects a single creation, which is why the third attempt succeeds, and a failed creation
    // leaves no entry in systemThreads.
    failTag(HX_TAG('T', 'h', 'r', 'e'));
    EXPECT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &returnsAtOnce, nullptr),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_TRUE(systemThreads().empty());
    ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &returnsAtOnce, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(joinThread(handle), STATUS_SUCCESS);
}

void waitsForEver(PVOID context)
{
    KeWaitForSingleObject(context, Executive, KernelMode, FALSE, nullptr);
}

// Uses no fixture, since the test must end the session itself to get hold of its report.
TEST(ThreadSessionTest, AThreadLeftRunningAndItsHandleAreReported)
{
    FaultCapture faults;
    std::string report;
    {
        Session session;
        KEVENT never;
        KeInitializeEvent(&never, NotificationEvent, FALSE);
        HANDLE handle = nullptr;
        ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &waitsForEver, &never),
                  STATUS_SUCCESS);
        // Lets the thread start and block on an event that nobody sets, so it is still alive when
        // the session ends.
        settle();
        report = session.finish();
    }
    EXPECT_NE(report.find("system thread"), std::string::npos) << report;
    EXPECT_NE(report.find("still running"), std::string::npos) << report;
    EXPECT_NE(report.find("thread handle"), std::string::npos) << report;
    // A second session must report nothing: the thread left behind by the first is not carried
    // over.
    Session clean;
    EXPECT_EQ(clean.finish(), "");
}

} // namespace
