#pragma once
// Export rows: ";"-joined lines that begin with a time (or "Timestamp" in a header) and the
// position placeholders "longitude" and "latitude", which the exporter later replaces.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <span>

class MobileInfo;

namespace MdlExport {

// Sets `line` to `first` followed by ";longitude;latitude".
void StartExportLine(const QString& first, QString& line);
// Appends ";" and `field`. A field that holds ";" (a sub-record's row) becomes several columns.
void AddExportField(const QString& field, QString& line);
// AddExportField of each field: a record's part of a row goes straight into the row, without
// a text of its own.
void AddExportFields(std::initializer_list<QString> fields, QString& line);
// The fields that `record.AddExportFields` appends to a row (a row text or a row writer),
// joined by ";" (without the leading separator): the record's part of a row as a text of its
// own.
template <typename Record> QString JoinedFields(const Record& record);
// A free text from outside (an SSID, a name) as one CSV field: quoted RFC 4180 style, quotes
// doubled, when it holds ";", a double quote, CR or LF; unchanged otherwise.
QString QuoteField(const QString& text);
// Appends `text` as UTF-8.
void AppendUtf8(QByteArray& out, QStringView text);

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
    // ";" and the decimal digits of `value`.
    void Number(std::int64_t value);
    // Number while `shown`, otherwise the field "***".
    void Gated(bool shown, std::int64_t value);
    // `count` fields of "***".
    void Stars(int count);

private:
    // Room for `most` more bytes at the end of the block, returned; `end` gives back what
    // was not used, from `at` on.
    char* grow(qsizetype most);
    void end(const char* at);

    QByteArray& out_;
    QStringView longitude_;
    QStringView latitude_;
};

// A report that writes its export row field by field into a row writer, the file's block
// itself, rather than as a text; its FormatToExport is MdlExport::RowText.
class ExportRowSource {
public:
    virtual void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const = 0;

protected:
    ~ExportRowSource() = default;
};

namespace MdlExport {

// The row of `report` as a text, with the position placeholders "longitude" and "latitude".
inline QString RowText(const ExportRowSource& report, const MobileInfo* mobileInfo)
{
    QByteArray row;
    ExportRowWriter writer(row, u"longitude", u"latitude");
    report.WriteExportRow(writer, mobileInfo);
    return QString::fromUtf8(row);
}

template <typename Record> QString JoinedFields(const Record& record)
{
    if constexpr (requires(ExportRowWriter& row) { record.AddExportFields(row); }) {
        QByteArray fields;
        ExportRowWriter row(fields, {}, {});
        record.AddExportFields(row);
        return QString::fromUtf8(fields.sliced(1));
    } else {
        QString line;
        record.AddExportFields(line);
        return line.sliced(1);
    }
}

} // namespace MdlExport
