// GPS quality report (application 2, type 9, subtype 2), once a second: the scenario's fix
// mode, best SNR, satellites in use and in view, and the dilutions of precision.
#include "GpsValues.h"

using namespace vorn;

VORN_PHONE_TABLE(GpsQuality)
{
    tables.addEmitter({Aid2G5, 9, 2}, 1000, [](PhoneContext& phone) -> std::optional<Bytes> {
        return gps::qualityReport(phone.scenario().gps);
    });
}
