#include "Cls2G5SNDCP.h"

#include "MdlExport.h"

namespace {

constexpr std::uint8_t kValid = 0x80;
constexpr std::uint8_t kHeaderCompression = 0x02;
constexpr std::uint8_t kDataCompression = 0x01;

} // namespace

QString Cls2G5SNDCP::FlagText(std::uint8_t mask) const
{
    if ((flags_ & kValid) == 0)
        return QStringLiteral("***");
    return (flags_ & mask) ? QStringLiteral("YES") : QStringLiteral("NO");
}

QString Cls2G5SNDCP::HeaderCompression() const
{
    return FlagText(kHeaderCompression);
}

QString Cls2G5SNDCP::DataCompression() const
{
    return FlagText(kDataCompression);
}

void Cls2G5SNDCP::Decode(const ClsFrame& FrameToDecode, const MobileInfo*)
{
    flags_ = FrameToDecode.Item(0) & (kValid | kHeaderCompression | kDataCompression);
}

QString Cls2G5SNDCP::TraceColumnHeader(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    MdlExport::AddExportField(QStringLiteral("Header compression"), line);
    MdlExport::AddExportField(QStringLiteral("Data compression"), line);
    return line;
}

QString Cls2G5SNDCP::FormatToExport(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(TimeStamp(), line);
    MdlExport::AddExportField(HeaderCompression(), line);
    MdlExport::AddExportField(DataCompression(), line);
    return line;
}
