// Layer messages (application 2, type 0): radio-resource messages (subtype 0), NAS messages
// (subtype 2) and LAPDm frames (subtype 3), every 480 ms, at most one of each kind a step,
// following the scenario's procedures:
//  - idle: system information on the BCCH, paging and fill frames on the CCCH;
//  - location update: channel request, immediate assignment, then on the SDCCH the location
//    updating request in a SABM, ciphering, the accept with a new TMSI, the TMSI
//    reallocation complete and the channel release;
//  - call: the same access, CM service request and SETUP on the SDCCH, the assignment to the
//    TCH, then on the FACCH the call control messages, on the SACCH the measurement reports
//    and system information 5 and 6, handover command and complete at each handover, and the
//    release;
//  - GPRS attach, routing area update and PDP context activation and deactivation: the
//    packet access and the GMM and SM messages.
// Every frame carries the serving cell's BCCH carrier.
#include "Layer3Messages.h"
#include "LayerMessageFrame.h"

namespace vorn::layer_messages {

using layermessage::Message;
namespace ch = layermessage;

constexpr std::uint8_t kSubtypeRr = 0;
constexpr std::uint8_t kSubtypeNas = 2;
constexpr std::uint8_t kSubtypeLapdm = 3;

// Establishment causes of the channel request.
constexpr std::uint8_t kCauseLocationUpdate = 0x00;
constexpr std::uint8_t kCauseCall = 0xE0;
constexpr std::uint8_t kCausePacket = 0x70;

// LAPDm frame kinds on a dedicated channel.
enum class Frame { Sabm, Ua, Information };

// What one step puts on the air: an RR message, a NAS message, and the LAPDm frame.
struct Step {
    std::optional<Message> rr;
    std::optional<Message> nas;
    std::optional<Message> lapdm;
};

// A dedicated-channel frame (SDCCH or FACCH: address, control, length, layer 3), or with two
// layer-1 header octets first on the SACCH.
Message lapdmFrame(ch::Channel channel, bool uplink, Frame kind, const Bytes& l3, int sequence, const ScenarioState& s)
{
    report::Writer w;
    if (channel == ch::Sacch)
        w.u8(s.powerLevel).u8(s.timingAdvance);
    w.u8(uplink ? 0x01 : 0x03);   // SAPI 0, command
    const unsigned n = static_cast<unsigned>(sequence) & 0x07;
    switch (kind) {
    case Frame::Sabm: w.u8(0x3F); break;
    case Frame::Ua: w.u8(0x73); break;
    case Frame::Information: w.u8(channel == ch::Sacch ? 0x03 : ((n + 1) & 0x07) << 5 | n << 1); break;
    }
    w.u8(static_cast<unsigned>(l3.size()) << 2 | 0x01).bytes(l3);
    return {channel, uplink, layermessage::padded(w.take(), 23)};
}

// A common-channel block: the layer-2 pseudo length, then the message.
Message commonBlock(ch::Channel channel, const Bytes& l3)
{
    report::Writer w;
    w.u8(static_cast<unsigned>(l3.size()) << 2 | 0x01).bytes(l3);
    return {channel, false, layermessage::padded(w.take(), 23)};
}

// One exchange on a dedicated channel: the message in its own kind, and the frame carrying it.
void dedicated(Step& step, bool nas, ch::Channel channel, bool uplink, Frame kind, Bytes l3, int sequence, const ScenarioState& s)
{
    step.lapdm = lapdmFrame(channel, uplink, kind, l3, sequence, s);
    (nas ? step.nas : step.rr) = Message{channel, uplink, std::move(l3)};
}

// The access that opens a dedicated channel: channel request, then immediate assignment.
// The request is an access burst, not a LAPDm frame: it goes out as the RR message alone.
bool access(Step& step, int stage, std::uint8_t cause, const ScenarioState& s)
{
    if (stage == 0) {
        step.rr = Message{ch::ChannelRequest, true, l3::channelRequest(cause, s)};
        return true;
    }
    if (stage == 1) {
        const Bytes assignment = l3::immediateAssignment(s, cause, cause == kCausePacket);
        step.rr = Message{ch::Agch, false, assignment};
        step.lapdm = commonBlock(ch::Agch, assignment);
        return true;
    }
    return false;
}

Step idle(const ScenarioState& s)
{
    static constexpr unsigned kRotation[] = {1, 2, 3, 4, 13};
    Step step;
    step.rr = Message{ch::Bcch, false, l3::systemInformation(kRotation[s.step % 5], s)};
    switch (s.step % 3) {
    case 0: step.lapdm = commonBlock(ch::Bcch, l3::systemInformation(kRotation[(s.step + 2) % 4], s)); break;
    case 1: step.lapdm = commonBlock(ch::Ccch, l3::pagingRequest(static_cast<std::uint32_t>(s.step * 2654435761u))); break;
    default: step.lapdm = Message{ch::Pch, false, layermessage::padded({0x01}, 23)}; break;   // fill frame
    }
    return step;
}

Step locationUpdate(const ScenarioState& s, int stage)
{
    Step step;
    if (access(step, stage, kCauseLocationUpdate, s))
        return step;
    switch (stage) {
    case 2: dedicated(step, true, ch::Sdcch, true, Frame::Sabm, l3::locationUpdatingRequest(s), 0, s); break;
    case 3:
        step.lapdm = lapdmFrame(ch::Sdcch, false, Frame::Ua, l3::locationUpdatingRequest(s), 0, s);
        step.rr = Message{ch::Sdcch, false, l3::cipheringModeCommand()};
        break;
    case 4: dedicated(step, false, ch::Sdcch, true, Frame::Information, l3::rrMessage(0x32), 0, s); break;
    case 5: dedicated(step, true, ch::Sdcch, false, Frame::Information, l3::locationUpdatingAccept(s), 1, s); break;
    case 6: dedicated(step, true, ch::Sdcch, true, Frame::Information, {l3::Mm, 0x1B}, 1, s); break;
    default: dedicated(step, false, ch::Sdcch, false, Frame::Information, l3::rrMessage(0x0D, {0x00}), 2, s); break;
    }
    return step;
}

Step callSetup(const ScenarioState& s, int stage)
{
    Step step;
    if (access(step, stage, kCauseCall, s))
        return step;
    switch (stage) {
    case 2: dedicated(step, true, ch::Sdcch, true, Frame::Sabm, l3::cmServiceRequest(s), 0, s); break;
    case 3: dedicated(step, false, ch::Sdcch, false, Frame::Information, l3::cipheringModeCommand(), 0, s); break;
    case 4: dedicated(step, true, ch::Sdcch, true, Frame::Information, l3::setup(), 0, s); break;
    case 5: dedicated(step, true, ch::Sdcch, false, Frame::Information, l3::ccMessage(l3::CcToPhone, 0x02), 1, s); break;
    case 6: dedicated(step, false, ch::Sdcch, false, Frame::Information, l3::assignmentCommand(s), 2, s); break;
    case 7: dedicated(step, false, ch::FacchFull, true, Frame::Sabm, l3::rrMessage(0x29, {0x00}), 0, s); break;
    case 8: dedicated(step, true, ch::FacchFull, false, Frame::Information, l3::ccMessage(l3::CcToPhone, 0x01), 0, s); break;
    case 9: dedicated(step, true, ch::FacchFull, false, Frame::Information, l3::ccMessage(l3::CcToPhone, 0x07), 1, s); break;
    default: dedicated(step, true, ch::FacchFull, true, Frame::Information, l3::ccMessage(l3::CcFromPhone, 0x0F), 1, s); break;
    }
    return step;
}

Step call(const ScenarioState& s)
{
    Step step;
    const DedicatedChannel& c = s.channel;
    if (c.lastHandoverStep == s.step) {
        dedicated(step, false, ch::FacchFull, false, Frame::Information, l3::handoverCommand(s), 3, s);
        return step;
    }
    if (c.lastHandoverStep >= 0 && c.lastHandoverStep + 1 == s.step) {
        dedicated(step, false, ch::FacchFull, true, Frame::Sabm, l3::rrMessage(0x2C, {0x00}), 0, s);
        return step;
    }
    const Bytes report = l3::measurementReport(s);
    step.rr = Message{ch::Sacch, true, report};
    if (s.step % 2 == 0)
        step.lapdm = lapdmFrame(ch::Sacch, true, Frame::Information, report, 0, s);
    else
        step.lapdm = lapdmFrame(ch::Sacch, false, Frame::Information, l3::systemInformation(s.step % 4 == 1 ? 5 : 6, s), 0, s);
    return step;
}

Step callRelease(const ScenarioState& s, int stage)
{
    Step step;
    switch (stage) {
    case 0: dedicated(step, true, ch::FacchFull, true, Frame::Information, l3::ccMessage(l3::CcFromPhone, 0x25, {0x02, 0xE0, 0x90}), 2, s); break;
    case 1: dedicated(step, true, ch::FacchFull, false, Frame::Information, l3::ccMessage(l3::CcToPhone, 0x2D), 2, s); break;
    case 2: dedicated(step, true, ch::FacchFull, true, Frame::Information, l3::ccMessage(l3::CcFromPhone, 0x2A), 3, s); break;
    default: dedicated(step, false, ch::FacchFull, false, Frame::Information, l3::rrMessage(0x0D, {0x00}), 3, s); break;
    }
    return step;
}

// GPRS signalling: the packet access on the RACH and AGCH, and the GMM or SM exchange.
Step packet(const ScenarioState& s, int stage, std::initializer_list<Message> nas)
{
    Step step;
    access(step, stage, kCausePacket, s);
    if (static_cast<std::size_t>(stage) < nas.size())
        step.nas = nas.begin()[stage];
    return step;
}

Step stepOf(PhoneContext& phone, const ScenarioState& s)
{
    const int stage = s.procedureStage;
    const auto up = [](Bytes bytes) { return Message{ch::NoChannel, true, std::move(bytes)}; };
    const auto down = [](Bytes bytes) { return Message{ch::NoChannel, false, std::move(bytes)}; };
    switch (s.procedure) {
    case Procedure::None: return idle(s);
    case Procedure::LocationUpdate: return locationUpdate(s, stage);
    case Procedure::CallSetup: return callSetup(s, stage);
    case Procedure::Call: return call(s);
    case Procedure::CallRelease: return callRelease(s, stage);
    case Procedure::GprsAttach:
        return packet(s, stage, {up(l3::attachRequest(s, phone)), down(l3::attachAccept(s)), up(l3::gmmMessage(0x03))});
    case Procedure::RoutingAreaUpdate:
        return packet(s, stage, {up(l3::routingAreaUpdateRequest(s, phone)), down(l3::routingAreaUpdateAccept(s)), up(l3::gmmMessage(0x0A))});
    case Procedure::PdpActivation:
        return packet(s, stage, {up(l3::activatePdpContextRequest()), down(l3::activatePdpContextAccept(s))});
    case Procedure::PdpDeactivation:
        return packet(s, stage, {up({l3::SmFromPhone, 0x46, 0x24}), down({l3::SmToPhone, 0x47})});
    case Procedure::DataTransfer: return {};
    }
    return {};
}

void addLayerMessage(PhoneTables& tables, std::uint8_t subtype, std::optional<Message> Step::*kind)
{
    tables.addEmitter({Aid2G5, 0, subtype}, DriveScenario::StepMs, [kind](PhoneContext& phone) -> std::optional<Bytes> {
        const ScenarioState& s = phone.scenario();
        const std::optional<Message> message = stepOf(phone, s).*kind;
        if (!message)
            return std::nullopt;
        return layermessage::frameContent(*message, s.serving.arfcn);
    });
}

} // namespace vorn::layer_messages

VORN_PHONE_TABLE(LayerMessages)
{
    using namespace vorn::layer_messages;
    addLayerMessage(tables, kSubtypeRr, &Step::rr);
    addLayerMessage(tables, kSubtypeNas, &Step::nas);
    addLayerMessage(tables, kSubtypeLapdm, &Step::lapdm);
}
