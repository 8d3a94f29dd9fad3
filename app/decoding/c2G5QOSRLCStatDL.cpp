/*
 * Adds one counter to the uplink block, which the base class still decodes and exports. The
 * validity octet that guards it is read by the base, so the texts here mean something only once
 * the whole Decode has run.
 */
#include "c2G5QOSRLCStatDL.h"

#include "BigEndian.h"
#include "FrameItems.h"
#include "MdlExport.h"
#include "QosTexts.h"

namespace {
constexpr std::uint8_t kTotalValid = 16, kErrorValid = 32;
}

void c2G5QOSRLCStatDL::Decode(const ClsFrame& frame, int offset, const MobileInfo* mobileInfo)
{
    if (Gated(mobileInfo)) {
        // Items 0 to 17 of the block belong to the base class, so this counter takes items 18 to
        // 21. Without the version gate it keeps its former value.
        const auto b = FrameItems::Range(frame, offset + 18, 4);
        blocksInError_ = BigEndian::U32(b, 0);
    }
    c2G5QOSRLCStatUL::Decode(frame, offset, mobileInfo);
}

QString c2G5QOSRLCStatDL::BER() const
{
    // Both totals must be valid, and PrevTotalTransmitted and PrevError must be set beforehand.
    return QosTexts::GrowthRatio((validity_ & kTotalValid) && (validity_ & kErrorValid), totalTransmitted_,
                                 PrevTotalTransmitted, blocksInError_, PrevError);
}

QString c2G5QOSRLCStatDL::BlocksInError() const
{
    return QosTexts::IfValid(validity_ & kErrorValid, QString::number(blocksInError_));
}

QString c2G5QOSRLCStatDL::TraceColumnHeader() const
{
    return QStringLiteral("DL Data Throughput;DL Total data blocks transmitted;DL data blocks retransmitted;"
                          "DL blocks transmitted;DL blocks in error");
}

void c2G5QOSRLCStatDL::AddExportFields(ExportRowWriter& row) const
{
    c2G5QOSRLCStatUL::AddExportFields(row);
    row.Gated(validity_ & kErrorValid, blocksInError_);
}
