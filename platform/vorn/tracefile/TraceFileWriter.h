#pragma once
// Writes a ".zf2" trace file: the header when the file is created (at once on disk), then
// one record per appended frame (buffered until flush()). finish() puts the end time into the header and closes the file; a file
// whose writer never finished keeps "unknown" as its end time and stays readable.
#include "tracefile/TraceFormat.h"

#include <QFile>

namespace vorn {

class TraceFileWriter {
public:
    TraceFileWriter() = default;
    ~TraceFileWriter();
    TraceFileWriter(const TraceFileWriter&) = delete;
    TraceFileWriter& operator=(const TraceFileWriter&) = delete;

    // Creates (or replaces) the file and writes the header; fails with FileError.
    void create(const QString& path, const tracefile::Header& header);
    // Appends one whole frame; fails with InvalidArgument or FileError.
    void append(std::int32_t elapsedMs, std::span<const std::uint8_t> frame);
    // Hands what was appended to the file, for readers of a file still being written.
    void flush();
    // Writes the end time into the header and closes the file; fails with FileError.
    void finish(std::int64_t endTime);
    // Closes the file as it is, its end time left unknown.
    void abandon();

    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }
    std::int64_t frameCount() const { return frames_; }

private:
    void writeAll(const Bytes& bytes);

    QFile file_;
    std::int64_t frames_ = 0;
    Bytes record_;
};

} // namespace vorn
