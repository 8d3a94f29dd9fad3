/*
 * Decodes a part of variable length by moving a position through the frame: two window sizes, one
 * global block, a bit map, then only the blocks the map selects. Everything is collected in locals
 * and stored at the end. The part's own flag governs just the window sizes; each block carries its
 * own flag for its fields.
 */
#include "ClsLS2G5MACedge.h"

#include "AppError.h"
#include "BigEndian.h"
#include "FrameItems.h"
#include "MdlExport.h"

#include <QStringList>

const ClsLS2G5MACBepBlock& ClsLS2G5MACedge::BEP(std::int32_t timeslot) const
{
    if (timeslot < 0 || timeslot > 7)
        throw AppError::indexOutOfRange(QStringLiteral("ClsLS2G5MACedge"));
    return timeslotBep_[static_cast<std::size_t>(timeslot)];
}

QString ClsLS2G5MACedge::UplinkWindowSize() const
{
    return valid_ ? QString::number(uplinkWindowSize_) : QStringLiteral("***");
}

QString ClsLS2G5MACedge::DownlinkWindowSize() const
{
    return valid_ ? QString::number(downlinkWindowSize_) : QStringLiteral("***");
}

void ClsLS2G5MACedge::Decode(const ClsFrame& frame, std::int32_t offset)
{
    const auto sizes = FrameItems::Range(frame, offset, 4);
    const std::int32_t uplink = BigEndian::U16(sizes, 0);
    const std::int32_t downlink = BigEndian::U16(sizes, 2);
    std::int32_t position = offset + 4;
    // The global block is present in every frame. It takes offset + 4 to offset + 11, which puts
    // the bit map at offset + 12.
    ClsLS2G5MACBepBlock global;
    global.Decode(frame, position);
    global.setValid(true);
    position += global.Length();
    const std::uint8_t bitmap = frame.Item(position);
    ++position;
    // New blocks start out not valid, so a timeslot left out of the map shows "***" rather than
    // values of an earlier frame.
    std::array<ClsLS2G5MACBepBlock, 8> blocks{};
    for (int i = 0; i < 8; ++i) {
        // Blocks without a bit take no bytes. With map 0x81, bit 0 puts timeslot 7 at offset + 13
        // and bit 7 puts timeslot 0 at offset + 21.
        if (bitmap & (1 << i)) {
            ClsLS2G5MACBepBlock& block = blocks[static_cast<std::size_t>(7 - i)];
            block.Decode(frame, position);
            position += block.Length();
            block.setValid(true);
        }
    }
    valid_ = true;
    uplinkWindowSize_ = uplink;
    downlinkWindowSize_ = downlink;
    globalBep_ = global;
    timeslotBep_ = blocks;
}

QString ClsLS2G5MACedge::TraceColumnHeader()
{
    QStringList columns{QStringLiteral("UL win size"), QStringLiteral("DL win size"),
                        ClsLS2G5MACBepBlock::TraceColumnHeader(QStringLiteral("Global"))};
    // AddExportFields must keep this order, 2 + 4 + 8 * 4 columns.
    for (int ts = 0; ts < 8; ++ts)
        columns << ClsLS2G5MACBepBlock::TraceColumnHeader(QStringLiteral("TS") + QString::number(ts));
    return columns.join(QLatin1Char(';'));
}

QString ClsLS2G5MACedge::FormatToExport() const
{
    return MdlExport::JoinedFields(*this);
}

void ClsLS2G5MACedge::AddExportFields(ExportRowWriter& row) const
{
    row.Gated(valid_, uplinkWindowSize_);
    row.Gated(valid_, downlinkWindowSize_);
    globalBep_.AddExportFields(row);
    for (const ClsLS2G5MACBepBlock& block : timeslotBep_)
        block.AddExportFields(row);
}
