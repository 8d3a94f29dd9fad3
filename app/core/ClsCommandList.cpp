/*
 * Keeps pending commands in a deque and matches an acknowledgement to one by application id, type
 * and subtype. FindFirst, Item and Remove share 1-based positions, which position() checks and
 * converts; adding or removing a frame shifts them.
 */
#include "ClsCommandList.h"

#include "AppError.h"

std::size_t ClsCommandList::position(std::int32_t index) const
{
    if (index < 1 || index > count())
        throw AppError::indexOutOfRange(QStringLiteral("ClsCommandList"));
    return static_cast<std::size_t>(index - 1);
}

std::int32_t ClsCommandList::AckCommand(std::int32_t lAId, std::int32_t lType, std::int32_t SubType, FrameRef& FrameToAck)
{
    const std::int32_t found = FindFirst(lAId, lType, SubType);
    if (found < 0)
        return NotFound;
    // Taken before Remove, because Item returns a reference into the deque that the erase
    // invalidates.
    FrameToAck = Item(found);
    Remove(found);
    return 0;
}

const FrameRef& ClsCommandList::Item(std::int32_t Index) const
{
    return frames_[position(Index)];
}

void ClsCommandList::Remove(std::int32_t Index)
{
    frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(position(Index)));
}

void ClsCommandList::Add(FrameRef CdeFrame)
{
    frames_.push_front(std::move(CdeFrame));
}

std::int32_t ClsCommandList::FindFirst(std::int32_t lAId, std::int32_t lType, std::int32_t SubType) const
{
    // The scan starts at the newest frame, so of two identical commands the later one is
    // acknowledged first.
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const ClsFrame& frame = *frames_[i];
        if (frame.AID() == lAId && frame.lType() == lType && frame.SubType() == SubType)
            return static_cast<std::int32_t>(i + 1);
    }
    return -1;
}
