#pragma once
// A clock that only moves when a test advances it. Due callbacks run inside advance(),
// in time order (ties in scheduling order), each seeing nowMs() equal to its due time.
#include "Clock.h"

#include <map>
#include <utility>

namespace hclock {

class VirtualClock final : public Clock {
public:
    std::int64_t nowMs() const override { return now_; }
    TimerId schedule(std::int64_t delayMs, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    // Moves time forward by `ms`, running every callback that falls due on the way.
    void advance(std::int64_t ms);
    // Runs the callbacks due now (delay 0) without moving time.
    void runDue() { advance(0); }
    // Number of callbacks still scheduled.
    std::size_t pending() const { return queue_.size(); }

private:
    std::int64_t now_ = 0;
    TimerId nextId_ = 1;
    // Keyed by (due time, id): ids grow, so equal due times keep scheduling order.
    std::map<std::pair<std::int64_t, TimerId>, std::function<void()>> queue_;
};

} // namespace hclock
