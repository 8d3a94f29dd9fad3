#pragma once
// What the GPS reports share: a position in degrees split the way the receiver reports it,
// and the coordinates and quality reports of a fix, sent live by the GPS emitters and stored
// in the phone's recorded sessions.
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

// Coordinates report (type 9, subtype 1): position, altitude and speed of `g`, all valid, and
// `utcSeconds` as the UTC time.
inline Bytes coordinatesReport(const GpsFix& g, std::uint32_t utcSeconds)
{
    report::Writer w;
    // Degrees (after `flags` in the same byte), hemisphere and whole minutes, the fraction.
    const auto angle = [&w](const Angle& a, unsigned flags) {
        w.u8(flags | a.degrees);
        w.u8((a.negative ? 0x80 : 0) | a.minutes);
        w.u16(a.fraction & 0x3FFF);
    };
    angle(angleOf(g.latitude), 0x80);   // the position is valid
    angle(angleOf(g.longitude), 0);
    const unsigned altitude = static_cast<unsigned>(std::min(std::lround(std::fabs(g.altitudeM)), 16383L));
    w.u16(0x8000 | (g.altitudeM < 0 ? 0x4000 : 0) | altitude);
    w.u16(0x8000 | static_cast<unsigned>(std::lround(g.speedKmh)));
    w.u32(utcSeconds);
    return w.take();
}

// Quality report (type 9, subtype 2): fix mode, best SNR, satellites in use and in view, and
// the dilutions of precision of `g`, all valid.
inline Bytes qualityReport(const GpsFix& g)
{
    report::Writer w;
    w.u8(g.fixMode).u8(0x80 | g.bestSnrDb).u8(0x80 | g.satellitesInUse).u8(0x80 | g.satellitesInView);
    w.u16(0x8000 | g.pdop).u16(0x8000 | g.hdop).u16(0x8000 | g.vdop);
    return w.take();
}

} // namespace vorn::gps
