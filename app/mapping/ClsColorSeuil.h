#pragma once
// One colour threshold of the RX-level legend: a colour (red, green, blue, 0 to 255 each)
// and the level in dBm it belongs to.
#include <cstdint>

struct ClsColorSeuil {
    std::int32_t R = 0;
    std::int32_t V = 0;   // green
    std::int32_t B = 0;
    std::int32_t Rxlevel = 0;

    bool operator==(const ClsColorSeuil&) const = default;
};
