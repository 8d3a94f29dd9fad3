#pragma once
// Differences of the TDMA frame numbers that live phones stamp their frames with.
#include "ClsQuelmZeloConnector.h"

#include <cstdint>

// Frames from frame number `from` to `to`. A difference below minus half a hyperframe is the
// frame number's wrap between the two and counts from the hyperframe on; a smaller step back
// (a replay cursor moved backwards) stays negative.
constexpr std::int64_t FrameNumberDifference(std::int64_t from, std::int64_t to)
{
    constexpr std::int64_t hyperframe = ClsQuelmZeloConnector::Hyperframe;
    const std::int64_t difference = to - from;
    return difference < -hyperframe / 2 ? difference + hyperframe : difference;
}
