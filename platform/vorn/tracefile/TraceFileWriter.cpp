#include "tracefile/TraceFileWriter.h"

#include "VornError.h"

namespace vorn {

TraceFileWriter::~TraceFileWriter()
{
    abandon();
}

void TraceFileWriter::abandon()
{
    if (file_.isOpen())
        file_.close();
}

void TraceFileWriter::create(const QString& path, const tracefile::Header& header)
{
    const Bytes headerBytes = tracefile::encodeHeader(header);
    if (file_.isOpen())
        file_.close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw VornError(VornError::FileError, QStringLiteral("cannot create %1: %2").arg(path, file_.errorString()));
    frames_ = 0;
    writeAll(headerBytes);
    flush();
}

void TraceFileWriter::flush()
{
    if (file_.isOpen() && !file_.flush())
        throw VornError(VornError::FileError, QStringLiteral("cannot write %1: %2").arg(file_.fileName(), file_.errorString()));
}

void TraceFileWriter::append(std::int32_t elapsedMs, std::span<const std::uint8_t> frame)
{
    if (!file_.isOpen())
        throw VornError(VornError::FileError, "the trace file is not open");
    record_.clear();
    tracefile::appendRecord(record_, elapsedMs, frame);
    writeAll(record_);
    ++frames_;
}

void TraceFileWriter::finish(std::int64_t endTime)
{
    if (!file_.isOpen())
        return;
    Bytes end;
    tracefile::putI64(end, endTime);
    const bool ok = file_.seek(tracefile::EndTimeOffset)
        && file_.write(reinterpret_cast<const char*>(end.data()), static_cast<qint64>(end.size())) == static_cast<qint64>(end.size())
        && file_.flush();
    const QString error = file_.errorString();
    file_.close();
    if (!ok)
        throw VornError(VornError::FileError, QStringLiteral("cannot finish %1: %2").arg(file_.fileName(), error));
}

void TraceFileWriter::writeAll(const Bytes& bytes)
{
    const auto size = static_cast<qint64>(bytes.size());
    if (file_.write(reinterpret_cast<const char*>(bytes.data()), size) != size)
        throw VornError(VornError::FileError, QStringLiteral("cannot write %1: %2").arg(file_.fileName(), file_.errorString()));
}

} // namespace vorn
