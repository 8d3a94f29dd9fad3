#include "MdlExport.h"

namespace MdlExport {

void StartExportLine(const QString& first, QString& line)
{
    line = first + QStringLiteral(";longitude;latitude");
}

void AddExportField(const QString& field, QString& line)
{
    line += QLatin1Char(';');
    line += field;
}

QString QuoteField(const QString& text)
{
    const bool needsQuotes = text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    if (!needsQuotes)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace MdlExport
