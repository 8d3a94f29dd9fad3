#pragma once
// The Zelo applications the program speaks to: the GSM/GPRS/EDGE traces and commands, and the
// DVB-H receiver.
#include <cstdint>

inline constexpr std::int32_t kAid2G5 = 2;
inline constexpr std::int32_t kAidDVBH = 3;
