/*
 * Holds logged frames in a deque, new ones at the back, and signals Change after Add and Reset.
 */
#include "ClsLog.h"

#include "AppError.h"

std::size_t ClsLog::position(std::int32_t index) const
{
    if (index < 1 || index > count())
        throw AppError::indexOutOfRange(QStringLiteral("ClsLog"));
    return static_cast<std::size_t>(index - 1);
}

void ClsLog::Add(FrameRef FrameToLog)
{
    frames_.push_back(std::move(FrameToLog));
    // Lowering the limit does not shorten the log at once, and a limit of 0 leaves an empty log
    // empty after each Add.
    if (count() > maxItemNumber_)
        frames_.pop_front();
    emit Change();
}

void ClsLog::Remove(std::int32_t Index)
{
    frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(position(Index)));
}

void ClsLog::Reset()
{
    frames_.clear();
    emit Change();
}

const FrameRef& ClsLog::Item(std::int32_t Index) const
{
    return frames_[position(Index)];
}
