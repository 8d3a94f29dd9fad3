/*
 * Turns a trace file into an index of its records and then serves frames from that index. The
 * constructor opens the file, decodes the header and runs index(), which walks the records once
 * through a sliding buffer. After that, readFrame() and elapsedInFile() fetch bytes through
 * readAhead(), which falls back on readBlock() when the block lacks them, while findFrames()
 * answers from the index alone. The const readers share the mutable block and the last-read
 * record, so each call can change what the next one finds ready.
 */
#include "tracefile/TraceFileReader.h"

#include "VornError.h"

#include "OpenToRead.h"
#include "Reasons.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <unistd.h>

namespace vorn {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
// A read that goes on from the block (a replay, an export) reads this far ahead; one that
// jumps elsewhere (a marker's click, a search's hits) reads kReadAt, so that a single frame
// does not cost a copy of the whole read-ahead.
constexpr std::size_t kReadAhead = std::size_t{256} << 10;
constexpr std::size_t kReadAt = std::size_t{16} << 10;

} // namespace

TraceFileReader::TraceFileReader(const QString& path)
    : file_(path), filePath_(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()))
{
    // A FIFO or device named as the trace file is refused before anything waits on it.
    int why = 0;
    const int fd = hfiles::openToRead(QFile::encodeName(path).toStdString(), why);
    // AutoCloseHandle makes file_ the owner of fd once this open succeeds; when it fails, the
    // descriptor is still ours and has to be closed here.
    if (fd >= 0 && !file_.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        why = EBADF;
        ::close(fd);
    }
    if (!file_.isOpen()) {
        const QString reason = QString::fromLocal8Bit(hfiles::reasonText(why));
        throw VornError(VornError::FileError, QStringLiteral("cannot open %1: %2").arg(filePath_, reason), reason);
    }
    Bytes head(tracefile::HeaderSize);
    const qint64 got = file_.read(reinterpret_cast<char*>(head.data()), static_cast<qint64>(head.size()));
    // A failed read gives -1, which becomes an empty head, so that decodeHeader judges whatever
    // bytes really arrived.
    head.resize(static_cast<std::size_t>(std::max<qint64>(got, 0)));
    std::size_t headerSize = 0;
    QString error;
    if (!tracefile::decodeHeader(head, header_, headerSize, error))
        throw VornError(VornError::BadTraceFile, QStringLiteral("%1: %2").arg(filePath_, error), error);
    // The header size comes out of the decoded header, so it is held against the real file before
    // index() seeks to it.
    if (file_.size() < static_cast<qint64>(headerSize)) {
        const QString truncated = QString::fromLocal8Bit(hfiles::reasonText(hfiles::TruncatedHeader));
        throw VornError(VornError::BadTraceFile, QStringLiteral("%1: %2").arg(filePath_, truncated), truncated);
    }
    index(headerSize);
}

void TraceFileReader::index(std::size_t headerSize)
{
    constexpr std::size_t kRecordMax = tracefile::RecordHeaderSize + zelo::MaxFrameSize;
    const std::int64_t fileSize = file_.size();
    // A refill keeps less than one record of unread bytes, so at least kChunk bytes are free
    // behind them. The read therefore never asks for zero bytes, whose result of 0 would pass for
    // the end of the file.
    IndexColumn<std::uint8_t> buffer(kChunk + kRecordMax);
    std::int64_t base = static_cast<std::int64_t>(headerSize);   // file offset of buffer[0]
    std::size_t have = 0;
    std::size_t at = 0;
    bool eof = false;
    bool reserved = false;
    tracefile::TraceIndex::Builder records;
    if (!file_.seek(base))
        throw VornError(VornError::FileError, QStringLiteral("cannot read %1").arg(filePath_));

    const auto stop = [&](const QString& why) {
        damage_ = QStringLiteral("record %1 at offset %2: %3").arg(records.size()).arg(base + static_cast<std::int64_t>(at)).arg(why);
    };
    // Slides the unread bytes to the front and reads more behind them. The file offset base + at
    // stays the same: with base 100, at 1000 and have 1010, ten bytes move and base becomes 1100
    // with at 0. A short read is fine, as the loop asks again until it has enough or eof is set; a
    // read error counts as eof.
    const auto refill = [&] {
        std::memmove(buffer.data(), buffer.data() + at, have - at);
        base += static_cast<std::int64_t>(at);
        have -= at;
        at = 0;
        const qint64 got = file_.read(reinterpret_cast<char*>(buffer.data() + have), static_cast<qint64>(buffer.size() - have));
        if (got <= 0)
            eof = true;
        else
            have += static_cast<std::size_t>(got);
    };

    // Each pass accepts one whole record, refills or ends the walk. `at` moves only past an
    // accepted record, so on every exit it marks the end of the last good one.
    for (;;) {
        if (have - at < tracefile::RecordHeaderSize) {
            // Ending exactly between two records is a normal end; only leftover bytes too few for
            // a record header are damage.
            if (eof) {
                if (have != at)
                    stop(QStringLiteral("truncated record header"));
                break;
            }
            refill();
            continue;
        }
        const std::uint8_t* record = buffer.data() + at;
        const std::uint32_t length = tracefile::readU32(record + 4);
        // The length must be checked before it is used: a larger one could never fit in the
        // buffer, and the refill below would wait for bytes it has no room for.
        if (length < zelo::MinFrameSize || length > zelo::MaxFrameSize) {
            stop(QStringLiteral("%1 is not a frame length").arg(length));
            break;
        }
        if (have - at < tracefile::RecordHeaderSize + length) {
            if (eof) {
                stop(QStringLiteral("the record of %1 bytes runs past the end of the file").arg(length));
                break;
            }
            refill();
            continue;
        }
        const std::uint8_t* frame = record + tracefile::RecordHeaderSize;
        if (!zelo::isWholeFrame({frame, length})) {
            stop(QStringLiteral("not a whole frame (start byte, end byte or length field)"));
            break;
        }
        // Positions are 32-bit signed throughout the interface, and frameCount() casts the index
        // size to that type.
        if (records.size() == static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            stop(QStringLiteral("too many frames"));
            break;
        }
        if (!reserved && records.size() == 1024) {
            // Size the index from the records seen so far, so that it grows once at most.
            const std::int64_t seen = base + static_cast<std::int64_t>(at) - static_cast<std::int64_t>(headerSize);
            // For example, 1024 records in 102400 bytes average 100 bytes; with 10000000 bytes of
            // records in the file that estimates 100000, and 112516 entries are reserved.
            const auto estimate = static_cast<std::size_t>((fileSize - static_cast<std::int64_t>(headerSize)) / std::max<std::int64_t>(seen / 1024, 1));
            records.reserve(estimate + estimate / 8 + 16);
            reserved = true;
        }
        // Byte 4 holds the category in its low three bits and the type in its high four: 0x52 is
        // category 2, type 5. With application id 4 and subtype 3 the key is 17731. findFrames()
        // must build its key with the same function.
        records.append(base + static_cast<std::int64_t>(at), static_cast<std::int32_t>(tracefile::readU32(record)),
                      keyOf(frame[1], frame[4] & 0x07, frame[4] >> 4, frame[5]));
        at += tracefile::RecordHeaderSize + length;
    }
    index_ = std::move(records).finish(base + static_cast<std::int64_t>(at));
}

std::int32_t TraceFileReader::elapsedInFile(std::int32_t position) const
{
    if (position < 0 || position >= frameCount())
        return tracefile::UnknownElapsed;
    // The record after the one read last starts where that one ends.
    const bool next = lastRead_ >= 0 && position == lastRead_ + 1;
    // The test for lastRead_ >= 0 matters before any frame was read: position 0 would otherwise
    // follow the initial -1, and offset 0 is the file header.
    const std::int64_t at = next ? lastEnd_ : index_.offset(static_cast<std::size_t>(position));
    if (!readAhead(at, tracefile::RecordHeaderSize))
        return tracefile::UnknownElapsed;
    return static_cast<std::int32_t>(tracefile::readU32(block_.data() + (at - blockStart_)));
}

bool TraceFileReader::readBlock(std::int64_t at, std::size_t length) const
{
    // A start inside the block or exactly at its end counts as going on. With a block of 262144
    // bytes from offset 1000, a read at 263144 is onward, one at 500000 is a jump.
    const bool onward = at >= blockStart_ && at <= blockStart_ + static_cast<std::int64_t>(blockSize_);
    const std::size_t wanted = std::max(onward ? kReadAhead : kReadAt, length);
    if (block_.size() < wanted)
        block_.resize(wanted);
    blockStart_ = at;
    // The old bytes are about to be overwritten, so the block counts as empty until pread
    // delivers; a failed read then leaves no stale bytes that readAhead() would accept.
    blockSize_ = 0;
    while (blockSize_ < wanted) {
        const ssize_t got = ::pread(file_.handle(), block_.data() + blockSize_, wanted - blockSize_,
                                    static_cast<off_t>(at + static_cast<std::int64_t>(blockSize_)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;   // the end of the file, or it can no longer be read
        blockSize_ += static_cast<std::size_t>(got);
    }
    // A block cut short by the end of the file still serves, provided the requested bytes are in
    // it.
    return blockSize_ >= length;
}

Bytes TraceFileReader::readFrame(std::int32_t position) const
{
    if (position < 0 || position >= frameCount())
        return {};
    const auto p = static_cast<std::size_t>(position);
    const auto [at, end] = index_.extent(p);
    // The length comes from the index, not from the record as it is now, so a length field changed
    // on disk cannot widen the read.
    const auto length = static_cast<std::size_t>(end - at) - tracefile::RecordHeaderSize;
    if (!readAhead(at, tracefile::RecordHeaderSize + length)) {
        // Only the first problem is kept, so damage noted while indexing is not replaced by a
        // later one.
        if (damage_.isEmpty())
            damage_ = QStringLiteral("record %1 at offset %2: the file no longer holds it (cut since it was opened)").arg(position).arg(at);
        return {};
    }
    const std::uint8_t* const record = block_.data() + (at - blockStart_);
    Bytes frame(record + tracefile::RecordHeaderSize, record + tracefile::RecordHeaderSize + length);
    if (!zelo::isWholeFrame(frame)) {
        if (damage_.isEmpty())
            damage_ = QStringLiteral("record %1 at offset %2: not a whole frame any more (changed since it was opened)").arg(position).arg(at);
        return {};
    }
    // These three change together and only after a good read, so a failed one leaves the previous
    // record's values valid for elapsed() and elapsedInFile().
    lastRead_ = position;
    lastElapsed_ = static_cast<std::int32_t>(tracefile::readU32(record));
    lastEnd_ = end;
    return frame;
}

std::vector<std::int32_t> TraceFileReader::findFrames(std::uint8_t aid, std::uint8_t category, std::uint8_t type,
                                                      std::uint8_t subtype, std::int32_t first, std::int32_t last) const
{
    // keyOf() masks its arguments, so without this test category 9 would become 1 and match the
    // wrong frames.
    if (category > 7 || type > 15 || subtype > 31)
        return {};   // no frame can carry such values
    const std::int32_t from = std::max(first, 0);
    const std::int32_t to = std::min(last, frameCount() - 1);
    // Covers a reversed range and an empty file, where `to` is -1, before the casts to an unsigned
    // type.
    if (from > to)
        return {};
    return index_.find(keyOf(aid, category, type, subtype), static_cast<std::size_t>(from), static_cast<std::size_t>(to));
}

} // namespace vorn
