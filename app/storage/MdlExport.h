#pragma once
// Export rows: ";"-joined lines that begin with a time (or "Timestamp" in a header) and the
// position placeholders "longitude" and "latitude", which the exporter later replaces.
#include <QString>

namespace MdlExport {

// Sets `line` to `first` followed by ";longitude;latitude".
void StartExportLine(const QString& first, QString& line);
// Appends ";" and `field`. A field that holds ";" (a sub-record's row) becomes several columns.
void AddExportField(const QString& field, QString& line);
// A free text from outside (an SSID, a name) as one CSV field: quoted RFC 4180 style, quotes
// doubled, when it holds ";", a double quote, CR or LF; unchanged otherwise.
QString QuoteField(const QString& text);

} // namespace MdlExport
