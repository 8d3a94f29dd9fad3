/*
 * Builds a repeating timer from one-shot calls: each firing schedules the next, and pending_ holds
 * the id of the outstanding call, 0 for none.
 */
#include "Timer.h"

namespace hclock {

Timer::Timer(Clock& clock, std::function<void()> onTick) : clock_(clock), onTick_(std::move(onTick)) {}

Timer::~Timer()
{
    if (pending_)
        clock_.cancel(pending_);
}

void Timer::setInterval(std::int64_t ms)
{
    intervalMs_ = ms;
    if (enabled_)
        arm();
}

void Timer::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    if (on)
        arm();
    else if (pending_) {
        clock_.cancel(pending_);
        pending_ = 0;
    }
}

void Timer::arm()
{
    if (pending_)
        clock_.cancel(pending_);
    pending_ = 0;
    // A zero interval never ticks, as with a form timer.
    if (intervalMs_ > 0)
        pending_ = clock_.schedule(intervalMs_, [this] { fire(); });
}

void Timer::fire()
{
    pending_ = 0;
    // Armed before the callback, so an onTick_ that disables the timer or changes the interval
    // still cancels or replaces the next call.
    arm();
    if (onTick_)
        onTick_();
}

} // namespace hclock
