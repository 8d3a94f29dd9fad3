#pragma once
// What the GPS emitters share: a position in degrees split the way the receiver reports it.
#include "ReportBytes.h"

#include <cmath>

namespace vorn::gps {

struct Angle {
    unsigned degrees;
    unsigned minutes;     // whole minutes
    unsigned fraction;    // ten-thousandths of a minute
    bool negative;        // south or west
};

inline Angle angleOf(double value)
{
    const bool negative = value < 0;
    const long tenThousandths = std::lround(std::fabs(value) * 60 * 10000);
    return {static_cast<unsigned>(tenThousandths / 600000), static_cast<unsigned>(tenThousandths / 10000 % 60),
            static_cast<unsigned>(tenThousandths % 10000), negative};
}

} // namespace vorn::gps
