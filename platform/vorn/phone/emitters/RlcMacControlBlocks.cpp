// RLC/MAC control blocks (application 2, type 0, subtype 1), every 480 ms while the phone is
// on a packet channel: the assignments of the GPRS attach, routing area update and PDP
// context activation, then during the transfer the acknowledgements of both directions,
// power control and timing advance and measurement reports, and the TBF release.
#include "LayerMessageFrame.h"

using namespace vorn;
using layermessage::Message;

namespace {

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

// A control block of 23 octets: the MAC header (payload type 1), the message type, then the
// message's first fields.
Message block(bool uplink, unsigned type, std::initializer_list<std::uint8_t> fields, const DataSession& d)
{
    report::Writer w;
    w.u8(uplink ? 0x40 : 0x40 | (d.ulTfi & 0x07));   // downlink: the USF of the phone's uplink
    w.u8(type << 2).bytes(fields);
    return {layermessage::NoChannel, uplink, layermessage::padded(w.take(), 23)};
}

std::optional<Message> messageOf(const PhoneContext& phone, const ScenarioState& s)
{
    const DataSession& d = s.data;
    const int stage = s.procedureStage;
    const auto tfi = [](std::uint8_t value) { return static_cast<std::uint8_t>(value << 1); };
    const auto downlinkAssignment = [&] { return block(false, kPacketDownlinkAssignment, {tfi(d.dlTfi), d.dlTimeslots}, d); };
    const auto downlinkAck = [&] {
        const bool edge = report::hasTechnology(phone, report::TechnologyEdge);
        return block(true, edge ? kEgprsPacketDownlinkAckNack : kPacketDownlinkAckNack, {tfi(d.dlTfi), static_cast<std::uint8_t>(d.dlBsn >> 3)}, d);
    };
    switch (s.procedure) {
    case Procedure::GprsAttach:
    case Procedure::RoutingAreaUpdate:
    case Procedure::PdpActivation:
        if (stage == 1)
            return downlinkAssignment();
        if (stage == 2)
            return downlinkAck();
        if (stage == 3)
            return block(true, kPacketControlAcknowledgement, {0x00}, d);
        return std::nullopt;
    case Procedure::DataTransfer:
        switch (stage % 4) {
        case 0: return downlinkAck();
        case 1: return block(false, kPacketUplinkAckNack, {tfi(d.ulTfi), static_cast<std::uint8_t>(d.ulBsn >> 3)}, d);
        case 2: return stage == 2 ? block(false, kPacketUplinkAssignment, {tfi(d.ulTfi), d.ulTimeslots}, d) : downlinkAck();
        default:
            if (stage / 4 % 2 == 0)
                return block(false, kPacketPowerControlTimingAdvance, {tfi(d.dlTfi), s.timingAdvance}, d);
            return block(true, kPacketMeasurementReport, {static_cast<std::uint8_t>(s.serving.rxLevelCode())}, d);
        }
    case Procedure::PdpDeactivation:
        return stage == 0 ? downlinkAck() : block(false, kPacketTbfRelease, {tfi(d.dlTfi)}, d);
    default:
        return std::nullopt;
    }
}

} // namespace

VORN_PHONE_TABLE(RlcMacControlBlocks)
{
    tables.addEmitter({Aid2G5, 0, 1}, DriveScenario::StepMs, [](PhoneContext& phone) -> std::optional<Bytes> {
        const ScenarioState& s = phone.scenario();
        if (const std::optional<Message> message = messageOf(phone, s))
            return layermessage::frameContent(*message, s.serving.arfcn);
        return std::nullopt;
    });
}
