#include "c2G5SCN.h"

#include "Cls2G5SCNRFResult.h"
#include "Cls2G5ScannedBCCH.h"
#include "ClsFrame.h"
#include "ClsMobile.h"
#include "ZeloprotService.h"
#include "c2G5SCNWifi.h"
#include "cAId2G5.h"

namespace {

constexpr std::int32_t kAid = 2;
constexpr std::int32_t kType = 5;
constexpr std::int32_t kStateSubtype = 31;

} // namespace

void c2G5SCN::Stop_()
{
    ZeloprotService::SendCommand(kAid, kType, mode_, 0, {0, 0});
}

void c2G5SCN::RequestState()
{
    ZeloprotService::SendRequest(kAid, kType, kStateSubtype);
}

void c2G5SCN::Decode(const ClsFrame& frame)
{
    if (frame.lType() != kType)
        return;
    switch (frame.Category()) {
    case 2:
    case 4: DecodeReply(frame); break;
    case 3: DecodeResult(frame); break;
    default: break;
    }
}

// Item 1 of a scan-state report is the running scan type, 0 for none.
void c2G5SCN::DecodeReply(const ClsFrame& frame)
{
    if (frame.ErrorCode() != 0 || frame.SubType() != kStateSubtype)
        return;
    const std::int32_t type = frame.Item(1);
    setScanState(type, type != NoScan);
}

void c2G5SCN::setScanState(std::int32_t type, bool on)
{
    mode_ = type;
    emit StatusChange(on ? 1 : 0);
}

std::int32_t c2G5SCN::tsFormat() const
{
    return parent_ && parent_->Parent() ? parent_->Parent()->TSformat() : 0;
}

template <typename Result, typename Announce> void c2G5SCN::announceResult(const ClsFrame& frame, Announce announce)
{
    auto result = std::make_shared<Result>();
    result->Decode(frame);
    if (mode_ == NoScan)
        setScanState(frame.SubType(), true);
    result->setTimeStamp(frame.FormatedTS(tsFormat()));
    announce(result);
}

void c2G5SCN::DecodeResult(const ClsFrame& frame)
{
    switch (frame.SubType()) {
    case RFScan:
        announceResult<Cls2G5SCNRFResult>(frame, [this](const auto& r) { emit RFChange(r); });
        break;
    case BCCHScan:
        announceResult<Cls2G5ScannedBCCH>(frame, [this](const auto& r) { emit BCCHChange(r); });
        break;
    case WiFiScan:
        announceResult<c2G5SCNWifi>(frame, [this](const auto& r) { emit WiFiChange(r); });
        break;
    default: break;
    }
}
