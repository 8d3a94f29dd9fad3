/*
 * Exchanges DVB-H TV and service messages with the phone. The request and command methods build a
 * frame through ZeloprotService and return without a result; the answers arrive later through
 * Decode, which filters them by type and category and passes them on to DecodeServiceInfo to be
 * raised as signals. The TV state is the one answer kept here, so listeners must take the other
 * values from the signals.
 */
#include "cDVBHSP.h"

#include "BigEndian.h"
#include "ClsFrame.h"
#include "FrameItems.h"
#include "ZeloprotService.h"

namespace {

constexpr std::int32_t kCDVBHSPAid = 3;
constexpr std::int32_t kCDVBHSPType = 8;
constexpr std::int32_t kTVSubtype = 0;
constexpr std::int32_t kServiceStateSubtype = 1;
constexpr std::int32_t kNumberOfServicesSubtype = 2;
constexpr std::int32_t kServiceDetailsSubtype = 3;

enum ServiceState { Stopped = 0, Playing = 1, Buffering = 2 };

} // namespace

void cDVBHSP::Decode(const ClsFrame& frame)
{
    if (frame.lType() == kCDVBHSPType && (frame.Category() == 2 || frame.Category() == 4))
        DecodeServiceInfo(frame);
}

void cDVBHSP::DecodeServiceInfo(const ClsFrame& frame)
{
    // A failed reply carries result bytes where the items are: decoding them would announce
    // a made-up state or count.
    if (frame.ErrorCode() != 0)
        return;
    switch (frame.SubType()) {
    case kTVSubtype:
        // The state is the low four bits, stored before the signal so that a slot calling
        // TVState() already sees the new value.
        tvState_ = frame.Item(1) & 0x0F;
        emit TVStateChange(tvState_);
        break;
    case kServiceStateSubtype:
        switch (frame.Item(1)) {
        case Stopped: emit ServiceStop(); break;
        // The id is in items 3 and 4, most significant byte first: 0x01, 0x2C give 300. Range
        // raises its error before the signal is emitted.
        case Playing: emit ServicePlay(BigEndian::U16(FrameItems::Range(frame, 3, 2), 0)); break;
        case Buffering: emit ServiceBuffering(BigEndian::U16(FrameItems::Range(frame, 3, 2), 0)); break;
        default: break;
        }
        break;
    case kNumberOfServicesSubtype:
        emit NumberOfServiceUpdated(BigEndian::U16(FrameItems::Range(frame, 1, 2), 0));
        break;
    case kServiceDetailsSubtype: {
        // Each reply gets its own object, so a receiver that keeps the pointer does not see it
        // change with the next reply.
        auto service = std::make_shared<cDVBHService>();
        service->Decode(frame);
        emit ServiceDetailsUpdated(service);
        break;
    }
    default: break;
    }
}

void cDVBHSP::RequestTVState()
{
    ZeloprotService::SendRequest(kCDVBHSPAid, kCDVBHSPType, kTVSubtype);
}

void cDVBHSP::RequestNumberOfService()
{
    ZeloprotService::SendRequest(kCDVBHSPAid, kCDVBHSPType, kNumberOfServicesSubtype);
}

void cDVBHSP::RequestServiceState()
{
    ZeloprotService::SendRequest(kCDVBHSPAid, kCDVBHSPType, kServiceStateSubtype);
}

// An index outside 0-65535 does not fit its two bytes: the overflow error, nothing sent.
void cDVBHSP::RequestServiceDetails(std::int32_t ServiceIndex)
{
    // Index 300 is sent as 1, 44.
    ZeloprotService::SendRequest(kCDVBHSPAid, kCDVBHSPType, kServiceDetailsSubtype, {ServiceIndex / 256, ServiceIndex % 256});
}

void cDVBHSP::StartStopTV(std::int32_t TVState)
{
    ZeloprotService::SendCommand(kCDVBHSPAid, kCDVBHSPType, kTVSubtype, 0, {TVState, 0});
}

void cDVBHSP::PlayService(std::int32_t Action, std::int32_t ServiceIndex)
{
    // The second value matches the number of values after it: 0 when stopping, 2 for the index
    // bytes when playing.
    if (Action == 0)
        ZeloprotService::SendCommand(kCDVBHSPAid, kCDVBHSPType, kServiceStateSubtype, 0, {0, 0});
    else
        ZeloprotService::SendCommand(kCDVBHSPAid, kCDVBHSPType, kServiceStateSubtype, 0, {Action, 2, ServiceIndex / 256, ServiceIndex % 256});
}
