#pragma once
// Export rows: ";"-joined lines that begin with a time (or "Timestamp" in a header) and the
// position placeholders "longitude" and "latitude", which the exporter later replaces.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <span>

namespace MdlExport {

// Sets `line` to `first` followed by ";longitude;latitude".
void StartExportLine(const QString& first, QString& line);
// Appends ";" and `field`. A field that holds ";" (a sub-record's row) becomes several columns.
void AddExportField(const QString& field, QString& line);
// AddExportField of each field: a record's part of a row goes straight into the row, without
// a text of its own.
void AddExportFields(std::initializer_list<QString> fields, QString& line);
// The fields that `record.AddExportFields(line)` appends, joined by ";" (without the leading
// separator): the record's part of a row as a text of its own.
template <typename Record> QString JoinedFields(const Record& record)
{
    QString line;
    record.AddExportFields(line);
    return line.sliced(1);
}
// A free text from outside (an SSID, a name) as one CSV field: quoted RFC 4180 style, quotes
// doubled, when it holds ";", a double quote, CR or LF; unchanged otherwise.
QString QuoteField(const QString& text);

} // namespace MdlExport

// Writes one export row as UTF-8 straight into an output block: the same bytes as the row
// text that StartExportLine and AddExportField build, with the given texts in place of the
// two position fields, without building that text first.
class ExportRowWriter {
public:
    ExportRowWriter(QByteArray& out, QStringView longitude, QStringView latitude)
        : out_(out), longitude_(longitude), latitude_(latitude) {}

    // The time stamp and the two position fields.
    void Start(QStringView timeStamp);
    // ";" and the field as it is.
    void Field(QStringView text);
    void Field(QLatin1StringView text);
    // ";" and the octets as upper-case hexadecimal pairs joined by single blanks.
    void HexField(std::span<const std::uint8_t> octets);

private:
    void text(QStringView text);

    QByteArray& out_;
    QStringView longitude_;
    QStringView latitude_;
};
