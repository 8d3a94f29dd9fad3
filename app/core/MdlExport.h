#pragma once
// Export rows: ";"-joined lines that begin with a time (or "Timestamp" in a header) and the
// position placeholders "longitude" and "latitude", which the exporter later replaces.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

class MobileInfo;

namespace MdlExport {

// Sets `line` to `first` followed by ";longitude;latitude".
void StartExportLine(const QString& first, QString& line);
// Appends ";" and `field`. A field that holds ";" (a sub-record's row) becomes several columns.
void AddExportField(const QString& field, QString& line);
// The fields that `record.AddExportFields` writes into a row writer, joined by ";" (without
// the leading separator): the record's part of a row as a text of its own.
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
//
// While the writer lives, the block holds room past the row's end, which its fields fill
// through a cursor, so that a field costs no resize of the block; the writer's end gives the
// room back. So the block is read only once the writer is gone (WrittenBy does both).
class ExportRowWriter {
public:
    ExportRowWriter(QByteArray& out, QStringView longitude, QStringView latitude);
    ~ExportRowWriter();
    ExportRowWriter(const ExportRowWriter&) = delete;
    ExportRowWriter& operator=(const ExportRowWriter&) = delete;

    // The time stamp and the two position fields.
    void Start(QStringView timeStamp);
    // ";" and the field as it is.
    void Field(QStringView text);
    void Field(QLatin1StringView text);
    // ";" and the octets as upper-case hexadecimal pairs joined by single blanks.
    void HexField(std::span<const std::uint8_t> octets);
    // ";" and the decimal digits of `value`.
    void Number(std::int64_t value);
    // ";" and the decimal digits of each number, joined by ",".
    void NumberList(std::span<const std::int32_t> numbers);
    // Number while `shown`, otherwise the field "***".
    void Gated(bool shown, std::int64_t value);
    // `count` fields of "***".
    void Stars(int count);
    // The text as it is, without a separator before it: a line break and the start of a
    // further line inside a row that spans several lines.
    void Text(QStringView text);

private:
    // The cursor, with room for `most` more bytes behind it.
    char* room(qsizetype most)
    {
        if (limit_ - at_ < most)
            grow(most);
        return at_;
    }
    void grow(qsizetype most);

    QByteArray& out_;
    char* at_;
    char* limit_;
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

// The bytes that `write` gives a row writer on an empty block with the two position texts.
template <typename Write> QByteArray WrittenBy(QStringView longitude, QStringView latitude, Write write)
{
    QByteArray bytes;
    {
        ExportRowWriter writer(bytes, longitude, latitude);
        write(writer);
    }
    return bytes;
}

// ";", the decimal digits of `value` and `unit` right after them ("44 s"): a value with its
// unit as one field, without a text of its own.
void AddNumberWithUnit(ExportRowWriter& row, std::int64_t value, QLatin1StringView unit);

// The row that `writeRow(writer)` writes, as a text with the position placeholders
// "longitude" and "latitude": for rows of records that are no ExportRowSource.
template <typename WriteRow> QString RowText(const WriteRow& writeRow)
{
    return QString::fromUtf8(WrittenBy(u"longitude", u"latitude", writeRow));
}

// The row of `report` as a text, with the position placeholders "longitude" and "latitude".
inline QString RowText(const ExportRowSource& report, const MobileInfo* mobileInfo)
{
    return RowText([&](ExportRowWriter& row) { report.WriteExportRow(row, mobileInfo); });
}

template <typename Record> QString JoinedFields(const Record& record)
{
    const QByteArray fields = WrittenBy({}, {}, [&](ExportRowWriter& row) { record.AddExportFields(row); });
    return QString::fromUtf8(fields.sliced(1));
}

} // namespace MdlExport
