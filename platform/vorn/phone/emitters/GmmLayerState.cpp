// GMM layer-state report (application 2, type 2, subtype 6), every 960 ms: the GMM state of
// the scenario's registration (attach, routing area updates), network operation mode II,
// the READY state while data flows (and T3314 after it), P-TMSI and TLLI, the routing area,
// the timers and the equivalent PLMNs.
#include "ReportBytes.h"

using namespace vorn;

namespace {

constexpr unsigned kT3314Seconds = 44;
constexpr unsigned kT3302Seconds = 720;
constexpr unsigned kT3312Seconds = 3240;

} // namespace

VORN_PHONE_TABLE(GmmLayerState)
{
    tables.addEmitter({Aid2G5, 2, 6}, 960, [](PhoneContext& phone) -> std::optional<Bytes> {
        const ScenarioState& s = phone.scenario();
        const Registration& r = s.registration;
        const bool ready = r.gmmState != 1 && s.step < r.readyUntilStep;
        report::Writer w;
        w.u8(0x80 | 1 << 5 | (ready ? 0x10 : 0) | r.gmmState);   // NMO valid, mode II
        w.u32(r.ptmsi);
        w.u32(r.gprsAttached ? r.tlli() : 0xFFFFFFFF);
        w.bytes(report::PlmnOctets);
        w.u16(s.serving.lac);
        w.u8(r.rac);
        w.u16(kT3314Seconds).u16(kT3302Seconds).u16(kT3312Seconds);
        w.u8(std::size(report::EquivalentPlmnOctets));
        for (const auto& plmn : report::EquivalentPlmnOctets)
            w.bytes(plmn);
        return w.take();
    });
}
