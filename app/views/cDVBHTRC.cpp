/*
 * Controls the DVB-H coverage trace and turns its frames into reports. Decode splits type-7 frames
 * by category: replies and information frames update the stored bitmap, trace frames become
 * coverage reports. Activate and ChangeConfig work from that stored bitmap, so what they send
 * depends on the last configuration frame decoded or on Reset.
 */
#include "cDVBHTRC.h"

#include "AppError.h"
#include "ApplicationLink.h"
#include "ClsFrame.h"
#include "FctStd.h"
#include "FrameItems.h"
#include "ZeloprotService.h"

namespace {

constexpr std::int32_t kCDVBHTRCAid = 3;
constexpr std::int32_t kConfigurationSubtype = 31;

} // namespace

std::int32_t cDVBHTRC::Config(std::int32_t traceType) const
{
    if (traceType < 0 || traceType >= TraceTypeCount)
        throw AppError::indexOutOfRange(QStringLiteral("cDVBHTRC"));
    return config_[static_cast<std::size_t>(traceType)];
}

void cDVBHTRC::Decode(const ClsFrame& frame)
{
    if (frame.lType() != CoverageTraceType)
        return;
    switch (frame.Category()) {
    case 2:
    case 4: DecodeTraceConfig(frame); break;
    case 3: DecodeTraceData(frame); break;
    default: break;
    }
}

void cDVBHTRC::DecodeTraceConfig(const ClsFrame& frame)
{
    // A failed reply carries result bytes, not a bitmap.
    if (frame.SubType() != kConfigurationSubtype || frame.ErrorCode() != 0)
        return;
    // The bitmap is content items 1 to 4 (frame bytes 12-15): a frame that ends before them
    // raises the frame's index error rather than reading its checksum and end byte.
    (void)FrameItems::Range(frame, 1, 4);
    const std::int32_t bitmap = frame.BitmapConfig();
    // Decode has let through type 7 alone, so the index fits the table. The value is stored before
    // the signal, so a slot calling Config() reads the new one.
    config_[frame.lType()] = bitmap;
    emit ConfigChange(frame.lType(), bitmap);
}

void cDVBHTRC::DecodeTraceData(const ClsFrame& frame)
{
    DecodeCoverageReport(frame);
}

void cDVBHTRC::DecodeCoverageReport(const ClsFrame& frame)
{
    if (frame.SubType() != 0 && frame.SubType() != 1)
        return;
    // A new report per frame lets receivers keep the pointer; it is announced only once decoded
    // and stamped.
    auto report = std::make_shared<cDVBHRLCoverageReport>();
    report->Decode(frame);
    report->setTimeStamp(frame.FormatedTS(tsFormat()));
    emit RLCoverageReportChange(report);
}

std::int32_t cDVBHTRC::tsFormat() const
{
    // Without a parent, format 0 is used.
    return parent_ ? parent_->TSformat() : 0;
}

void cDVBHTRC::Activate(std::int32_t TraceType, std::int32_t ConfigurationBitmap)
{
    // Config rejects a type outside 0 to 9 before anything is sent. Until the phone reports the
    // new bitmap, the same call sends it again.
    if (ConfigurationBitmap != Config(TraceType))
        ZeloprotService::SendConfigBitmap(kCDVBHTRCAid, TraceType, ConfigurationBitmap);
}

void cDVBHTRC::ChangeConfig(std::int32_t TraceType, std::int32_t SubType, bool TraceState)
{
    // With 1 stored, switching subtype 1 on sends 3; with 3 stored, switching it off sends 1. Wait
    // for ConfigChange between two changes, as the second is otherwise built without the first.
    const std::int32_t bit = FctStd::ShiftLeft(1, SubType);
    const std::int32_t stored = Config(TraceType);
    ZeloprotService::SendConfigBitmap(kCDVBHTRCAid, TraceType, TraceState ? stored | bit : stored & ~bit);
}

void cDVBHTRC::request()
{
    ZeloprotService::SendRequest(kCDVBHTRCAid, CoverageTraceType, kConfigurationSubtype);
}

void cDVBHTRC::Reset()
{
    // This clears the local copy and sends nothing to the phone.
    config_[CoverageTraceType] = 0;
    emit ConfigChange(CoverageTraceType, 0);
}

void cDVBHTRC::DeactivateAll()
{
    // The stored bitmap keeps its value until the phone reports the change.
    ZeloprotService::SendConfigBitmap(kCDVBHTRCAid, CoverageTraceType, 0);
}
