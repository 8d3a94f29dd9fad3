/*
 * Sends the voice, attach, area update and event notification commands of frame type 8 and decodes
 * what the phone answers. The command methods build a content and pass it to command; they store
 * nothing. Decode sends replies to DecodeReply and information frames to DecodeInfo, which makes
 * event objects and lends voice frames to DecodeReply. The attach and voice states are therefore
 * those last reported, and they are stored before the matching signal is raised.
 */
#include "c2G5SP.h"

#include "ApplicationLink.h"
#include "ClsFrame.h"
#include "ClsMobileCapabilities.h"
#include "FctStdText.h"
#include "ZeloprotService.h"
#include "c2G5IS.h"
#include "cEvent.h"

#include <vector>

namespace {

constexpr std::int32_t kC2G5SPAid = 2;
constexpr std::int32_t kC2G5SPType = 8;
constexpr std::int32_t kC2G5SPCommand = 0;

// The content of a voice command that is no start: 0, 0 to stop, the action and 0 otherwise.
ZeloprotService::Content notAStart(std::uint8_t action)
{
    return {action, 0};
}

} // namespace

void c2G5SP::command(std::int32_t subtype, const std::vector<std::int32_t>& content)
{
    ZeloprotService::SendCommand(kC2G5SPAid, kC2G5SPType, subtype, kC2G5SPCommand, content);
}

void c2G5SP::RequestPlayVoiceStatus()
{
    // Recording and playback are separate subtypes with separate reports, so both are asked for.
    ZeloprotService::SendRequest(kC2G5SPAid, kC2G5SPType, VoicePlay);
    ZeloprotService::SendRequest(kC2G5SPAid, kC2G5SPType, VoiceRecord);
}

void c2G5SP::RecordVoice(std::uint8_t ActionId, std::int32_t MediumID)
{
    // A start carries the action 1, the length 1 and the medium; for other actions the medium is
    // ignored.
    command(VoiceRecord, ActionId == 1 ? ZeloprotService::Content{1, 1, MediumID} : notAStart(ActionId));
}

void c2G5SP::PlayVoice(std::uint8_t ActionId, std::int32_t MediumID, const QString& sFileName)
{
    if (ActionId != 1) {
        command(VoicePlay, notAStart(ActionId));
        return;
    }
    // Converted first because the length sent must count encoded bytes, not the characters of the
    // QString.
    const std::vector<std::uint8_t> name = FctStd::Windows1252Bytes(sFileName);
    const auto k = static_cast<std::int32_t>(name.size());
    // The outer length covers the medium, the name's own length byte and the name: a name of 5
    // bytes gives 1, 7, medium, 5 and then the name.
    ZeloprotService::Content content{1, k + 2, MediumID, k};
    content.insert(content.end(), name.begin(), name.end());
    command(VoicePlay, content);
}

void c2G5SP::Detach(std::int32_t SubType) { command(SubType, {1, 0}); }
void c2G5SP::Attach(std::int32_t SubType) { command(SubType, {1, 1}); }
void c2G5SP::RAURequest() { command(RoutingAreaUpdate, {0}); }
void c2G5SP::LAURequest() { command(LocationAreaUpdate, {0}); }

void c2G5SP::RequestAttachState()
{
    // Without the information service the phone's abilities are unknown and nothing is requested.
    if (!infos_)
        return;
    // Bit n stands for subtype n. Each attach state is requested only if its bit is set, so a
    // phone declaring just one of them gets a single request.
    const auto declared = static_cast<std::uint32_t>(infos_->Capabilities().SupportedSubtype(kC2G5SPType));
    if (declared >> GPRSAttach & 1)
        ZeloprotService::SendRequest(kC2G5SPAid, kC2G5SPType, GPRSAttach);
    if (declared >> GSMAttach & 1)
        ZeloprotService::SendRequest(kC2G5SPAid, kC2G5SPType, GSMAttach);
}

void c2G5SP::StartStopEventNotification(bool bstart)
{
    command(EventNotification, {bstart ? 1 : 0, 0});
}

void c2G5SP::Decode(const ClsFrame& frame)
{
    if (frame.lType() != kC2G5SPType)
        return;
    // Attach states are taken from replies alone: DecodeInfo has no case for them.
    if (frame.Category() == 2)
        DecodeReply(frame);
    else if (frame.Category() == 4)
        DecodeInfo(frame);
}

std::int32_t c2G5SP::tsFormat() const
{
    return parent_ ? parent_->TSformat() : 0;
}

void c2G5SP::DecodeInfo(const ClsFrame& frame)
{
    switch (frame.SubType()) {
    case EventNotification: {
        auto event = std::make_shared<cEvent>();
        event->Decode(frame);
        // Stamped before the signal, so receivers get a complete event. The format comes from the
        // parent, or is 0 without one.
        event->setTimeStamp(frame.FormatedTS(tsFormat()));
        emit NewEvent(event);
        break;
    }
    case VoiceRecord:
    // Voice information frames are read with the same item layout as replies, so a change the
    // phone announces itself updates the same state.
    case VoicePlay: DecodeReply(frame); break;
    default: break;
    }
}

// Item 1 holds the attach state in bit 0, or the voice action in its low nibble.
void c2G5SP::DecodeReply(const ClsFrame& frame)
{
    switch (frame.SubType()) {
    case GSMAttach:
        // Masks out the other bits: an item of 3 gives state 1, an item of 2 gives state 0.
        gsmAttachState_ = frame.Item(1) & 1;
        emit AttachStateGSMChange(gsmAttachState_);
        break;
    case GPRSAttach:
        gprsAttachState_ = frame.Item(1) & 1;
        emit AttachStateGPRSChange(gprsAttachState_);
        break;
    case VoiceRecord: DecodeRecord(frame); break;
    case VoicePlay: DecodePlay(frame); break;
    default: break;
    }
}

void c2G5SP::DecodeRecord(const ClsFrame& frame)
{
    // Actions other than 0 and 1 change nothing and raise no signal, so the last status stays.
    const std::int32_t action = frame.Item(1) & 0x0F;
    if (action == 0) {
        recordVoiceStatus_ = 0;
        emit RecordVoiceDeactivated();
    } else if (action == 1) {
        // While recording, the status is the medium number, which the signal passes on; 0 is
        // stored for stopped.
        recordVoiceStatus_ = frame.Item(3);
        emit RecordVoiceActivated(recordVoiceStatus_);
    }
}

// A started playback: the medium in item 3, the name's length in item 4, the name after it.
void c2G5SP::DecodePlay(const ClsFrame& frame)
{
    const std::int32_t action = frame.Item(1) & 0x0F;
    if (action == 0) {
        // Only the status is cleared; the name of the last playback is kept.
        playVoiceStatus_ = 0;
        emit PlayVoiceDeactivated();
        return;
    }
    if (action != 1)
        return;
    // The medium and the whole name are read into locals first, so an exception while reading
    // items leaves the stored status and name matching each other.
    const std::int32_t status = frame.Item(3);
    const int k = frame.Item(4);
    std::vector<std::uint8_t> name;
    // A length of 5 reads items 5 to 9; a length of 0 gives an empty name.
    for (int i = 0; i < k; ++i)
        name.push_back(frame.Item(5 + i));
    playVoiceStatus_ = status;
    playVoiceFilename_ = FctStd::Windows1252Text(name);
    emit PlayVoiceActivated(playVoiceStatus_, playVoiceFilename_);
}
