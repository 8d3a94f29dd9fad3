/*
 * Builds a trace file through a raw descriptor, gathering records in memory between writes.
 * create() writes the header directly, append() queues records that go out once a block is full or
 * on flush(), and finish() writes the rest before it fills in the end time. fd_ alone says whether
 * a file is open; a failure closes it and throws, after which create() can start another.
 */
#include "tracefile/TraceFileWriter.h"

#include "VornError.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vorn {
namespace {

// Appended records are handed to the file in blocks of about this size.
constexpr std::size_t kBlock = std::size_t{64} << 10;

// Writes all of `size` bytes at the file position, or as many as the system took before an
// error; `error` is then its errno.
std::size_t writeSome(int fd, const std::uint8_t* data, std::size_t size, int& error)
{
    std::size_t done = 0;
    error = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (n == 0) {   // no progress and no reason: treat as a full device
            error = ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace

TraceFileWriter::~TraceFileWriter()
{
    // A writer destroyed while open loses its pending records, so finish() has to be called first
    // to keep them.
    abandon();
}

void TraceFileWriter::abandon()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pending_.clear();
    pendingEnds_.clear();
}

// The error is passed by value because the close in abandon() may overwrite errno. path_ survives
// abandon() and can still be named in the message.
void TraceFileWriter::fail(const char* what, int error)
{
    abandon();
    throw VornError(VornError::FileError, QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path_, QString::fromLocal8Bit(std::strerror(error))));
}

bool TraceFileWriter::create(const QString& path, const tracefile::Header& header, int folder)
{
    const Bytes headerBytes = tracefile::encodeHeader(header);
    abandon();
    path_ = path;
    frames_ = 0;
    const QByteArray name = QFile::encodeName(folder >= 0 ? QFileInfo(path).fileName() : path);
    // A dangling link at the name would otherwise create the file wherever it points.
    fd_ = ::openat(folder >= 0 ? folder : AT_FDCWD, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // By now any file open before has been abandoned, and path() already gives the new name
    // although nothing is open.
    if (fd_ < 0 && errno == EEXIST)
        return false;
    if (fd_ < 0)
        fail("cannot create", errno);
    int error = 0;
    if (writeSome(fd_, headerBytes.data(), headerBytes.size(), error) != headerBytes.size())
        fail("cannot write", error);
    return true;
}

void TraceFileWriter::flush()
{
    if (isOpen())
        writePending();
}

void TraceFileWriter::append(std::int32_t elapsedMs, std::span<const std::uint8_t> frame)
{
    if (!isOpen())
        throw VornError(VornError::FileError, "the trace file is not open");
    tracefile::appendRecord(pending_, elapsedMs, frame);
    // These ends let a partly failed write be counted back in whole records.
    pendingEnds_.push_back(pending_.size());
    ++frames_;
    if (pending_.size() >= kBlock)
        writePending();
}

void TraceFileWriter::writePending()
{
    if (pending_.empty())
        return;
    int error = 0;
    const std::size_t written = writeSome(fd_, pending_.data(), pending_.size(), error);
    if (written != pending_.size()) {
        // With ends 100, 250 and 400 and 250 bytes written, two records are whole and frames_
        // drops by one. An end equal to `written` counts as whole, hence upper_bound. The count
        // must precede fail(), which clears pendingEnds_.
        const auto whole = std::upper_bound(pendingEnds_.begin(), pendingEnds_.end(), written) - pendingEnds_.begin();
        frames_ -= static_cast<std::int64_t>(pendingEnds_.size()) - whole;
        fail("cannot write", error);
    }
    pending_.clear();
    pendingEnds_.clear();
}

void TraceFileWriter::finish(std::int64_t endTime)
{
    if (!isOpen())
        return;
    // The records go first: if they cannot be written this throws, and the header keeps its
    // unknown end time.
    writePending();
    Bytes end;
    tracefile::putI64(end, endTime);
    std::size_t done = 0;
    while (done < end.size()) {
        const ssize_t n = ::pwrite(fd_, end.data() + done, end.size() - done, static_cast<off_t>(tracefile::EndTimeOffset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot finish", n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    const int fd = fd_;
    // Cleared before closing, so that fail() does not close the same descriptor number a second
    // time.
    fd_ = -1;
    if (::close(fd) != 0)
        fail("cannot finish", errno);
}

} // namespace vorn
