// GPS coordinates report (application 2, type 9, subtype 1), once a second: the scenario's
// position along its route (degrees, whole minutes and ten-thousandths of a minute, with the
// hemispheres), altitude, speed and the phone's clock as the UTC time.
#include "GpsValues.h"

using namespace vorn;

VORN_PHONE_TABLE(GpsCoordinates)
{
    tables.addEmitter({Aid2G5, 9, 1}, 1000, [](PhoneContext& phone) -> std::optional<Bytes> {
        return gps::coordinatesReport(phone.scenario().gps, static_cast<std::uint32_t>(phone.clockSeconds()));
    });
}
