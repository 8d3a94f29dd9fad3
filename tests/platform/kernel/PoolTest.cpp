// The pool: counts per tag, allocations failed on purpose (the n-th, by tag, or each allocation
// site once), work placed at an allocation, bad frees, and the leak check at the end of a session.
#include "KernelTest.h"

#include "hkernel/Faults.h"
#include "hkernel/Pool.h"

#include <thread>
#include <vector>

namespace {

using namespace hkernel;
using namespace hkernel::testing;

// Allocates and frees pool blocks by tag and checks the counters, the failures injected on
// purpose, the callbacks placed at an allocation and the faults for bad frees. An injected failure
// or callback is armed first and then used up by the matching allocation that follows. The tests
// that need to see the end of a session or run several of them use plain TEST and open their own
// Session, because the leak report comes from finish().
constexpr ULONG kTagZ = HX_TAG('V', 'U', 'g', 'z');
constexpr ULONG kTagP = HX_TAG('V', 'U', 'g', 'p');

class PoolTest : public KernelTest {};

TEST_F(PoolTest, TagsAreFourCharactersStoredLowByteFirst)
{
    // The first character is the lowest byte: 'C' is 0x43 and 'X' is 0x58, which gives 0x584D4F43.
    EXPECT_EQ(HX_TAG('C', 'O', 'M', 'X'), 0x584D4F43u);
    EXPECT_EQ(tagText(kTagZ), "VUgz");
}

TEST_F(PoolTest, BlocksAreCountedPerTag)
{
    void* a = ExAllocatePoolWithTag(NonPagedPool, 16, kTagZ);
    void* b = ExAllocatePoolWithTag(NonPagedPool, 8, kTagZ);
    void* c = ExAllocatePoolWithTag(NonPagedPool, 4, kTagP);
    EXPECT_EQ(poolStats(kTagZ).blocks, 2u);
    // 16 + 8: the sizes that were asked for, without any overhead.
    EXPECT_EQ(poolStats(kTagZ).bytes, 24u);
    EXPECT_EQ(poolBlocks(kTagP), 1u);
    ExFreePoolWithTag(a, kTagZ);
    // Freed without naming a tag, yet the block must still be counted under the tag it was
    // allocated with.
    ExFreePool(b);
    ExFreePool(c);
    EXPECT_EQ(poolStats(kTagZ).blocks, 0u);
    // Allocations and frees are running totals and stay at 2, while `blocks` follows what is
    // allocated at the moment.
    EXPECT_EQ(poolStats(kTagZ).allocations, 2u);
    EXPECT_EQ(poolStats(kTagZ).frees, 2u);
}

TEST_F(PoolTest, TheNthAllocationFails)
{
    // Counted from this call on and used up once it has struck: the second allocation fails and
    // the third works again.
    failAllocation(2);
    std::vector<void*> blocks;
    for (int i = 0; i < 3; ++i)
        blocks.push_back(ExAllocatePoolWithTag(NonPagedPool, 8, kTagZ));
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_EQ(blocks[1], nullptr);
    EXPECT_NE(blocks[2], nullptr);
    EXPECT_EQ(injectedFailures(), 1u);
    for (void* b : blocks)
        if (b)
            ExFreePool(b);

    // The kernel's allocations on a driver's behalf can fail the same way.
    failAllocation(1);
    // The IRP was not allocated, so there is nothing to free here.
    EXPECT_EQ(IoAllocateIrp(2, FALSE), nullptr);
}

TEST_F(PoolTest, AllocationsOfOneTagFail)
{
    // The count covers this tag alone. The kTagP block that comes first does not use it up, and
    // only the next kTagZ allocation fails.
    failTag(kTagZ, 1);
    void* other = ExAllocatePoolWithTag(NonPagedPool, 8, kTagP);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTagZ), nullptr);
    void* again = ExAllocatePoolWithTag(NonPagedPool, 8, kTagZ);
    EXPECT_NE(other, nullptr);
    EXPECT_NE(again, nullptr);
    ExFreePool(other);
    ExFreePool(again);
}

// What a test places at an allocation runs once, on the thread that placed it, when that thread
// next allocates a block of the tag, and before the block is given.
TEST_F(PoolTest, WorkPlacedAtTheNextAllocationOfATagRunsThereOnce)
{
    int runs = 0;
    // A value the callback cannot produce here, so a callback that never ran is not mistaken for
    // one that saw no blocks.
    std::size_t blocksSeen = 99;
    atNextAllocation(kTagZ, [&] {
        ++runs;
        blocksSeen = poolBlocks(kTagZ);
    });
    void* other = ExAllocatePoolWithTag(NonPagedPool, 8, kTagP);
    void* elsewhere = nullptr;
    // Joined at once, so `elsewhere` is set and its block is counted before this thread allocates.
    std::thread([&] { elsewhere = ExAllocatePoolWithTag(NonPagedPool, 8, kTagZ); }).join();
    EXPECT_EQ(runs, 0) << "another tag, or another thread";
    void* first = ExAllocatePoolWithTag(NonPagedPool, 8, kTagZ);
    void* second = ExAllocatePoolWithTag(NonPagedPool, 8, kTagZ);
    EXPECT_EQ(runs, 1);
    // The callback runs before the block of `first` is counted, otherwise this would be 2.
    EXPECT_EQ(blocksSeen, 1u) << "only the other thread's block";
    for (void* block : {other, elsewhere, first, second})
        ExFreePool(block);
}

// Work placed at a worker's allocation runs once, on the system worker that next allocates a
// block of the tag, before the block is given; the placing thread's own blocks go by.
TEST_F(PoolTest, WorkPlacedAtAWorkersNextAllocationRunsOnThatWorkerOnce)
{
    // The work routine is a plain function pointer and cannot capture, so it reaches everything
    // through this struct. The struct must stay alive until the worker is done with it.
    struct Shared {
        int runs = 0;
        std::size_t blocksSeen = 99;
        std::thread::id ranOn, allocatedOn;
        void* blocks[2] = {};
        WORK_QUEUE_ITEM item;
    } shared;
    atNextWorkerAllocation(kTagZ, [&] {
        ++shared.runs;
        shared.ranOn = std::this_thread::get_id();
        shared.blocksSeen = poolBlocks(kTagZ);
    });
    void* mine = ExAllocatePoolWithTag(NonPagedPool, 8, kTagZ);
    EXPECT_EQ(shared.runs, 0) << "the placing thread is no worker";
    ExInitializeWorkItem(
        &shared.item,
        [](PVOID p) {
            auto* s = static_cast<Shared*>(p);
            s->allocatedOn = std::this_thread::get_id();
            // Allocates twice, so that a callback that wrongly ran again would show up as a second
            // run.
            for (void*& block : s->blocks)
                block = ExAllocatePoolWithTag(NonPagedPool, 8, kTagZ);
        },
        &shared);
    ExQueueWorkItem(&shared.item, DelayedWorkQueue);
    // The worker has to finish before the fields are read; nothing else guards them.
    settle();
    EXPECT_EQ(shared.runs, 1);
    EXPECT_EQ(shared.ranOn, shared.allocatedOn);
    EXPECT_NE(shared.ranOn, std::this_thread::get_id());
    EXPECT_EQ(shared.blocksSeen, 1u) << "only the placing thread's block";
    for (void* block : {mine, shared.blocks[0], shared.blocks[1]})
        ExFreePool(block);
}

TEST_F(PoolTest, BadFreesAreFaults)
{
    FaultCapture faults;
    void* block = ExAllocatePoolWithTag(NonPagedPool, 8, kTagZ);
    ExFreePoolWithTag(block, kTagP);
    EXPECT_TRUE(faults.contains(FaultKind::Pool, "with the tag 'VUgp'"));
    // Two plain frees in a row: whatever the free with the wrong tag did to the block, the second
    // of these comes too late.
    ExFreePool(block);
    ExFreePool(block);
    EXPECT_TRUE(faults.contains(FaultKind::Pool, "freed twice"));
}

TEST_F(PoolTest, FreeingMemoryThatHoldsAQueuedTimerIsAFault)
{
    auto* timer = static_cast<PKTIMER>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KTIMER), kTagZ));
    KeInitializeTimer(timer);
    // One second is far longer than the test needs, so the timer is still queued when its memory
    // is freed.
    KeSetTimer(timer, relativeMs(1000), nullptr);
    {
        FaultCapture faults;
        ExFreePool(timer);
        EXPECT_TRUE(faults.contains(FaultKind::Pool, "holds a queued timer"));
    }
    // The reported free left the block allocated, so the timer can still be cancelled here, and
    // with the timer out of the queue the free that follows is allowed.
    KeCancelTimer(timer);
    ExFreePool(timer);
}

TEST(PoolLeakCheck, TheEndOfASessionReportsWhatIsStillAllocated)
{
    FaultCapture faults;
    std::string report;
    {
        Session session;
        // Neither this block nor the IRP below is kept or freed: they are the two leaks the report
        // has to name.
        ExAllocatePoolWithTag(NonPagedPool, 16, HX_TAG('L', 'e', 'a', 'k'));
        IoAllocateIrp(1, FALSE);
        report = session.finish();
    }
    EXPECT_NE(report.find("1 block(s) of tag 'Leak' (16 bytes)"), std::string::npos) << report;
    EXPECT_NE(report.find("of tag 'Irp '"), std::string::npos) << report;
    EXPECT_TRUE(faults.contains(FaultKind::Leak, "tag 'Leak'"));
    // The blocks leaked above must not be carried over, so an unused session gives an empty
    // report.
    Session clean;
    EXPECT_EQ(clean.finish(), "") << "the next session starts empty";
}

// Three allocations made at three places, each undone when a later one fails.
__attribute__((noinline)) void* allocateFirst() { return ExAllocatePoolWithTag(NonPagedPool, 8, kTagZ); }
// Same size and tag as the first one, so only the place of the call tells the two sites apart.
// Inlining has to be off so that each function keeps its own call.
__attribute__((noinline)) void* allocateSecond() { return ExAllocatePoolWithTag(NonPagedPool, 8, kTagZ); }
__attribute__((noinline)) void* allocateThird() { return ExAllocatePoolWithTag(NonPagedPool, 8, kTagP); }

// The braces evaluate their elements from left to right, which fixes the order of the three sites.
// Blocks that were given are freed whichever one failed, so no run leaks.
int buildThree()
{
    void* blocks[3] = {allocateFirst(), allocateSecond(), allocateThird()};
    int failed = 0;
    for (void* b : blocks) {
        if (b)
            ExFreePool(b);
        else
            ++failed;
    }
    return failed;
}

TEST(PoolSiteSweep, EachAllocationSiteFailsOnceInItsOwnRun)
{
    std::vector<int> failures;
    std::vector<std::string> sites;
    // The callback runs once with no failure and an empty site name, then once for each site
    // found, with that site failing. Three sites therefore mean four runs.
    const std::size_t count = forEachAllocationSite([&](const std::string& site) {
        // A session per run, so that finish() shows for each failure on its own that nothing was
        // left allocated.
        Session session;
        failures.push_back(buildThree());
        sites.push_back(site);
        EXPECT_EQ(session.finish(), "");
    });
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(failures, (std::vector<int>{0, 1, 1, 1}));
    EXPECT_TRUE(sites[0].empty());
    // Runs follow the order of allocation, so the last one is allocateThird, the only site that
    // uses kTagP.
    EXPECT_NE(sites[3].find("'VUgp'"), std::string::npos) << sites[3];
}

} // namespace
