#include "c2G5IS.h"

#include "ClsFrame.h"
#include "FctStd.h"
#include "ZeloprotService.h"

namespace {

constexpr std::int32_t kAid = 2;
constexpr std::int32_t kType = 4;

enum Subtype : std::uint8_t { SubImei = 1, SubCapabilities = 4, SubRestoreState = 5 };

} // namespace

QString c2G5IS::IMEI() const
{
    return FctStd::FormatIMEI(rawImei_);
}

void c2G5IS::Reset()
{
    capabilities_.Reset();
    emit CapabilitiesChange(&capabilities_);
}

void c2G5IS::RequestCapaBilities()
{
    ZeloprotService::SendRequest(kAid, kType, SubCapabilities);
}

void c2G5IS::Decode(const ClsFrame& frame)
{
    if (frame.lType() == kType && (frame.Category() == 2 || frame.Category() == 4))
        DecodeReply(frame);
}

void c2G5IS::DecodeReply(const ClsFrame& frame)
{
    switch (frame.SubType()) {
    case SubImei: DecodeIMEI(frame); break;
    case SubRestoreState: DecodeConfigRestoreState(frame); break;
    default: break;
    }
}

// Item 0 is the length n; bytes 1 to n - 1 give their low then high nibble, byte n only its
// low nibble, each nibble as its decimal value. A short reply raises the frame's index
// error before anything is stored.
void c2G5IS::DecodeIMEI(const ClsFrame& frame)
{
    const int n = frame.Item(0);
    QString digits;
    for (int i = 1; i < n; ++i) {
        const std::uint8_t b = frame.Item(i);
        digits += QString::number(b & 0x0F) + QString::number(b >> 4);
    }
    if (n > 0)
        digits += QString::number(frame.Item(n) & 0x0F);
    rawImei_ = digits;
    emit IMEIChange(rawImei_);
}

void c2G5IS::DecodeConfigRestoreState(const ClsFrame& frame)
{
    const std::uint8_t flags = frame.Item(1);
    traceRestoreMode_ = flags & 1;
    forcingRestoreMode_ = flags >> 1 & 1;
    emit ConfigRestoreStateChange(traceRestoreMode_, forcingRestoreMode_);
}
