#include "MdlExport.h"

#include <algorithm>

namespace MdlExport {

namespace {
// Room for a whole row, so that adding its fields reallocates seldom or never.
constexpr qsizetype kRowCapacity = 512;
}

void StartExportLine(const QString& first, QString& line)
{
    line.clear();
    line.reserve(std::max(kRowCapacity, first.size() + 32));
    line += first;
    line += u";longitude;latitude";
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
