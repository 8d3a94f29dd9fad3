#pragma once
// The default size of one report window, in twips.
#include <cstdint>

class cWindowsDefaultParam {
public:
    std::int32_t DefaultWidth = 0;
    std::int32_t DefaultHeight = 0;
};
