/*
 * Serves pool allocations from the C heap while recording the size, tag and call stack of each
 * live block, so that bad frees are reported and leaks can be listed by tag. An allocation first
 * runs a waiting hook, then is counted and checked against the requested failures, and only then
 * takes memory and is recorded. A free validates the block, checks that nothing queued lies inside
 * it and then drops the record. One mutex guards all this state; it is not recursive, so hooks and
 * sweep passes, which may allocate themselves, run without it.
 */
#include "Pool.h"

#include "FaultReport.h"
#include "Scheduler.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace hkernel {

namespace {

// Frames kept for each block. Site keys use the first 8 and descriptions the first 6 by default.
constexpr int kFrames = 10;

// Kept in a map beside the memory rather than in a header, so an overrun in a block does not hit
// its own record.
struct Block {
    SIZE_T size = 0;
    ULONG tag = 0;
    bool injectable = false;
    int frameCount = 0;
    void* frames[kFrames] = {};
};

struct Site {
    std::string key;
    std::string description;
};

struct PoolState {
    std::mutex mutex;
    std::unordered_map<void*, Block> blocks;
    std::map<ULONG, PoolTagStats> stats;
    std::size_t allocations = 0;   // injectable allocations since the last reset
    std::size_t failAt = 0;        // allocation number that fails, 0 none
    // Failures still to come for each tag, counted down as they happen.
    std::map<ULONG, std::size_t> failTags;
    std::size_t injected = 0;
    // atNextAllocation and atNextWorkerAllocation: the tag, the thread that asked (or any system
    // worker thread) and what runs.
    ULONG atTag = 0;
    std::thread::id atThread;
    // Chooses what the hook is matched against: any worker thread when true, otherwise atThread.
    bool atWorker = false;
    std::function<void()> atRun;
    // The site sweep outlives sessions.
    enum class Sweep { None, Learn, Fail } sweep = Sweep::None;
    std::vector<Site> sites;
    std::string failSite;
    bool failSiteDone = false;
};

PoolState& state()
{
    static PoolState* s = new PoolState;
    return *s;
}

// The load address of the module that contains this function. captureFrames compares against it to
// tell the kernel's own frames from the callers'.
const void* kernelImageBase()
{
    static const void* base = [] {
        Dl_info info{};
        dladdr(reinterpret_cast<const void*>(&kernelImageBase), &info);
        return info.dli_fbase;
    }();
    return base;
}

// The frames of the allocation's call stack outside the kernel itself, starting at `caller`.
int captureFrames(void** frames, const void* caller)
{
    // The extra room is for the kernel's own frames at the top of the stack, which are skipped, so
    // that up to kFrames useful ones remain.
    void* raw[kFrames + 16];
    const int n = backtrace(raw, kFrames + 16);
    int start = 0;
    for (int i = 0; i < n; ++i)
        if (raw[i] == caller || reinterpret_cast<const char*>(raw[i]) ==
                                    reinterpret_cast<const char*>(caller)) {
            start = i;
            break;
        }
    // Zero means the caller was not found, since entry 0 lies in this function itself. The stack
    // then starts at the first frame that belongs to another module, or stays at 0 if there is
    // none.
    if (start == 0)
        for (int i = 0; i < n; ++i) {
            Dl_info info{};
            if (dladdr(raw[i], &info) && info.dli_fbase != kernelImageBase()) {
                start = i;
                break;
            }
        }
    int count = 0;
    for (int i = start; i < n && count < kFrames; ++i)
        frames[count++] = raw[i];
    // With an empty backtrace the block still gets one frame, the caller.
    if (count == 0 && caller)
        frames[count++] = const_cast<void*>(caller);
    return count;
}

// Uses the module name and the offset in it, so the key does not depend on where the module was
// loaded: address 0x501234 in a module at 0x500000 gives "+1234". Several frames go in, so one
// allocation reached by two call paths counts as two sites.
std::string siteKey(void* const* frames, int count)
{
    std::string key;
    for (int i = 0; i < count && i < 8; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) && info.dli_fname)
            key += detail::format("%s+%lx;", info.dli_fname,
                                  (unsigned long)((char*)frames[i] - (char*)info.dli_fbase));
        else
            key += detail::format("%p;", frames[i]);
    }
    return key;
}

std::string describeFrames(void* const* frames, int count, int max = 6)
{
    std::string out;
    for (int i = 0; i < count && i < max; ++i)
        out += (i ? " <- " : "") + detail::describeAddress(frames[i]);
    return out;
}

// Blocks with this tag are left out of the total block count and the leak report.
bool isKernelTag(ULONG tag) { return tag == detail::kTagKernel; }

} // namespace

// The lowest byte comes first, so 0x64636261 reads "abcd". Bytes that are not printable ASCII
// become '?', which keeps the text at four characters.
std::string tagText(ULONG tag)
{
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

std::vector<PoolTagStats> poolStats()
{
    std::lock_guard lock(state().mutex);
    std::vector<PoolTagStats> out;
    for (const auto& [tag, s] : state().stats)
        out.push_back(s);
    return out;
}

PoolTagStats poolStats(ULONG tag)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().stats.find(tag);
    // An unknown tag gives zero counts with the tag filled in, and no entry is added to the table.
    if (it == state().stats.end()) {
        PoolTagStats empty;
        empty.tag = tag;
        return empty;
    }
    return it->second;
}

std::size_t poolBlocks(ULONG tag) { return poolStats(tag).blocks; }

std::size_t poolBlocks()
{
    std::lock_guard lock(state().mutex);
    std::size_t n = 0;
    for (const auto& [tag, s] : state().stats)
        if (!isKernelTag(tag))
            n += s.blocks;
    return n;
}

std::size_t allocationCount()
{
    std::lock_guard lock(state().mutex);
    return state().allocations;
}

void failAllocation(std::size_t nth)
{
    std::lock_guard lock(state().mutex);
    // Counts from now: after 5 injectable allocations, an nth of 2 makes number 7 fail. It happens
    // once, as the counter then moves past it, and 0 cancels a pending request.
    state().failAt = nth ? state().allocations + nth : 0;
}

void failTag(ULONG tag, std::size_t count)
{
    std::lock_guard lock(state().mutex);
    // Replaces the remaining count for the tag instead of adding to it; 0 stops the failures.
    state().failTags[tag] = count;
}

// Cancels the requested failures. A waiting hook, a running sweep and the count of injected
// failures stay as they are.
void clearPoolFaults()
{
    std::lock_guard lock(state().mutex);
    state().failAt = 0;
    state().failTags.clear();
}

// There is a single hook slot, shared with atNextWorkerAllocation, so a later request replaces one
// that has not run yet.
void atNextAllocation(ULONG tag, std::function<void()> run)
{
    std::lock_guard lock(state().mutex);
    state().atTag = tag;
    state().atThread = std::this_thread::get_id();
    state().atWorker = false;
    state().atRun = std::move(run);
}

void atNextWorkerAllocation(ULONG tag, std::function<void()> run)
{
    std::lock_guard lock(state().mutex);
    state().atTag = tag;
    state().atWorker = true;
    state().atRun = std::move(run);
}

std::size_t injectedFailures()
{
    std::lock_guard lock(state().mutex);
    return state().injected;
}

// Runs the scenario once to learn its allocation sites and then once for each site with that site
// failing. Three sites mean four calls: the first with an empty description, the others with the
// failing site's. The scenario should behave the same each time, or a learned site may not be
// reached.
std::size_t forEachAllocationSite(const std::function<void(const std::string& failingSite)>& run)
{
    {
        std::lock_guard lock(state().mutex);
        state().sweep = PoolState::Sweep::Learn;
        state().sites.clear();
    }
    // One call of `run` for every pass, so that the sites' call stacks are the same each time.
    std::vector<Site> sites;
    // The list is empty until the learning pass ends, so pass 0 needs its own condition. If no
    // site is found, the loop stops after it.
    for (std::size_t pass = 0; pass == 0 || pass <= sites.size(); ++pass) {
        std::string description;
        if (pass > 0) {
            std::lock_guard lock(state().mutex);
            state().sweep = PoolState::Sweep::Fail;
            state().failSite = sites[pass - 1].key;
            state().failSiteDone = false;
            description = sites[pass - 1].description;
        }
        // Called without the lock, because the scenario allocates from the pool.
        run(description);
        if (pass == 0) {
            std::lock_guard lock(state().mutex);
            sites = state().sites;
        }
    }
    std::lock_guard lock(state().mutex);
    state().sweep = PoolState::Sweep::None;
    state().sites.clear();
    return sites.size();
}

namespace detail {

namespace {

// Runs what atNextAllocation placed at this allocation, outside the pool lock.
void runAllocationHook(ULONG tag)
{
    // Moved out under the lock and run after it. The slot is already empty by then, so the hook
    // can allocate with the same tag without starting itself again, or place a new hook.
    std::function<void()> run;
    const detail::ThreadRecord* thread = detail::knownThread();
    const bool onWorker = thread && thread->role == detail::Role::Worker;
    {
        std::lock_guard lock(state().mutex);
        PoolState& s = state();
        if (!s.atRun || s.atTag != tag || (s.atWorker ? !onWorker : s.atThread != std::this_thread::get_id()))
            return;
        run = std::move(s.atRun);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly for the
        // test above.
        s.atRun = nullptr;
    }
    run();
}

} // namespace

void* poolAllocate(SIZE_T size, ULONG tag, Injectable injectable, bool zero, const void* caller)
{
    // Comes before the counting, so allocations made by the hook get lower numbers than the one
    // that triggered it.
    if (injectable == Injectable::Yes)
        runAllocationHook(tag);
    Block block;
    block.size = size;
    block.tag = tag;
    block.injectable = injectable == Injectable::Yes;
    block.frameCount = captureFrames(block.frames, caller);
    PoolState& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (block.injectable) {
            ++s.allocations;
            // The counter has already been raised, so numbers start at 1 and a failAt of 0 can
            // mean none.
            bool fail = s.failAt != 0 && s.allocations == s.failAt;
            const auto tagIt = s.failTags.find(tag);
            // Checked even if failAt already matched, so one allocation can use up both requests
            // but counts as one injected failure.
            if (tagIt != s.failTags.end() && tagIt->second > 0) {
                --tagIt->second;
                fail = true;
            }
            if (s.sweep != PoolState::Sweep::None) {
                const std::string key = siteKey(block.frames, block.frameCount);
                if (s.sweep == PoolState::Sweep::Learn) {
                    bool known = false;
                    for (const Site& site : s.sites)
                        known = known || site.key == key;
                    if (!known)
                        s.sites.push_back({key, "'" + tagText(tag) + "' at " +
                                                    describeFrames(block.frames, block.frameCount)});
                } else if (!s.failSiteDone && key == s.failSite) {
                    // Only the first allocation at the site fails in each pass. Later ones
                    // succeed, so a retry or a loop can go on.
                    s.failSiteDone = true;
                    fail = true;
                }
            }
            // A refused allocation stays counted in allocations but does not enter the per-tag
            // statistics.
            if (fail) {
                ++s.injected;
                return nullptr;
            }
        }
    }
    // malloc(0) may return null, which would look like a failure. One byte gives a distinct
    // address, while the recorded size stays 0.
    void* memory = std::malloc(size ? size : 1);
    if (!memory)
        return nullptr;
    if (zero)
        std::memset(memory, 0, size);
    else
        std::memset(memory, 0xA5, size);
    std::lock_guard lock(s.mutex);
    s.blocks.emplace(memory, block);
    PoolTagStats& st = s.stats[tag];
    st.tag = tag;
    ++st.blocks;
    st.bytes += size;
    ++st.allocations;
    return memory;
}

// A free that fails a check reports a fault and leaves the block allocated, so it still appears in
// the leak report. The checks run first, and the record is removed in a second locked step.
void poolFree(void* memory, ULONG tag, bool checkTag, const void* caller)
{
    if (!memory) {
        fault(FaultKind::Pool, format("freeing a null pointer, from %s", describeAddress(caller).c_str()));
        return;
    }
    PoolState& s = state();
    SIZE_T size = 0;
    {
        std::lock_guard lock(s.mutex);
        const auto it = s.blocks.find(memory);
        if (it == s.blocks.end()) {
            fault(FaultKind::Pool,
                  format("freeing %p, which is not an allocated pool block (freed twice or never "
                         "allocated), from %s",
                         memory, describeAddress(caller).c_str()));
            return;
        }
        if (checkTag && it->second.tag != tag) {
            fault(FaultKind::Pool, format("freeing a '%s' block with the tag '%s', from %s",
                                          tagText(it->second.tag).c_str(), tagText(tag).c_str(),
                                          describeAddress(caller).c_str()));
            return;
        }
        size = it->second.size;
    }
    // This and the queue search run without the pool lock, so the mutex is not held across calls
    // into other components.
    lockOrderForget(memory, size);
    // The end is at least one byte past the start, so that a zero-sized block is still searched.
    const std::string queued = Scheduler::instance().findQueuedIn(
        memory, static_cast<char*>(memory) + (size ? size : 1));
    if (!queued.empty()) {
        fault(FaultKind::Pool, format("freeing a pool block that holds %s, from %s", queued.c_str(),
                                      describeAddress(caller).c_str()));
        // The block is kept, because freeing it would leave the queue pointing into released
        // memory.
        return;
    }
    {
        std::lock_guard lock(s.mutex);
        // Looked up again because another thread may have freed the block or reset the pool while
        // the lock was released.
        const auto it = s.blocks.find(memory);
        if (it == s.blocks.end())
            return;
        PoolTagStats& st = s.stats[it->second.tag];
        --st.blocks;
        st.bytes -= it->second.size;
        ++st.frees;
        s.blocks.erase(it);
    }
    std::free(memory);
}

// Matches the start address of a block only; a pointer into its middle gives false.
bool poolOwns(const void* block)
{
    std::lock_guard lock(state().mutex);
    return state().blocks.count(const_cast<void*>(block)) != 0;
}

SIZE_T poolSize(const void* block)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().blocks.find(const_cast<void*>(block));
    // Returns 0 for an unknown address as well as for a zero-sized block; poolOwns tells the two
    // apart.
    return it == state().blocks.end() ? 0 : it->second.size;
}

// Frees every block without reporting it, so a leak report has to be taken before. The sweep
// fields are left alone, which lets a scenario reset the pool within a pass.
void poolReset()
{
    std::lock_guard lock(state().mutex);
    for (auto& [memory, block] : state().blocks)
        std::free(memory);
    state().blocks.clear();
    state().stats.clear();
    state().allocations = 0;
    state().failAt = 0;
    state().failTags.clear();
    state().injected = 0;
    state().atRun = nullptr;
}

std::string poolLeakReport()
{
    std::lock_guard lock(state().mutex);
    // Holds pointers into the block table, which stay valid because the lock is held until the
    // report is built.
    std::map<ULONG, std::vector<const Block*>> byTag;
    for (const auto& [memory, block] : state().blocks)
        if (!isKernelTag(block.tag))
            byTag[block.tag].push_back(&block);
    std::string out;
    for (const auto& [tag, blocks] : byTag) {
        SIZE_T bytes = 0;
        for (const Block* b : blocks)
            bytes += b->size;
        // The first block is the first in the hash table's order, which need not be the oldest
        // one.
        out += format("  %zu block(s) of tag '%s' (%zu bytes) still allocated, the first from %s\n",
                      blocks.size(), tagText(tag).c_str(), static_cast<std::size_t>(bytes),
                      describeFrames(blocks.front()->frames, blocks.front()->frameCount).c_str());
    }
    return out;
}

} // namespace detail
} // namespace hkernel

// ---- Exported pool routines ----

using namespace hkernel::detail;

namespace {

// Bit 0 of the type marks paged pool, which is allowed up to APC_LEVEL; other pool is allowed up
// to DISPATCH_LEVEL. At DISPATCH_LEVEL a paged request is a fault and a non-paged one passes.
bool checkPoolIrql(POOL_TYPE type, const char* routine)
{
    const KIRQL irql = currentThread().irql;
    const bool paged = (type & 1) != 0;
    if (irql > DISPATCH_LEVEL || (paged && irql > APC_LEVEL)) {
        fault(hkernel::FaultKind::Irql, format("%s of %s pool at IRQL %d", routine,
                                               paged ? "paged" : "non-paged", irql));
        return false;
    }
    return true;
}

} // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag)
{
    if (!checkPoolIrql(type, "ExAllocatePoolWithTag"))
        return nullptr;
    // The return address has to be taken here, in the exported routine, so that the recorded stack
    // starts at the driver's call and not inside the kernel.
    return poolAllocate(size, tag, Injectable::Yes, false, __builtin_return_address(0));
}

PVOID ExAllocatePool(POOL_TYPE type, SIZE_T size)
{
    if (!checkPoolIrql(type, "ExAllocatePool"))
        return nullptr;
    return poolAllocate(size, HX_TAG('N', 'o', 'n', 'e'), Injectable::Yes, false,
                        __builtin_return_address(0));
}

PVOID ExAllocatePoolWithQuotaTag(POOL_TYPE type, SIZE_T size, ULONG tag)
{
    if (!checkPoolIrql(type, "ExAllocatePoolWithQuotaTag"))
        return nullptr;
    PVOID block = poolAllocate(size, tag, Injectable::Yes, false, __builtin_return_address(0));
    // Without the flag a failure is also reported as a fault, even an injected one. Null is
    // returned in both cases.
    if (!block && !(type & POOL_QUOTA_FAIL_INSTEAD_OF_RAISE))
        fault(hkernel::FaultKind::Pool,
              "ExAllocatePoolWithQuotaTag failed without POOL_QUOTA_FAIL_INSTEAD_OF_RAISE (the "
              "kernel raises an exception that a driver cannot catch here)");
    return block;
}

void ExFreePool(PVOID block)
{
    poolFree(block, 0, false, __builtin_return_address(0));
}

void ExFreePoolWithTag(PVOID block, ULONG tag)
{
    // A tag of 0 turns the tag check off, so the call then behaves like ExFreePool.
    poolFree(block, tag, tag != 0, __builtin_return_address(0));
}
