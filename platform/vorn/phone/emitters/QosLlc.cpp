// QoS LLC report (application 2, type 1, subtype 1), every 960 ms while the packet transfer
// runs: per direction the LLC throughput (the RLC throughput less the block headers), the
// LLC frames sent so far and the share of them sent again.
#include "ReportBytes.h"

#include <cmath>

using namespace vorn;

namespace {

void record(report::Writer& w, std::uint32_t blocksLastStep, unsigned payload, double retransmittedPercent, std::uint32_t frames)
{
    w.block([&](report::Writer& r) {
        r.u8(0x07);
        r.u8(static_cast<unsigned>(std::clamp(std::lround(retransmittedPercent), 0L, 127L)));
        const double bytesPerSecond = 0.95 * blocksLastStep * (1 - retransmittedPercent / 100) * payload * 1000.0 / DriveScenario::StepMs;
        r.u32(static_cast<std::uint32_t>(std::lround(bytesPerSecond)));
        r.u32(frames);
    });
}

} // namespace

VORN_PHONE_TABLE(QosLlc)
{
    tables.addEmitter({Aid2G5, 1, 1}, 960, [](PhoneContext& phone) -> std::optional<Bytes> {
        const DataSession& d = phone.scenario().data;
        if (!d.tbf)
            return std::nullopt;
        report::Writer w;
        record(w, d.ulBlocksLastStep, report::blockPayload(phone, std::min<unsigned>(d.mcs, 3)), d.blerPercent / 4, d.llcUlFrames);
        record(w, d.dlBlocksLastStep, report::blockPayload(phone, d.mcs), d.blerPercent / 2, d.llcDlFrames);
        return w.take();
    });
}
