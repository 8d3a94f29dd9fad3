// GPS coordinates report (application 2, type 9, subtype 1), once a second: the scenario's
// position along its route (degrees, whole minutes and ten-thousandths of a minute, with the
// hemispheres), altitude, speed and the phone's clock as the UTC time.
#include "GpsValues.h"

using namespace vorn;

namespace {

// Degrees (after `flags` in the same byte), hemisphere and whole minutes, the fraction.
void angle(report::Writer& w, const gps::Angle& a, unsigned flags)
{
    w.u8(flags | a.degrees);
    w.u8((a.negative ? 0x80 : 0) | a.minutes);
    w.u16(a.fraction & 0x3FFF);
}

} // namespace

VORN_PHONE_TABLE(GpsCoordinates)
{
    tables.addEmitter({Aid2G5, 9, 1}, 1000, [](PhoneContext& phone) -> std::optional<Bytes> {
        const GpsFix& g = phone.scenario().gps;
        report::Writer w;
        angle(w, gps::angleOf(g.latitude), 0x80);   // the position is valid
        angle(w, gps::angleOf(g.longitude), 0);
        const unsigned altitude = static_cast<unsigned>(std::min(std::lround(std::fabs(g.altitudeM)), 16383L));
        w.u16(0x8000 | (g.altitudeM < 0 ? 0x4000 : 0) | altitude);
        w.u16(0x8000 | static_cast<unsigned>(std::lround(g.speedKmh)));
        w.u32(static_cast<std::uint32_t>(phone.clockSeconds()));
        return w.take();
    });
}
