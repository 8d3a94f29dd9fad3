#pragma once
// Reads a ".zf2" trace file. Opening reads the file once, from start to end, and keeps an
// index of its records (where each frame lies, when a replay delivers it and its header
// values; TraceIndex), so that frames are read, searched and found by time without playing
// the file. The file is only ever opened for reading.
//
// A file whose header is wrong does not open (BadTraceFile with a message that says why).
// A record stream that goes wrong part-way (a cut record, a length past the end, bytes that
// are not a whole frame) ends the index at the last whole record; damage() says where.
//
// Frames are served from blocks read ahead of them (one system call per block, not per
// frame), each read checked against what the file still holds: a file cut or changed after
// it was indexed never gives bytes from past its end, and its first unreadable frame is
// reported in damage(). The file is not mapped, so that a file shrinking under the reader
// cannot fault the program. The block makes a reader a one-thread object, like the server
// that owns it.
#include "tracefile/TraceFormat.h"
#include "tracefile/TraceIndex.h"

#include <QFile>

#include <vector>

namespace vorn {

class TraceFileReader {
public:
    // Opens and indexes `path`; fails with FileError or BadTraceFile.
    explicit TraceFileReader(const QString& path);

    const tracefile::Header& header() const { return header_; }
    // The absolute path of the file, with native separators.
    const QString& filePath() const { return filePath_; }
    std::int32_t frameCount() const { return static_cast<std::int32_t>(index_.size()); }
    // Elapsed milliseconds of the frame at `position`, -1 when unknown, out of range or no
    // longer readable. It is read from the record: kept from the last readFrame when that
    // read this position, from the file otherwise.
    std::int32_t elapsed(std::int32_t position) const
    {
        return position == lastRead_ ? lastElapsed_ : elapsedInFile(position);
    }
    // When a replay delivers the frame at `position` (0 to frameCount() - 1), in milliseconds
    // after the start: the largest elapsed time known up to it, 0 before the first.
    std::int32_t replayTime(std::int32_t position) const { return index_.replayTime(static_cast<std::size_t>(position)); }
    // The position of the first frame whose replay time is at least `ms`; frameCount() when
    // there is none.
    std::int32_t firstFrameAt(std::int64_t ms) const { return static_cast<std::int32_t>(index_.firstAt(ms)); }
    // The whole frame at `position`; empty when out of range or no longer readable (the
    // first such frame sets damage()).
    Bytes readFrame(std::int32_t position) const;
    // Ascending positions from `first` to `last` (both inclusive, clamped to the file) of the
    // frames whose application id, category, type and subtype equal those given.
    std::vector<std::int32_t> findFrames(std::uint8_t aid, std::uint8_t category, std::uint8_t type,
                                         std::uint8_t subtype, std::int32_t first, std::int32_t last) const;
    // Empty for a clean file; otherwise where and why the index stopped early, or which
    // indexed frame could no longer be read.
    const QString& damage() const { return damage_; }

    // The search key of a frame's header values (application id, category, type, subtype):
    // their 8 + 4 + 3 + 5 bits side by side, a number below 2^20.
    static std::uint32_t keyOf(std::uint8_t aid, std::uint8_t category, std::uint8_t type, std::uint8_t subtype)
    {
        return std::uint32_t{aid} << 12 | std::uint32_t(type & 0x0F) << 8 | std::uint32_t(category & 0x07) << 5
            | (subtype & 0x1F);
    }

private:
    void index(std::size_t headerSize);
    std::int32_t elapsedInFile(std::int32_t position) const;
    // Makes the block hold the `length` bytes at file offset `at`; false when the file no
    // longer holds them.
    bool readAhead(std::int64_t at, std::size_t length) const
    {
        return (at >= blockStart_ && at + static_cast<std::int64_t>(length) <= blockStart_ + static_cast<std::int64_t>(blockSize_))
            || readBlock(at, length);
    }
    // Reads the block from file offset `at`, at least `length` bytes long where the file
    // holds them.
    bool readBlock(std::int64_t at, std::size_t length) const;

    mutable QFile file_;
    QString filePath_;
    tracefile::Header header_;
    mutable QString damage_;
    // The block read ahead: `blockSize_` bytes of the file from offset `blockStart_`.
    mutable std::vector<std::uint8_t> block_;
    mutable std::int64_t blockStart_ = 0;
    mutable std::size_t blockSize_ = 0;
    // The record that readFrame read last: its position, its elapsed time and where it ends,
    // which is where the next record starts (a replay asks for that one's elapsed time before
    // it reads its frame).
    mutable std::int32_t lastRead_ = -1;
    mutable std::int32_t lastElapsed_ = tracefile::UnknownElapsed;
    mutable std::int64_t lastEnd_ = 0;
    tracefile::TraceIndex index_;
};

} // namespace vorn
