#include "PlanPicture.h"

#include "FileToRead.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>

namespace PlanPicture {
namespace {

// The image reader's allocation limit (process-wide) for one read.
class AllocationLimit {
public:
    explicit AllocationLimit(int megabytes) : saved_(QImageReader::allocationLimit())
    {
        QImageReader::setAllocationLimit(megabytes);
    }
    ~AllocationLimit() { QImageReader::setAllocationLimit(saved_); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

private:
    int saved_;
};

constexpr qint64 kMegabyte = 1 << 20;

qint64 megabytesFor(QSize size, int bitsPerPixel)
{
    const qint64 bits = qint64(size.width()) * size.height() * bitsPerPixel;
    return (bits / 8 + kMegabyte - 1) / kMegabyte;
}

// The reader's reason, or ours where it has none (a header it refuses, such as a BMP claiming
// more than 16384 pixels a side).
QString problemOf(const QImageReader& reader)
{
    return reader.error() == QImageReader::UnknownError ? QStringLiteral("its picture cannot be read") : reader.errorString();
}

} // namespace

Read Load(const QString& path)
{
    // A FIFO or device given the plan's name is refused, not waited on.
    QFile file(path);
    QString reason;
    if (!OpenToRead(file, &reason))
        return {{}, reason};
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {{}, problemOf(reader)};
    // A reader that does not tell the format it makes is reckoned at four bytes a pixel.
    const QImage::Format format = reader.imageFormat();
    const int bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    if (megabytesFor(size, bits) > kPlanMegabytes)
        return {{},
                QStringLiteral("its %1 x %2 pixels take more than %3 MB").arg(size.width()).arg(size.height()).arg(kPlanMegabytes)};
    const AllocationLimit limit(int(std::max<qint64>(megabytesFor(size, 32) + 1, kPlanMegabytes)));
    Read read;
    read.image = reader.read();
    if (read.image.isNull())
        read.problem = problemOf(reader);
    return read;
}

} // namespace PlanPicture
