#include "c2G5FRC.h"

#include "AppError.h"
#include "ClsFrame.h"
#include "ZeloprotService.h"

namespace {

constexpr std::int32_t kAid = 2;
constexpr std::int32_t kType = 3;

} // namespace

std::int32_t c2G5FRC::State(std::int32_t SubType) const
{
    if (SubType < 0 || SubType >= SubtypeCount)
        throw AppError::indexOutOfRange(QStringLiteral("c2G5FRC"));
    return states_[static_cast<std::size_t>(SubType)];
}

void c2G5FRC::RequestConfiguration(std::int32_t SubType)
{
    ZeloprotService::SendRequest(kAid, kType, SubType);
}

void c2G5FRC::Decode(const ClsFrame& frame)
{
    if (frame.lType() != kType)
        return;
    const std::uint8_t category = frame.Category();
    if (category != 2 && category != 4)
        return;
    if (frame.SubType() != ConfigurationSubtype)
        DecodeForcingState(frame);
    else if (category == 2)
        emit ConfigUpdated(frame.BitmapConfig());
}

// Item 1 is the state; subtypes without an entry (11 to 30) change nothing.
void c2G5FRC::DecodeForcingState(const ClsFrame& frame)
{
    const std::int32_t subtype = frame.SubType();
    if (subtype >= SubtypeCount)
        return;
    const std::int32_t state = frame.Item(1);
    std::int32_t& stored = states_[static_cast<std::size_t>(subtype)];
    if (state == 0 && stored != 0)
        --nbActive_;
    else if (state != 0 && stored == 0)
        ++nbActive_;
    stored = state;
    emit StateChange(subtype, state);
}

void c2G5FRC::Reset()
{
    states_.fill(0);
    nbActive_ = 0;
    emit ConfigUpdated(0);
}
