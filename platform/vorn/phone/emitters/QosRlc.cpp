// QoS RLC report (application 2, type 1, subtype 0), every 960 ms while the packet transfer
// runs: the uplink and downlink throughput of the last step and the scenario's block
// counters, which only rise; the retransmitted, total and error counters exist only in the
// frames of phones later than protocol 4.06.00. Then the downlink BLER.
#include "ReportBytes.h"

#include <cmath>

using namespace vorn;

namespace {

struct Direction {
    std::uint32_t blocksLastStep;
    std::uint32_t dataBlocks;
    std::uint32_t retransmitted;
    std::uint32_t totalBlocks;
    double blerPercent;
    unsigned payload;
};

void block(report::Writer& w, const Direction& d, bool counters, const std::uint32_t* errors)
{
    w.block([&](report::Writer& b) {
        const unsigned validity = counters ? (errors ? 0x3F : 0x1F) : 0x07;
        b.u8(validity);
        b.u8(static_cast<unsigned>(std::clamp(std::lround(d.blerPercent), 0L, 127L)));
        const double bytesPerSecond = d.blocksLastStep * (1 - d.blerPercent / 100) * d.payload * 1000.0 / DriveScenario::StepMs;
        b.u32(static_cast<std::uint32_t>(std::lround(bytesPerSecond)));
        b.u32(d.dataBlocks);
        if (!counters)
            return;
        b.u32(d.retransmitted).u32(d.totalBlocks);
        if (errors)
            b.u32(*errors);
    });
}

} // namespace

VORN_PHONE_TABLE(QosRlc)
{
    tables.addEmitter({Aid2G5, 1, 0}, 960, [](PhoneContext& phone) -> std::optional<Bytes> {
        const DataSession& d = phone.scenario().data;
        if (!d.tbf)
            return std::nullopt;
        const bool counters = report::laterVersion(phone, "4.06.00");
        const unsigned dlPayload = report::blockPayload(phone, d.mcs);
        const unsigned ulPayload = report::blockPayload(phone, std::min<unsigned>(d.mcs, 3));
        report::Writer w;
        block(w, {d.ulBlocksLastStep, d.ulDataBlocks, d.ulRetransmitted, d.ulTotalBlocks, d.blerPercent / 2, ulPayload}, counters, nullptr);
        block(w, {d.dlBlocksLastStep, d.dlDataBlocks, d.dlRetransmitted, d.dlTotalBlocks, d.blerPercent, dlPayload}, counters, &d.dlErrors);
        w.u8(0x80 | static_cast<unsigned>(std::clamp(std::lround(d.blerPercent), 0L, 127L)));
        return w.take();
    });
}
