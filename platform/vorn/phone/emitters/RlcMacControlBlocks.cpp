// RLC/MAC control blocks (application 2, type 0, subtype 1), every 480 ms while the phone is
// on a packet channel: the assignments of the GPRS attach, routing area update and PDP
// context activation, then during the transfer the acknowledgements of both directions,
// power control and timing advance and measurement reports, and the TBF release. Each is a
// whole control message of 23 octets: the MAC header, the message's fields in order, then
// the spare padding. An EDGE phone's downlink TBF is an EGPRS one: its assignment gives the
// EGPRS window and the phone acknowledges it with EGPRS Packet Downlink Ack/Nack.
#include "BitWriter.h"
#include "LayerMessageFrame.h"

namespace vorn::rlc_mac_control_blocks {

using layermessage::Message;
using report::BitWriter;

// Downlink message types.
constexpr unsigned kPacketDownlinkAssignment = 2;
constexpr unsigned kPacketPowerControlTimingAdvance = 5;
constexpr unsigned kPacketTbfRelease = 8;
constexpr unsigned kPacketUplinkAckNack = 9;
constexpr unsigned kPacketUplinkAssignment = 10;
// Uplink message types.
constexpr unsigned kPacketControlAcknowledgement = 1;
constexpr unsigned kPacketDownlinkAckNack = 2;
constexpr unsigned kPacketMeasurementReport = 4;
constexpr unsigned kEgprsPacketDownlinkAckNack = 8;

constexpr std::size_t kBlockOctets = 23;

// The random TLLI of a phone that has no P-TMSI yet.
constexpr std::uint32_t kRandomTlli = 0x7B4D2C11;

struct Link {
    const ScenarioState& s;
    bool edge;
    const DataSession& d() const { return s.data; }
    // The session's downlink timeslots; before a session, the signalling of the attach and
    // the routing area update runs on timeslot 3, the packet channel of the packet access.
    unsigned dlTimeslots() const { return d().dlTimeslots != 0 ? d().dlTimeslots : 0x08; }
    std::uint32_t tlli() const { return s.registration.ptmsi != 0xFFFFFFFF ? s.registration.tlli() : kRandomTlli; }
    // The GPRS coding scheme CS-1 to CS-4 nearest the session's EGPRS one, as its 2-bit code.
    unsigned codingScheme() const { return std::min(4u, (d().mcs + 1u) / 2) - 1; }
};

// A downlink block: payload type 1, no polling, the USF of the phone's uplink; then the
// message type and "normal paging".
template <typename F> Message downlink(const Link& l, unsigned type, F&& fields)
{
    BitWriter b;
    b.put(1, 2).put(0, 2).put(0, 1).put(l.d().ulTfi & 0x07, 3);
    b.put(type, 6).put(0, 2);
    fields(b);
    return {layermessage::NoChannel, false, b.padded(kBlockOctets)};
}

// An uplink block: payload type 1, no retry; then the message type.
template <typename F> Message uplink(unsigned type, F&& fields)
{
    BitWriter b;
    b.put(1, 2).put(0, 5).put(0, 1);
    b.put(type, 6);
    fields(b);
    return {layermessage::NoChannel, true, b.padded(kBlockOctets)};
}

// The message's address: the downlink TFI as a global TFI.
void downlinkTfi(BitWriter& b, const Link& l)
{
    b.bit(false).bit(true).put(l.d().dlTfi, 5);
}

void timingAdvance(BitWriter& b, const Link& l)
{
    b.optional(true, [&](BitWriter& v) { v.put(l.s.timingAdvance, 6); }).bit(false);   // no continuous update
}

// Every block of the window received.
void ackNack(BitWriter& b, unsigned sequence)
{
    b.put(0, 1).put(sequence % 128, 7).put(0xFFFFFFFF, 32).put(0xFFFFFFFF, 32);
}

Message downlinkAssignment(const Link& l)
{
    return downlink(l, kPacketDownlinkAssignment, [&](BitWriter& b) {
        b.bit(false);                                   // no persistence levels
        b.put(0b10, 2).put(l.tlli(), 32);
        b.bit(false);
        b.put(0, 2).put(0, 1).put(0, 1);                // dynamic allocation, acknowledged mode
        b.put(l.dlTimeslots(), 8);
        timingAdvance(b, l);
        b.bit(false).bit(false);                        // no P0, no frequency parameters
        b.optional(true, [&](BitWriter& t) { t.put(l.d().dlTfi, 5); });
        b.bit(false).bit(false).bit(false);             // no power control, starting time, mapping
        b.optional(l.edge, [](BitWriter& r99) {
            r99.optional(true, [](BitWriter& w) { w.put(0, 5).put(0, 2).bit(false); });   // window 64, no BEP period
            r99.bit(false).bit(false).bit(false);       // no extended timing advance, reduced MA, release 6
        });
    });
}

Message uplinkAssignment(const Link& l)
{
    return downlink(l, kPacketUplinkAssignment, [&](BitWriter& b) {
        b.bit(false);                                   // no persistence levels
        downlinkTfi(b, l);
        b.bit(false);                                   // a GPRS TBF
        b.put(l.codingScheme(), 2).put(0, 1);
        timingAdvance(b, l);
        b.bit(false);                                   // no frequency parameters
        b.put(0b01, 2);                                 // dynamic allocation
        b.put(0, 1).bit(false).put(0, 1);               // not extended, no P0, one block per USF
        b.optional(true, [&](BitWriter& t) { t.put(l.d().ulTfi, 5); });
        b.bit(false).bit(false);                        // no block count, no starting time
        b.bit(false);                                   // the USFs without power control
        for (int tn = 0; tn < 8; ++tn)
            b.optional((l.d().ulTimeslots >> tn & 1) != 0, [&](BitWriter& u) { u.put(l.d().ulTfi & 0x07, 3); });
        b.bit(false);                                   // no release 99 additions
    });
}

Message uplinkAckNack(const Link& l)
{
    return downlink(l, kPacketUplinkAckNack, [&](BitWriter& b) {
        b.put(0, 2).put(l.d().ulTfi, 5);
        b.bit(false);
        b.put(l.codingScheme(), 2);
        ackNack(b, l.d().ulBsn);
        b.bit(false).bit(false).bit(false).bit(false);  // no TLLI, timing advance, power control, extension
        b.bit(false);                                   // no fixed allocation
        b.bit(false);                                   // no release 99 additions
    });
}

Message powerControlTimingAdvance(const Link& l)
{
    return downlink(l, kPacketPowerControlTimingAdvance, [&](BitWriter& b) {
        downlinkTfi(b, l);
        b.bit(false);
        b.bit(false);                                   // no global power control parameters
        b.bit(true).bit(false);                         // the global timing advance alone
        b.optional(true, [&](BitWriter& v) { v.put(l.s.timingAdvance, 6); }).bit(false).bit(false);
        b.bit(false);
    });
}

Message tbfRelease(const Link& l)
{
    return downlink(l, kPacketTbfRelease, [&](BitWriter& b) {
        downlinkTfi(b, l);
        b.put(1, 1).put(1, 1).put(0, 4);                // both directions, normal release
    });
}

Message controlAcknowledgement(const Link& l)
{
    return uplink(kPacketControlAcknowledgement, [&](BitWriter& b) {
        b.put(l.tlli(), 32).put(3, 2);
        b.bit(false);
    });
}

Message downlinkAckNack(const Link& l)
{
    const unsigned level = l.s.serving.rxLevelCode();
    if (l.edge) {
        return uplink(kEgprsPacketDownlinkAckNack, [&](BitWriter& b) {
            b.put(l.d().dlTfi, 5).put(0, 1);
            b.optional(true, [&](BitWriter& q) {
                const unsigned bep = std::min(31u, level / 2);
                q.optional(true, [&](BitWriter& g) { g.put(bep, 5).put(7, 3); });
                q.optional(true, [&](BitWriter& p) { p.put(bep, 5).put(7, 3); });
                q.put(level, 6);
                q.bit(false).bit(false);                // no timeslot measurements
            });
            b.bit(false).bit(false).bit(false);         // no channel request, PFI, extension
            constexpr unsigned kBitmap = 64;
            b.bit(true).put(15 + kBitmap, 8);           // the description's length
            b.put(0, 1).put(0, 1).put(0, 1).put(l.d().dlBsn, 11);
            b.bit(false);                               // no compressed bitmap
            b.put(0xFFFFFFFF, 32).put(0xFFFFFFFF, 32);
        });
    }
    return uplink(kPacketDownlinkAckNack, [&](BitWriter& b) {
        b.put(l.d().dlTfi, 5);
        ackNack(b, l.d().dlBsn);
        b.bit(false);                                   // no channel request
        b.put(level, 6).put(0, 3).put(0, 6);            // C value, RXQUAL, SIGN_VAR
        for (int tn = 0; tn < 8; ++tn)
            b.bit(false);                               // no interference levels
        b.bit(false);
    });
}

// The serving cell and the neighbours, each by its position in the BA list.
Message measurementReport(const Link& l)
{
    return uplink(kPacketMeasurementReport, [&](BitWriter& b) {
        b.put(l.tlli(), 32);
        b.bit(false);                                   // no PSI5 change mark
        b.bit(false);                                   // an NC measurement report
        b.put(0, 1).put(l.s.serving.rxLevelCode(), 6);
        b.bit(false);                                   // no interference level
        b.put(static_cast<unsigned>(l.s.neighbours.size()), 3);
        for (const ScenarioCell& cell : l.s.neighbours) {
            const auto at = std::find(l.s.baList.begin(), l.s.baList.end(), cell.arfcn);
            b.put(static_cast<unsigned>(at - l.s.baList.begin()), 6);
            b.optional(true, [&](BitWriter& n) { n.put(cell.bsic, 6); });
            b.put(cell.rxLevelCode(), 6);
        }
        b.bit(false);
    });
}

std::optional<Message> messageOf(const PhoneContext& phone, const ScenarioState& s)
{
    const Link l{s, report::hasTechnology(phone, report::TechnologyEdge)};
    const int stage = s.procedureStage;
    switch (s.procedure) {
    case Procedure::GprsAttach:
    case Procedure::RoutingAreaUpdate:
    case Procedure::PdpActivation:
        if (stage == 1)
            return downlinkAssignment(l);
        if (stage == 2)
            return downlinkAckNack(l);
        if (stage == 3)
            return controlAcknowledgement(l);
        return std::nullopt;
    case Procedure::DataTransfer:
        switch (stage % 4) {
        case 0: return downlinkAckNack(l);
        case 1: return uplinkAckNack(l);
        case 2: return stage == 2 ? uplinkAssignment(l) : downlinkAckNack(l);
        default: return stage / 4 % 2 == 0 ? powerControlTimingAdvance(l) : measurementReport(l);
        }
    case Procedure::PdpDeactivation:
        return stage == 0 ? downlinkAckNack(l) : tbfRelease(l);
    default:
        return std::nullopt;
    }
}

} // namespace vorn::rlc_mac_control_blocks

VORN_PHONE_TABLE(RlcMacControlBlocks)
{
    using namespace vorn;
    tables.addEmitter({Aid2G5, 0, 1}, DriveScenario::StepMs, [](PhoneContext& phone) -> std::optional<Bytes> {
        const ScenarioState& s = phone.scenario();
        if (const std::optional<layermessage::Message> message = rlc_mac_control_blocks::messageOf(phone, s))
            return layermessage::frameContent(*message, s.serving.arfcn);
        return std::nullopt;
    });
}
