// RLC/MAC block-header report (application 2, type 0, subtype 4), every 480 ms while the
// phone is on a packet channel: the headers of the radio blocks of the last 104 TDMA frames.
// During the transfer: the downlink data blocks on each of the session's timeslots (EGPRS
// headers of the coding scheme in use on an EDGE phone, GPRS headers otherwise) with their
// block sequence numbers, an uplink data block, the phone's acknowledgement and the
// network's control block; the packet access first shows its access burst.
#include "ReportBytes.h"
#include "phone/FrameNumberClock.h"

#include <bit>
#include <vector>

using namespace vorn;

namespace {

enum HeaderType : unsigned {
    DlData = 0,
    UlData = 1,
    DlControl = 2,
    UlControl = 3,
    AccessBurst = 4,
    EgprsDl789 = 5,
    EgprsDl56 = 6,
    EgprsDl1234 = 7,
    EgprsUl1234 = 10,
};
// Header octets of each type 0 to 10.
constexpr unsigned kHeaderOctets[] = {3, 3, 4, 2, 1, 5, 4, 4, 5, 4, 4};
// A radio block lasts four TDMA frames; a batch covers 104.
constexpr unsigned kBatchFrames = 104;

struct Header {
    HeaderType type;
    unsigned frameOffset;
    Bytes octets;
};

// The EGPRS downlink header of `mcs` for block `bsn` (a second block `bsn + 1` for MCS-7 to 9).
Header egprsDownlink(unsigned mcs, unsigned tfi, unsigned bsn, unsigned usf, unsigned offset)
{
    const HeaderType type = mcs >= 7 ? EgprsDl789 : mcs >= 5 ? EgprsDl56 : EgprsDl1234;
    Bytes o(kHeaderOctets[type], 0);
    o[0] = static_cast<std::uint8_t>((tfi & 1) << 7 | usf);                      // TFI bit 0, RRBP 0, ES/P 0, USF
    o[1] = static_cast<std::uint8_t>((bsn & 0x03) << 6 | (tfi >> 1 & 0x0F));    // BSN bits 1-0, PR 0, TFI bits 4-1
    o[2] = static_cast<std::uint8_t>(bsn >> 2);                                  // BSN bits 9-2
    const unsigned cps = mcs >= 7 ? 0 : mcs;
    if (type == EgprsDl789) {
        const unsigned bsn2 = 1;                                                 // the second block follows the first
        o[3] = static_cast<std::uint8_t>((bsn2 & 0x7F) << 1 | (bsn >> 10 & 1));
        o[4] = static_cast<std::uint8_t>((mcs - 7) << 3 | (bsn2 >> 7 & 0x07));  // CPS, BSN2 bits 9-7
    } else {
        o[3] = static_cast<std::uint8_t>((cps & 0x0F) << 1 | (bsn >> 10 & 1));
    }
    return {type, offset, std::move(o)};
}

Header gprsDownlink(unsigned tfi, unsigned bsn, unsigned usf, unsigned offset)
{
    return {DlData, offset, {static_cast<std::uint8_t>(usf), static_cast<std::uint8_t>((tfi & 0x1F) << 1), static_cast<std::uint8_t>((bsn & 0x7F) << 1 | 1)}};
}

Header uplinkData(bool edge, unsigned tfi, unsigned bsn, unsigned offset)
{
    if (!edge)
        return {UlData, offset, {static_cast<std::uint8_t>(15 << 2), static_cast<std::uint8_t>((tfi & 0x1F) << 1), static_cast<std::uint8_t>((bsn & 0x7F) << 1 | 1)}};
    // EGPRS uplink header of MCS-1 to 4: TFI split over the first two octets, countdown 15.
    return {EgprsUl1234, offset,
            {static_cast<std::uint8_t>((tfi & 0x03) << 6 | 15 << 2), static_cast<std::uint8_t>((bsn & 0x1F) << 3 | (tfi >> 2 & 0x07)),
             static_cast<std::uint8_t>(bsn >> 5 & 0x3F), 0x00}};
}

std::vector<Header> batchOf(const PhoneContext& phone, const ScenarioState& s)
{
    const DataSession& d = s.data;
    std::vector<Header> headers;
    if (s.procedure == Procedure::DataTransfer) {
        const bool edge = report::hasTechnology(phone, report::TechnologyEdge);
        // The blocks sent in the batch: the last ones before the next sequence number.
        const unsigned timeslots = static_cast<unsigned>(std::popcount(d.dlTimeslots));
        unsigned bsn = (d.dlBsn + 2048 - 4 * timeslots) % 2048;
        for (unsigned block = 0; block < 4; ++block) {
            for (unsigned ts = 0; ts < timeslots; ++ts, bsn = (bsn + 1) % 2048) {
                const unsigned offset = block * 26 + ts;
                const unsigned usf = block == 1 && ts == 0 ? (d.ulTfi & 0x07) : 0x07;   // one uplink grant
                headers.push_back(edge ? egprsDownlink(d.mcs, d.dlTfi, bsn, usf, offset) : gprsDownlink(d.dlTfi, bsn, usf, offset));
            }
        }
        headers.push_back(uplinkData(edge, d.ulTfi, d.ulBsn, 30));
        headers.push_back({UlControl, 56, {0x40, 2 << 2}});                      // the phone's downlink ack/nack
        headers.push_back({DlControl, 82, {0x80 | 0x07, 0x01, static_cast<std::uint8_t>((d.ulTfi & 0x1F) << 1 | 1), 9 << 2}});   // uplink ack/nack
    } else if (s.procedureStage == 0) {
        headers.push_back({AccessBurst, 8, {static_cast<std::uint8_t>(1 << 5 | (s.step & 0x1F))}});   // packet channel request
    } else {
        headers.push_back({DlControl, 20, {0x40 | 0x07, 2 << 2, 0x00, 0x00}});   // packet downlink assignment
        headers.push_back({UlControl, 60, {0x40, 1 << 2}});                      // packet control acknowledgement
    }
    return headers;
}

} // namespace

VORN_PHONE_TABLE(RlcMacBlockHeaders)
{
    tables.addEmitter({Aid2G5, 0, 4}, DriveScenario::StepMs, [](PhoneContext& phone) -> std::optional<Bytes> {
        const ScenarioState& s = phone.scenario();
        if (s.rrMode != 2)
            return std::nullopt;
        const std::vector<Header> headers = batchOf(phone, s);
        // The batch begins 104 frames before now (within the hyperframe).
        constexpr std::uint32_t kHyperframe = FrameNumberClock::Hyperframe;
        const std::uint32_t base = (phone.frameNumber() + kHyperframe - kBatchFrames) % kHyperframe;
        report::Writer w;
        w.u8(0).u8(static_cast<unsigned>(headers.size())).u32(base);
        for (const unsigned octets : kHeaderOctets)
            w.u8(2 + octets);   // from one record's type octet to the next one's
        for (const Header& h : headers)
            w.u8(h.type).u8(h.frameOffset).bytes(h.octets);
        return w.take();
    });
}
