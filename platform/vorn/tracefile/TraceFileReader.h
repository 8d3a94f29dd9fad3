#pragma once
// Reads a ".zf2" trace file. Opening reads the file once, from start to end, and keeps an
// index of its records (where each frame lies, its elapsed time and its header values), so
// that frames are read and searched by position without playing the file. The file is only
// ever opened for reading.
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
#include "tracefile/HugePageAllocator.h"
#include "tracefile/TraceFormat.h"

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
    std::int32_t frameCount() const { return static_cast<std::int32_t>(offsets_.size()); }
    // Elapsed milliseconds of the frame at `position`, -1 when unknown or out of range.
    std::int32_t elapsed(std::int32_t position) const;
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

    // The search key of a frame's header values (application id, category, type, subtype).
    static std::uint32_t keyOf(std::uint8_t aid, std::uint8_t category, std::uint8_t type, std::uint8_t subtype)
    {
        return std::uint32_t{aid} << 16 | std::uint32_t(type & 0x0F) << 12 | std::uint32_t(category & 0x07) << 8
            | (subtype & 0x1F);
    }

private:
    void index(std::size_t headerSize);
    std::uint32_t lengthOf(std::size_t position) const;
    // Makes the block hold the `length` bytes at file offset `at`; false when the file no
    // longer holds them.
    bool readAhead(std::int64_t at, std::size_t length) const;

    mutable QFile file_;
    QString filePath_;
    tracefile::Header header_;
    mutable QString damage_;
    // The block read ahead: `blockSize_` bytes of the file from offset `blockStart_`.
    mutable std::vector<std::uint8_t> block_;
    mutable std::int64_t blockStart_ = 0;
    mutable std::size_t blockSize_ = 0;
    // One entry per record: where the record starts, its elapsed time and its search key.
    IndexColumn<std::int64_t> offsets_;
    IndexColumn<std::int32_t> elapsed_;
    IndexColumn<std::uint32_t> keys_;
    std::int64_t indexEnd_ = 0;   // end of the last whole record
};

} // namespace vorn
