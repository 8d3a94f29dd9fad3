// SNDCP layer-state report (application 2, type 2, subtype 8), every 960 ms: valid while the
// PDP context is active; every other session negotiates header compression, none uses data
// compression.
#include "ReportBytes.h"

using namespace vorn;

VORN_PHONE_TABLE(SndcpLayerState)
{
    tables.addEmitter({Aid2G5, 2, 8}, 960, [](PhoneContext& phone) -> std::optional<Bytes> {
        const DataSession& d = phone.scenario().data;
        if (d.smState != 3)
            return Bytes{0};
        const bool headerCompression = d.sessions % 2 == 1;
        return Bytes{static_cast<std::uint8_t>(0x80 | (headerCompression ? 0x02 : 0))};
    });
}
