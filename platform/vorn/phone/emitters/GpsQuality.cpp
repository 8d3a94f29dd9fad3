// GPS quality report (application 2, type 9, subtype 2), once a second: the scenario's fix
// mode, best SNR, satellites in use and in view, and the dilutions of precision.
#include "ReportBytes.h"

using namespace vorn;

VORN_PHONE_TABLE(GpsQuality)
{
    tables.addEmitter({Aid2G5, 9, 2}, 1000, [](PhoneContext& phone) -> std::optional<Bytes> {
        const GpsFix& g = phone.scenario().gps;
        report::Writer w;
        w.u8(g.fixMode).u8(0x80 | g.bestSnrDb).u8(0x80 | g.satellitesInUse).u8(0x80 | g.satellitesInView);
        w.u16(0x8000 | g.pdop).u16(0x8000 | g.hdop).u16(0x8000 | g.vdop);
        return w.take();
    });
}
