#pragma once
// The time base of the program and its platform layers. Everything that waits or paces
// (command time-outs, replay speed, the simulated phones' scenario) goes through a Clock,
// so that tests run on a VirtualClock they advance by hand and never sleep.
#include <cstdint>
#include <functional>

namespace hclock {

using TimerId = std::uint64_t;

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary origin; never goes backwards.
    virtual std::int64_t nowMs() const = 0;
    // Calls `callback` once, on the UI thread, `delayMs` from now (0 = as soon as possible).
    virtual TimerId schedule(std::int64_t delayMs, std::function<void()> callback) = 0;
    // Forgets a scheduled call; unknown or already fired ids are ignored.
    virtual void cancel(TimerId id) = 0;
};

// The clock the program runs on: a monotonic clock with Qt timers on the UI thread.
Clock& realClock();

} // namespace hclock
