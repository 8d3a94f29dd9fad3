#pragma once
// The recorder of one live port: from start() to stop() every frame that enters the port's
// queue is written to a trace file, with its elapsed milliseconds since start() on the
// server's clock. Start and end times are the phone's clock.
#include "tracefile/TraceFileWriter.h"

#include "Clock.h"

namespace vorn {

class Recording {
public:
    Recording(hclock::Clock& clock, QString folder) : clock_(clock), folder_(std::move(folder)) {}

    // Starts a new file (nothing happens while recording); fails with FileError, also when the
    // record folder belongs to another user. The folder is made (mode 0700) when missing.
    void start(const QString& imei, std::int64_t phoneTimeSeconds);
    // Writes the frame. A write that fails (a full or vanished disk) ends the recording at its
    // last whole record and returns why; otherwise, and when not recording, empty.
    QString record(std::span<const std::uint8_t> frame);
    // Finishes the file; nothing happens when not recording. Never throws: a file that cannot
    // be finished keeps an unknown end time.
    void stop(std::int64_t phoneTimeSeconds);
    bool active() const { return writer_.isOpen(); }
    // The file being written, or the last one written; empty before the first start().
    const QString& fileName() const { return fileName_; }

private:
    hclock::Clock& clock_;
    QString folder_;
    TraceFileWriter writer_;
    QString fileName_;
    std::int64_t startMs_ = 0;
};

} // namespace vorn
