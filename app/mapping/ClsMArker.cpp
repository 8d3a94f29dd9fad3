#include "ClsMArker.h"

#include "BigEndian.h"
#include "ClsFrame.h"
#include "FrameItems.h"
#include "LocationTexts.h"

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
    const std::span<const std::uint8_t> items = FrameItems::Range(frame, 1, 6);
    timeStamp_ = frame.TimeStampValue();
    markerType_ = items[0] & 0x0F;
    id_ = items[1];
    lTime_ = BigEndian::U32(items, 2);
}
