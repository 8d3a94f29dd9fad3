#pragma once
// One pending call on a clock, cancelled when replaced or when its owner goes away, so that
// no clock callback ever reaches an object that no longer exists.
#include "Clock.h"

#include <functional>

namespace vorn {

class ScheduledCall {
public:
    explicit ScheduledCall(hclock::Clock& clock) : clock_(clock) {}
    ~ScheduledCall() { cancel(); }
    ScheduledCall(const ScheduledCall&) = delete;
    ScheduledCall& operator=(const ScheduledCall&) = delete;

    // Calls `callback` once after `delayMs`, replacing a call still pending.
    void start(std::int64_t delayMs, std::function<void()> callback)
    {
        cancel();
        id_ = clock_.schedule(delayMs, [this, cb = std::move(callback)] {
            id_ = 0;
            cb();
        });
    }
    void cancel()
    {
        if (id_ != 0)
            clock_.cancel(id_);
        id_ = 0;
    }
    bool pending() const { return id_ != 0; }

private:
    hclock::Clock& clock_;
    hclock::TimerId id_ = 0;
};

} // namespace vorn
