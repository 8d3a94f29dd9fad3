#pragma once
// The phone's TDMA frame number: one frame lasts 4.615 ms, and the number wraps at the
// hyperframe (2715648 frames). Frames the phone sends carry it as their time stamp.
#include "Clock.h"

#include <cstdint>

namespace vorn {

class FrameNumberClock {
public:
    static constexpr std::uint32_t Hyperframe = 2715648;
    static constexpr std::int64_t FrameMicroseconds = 4615;

    // `first` is the frame number at the clock's present time.
    FrameNumberClock(const hclock::Clock& clock, std::uint32_t first)
        : clock_(clock), originMs_(clock.nowMs()), first_(first % Hyperframe) {}

    std::uint32_t now() const
    {
        const std::int64_t frames = (clock_.nowMs() - originMs_) * 1000 / FrameMicroseconds;
        return static_cast<std::uint32_t>((first_ + frames) % Hyperframe);
    }

private:
    const hclock::Clock& clock_;
    std::int64_t originMs_;
    std::uint32_t first_;
};

} // namespace vorn
