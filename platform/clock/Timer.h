#pragma once
// A repeating timer in the manner of a form's timer control: an interval, an enabled flag
// and a tick callback. Disabling and enabling again restarts a full period; enabling an
// enabled timer keeps its phase.
#include "Clock.h"

namespace hclock {

class Timer {
public:
    explicit Timer(Clock& clock, std::function<void()> onTick = {});
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void setOnTick(std::function<void()> onTick) { onTick_ = std::move(onTick); }
    std::int64_t interval() const { return intervalMs_; }
    void setInterval(std::int64_t ms);
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);

private:
    void arm();
    void fire();

    Clock& clock_;
    std::function<void()> onTick_;
    std::int64_t intervalMs_ = 0;
    bool enabled_ = false;
    TimerId pending_ = 0;
};

} // namespace hclock
