/*
 * Turns the bytes of one trace frame into a marker: ReadAt fetches them, wraps them in a ClsFrame
 * and lets Decode pick out the items. A frame that cannot be read or decoded becomes an empty
 * result.
 */
#include "ClsMArker.h"

#include "AppError.h"
#include "BigEndian.h"
#include "ClsFrame.h"
#include "FrameItems.h"
#include "LocationTexts.h"
#include "VornReplay.h"

QString ClsMArker::sMarkerType() const
{
    switch (markerType_) {
    case 0: return QStringLiteral("Numeric");
    case 1: return QStringLiteral("Vocal");
    default: return QStringLiteral("***");
    }
}

QString ClsMArker::sTime() const
{
    if (lTime_ == -1)
        return QStringLiteral("***");
    return LocationTexts::TimeOfDayText(lTime_);
}

void ClsMArker::Decode(const ClsFrame& frame)
{
    // Stays ahead of the assignments: it raises for a short frame, and the record must then be
    // unchanged. items[0] is content item 1.
    const std::span<const std::uint8_t> items = FrameItems::Range(frame, 1, 6);
    timeStamp_ = frame.TimeStampValue();
    markerType_ = items[0] & 0x0F;
    id_ = items[1];
    lTime_ = BigEndian::U32(items, 2);
}

std::optional<ClsMArker> ClsMArker::ReadAt(const vorn::VornReplay& replay, std::int32_t position)
{
    vorn::Bytes bytes;
    if (replay.ReadFrame(position, bytes) <= 0)
        return std::nullopt;
    ClsFrame frame;
    frame.setDataArray(std::move(bytes));
    ClsMArker marker;
    try {
        marker.Decode(frame);
    } catch (const AppError&) {
        return std::nullopt;
    }
    return marker;
}
