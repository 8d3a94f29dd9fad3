/*
 * Keeps the scheduled calls in a map sorted by due time and runs them from within advance().
 */
#include "VirtualClock.h"

#include <algorithm>

namespace hclock {

TimerId VirtualClock::schedule(std::int64_t delayMs, std::function<void()> callback)
{
    const TimerId id = nextId_++;
    queue_.emplace(std::make_pair(now_ + std::max<std::int64_t>(delayMs, 0), id), std::move(callback));
    return id;
}

void VirtualClock::cancel(TimerId id)
{
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->first.second == id) {
            queue_.erase(it);
            return;
        }
    }
}

void VirtualClock::advance(std::int64_t ms)
{
    const std::int64_t target = now_ + std::max<std::int64_t>(ms, 0);
    while (!queue_.empty() && queue_.begin()->first.first <= target) {
        // Taken out before it runs, so the callback may schedule or cancel. A call rescheduling
        // itself every 100 ms runs at 100 and 200 in advance(250) from 0.
        auto node = queue_.extract(queue_.begin());
        now_ = node.key().first;
        node.mapped()();
    }
    now_ = target;
}

} // namespace hclock
