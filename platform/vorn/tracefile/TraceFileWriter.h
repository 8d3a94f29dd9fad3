#pragma once
// Writes a ".zf2" trace file: the header when the file is created (at once on disk), then
// one record per appended frame (buffered until flush()). The file is a new one, the user's
// alone (mode 0600: trace frames carry subscriber identities and ciphering keys), created
// where its name is free and never through a link. finish() puts the end time into the
// header and closes the file; a file whose writer never finished keeps "unknown" as its end
// time and stays readable.
//
// A write that fails (a full disk, a vanished device) closes the file as it is, with the
// system's reason in the error: frameCount() then counts only the frames whose records
// reached the file whole, and the reader reports the cut record after them.
#include "tracefile/TraceFormat.h"

#include <QString>

#include <vector>

namespace vorn {

class TraceFileWriter {
public:
    TraceFileWriter() = default;
    ~TraceFileWriter();
    TraceFileWriter(const TraceFileWriter&) = delete;
    TraceFileWriter& operator=(const TraceFileWriter&) = delete;

    // Creates the file and writes the header; false, with nothing written, when a file or a
    // link of that name is there already; fails with FileError. With `folder`, a folder held
    // open, the file is made in that folder under the file name of `path`, wherever `path`
    // leads by now.
    bool create(const QString& path, const tracefile::Header& header, int folder = -1);
    // Appends one whole frame; fails with InvalidArgument or FileError.
    void append(std::int32_t elapsedMs, std::span<const std::uint8_t> frame);
    // Hands what was appended to the file, for readers of a file still being written; fails
    // with FileError.
    void flush();
    // Writes what is left and the end time into the header and closes the file; fails with
    // FileError.
    void finish(std::int64_t endTime);
    // Closes the file as it is, its end time left unknown and unflushed records dropped.
    void abandon();

    bool isOpen() const { return fd_ >= 0; }
    QString path() const { return path_; }
    // The frames appended since create(); after a failed write, those written whole.
    std::int64_t frameCount() const { return frames_; }

private:
    // Writes out the pending records; a failure closes the file and throws.
    void writePending();
    [[noreturn]] void fail(const char* what, int error);

    int fd_ = -1;
    QString path_;
    std::int64_t frames_ = 0;
    Bytes pending_;                        // records appended and not yet written
    std::vector<std::size_t> pendingEnds_; // where each of them ends in pending_
};

} // namespace vorn
