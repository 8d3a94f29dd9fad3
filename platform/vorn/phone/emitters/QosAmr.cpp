// AMR QoS report (application 2, type 1, subtype 3), every 480 ms while the call is on its
// TCH: four frame descriptors (the C/I every 120 ms and the codec modes chosen from it
// against the thresholds) and, in the second after the assignment or a handover, the new
// configuration: the active codec set 4.75, 5.9, 7.4 and 12.2 kbit/s with three thresholds.
#include "ReportBytes.h"

#include <cmath>

using namespace vorn;

namespace {

constexpr int kDescriptors = 4;
constexpr unsigned kActiveCodecSet = 0x95;
constexpr unsigned kThresholds[] = {13, 21, 29};   // 6.5, 10.5 and 14.5 dB, 0.5 dB steps
constexpr unsigned kHysteresis = 2;                // 1 dB
constexpr std::int64_t kConfigurationSteps = 2;

// The codec mode (0 to 3 in the active set) for a C/I in 0.5 dB steps.
unsigned codecMode(unsigned ci)
{
    unsigned mode = 0;
    while (mode < std::size(kThresholds) && ci >= kThresholds[mode])
        ++mode;
    return mode;
}

} // namespace

VORN_PHONE_TABLE(QosAmr)
{
    tables.addEmitter({Aid2G5, 1, 3}, 480, [](PhoneContext& phone) -> std::optional<Bytes> {
        const ScenarioState& s = phone.scenario();
        const DedicatedChannel& c = s.channel;
        if (!c.traffic || c.channelMode != 11)
            return std::nullopt;
        const bool configuration = c.amrConfigStep >= 0 && s.step - c.amrConfigStep < kConfigurationSteps;
        const double ci = s.carrierToInterferenceDb(s.serving);
        report::Writer w;
        w.u8((configuration ? 0x80 : 0) | kDescriptors).u8(2);
        for (int k = 0; k < kDescriptors; ++k) {
            // The C/I moves within the step as the fading does.
            const double sample = ci + 1.5 * std::sin(static_cast<double>(s.step * kDescriptors + k));
            const unsigned raw = static_cast<unsigned>(std::clamp(std::lround(2 * sample), 0L, 63L));
            const unsigned uplink = codecMode(raw > 2 ? raw - 2 : 0);   // the uplink fares a dB worse
            w.u8(raw).u8(codecMode(raw) << 4 | uplink);
        }
        if (configuration) {
            w.u8(0);
            w.u8(static_cast<unsigned>(c.amrConfigCause) << 5 | 0 << 4 | 1 << 1 | 1);   // initial mode 1, CMIP 1
            w.u8(kActiveCodecSet);
            w.u8(std::size(kThresholds));
            for (const unsigned threshold : kThresholds)
                w.u8(threshold).u8(kHysteresis);
        }
        return w.take();
    });
}
