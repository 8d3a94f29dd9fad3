#include "MdlExport.h"

#include "FctStdText.h"

#include <algorithm>

namespace MdlExport {

namespace {
// Room for nearly every row, so that adding its fields reallocates seldom, and small enough
// that the row's block stays within the allocator's per-thread cache of small blocks (about
// 1 KB), which a row per report makes and frees all the time.
constexpr qsizetype kRowCapacity = 496;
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

void AddExportFields(std::initializer_list<QString> fields, QString& line)
{
    for (const QString& field : fields)
        AddExportField(field, line);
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

void ExportRowWriter::text(QStringView text)
{
    // ASCII byte by byte, the rest through the codec.
    const qsizetype start = out_.size();
    out_.resize(start + text.size());
    char* out = out_.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            out_.resize(start + i);
            out_ += text.sliced(i).toUtf8();
            return;
        }
        out[i] = static_cast<char>(c);
    }
}

void ExportRowWriter::Start(QStringView timeStamp)
{
    text(timeStamp);
    out_ += ';';
    text(longitude_);
    out_ += ';';
    text(latitude_);
}

void ExportRowWriter::Field(QStringView field)
{
    out_ += ';';
    text(field);
}

void ExportRowWriter::Field(QLatin1StringView field)
{
    out_ += ';';
    for (const char c : field) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Latin-1 above ASCII takes two bytes in UTF-8.
            out_ += static_cast<char>(0xC0 | (static_cast<unsigned char>(c) >> 6));
            out_ += static_cast<char>(0x80 | (static_cast<unsigned char>(c) & 0x3F));
        } else {
            out_ += c;
        }
    }
}

void ExportRowWriter::HexField(std::span<const std::uint8_t> octets)
{
    out_ += ';';
    const qsizetype start = out_.size();
    out_.resize(start + FctStd::HexOctetsLength(octets.size()));
    FctStd::WriteHexOctets(octets, out_.data() + start);
}
