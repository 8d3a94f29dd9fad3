#pragma once
// The replay of one trace-file port. Frames go into the port's queue as a phone would send
// them, paced on the clock by their recorded elapsed times and the speed code:
//   1 "1:8", 2 "1:4", 3 "1:2", 4 "1:1", 5 "2:1", 6 "4:1": the recorded gaps times 8, 4, 2,
//   1, 1/2, 1/4; 7 "Max": no waiting.
// A frame whose elapsed time is unknown, or earlier than the one before it, follows the
// frame before it without waiting. Playing (or resuming) delivers the next frame at once
// and paces the ones after it from there. The queue is kept short: while it holds
// QueueLimit frames, playback waits until the client reads one. At "Max" the frames go in
// slices, the client's thread getting its turn after each.
//
// Frames recorded in one millisecond reached the recorder together (a phone sends a fix's
// sentence and its coordinates at once, say) and are delivered together, in one slice, so
// that the client handles them in one go, as it did live, and shows none of them half
// applied; a run longer than MomentLimit frames is cut all the same, so that a slice stays
// bounded whatever the file holds. Only NextFrame steps inside a run.
//
// The end of the file is announced once, after the last frame went into the queue; Play,
// PlayAsync or NextFrame with no frame left announce it again (so an empty file ends too).
// A frame the file no longer holds is left out. Damage is reported once: the record stream
// that went wrong when the file was opened, else the first frame lost since.
#include "ScheduledCall.h"
#include "VornServer.h"
#include "tracefile/TraceFileReader.h"

#include <memory>

namespace vorn {

// Where a replay delivers: the port's queue.
class ReplaySink {
public:
    virtual ~ReplaySink() = default;
    virtual std::size_t queued() const = 0;
    virtual void push(ReceivedFrame frame) = 0;
    virtual void clearQueue() = 0;
    virtual void endOfFile() = 0;
    // The file is damaged (see ReplaySession); `why` says where.
    virtual void damaged(const QString& why) = 0;
};

class ReplaySession final : public ReplayControl {
public:
    static constexpr std::size_t QueueLimit = 256;
    static constexpr std::size_t MomentLimit = 256;

    ReplaySession(std::unique_ptr<TraceFileReader> reader, hclock::Clock& clock, ReplaySink& sink);

    const TraceFileReader& reader() const { return *reader_; }
    // The client took a frame from the queue: playback waiting for room goes on.
    void frameRead();
    // Tells the sink of damage the reader found when it opened the file (once per replay:
    // a frame lost later is not reported again).
    void reportDamageFoundAtOpen();

    void play() override;
    void playAsync() override { play(); }
    void pause() override;
    void stop() override;
    void nextFrame() override;
    std::int32_t frameCount() const override { return reader_->frameCount(); }
    std::int32_t speed() const override { return speed_; }
    void setSpeed(std::int32_t code) override;
    std::int64_t startTime() const override { return reader_->header().startTime; }
    std::int64_t endTime() const override { return reader_->header().endTime; }
    std::int32_t sourceKind() const override { return static_cast<std::int32_t>(reader_->header().sourceKind); }
    void setCursorTime(std::int32_t ms) override;
    QString filePath() const override { return reader_->filePath(); }
    void setAsyncValue(std::int32_t value) override { asyncValue_ = value; }
    Bytes readFrame(std::int32_t position) const override { return reader_->readFrame(position); }
    std::vector<std::int32_t> findFrames(std::uint8_t aid, std::uint8_t category, std::uint8_t type,
                                         std::uint8_t subtype, std::int32_t first, std::int32_t last) const override
    {
        return reader_->findFrames(aid, category, type, subtype, first, last);
    }

private:
    enum class State { Stopped, Playing, Paused };

    void pump();
    void deliver();
    void reachEnd();
    void anchorAt(std::int64_t elapsedMs);
    std::int64_t wallDelay(std::int64_t elapsedDelta) const;
    std::int64_t elapsedSinceAnchor() const;
    bool atEnd() const { return cursor_ >= static_cast<std::size_t>(frameCount()); }
    // The frame at `position` was recorded in the same millisecond as the one before it.
    bool recordedWithPrevious(std::size_t position) const;
    // The elapsed time the frame at `position` is paced by (the reader's replay time).
    std::int64_t paceMs(std::size_t position) const { return reader_->replayTime(static_cast<std::int32_t>(position)); }

    std::unique_ptr<TraceFileReader> reader_;
    hclock::Clock& clock_;
    ReplaySink& sink_;
    ScheduledCall next_;
    State state_ = State::Stopped;
    std::size_t cursor_ = 0;          // position of the next frame to deliver
    std::int32_t speed_ = NormalSpeed;
    std::int32_t asyncValue_ = 0;     // kept as written; nothing reads it
    std::int64_t anchorClockMs_ = 0;  // the clock time at which ...
    std::int64_t anchorElapsedMs_ = 0;// ... the file stood at this elapsed time
    bool waitingForRoom_ = false;
    bool damageReported_ = false;
};

} // namespace vorn
