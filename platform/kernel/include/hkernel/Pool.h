#pragma once
// The substitute's pool: every block is counted under its tag, can be made to fail on purpose,
// and whatever is still allocated when a session ends is reported as a leak.
#include "hkernel/KernelApi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hkernel {

// "VUgz" for HX_TAG('V','U','g','z').
std::string tagText(ULONG tag);

struct PoolTagStats {
    ULONG tag = 0;
    std::size_t blocks = 0;      // allocated now
    std::size_t bytes = 0;       // allocated now
    std::size_t allocations = 0; // in this session
    std::size_t frees = 0;
};

std::vector<PoolTagStats> poolStats();
PoolTagStats poolStats(ULONG tag);
std::size_t poolBlocks(ULONG tag);
// Blocks allocated now by drivers (every tag but the kernel's own).
std::size_t poolBlocks();

// Fault injection. Only allocations that a driver asks for can fail (pool, IRPs, MDLs, work
// items, device objects, driver-object extensions); the kernel's own bookkeeping never does.
// Allocations counted from 1 since the session started or the last clearPoolFaults().
std::size_t allocationCount();
// The n-th allocation from now on (1 = the next one) fails.
void failAllocation(std::size_t nth);
// The next `count` allocations with this tag fail.
void failTag(ULONG tag, std::size_t count = 1);
void clearPoolFaults();
// Runs `run` on the calling thread when that thread next allocates a block of this tag for a
// driver (pool, IRP, MDL, work item ...), before the block is given: a test places what another
// thread does at that point of a driver's path, such as a removal between a request's test of a
// pointer and its use. Once; a new session forgets it.
void atNextAllocation(ULONG tag, std::function<void()> run);
// The same on whichever system worker thread next allocates a block of this tag: what a test
// places at a point of a work item's path (a removal as a power-up work item allocates its
// transfer). Once; a new session forgets it, as does a later atNextAllocation.
void atNextWorkerAllocation(ULONG tag, std::function<void()> run);
// How many allocations failed on purpose in this session.
std::size_t injectedFailures();

// Each allocation site failing once: runs `run` without a fault to learn the distinct sites
// (a site is the call stack of an allocation), then once more per site, with the first
// allocation made at that site failing. `run` builds and ends everything itself (a Session
// per run) and gets the failing site's description, empty for the learning run. Returns the
// number of sites.
std::size_t forEachAllocationSite(const std::function<void(const std::string& failingSite)>& run);

} // namespace hkernel
