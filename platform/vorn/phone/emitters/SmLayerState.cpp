// SM layer-state report (application 2, type 2, subtype 7), every 960 ms: the PDP context of
// the scenario's data session while it exists (active pending, active, inactive pending),
// with its address once the network has given one, the required and minimal QoS profiles,
// the negotiated profile once accepted (the network grants what the radio carries at that
// moment, so it changes from session to session) and the access point name.
#include "ReportBytes.h"

using namespace vorn;

namespace {

// What the context accepts at the least: 16 kbit/s down, 8 kbit/s guaranteed.
constexpr std::uint8_t kMinimalQos[] = {0x23, 0x92, 0x1F, 0x73, 0x96, 0x10, 0x10, 0x74, 0x4B, 0x08, 0x08};
constexpr std::string_view kApn = "internet.test";
constexpr unsigned kNsapi = 5;
constexpr unsigned kIpAddress = 1;
constexpr unsigned kRadioPriority = 1;

} // namespace

VORN_PHONE_TABLE(SmLayerState)
{
    tables.addEmitter({Aid2G5, 2, 7}, 960, [](PhoneContext& phone) -> std::optional<Bytes> {
        const DataSession& d = phone.scenario().data;
        report::Writer w;
        w.u8(d.contextListed ? 1 : 0);
        if (!d.contextListed)
            return w.take();
        const bool accepted = d.smState == 3 || d.smState == 2;
        w.block([&](report::Writer& r) {
            r.u8(kNsapi << 3 | d.smState);
            r.u8(kIpAddress << 5 | kRadioPriority);
            r.block([&](report::Writer& a) {
                if (accepted)
                    a.bytes(d.address);
            });
            r.block([](report::Writer& q) { q.bytes(RequiredQosOctets); });
            r.block([](report::Writer& q) { q.bytes(kMinimalQos); });
            r.block([&](report::Writer& q) {
                if (accepted)
                    q.bytes(d.negotiatedQos);
            });
            r.block([](report::Writer& a) { a.text(kApn); });
        });
        return w.take();
    });
}
