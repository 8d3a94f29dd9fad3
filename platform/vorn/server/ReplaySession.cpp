#include "server/ReplaySession.h"

#include "VornError.h"

#include <algorithm>

namespace vorn {
namespace {

// Wall-clock milliseconds per recorded millisecond, as a fraction, by speed code 1 to 6.
struct Pace {
    std::int64_t multiply;
    std::int64_t divide;
};
constexpr Pace kPace[] = {{8, 1}, {4, 1}, {2, 1}, {1, 1}, {1, 2}, {1, 4}};

// Frames delivered in one go at "Max" (with the rest of the run the last of them belongs to)
// before the user-interface thread gets its turn.
constexpr int kMaxBatch = 256;

} // namespace

ReplaySession::ReplaySession(std::unique_ptr<TraceFileReader> reader, hclock::Clock& clock, ReplaySink& sink)
    : reader_(std::move(reader)), clock_(clock), sink_(sink), next_(clock)
{
}

void ReplaySession::reportDamageFoundAtOpen()
{
    if (damageReported_ || reader_->damage().isEmpty())
        return;
    damageReported_ = true;
    sink_.damaged(reader_->damage());
}

void ReplaySession::play()
{
    if (state_ == State::Playing)
        return;
    if (atEnd()) {
        reachEnd();
        return;
    }
    state_ = State::Playing;
    anchorAt(paceMs(cursor_));
    next_.start(0, [this] { pump(); });
}

void ReplaySession::pause()
{
    if (state_ != State::Playing)
        return;
    state_ = State::Paused;
    next_.cancel();
    waitingForRoom_ = false;
}

void ReplaySession::stop()
{
    next_.cancel();
    waitingForRoom_ = false;
    state_ = State::Stopped;
    cursor_ = 0;
    sink_.clearQueue();
}

void ReplaySession::nextFrame()
{
    if (atEnd()) {
        reachEnd();
        return;
    }
    deliver();
    if (atEnd()) {
        reachEnd();
    } else if (state_ == State::Playing) {
        anchorAt(paceMs(cursor_ - 1));
        next_.start(0, [this] { pump(); });
    }
}

void ReplaySession::setSpeed(std::int32_t code)
{
    if (code < SlowestSpeed || code > MaxSpeed)
        throw VornError(VornError::InvalidArgument, QStringLiteral("replay speed %1 is not a speed code 1 to 7").arg(code));
    if (code == speed_)
        return;
    // Keep the file's position at this moment; only the pace from here on changes.
    const bool paced = state_ == State::Playing && !atEnd();
    const std::int64_t position = !paced ? 0
        : speed_ == MaxSpeed ? paceMs(cursor_)
        : std::min(anchorElapsedMs_ + elapsedSinceAnchor(), paceMs(cursor_));
    speed_ = code;
    if (paced) {
        anchorAt(position);
        next_.start(0, [this] { pump(); });
    }
}

void ReplaySession::setCursorTime(std::int32_t ms)
{
    cursor_ = static_cast<std::size_t>(reader_->firstFrameAt(ms));
    sink_.clearQueue();
    waitingForRoom_ = false;
    if (state_ == State::Playing) {
        if (atEnd()) {
            reachEnd();
            return;
        }
        anchorAt(paceMs(cursor_));
        next_.start(0, [this] { pump(); });
    }
}

void ReplaySession::frameRead()
{
    if (waitingForRoom_ && sink_.queued() < QueueLimit) {
        waitingForRoom_ = false;
        next_.start(0, [this] { pump(); });
    }
}

void ReplaySession::pump()
{
    int batch = 0;
    std::size_t run = 0;   // frames delivered of the run recorded in one millisecond
    while (state_ == State::Playing) {
        if (atEnd()) {
            reachEnd();
            return;
        }
        // The frames of a run go out together: playback stops to wait only between runs.
        if (batch == 0 || run >= MomentLimit || !recordedWithPrevious(cursor_)) {
            run = 0;
            if (speed_ != MaxSpeed) {
                const std::int64_t due = anchorClockMs_ + wallDelay(paceMs(cursor_) - anchorElapsedMs_);
                if (due > clock_.nowMs()) {
                    next_.start(due - clock_.nowMs(), [this] { pump(); });
                    return;
                }
            }
            if (sink_.queued() >= QueueLimit) {
                waitingForRoom_ = true;
                return;
            }
            if (speed_ == MaxSpeed && batch >= kMaxBatch) {
                next_.start(0, [this] { pump(); });
                return;
            }
        }
        deliver();
        ++batch;
        ++run;
    }
}

bool ReplaySession::recordedWithPrevious(std::size_t position) const
{
    if (position == 0 || position >= static_cast<std::size_t>(frameCount()))
        return false;
    const auto at = static_cast<std::int32_t>(position);
    const std::int32_t ms = reader_->elapsed(at);
    return ms != tracefile::UnknownElapsed && ms == reader_->elapsed(at - 1);
}

void ReplaySession::deliver()
{
    const auto position = static_cast<std::int32_t>(cursor_++);
    Bytes frame = reader_->readFrame(position);
    if (!frame.empty()) {
        sink_.push({std::move(frame), reader_->elapsed(position)});
    } else if (!damageReported_) {
        damageReported_ = true;
        sink_.damaged(reader_->damage());
    }
}

// The end of the file stops the replay and takes it back to the start, as a stop does: the
// next Play replays the file from its first frame.
void ReplaySession::reachEnd()
{
    next_.cancel();
    state_ = State::Stopped;
    cursor_ = 0;
    sink_.endOfFile();
}

void ReplaySession::anchorAt(std::int64_t elapsedMs)
{
    anchorClockMs_ = clock_.nowMs();
    anchorElapsedMs_ = elapsedMs;
}

std::int64_t ReplaySession::wallDelay(std::int64_t elapsedDelta) const
{
    const Pace pace = kPace[speed_ - 1];
    return std::max<std::int64_t>(elapsedDelta, 0) * pace.multiply / pace.divide;
}

std::int64_t ReplaySession::elapsedSinceAnchor() const
{
    const Pace pace = kPace[speed_ - 1];
    return (clock_.nowMs() - anchorClockMs_) * pace.divide / pace.multiply;
}

} // namespace vorn
