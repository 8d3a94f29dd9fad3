/*
 * Turns file times into positions on the bar and drags back into seconds, milliseconds or a speed
 * slot. The functions keep no state, and each tests its divisor before dividing. CursorLeft
 * derives the travel from the two widths, while CursorSecond and CursorMs expect it ready made.
 */
#include "ReplayBarGeometry.h"

#include "FctStd.h"

#include <algorithm>
#include <limits>

namespace ReplayBarGeometry {

std::optional<double> MarkerLeft(double progressLeft, double progressWidth, double imageWidth, std::int64_t start,
                                 std::int64_t end, double t)
{
    if (start < 0 || end < 0 || end <= start)
        return std::nullopt;
    // A time outside start to end is not clamped and lands beyond the bar. With left 420, width
    // 1000, image 135, start 100, end 200 and t 150: 420 + 500 − 67.5 = 852.5.
    return progressLeft + progressWidth * (t - static_cast<double>(start)) / static_cast<double>(end - start)
        - imageWidth / 2;
}

std::optional<double> CursorLeft(double progressWidth, double cursorWidth, double ms, std::int64_t spanSeconds)
{
    const double travel = progressWidth - cursorWidth;
    if (spanSeconds <= 0 || travel <= 0)
        return std::nullopt;
    return travel * ms / (1000.0 * static_cast<double>(spanSeconds));
}

std::optional<std::int64_t> CursorSecond(double cursorLeft, double travel, std::int64_t spanSeconds)
{
    if (spanSeconds <= 0 || travel <= 0)
        return std::nullopt;
    return static_cast<std::int64_t>(FctStd::RoundHalfEven(cursorLeft * static_cast<double>(spanSeconds) / travel));
}

std::optional<std::int32_t> CursorMs(double cursorLeft, double travel, std::int64_t spanSeconds)
{
    if (spanSeconds <= 0 || travel <= 0)
        return std::nullopt;
    // A file longer than the replay's 32-bit milliseconds reach is jumped in as far as they go.
    const double ms = FctStd::RoundHalfEven(cursorLeft * 1000.0 * static_cast<double>(spanSeconds) / travel);
    // Clamped while still a double, because casting a value outside the integer's range is
    // undefined.
    return static_cast<std::int32_t>(std::clamp(ms, 0.0, double(std::numeric_limits<std::int32_t>::max())));
}

std::optional<int> SpeedSlot(double knobLeft, double x, double sliderWidth)
{
    if (sliderWidth <= 60)
        return std::nullopt;
    const double slot = FctStd::RoundHalfEven((knobLeft + x) * SpeedCount / (sliderWidth - 60));
    // Tested after rounding, so a little overshoot still counts: with a slider of 1170, a sum of
    // 1000 gives 6.31 and slot 6, but 1050 gives 6.62, rounds to 7 and is refused.
    if (slot < 0 || slot >= SpeedCount)
        return std::nullopt;
    return static_cast<int>(slot);
}

} // namespace ReplayBarGeometry
