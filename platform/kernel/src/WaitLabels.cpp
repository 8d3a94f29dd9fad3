// The labels waits are given: the next wait of the calling thread takes the label (the deadlock
// report names the wait by it), and a live WaitLabelRecord keeps every label for a test.
#include "hkernel/Threads.h"

#include "Scheduler.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// The labels of the live record. `active` lets a wait skip the lock while none lives.
struct WaitLabelState {
    std::atomic<bool> active{false};
    std::mutex mutex;
    std::vector<std::string> labels;
};

WaitLabelState& waitLabelState()
{
    static WaitLabelState* s = new WaitLabelState;
    return *s;
}

} // namespace

void HxSetWaitLabel(PCSTR label)
{
    hkernel::detail::currentThread().nextLabel = label;
    WaitLabelState& w = waitLabelState();
    if (!label || !w.active.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(w.mutex);
    if (w.active.load(std::memory_order_relaxed))
        w.labels.emplace_back(label);
}

namespace hkernel {

WaitLabelRecord::WaitLabelRecord()
{
    WaitLabelState& w = waitLabelState();
    std::lock_guard lock(w.mutex);
    if (w.active) {
        std::fprintf(stderr, "hkernel: WaitLabelRecord is already active\n");
        std::abort();
    }
    w.labels.clear();
    w.active = true;
}

WaitLabelRecord::~WaitLabelRecord()
{
    WaitLabelState& w = waitLabelState();
    std::lock_guard lock(w.mutex);
    w.active = false;
    w.labels.clear();
}

std::vector<std::string> WaitLabelRecord::labels() const
{
    WaitLabelState& w = waitLabelState();
    std::lock_guard lock(w.mutex);
    return w.labels;
}

} // namespace hkernel
