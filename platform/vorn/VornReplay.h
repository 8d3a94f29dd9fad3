#pragma once
// The replay object of one trace-file port, as VornClient::ReplayOf hands it out. Every call
// goes to the port's replay on the server at the moment it is made; once the port is closed
// they fail with VornError::UnknownPort.
#include "VornServer.h"

#include <memory>

namespace vorn {

class VornReplay {
public:
    VornReplay(std::shared_ptr<VornServer> server, ClientId client, std::int32_t port)
        : server_(std::move(server)), client_(client), port_(port) {}

    std::int32_t Port() const { return port_; }

    // Playback: frames arrive as the client's FramesReceived, the end as EOFReached.
    void PlayAsync() { control().playAsync(); }
    void Play() { control().play(); }
    void Pause() { control().pause(); }
    // Stops and goes back to the first frame; frames still queued are dropped.
    void Stop() { control().stop(); }
    // Delivers exactly the next frame.
    void NextFrame() { control().nextFrame(); }

    std::int32_t FrameCount() const { return control().frameCount(); }
    // Speed code 1 to 7 ("1:8" ... "Max"); another value fails with InvalidArgument.
    std::int32_t Speed() const { return control().speed(); }
    void setSpeed(std::int32_t code) { control().setSpeed(code); }
    // Seconds since 1970 on the phone's clock, -1 unknown.
    std::int64_t StartTime() const { return control().startTime(); }
    std::int64_t EndTime() const { return control().endTime(); }
    // 1 recorded trace, 2 limited stored trace, 3 full stored trace.
    std::int32_t SourceKind() const { return control().sourceKind(); }
    // The next frame delivered is the first whose elapsed time is at least `ms`.
    void setCursorTime(std::int32_t ms) { control().setCursorTime(ms); }
    QString FilePath() const { return control().filePath(); }
    void setAsyncValue(std::int32_t value) { control().setAsyncValue(value); }

    // Reads the whole frame at `position` (0 to FrameCount - 1) without playing; returns its
    // length, 0 when there is no such frame.
    std::int32_t ReadFrame(std::int32_t position, Bytes& frame) const
    {
        frame = control().readFrame(position);
        return static_cast<std::int32_t>(frame.size());
    }
    // The positions from `first` to `last`, both inclusive, of the frames with these header
    // values, ascending; returns their count.
    std::int32_t FindFrames(std::uint8_t aid, std::uint8_t category, std::uint8_t type, std::uint8_t subtype,
                            std::int32_t first, std::int32_t last, std::vector<std::int32_t>& positions) const
    {
        positions = control().findFrames(aid, category, type, subtype, first, last);
        return static_cast<std::int32_t>(positions.size());
    }

private:
    ReplayControl& control() const { return server_->replay(client_, port_); }

    std::shared_ptr<VornServer> server_;
    ClientId client_;
    std::int32_t port_;
};

} // namespace vorn
