// MM layer-state report (application 2, type 2, subtype 5), every 960 ms: the MM state of the
// scenario's registration (it goes through the location updates and the calls), the TMSI
// and location area of the last location update, T3212, the equivalent PLMNs and, once the
// network has ciphered, the key block (carried only by phones later than protocol 4.04.00).
#include "ReportBytes.h"

using namespace vorn;

VORN_PHONE_TABLE(MmLayerState)
{
    tables.addEmitter({Aid2G5, 2, 5}, 960, [](PhoneContext& phone) -> std::optional<Bytes> {
        const Registration& r = phone.scenario().registration;
        const bool ciphering = r.cksn != 7;
        report::Writer w;
        w.u8(ciphering ? 1 : 0);
        w.u32(r.tmsi);
        w.bytes(report::PlmnOctets);
        w.u16(r.lac);
        w.u8(Registration::T3212Code);
        w.u8(r.mmState);
        w.u8(std::size(report::EquivalentPlmnOctets));
        for (const auto& plmn : report::EquivalentPlmnOctets)
            w.bytes(plmn);
        if (ciphering && report::laterVersion(phone, "4.04.00")) {
            w.u8(1);
            w.bytes(r.kc);
            w.u8(0 << 3 | r.cksn);   // A5/1
        }
        return w.take();
    });
}
