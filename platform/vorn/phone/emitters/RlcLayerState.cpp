// RLC layer-state report (application 2, type 2, subtype 2), every 480 ms: during the packet
// transfer the downlink and uplink timeslots of the session, the coding scheme that link
// adaptation chose on each (MCS on an EDGE phone, CS otherwise), the TFIs and acknowledged
// mode; outside it no timeslot and no TFI.
#include "ReportBytes.h"

using namespace vorn;

namespace {

void direction(report::Writer& w, const PhoneContext& phone, const DataSession& d, std::uint8_t timeslots, std::uint8_t tfi, unsigned mcs)
{
    const bool transfer = d.tbf;
    const std::uint8_t allocation = transfer ? timeslots : 0;
    w.block([&](report::Writer& b) {
        b.u8(allocation);
        const unsigned code = report::codingSchemeCode(phone, mcs);
        for (int pair = 0; pair < 4; ++pair) {
            const auto at = [&](int ts) { return (allocation >> ts & 1) ? code : 0u; };
            b.u8(at(2 * pair + 1) << 4 | at(2 * pair));
        }
        b.u8(transfer ? 0x20 | tfi : 0);   // acknowledged mode, TFI valid
    });
}

} // namespace

VORN_PHONE_TABLE(RlcLayerState)
{
    tables.addEmitter({Aid2G5, 2, 2}, 480, [](PhoneContext& phone) -> std::optional<Bytes> {
        const DataSession& d = phone.scenario().data;
        report::Writer w;
        direction(w, phone, d, d.dlTimeslots, d.dlTfi, d.mcs);
        // The uplink carries acknowledgements: a robust scheme.
        direction(w, phone, d, d.ulTimeslots, d.ulTfi, std::min<unsigned>(d.mcs, 3));
        return w.take();
    });
}
