#pragma once
// The arithmetic of the replay bar, in twips and seconds: where a marker image, the cursor and
// the speed knob stand, and which position or speed a drag gives. The bar's spans come from
// the file's whole start and end seconds; a span or a cursor travel of zero or less places
// nothing and moves nothing (nullopt), so no division by it is ever made.
#include <cstdint>
#include <optional>

namespace ReplayBarGeometry {

// The design of the bar, in twips.
constexpr int ProgressLeft = 420;
constexpr int CursorWidth = 165;
constexpr int MarkerWidth = 135;
constexpr int SliderWidth = 1170;
constexpr int KnobWidth = 210;
constexpr int FirstTickX = 120;
constexpr int TickSpacing = 150;
constexpr int SpeedCount = 7;

// The left edge of the image of a marker at second t of a file from start to end:
// progressLeft + progressWidth × (t − start) ÷ (end − start) − imageWidth ÷ 2.
std::optional<double> MarkerLeft(double progressLeft, double progressWidth, double imageWidth, std::int64_t start,
                                 std::int64_t end, double t);

// The cursor's left edge for `ms` milliseconds into a file `spanSeconds` long:
// (progressWidth − cursorWidth) × ms ÷ (1000 × spanSeconds).
std::optional<double> CursorLeft(double progressWidth, double cursorWidth, double ms, std::int64_t spanSeconds);

// The second into the file a cursor left edge stands for (rounded, ties to even), and the
// millisecond a release there jumps to.
std::optional<std::int64_t> CursorSecond(double cursorLeft, double travel, std::int64_t spanSeconds);
std::optional<std::int32_t> CursorMs(double cursorLeft, double travel, std::int64_t spanSeconds);

// The x of speed tick i (0 to 6), and the knob's left edge when it stands on that tick.
constexpr int TickX(int i) { return FirstTickX + TickSpacing * i; }
constexpr int KnobLeftOnTick(int i) { return TickX(i) - KnobWidth / 2 + 15; }

// The tick a knob move points at: (knobLeft + x) × 7 ÷ (sliderWidth − 60), rounded ties to
// even; nullopt outside 0 to 6.
std::optional<int> SpeedSlot(double knobLeft, double x, double sliderWidth);

} // namespace ReplayBarGeometry
