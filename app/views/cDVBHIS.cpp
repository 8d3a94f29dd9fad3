#include "cDVBHIS.h"

#include "AppError.h"
#include "BigEndian.h"
#include "ClsFrame.h"
#include "FrameItems.h"
#include "ZeloprotService.h"

namespace {

constexpr std::int32_t kAid = 3;
constexpr std::int32_t kType = 4;
constexpr std::int32_t kAVPathSubtype = 0;
constexpr std::int32_t kAudioSubtype = 1;         // mute state and volume
constexpr std::int32_t kCapabilitiesSubtype = 4;
constexpr std::int32_t kMute = 0;                 // first byte of an audio setting
constexpr std::int32_t kVolume = 1;
// The DVB-H coverage trace (type 7, subtype 0) counts as supported whatever the phone says.
constexpr std::size_t kTraceType = 7;
constexpr std::int32_t kCoverageTraceBitmap = 1;

} // namespace

std::int32_t cDVBHIS::SupportedSubtype(std::int32_t lType) const
{
    if (lType < 0 || lType >= TypeCount)
        throw AppError::indexOutOfRange(QStringLiteral("cDVBHIS"));
    return supported_[static_cast<std::size_t>(lType)];
}

bool cDVBHIS::IsSubtypeSupported(std::int32_t lType, std::int32_t SubType) const
{
    if (SubType < 0 || SubType > 30)
        throw AppError::indexOutOfRange(QStringLiteral("cDVBHIS"));
    return (static_cast<std::uint32_t>(SupportedSubtype(lType)) >> SubType & 1) != 0;
}

void cDVBHIS::Decode(const ClsFrame& frame)
{
    if (frame.lType() == kType && (frame.Category() == 2 || frame.Category() == 4))
        DecodeInfo(frame);
}

void cDVBHIS::DecodeInfo(const ClsFrame& frame)
{
    if (frame.ErrorCode() != 0)
        return;
    switch (frame.SubType()) {
    case kAVPathSubtype: emit AVPathChange(frame.Item(1)); break;
    case kAudioSubtype: {
        const std::int32_t setting = frame.Item(1) & 0x0F;
        if (setting == kMute)
            emit MuteChange((frame.Item(3) & 1) != 0);
        else if (setting == kVolume)
            emit VolumeChange(frame.Item(3));
        break;
    }
    case kCapabilitiesSubtype: DecodeCapabilities(frame); break;
    default: break;
    }
}

// Item 1: the entry count N; from item 2 on, N entries of a length L (what follows it), the
// frame type in the low 4 bits and its 32-bit bitmap; the next entry starts 1 + L items on.
// After the last entry one item is skipped and the next is the software-feature byte.
void cDVBHIS::DecodeCapabilities(const ClsFrame& frame)
{
    std::array<std::int32_t, TypeCount> table = supported_;   // unlisted types keep theirs
    const std::int32_t count = frame.Item(1);
    std::int32_t s = 2;
    for (std::int32_t entry = 0; entry < count; ++entry) {
        const std::span<const std::uint8_t> items = FrameItems::Range(frame, s, 6);
        const std::size_t type = items[1] & 0x0F;
        // Types 11 to 15 have no place in the table: the entry is skipped.
        if (type < table.size())
            table[type] = static_cast<std::int32_t>(BigEndian::U32(items, 2));
        s += 1 + items[0];
    }
    table[kTraceType] = kCoverageTraceBitmap;
    const std::uint8_t features = FrameItems::Range(frame, s, 2)[1];
    Declare(table, features);
}

void cDVBHIS::RequestCapaBilities()
{
    ZeloprotService::SendRequest(kAid, kType, kCapabilitiesSubtype);
}

void cDVBHIS::RequestAVPathMode()
{
    ZeloprotService::SendRequest(kAid, kType, kAVPathSubtype);
}

void cDVBHIS::RequestMuteMode()
{
    ZeloprotService::SendRequest(kAid, kType, kAudioSubtype, {kMute, 0});
}

void cDVBHIS::RequestVolume()
{
    ZeloprotService::SendRequest(kAid, kType, kAudioSubtype, {kVolume, 0});
}

void cDVBHIS::SetAVPath(std::int32_t NewAVPath)
{
    ZeloprotService::SendCommand(kAid, kType, kAVPathSubtype, 0, {1, NewAVPath});
}

void cDVBHIS::SetVolume(std::int32_t NewVolume)
{
    if (NewVolume >= 0 && NewVolume <= 100)
        ZeloprotService::SendCommand(kAid, kType, kAudioSubtype, 0, {kVolume, 1, NewVolume});
}

void cDVBHIS::SetMuteMode(std::int32_t MuteMode)
{
    ZeloprotService::SendCommand(kAid, kType, kAudioSubtype, 0, {kMute, 1, MuteMode});
}

void cDVBHIS::Declare(const std::array<std::int32_t, TypeCount>& supportedSubtypes, std::uint8_t softwareFeatures)
{
    supported_ = supportedSubtypes;
    softwareFeatures_ = softwareFeatures;
    emit CapabilitiesChange();
}

void cDVBHIS::Reset()
{
    supported_.fill(0);
    softwareFeatures_ = 0;
    emit CapabilitiesChange();
}
