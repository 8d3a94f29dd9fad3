#include "MdlExport.h"

#include "FctStdText.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MdlExport {

namespace {
// Room for nearly every row, so that adding its fields reallocates seldom, and small enough
// that the row's block stays within the allocator's per-thread cache of small blocks (about
// 1 KB), which a row per report makes and frees all the time.
constexpr qsizetype kRowCapacity = 496;

// Room a row writer takes behind the block's end at its start and whenever it runs out: more
// than nearly every row needs, so that its fields seldom make the block grow; a row that
// outgrows it takes another such room rather than doubling the block.
constexpr qsizetype kRowRoom = 4096;

// Copies the leading ASCII characters of `text` to `out`, eight at a time where it can, and
// returns how many it copied.
qsizetype CopyAscii(QStringView text, char* out)
{
    const qsizetype n = text.size();
    const char16_t* in = text.utf16();
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units at once: none above 0x7F, then each unit's low byte.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128())) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(units, units));
    }
#endif
    for (; i < n && in[i] < 0x80; ++i)
        out[i] = static_cast<char>(in[i]);
    return i;
}
} // namespace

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

void AppendUtf8(QByteArray& out, QStringView text)
{
    // ASCII goes across as it is, the rest through the codec.
    const qsizetype start = out.size();
    out.resize(start + text.size());
    const qsizetype ascii = CopyAscii(text, out.data() + start);
    if (ascii == text.size())
        return;
    out.resize(start + ascii);
    out += text.sliced(ascii).toUtf8();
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

void AddNumberWithUnit(ExportRowWriter& row, std::int64_t value, QLatin1StringView unit)
{
    QVarLengthArray<char, 32> text(20);   // at most 20 characters of digits and sign
    text.resize(std::to_chars(text.data(), text.data() + 20, value).ptr - text.data());
    text.append(unit.data(), unit.size());
    row.Field(QLatin1StringView(text.data(), text.size()));
}

} // namespace MdlExport

ExportRowWriter::ExportRowWriter(QByteArray& out, QStringView longitude, QStringView latitude)
    : out_(out), longitude_(longitude), latitude_(latitude)
{
    const qsizetype used = out_.size();
    out_.resize(used + MdlExport::kRowRoom);
    at_ = out_.data() + used;
    limit_ = out_.data() + out_.size();
}

ExportRowWriter::~ExportRowWriter()
{
    out_.resize(at_ - out_.data());
}

void ExportRowWriter::grow(qsizetype most)
{
    const qsizetype used = at_ - out_.data();
    out_.resize(used + std::max(most, MdlExport::kRowRoom));
    at_ = out_.data() + used;
    limit_ = out_.data() + out_.size();
}

void ExportRowWriter::Text(QStringView text)
{
    // A UTF-16 unit takes at most three bytes in UTF-8 (a pair of surrogates four for two).
    char* at = room(3 * text.size());
    const qsizetype ascii = MdlExport::CopyAscii(text, at);
    at += ascii;
    if (ascii < text.size()) {
        const QByteArray rest = text.sliced(ascii).toUtf8();
        std::memcpy(at, rest.constData(), static_cast<std::size_t>(rest.size()));
        at += rest.size();
    }
    at_ = at;
}

void ExportRowWriter::Start(QStringView timeStamp)
{
    Text(timeStamp);
    Field(longitude_);
    Field(latitude_);
}

void ExportRowWriter::Field(QStringView field)
{
    *room(1) = ';';
    ++at_;
    Text(field);
}

void ExportRowWriter::Field(QLatin1StringView field)
{
    char* at = room(1 + 2 * field.size());   // Latin-1 above ASCII takes two bytes in UTF-8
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
    at_ = at;
}

void ExportRowWriter::HexField(std::span<const std::uint8_t> octets)
{
    const qsizetype length = FctStd::HexOctetsLength(octets.size());
    char* at = room(1 + length);
    *at++ = ';';
    FctStd::WriteHexOctets(octets, at);
    at_ = at + length;
}

void ExportRowWriter::Number(std::int64_t value)
{
    char* at = room(21);   // ";" and at most 20 characters
    *at++ = ';';
    at_ = std::to_chars(at, at + 20, value).ptr;
}

void ExportRowWriter::NumberList(std::span<const std::int32_t> numbers)
{
    // ";", and for each number a "," and at most 11 characters.
    char* at = room(1 + 12 * static_cast<qsizetype>(numbers.size()));
    *at++ = ';';
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        if (k > 0)
            *at++ = ',';
        at = std::to_chars(at, at + 11, numbers[k]).ptr;
    }
    at_ = at;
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
    char* at = room(4 * qsizetype{count});
    for (int i = 0; i < count; ++i, at += 4)
        std::memcpy(at, ";***", 4);
    at_ = at;
}

