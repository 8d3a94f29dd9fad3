#include "MdlExport.h"

#include "FctStdText.h"

#include <algorithm>
#include <charconv>
#include <cstring>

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

void AppendUtf8(QByteArray& out, QStringView text)
{
    // ASCII goes across four characters at a time, the rest through the codec.
    const qsizetype start = out.size();
    const qsizetype n = text.size();
    out.resize(start + n);
    char* o = out.data() + start;
    const char16_t* in = text.utf16();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint64_t w;
        std::memcpy(&w, in + i, sizeof w);
        if (w & 0xFF80FF80FF80FF80ull)
            break;
        for (int k = 0; k < 4; ++k)
            o[i + k] = static_cast<char>(in[i + k]);
    }
    for (; i < n; ++i) {
        if (in[i] >= 0x80) {
            out.resize(start + i);
            out += text.sliced(i).toUtf8();
            return;
        }
        o[i] = static_cast<char>(in[i]);
    }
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

char* ExportRowWriter::grow(qsizetype most)
{
    const qsizetype at = out_.size();
    out_.resize(at + most);
    return out_.data() + at;
}

void ExportRowWriter::end(const char* at)
{
    out_.resize(at - out_.data());
}

void ExportRowWriter::Start(QStringView timeStamp)
{
    MdlExport::AppendUtf8(out_, timeStamp);
    Field(longitude_);
    Field(latitude_);
}

void ExportRowWriter::Field(QStringView field)
{
    out_ += ';';
    MdlExport::AppendUtf8(out_, field);
}

void ExportRowWriter::Field(QLatin1StringView field)
{
    char* at = grow(1 + 2 * field.size());   // Latin-1 above ASCII takes two bytes in UTF-8
    *at++ = ';';
    for (const char c : field) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) {
            *at++ = static_cast<char>(0xC0 | (b >> 6));
            *at++ = static_cast<char>(0x80 | (b & 0x3F));
        } else {
            *at++ = c;
        }
    }
    end(at);
}

void ExportRowWriter::HexField(std::span<const std::uint8_t> octets)
{
    const qsizetype length = FctStd::HexOctetsLength(octets.size());
    char* at = grow(1 + length);
    *at++ = ';';
    FctStd::WriteHexOctets(octets, at);
}

void ExportRowWriter::Number(std::int64_t value)
{
    char* at = grow(21);   // ";" and at most 20 characters
    *at++ = ';';
    end(std::to_chars(at, at + 20, value).ptr);
}

void ExportRowWriter::Gated(bool shown, std::int64_t value)
{
    if (shown)
        Number(value);
    else
        Stars(1);
}

void ExportRowWriter::Stars(int count)
{
    char* at = grow(4 * qsizetype{count});
    for (int i = 0; i < count; ++i, at += 4)
        std::memcpy(at, ";***", 4);
}
