// QoS GSM report (application 2, type 1, subtype 2), every 480 ms (one SACCH period). On a
// dedicated channel: DTX, the frame erasure rates that the RX quality gives, the radio link
// timeout counter and the handovers of this call (the full-set FER only from phones later
// than protocol 4.06.00). Otherwise the idle downlink signalling failure counter.
#include "ReportBytes.h"

using namespace vorn;

namespace {

// Frame erasure rate in percent by RX quality 0 to 7.
constexpr unsigned kFerByQuality[] = {0, 0, 1, 2, 4, 8, 14, 25};

} // namespace

VORN_PHONE_TABLE(QosGsm)
{
    tables.addEmitter({Aid2G5, 1, 2}, 480, [](PhoneContext& phone) -> std::optional<Bytes> {
        const ScenarioState& s = phone.scenario();
        report::Writer w;
        if (s.rrMode != 1 && s.rrMode != 3) {
            w.u8(0).u8(0).u16(s.dscMax).u16(s.dsc);
            return w.take();
        }
        const DedicatedChannel& c = s.channel;
        w.u8(1).u8(0);
        w.u8((c.dtx ? 0x80 : 0) | kFerByQuality[c.rxQualSub]);
        w.u8(c.radioLinkTimeout).u8(c.radioLinkCounter);
        w.u16(c.handovers).u16(c.handovers);
        if (report::laterVersion(phone, "4.06.00"))
            w.u8(kFerByQuality[c.rxQualFull]);
        return w.take();
    });
}
