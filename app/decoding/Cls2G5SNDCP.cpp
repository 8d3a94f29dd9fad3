/*
 * Keeps the three meaningful bits of the SNDCP report in one byte and derives both texts and the
 * export row from them. FlagText is the single place that tests the valid bit, so the accessors
 * and the row agree. Before the first Decode the byte is 0, which reads as not valid.
 */
#include "Cls2G5SNDCP.h"

#include "MdlExport.h"

namespace {

constexpr std::uint8_t kValid = 0x80;
constexpr std::uint8_t kHeaderCompression = 0x02;
constexpr std::uint8_t kDataCompression = 0x01;

} // namespace

QLatin1StringView Cls2G5SNDCP::FlagText(std::uint8_t mask) const
{
    // The valid bit outranks the others: 0x82 gives "YES" for header and "NO" for data
    // compression, while 0x03 gives "***" for both.
    if ((flags_ & kValid) == 0)
        return QLatin1StringView("***");
    return (flags_ & mask) ? QLatin1StringView("YES") : QLatin1StringView("NO");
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

void Cls2G5SNDCP::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    // The fields must follow the column order of TraceColumnHeader.
    row.Start(TimeStamp());
    row.Field(FlagText(kHeaderCompression));
    row.Field(FlagText(kDataCompression));
}
