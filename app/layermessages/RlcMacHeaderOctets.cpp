#include "RlcMacHeaderOctets.h"

#include "AppError.h"
#include "MdlExport.h"

namespace RlcMacHeaderRow {

std::int32_t DecodeOctets(const ClsFrame& frame, int start, std::span<std::uint8_t> octets)
{
    try {
        for (std::size_t i = 0; i < octets.size(); ++i)
            octets[i] = frame.Item(start + static_cast<int>(i));
    } catch (const AppError&) {
        return 1;
    }
    return 0;
}

QString Row(const QString& timeStamp, const char* blocType, const QString& content,
            std::initializer_list<QString> fields)
{
    QString line;
    MdlExport::StartExportLine(timeStamp, line);
    MdlExport::AddExportField(QString::fromLatin1(blocType), line);
    MdlExport::AddExportField(content, line);
    for (const QString& field : fields)
        MdlExport::AddExportField(field, line);
    return line;
}

} // namespace RlcMacHeaderRow
