/*
 * Converts between Qt's UTF-16 text and the phone's 8-bit text, and reads or writes numbers in
 * hexadecimal and decimal form. Both code page directions use the one table kHigh, whose entries
 * are all different, so bytes turned into text and back come out unchanged. The parsers accept
 * ASCII digits alone and report bad input through their result, -1 or 0, rather than an error.
 */
#include "FctStdText.h"

#include <iterator>

namespace FctStd {

namespace {

// The characters of the codes 0x80-0x9F; the five unassigned codes stand for themselves.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::uint8_t windows1252Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<std::uint8_t>(c);
    for (std::size_t i = 0; i < std::size(kHigh); ++i)
        if (kHigh[i] == c)
            return static_cast<std::uint8_t>(0x80 + i);
    return '?';
}

} // namespace

QString Windows1252Text(std::span<const std::uint8_t> bytes)
{
    // The characters start uninitialised; the loop below must write exactly one for each byte.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::uint8_t b : bytes)
        *out++ = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(char16_t{b});
    return text;
}

std::vector<std::uint8_t> Windows1252Bytes(const QString& text)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text)
        bytes.push_back(windows1252Byte(c.unicode()));
    return bytes;
}

QString HexOctets(std::span<const std::uint8_t> octets)
{
    QString text(HexOctetsLength(octets.size()), Qt::Uninitialized);
    WriteHexOctets(octets, reinterpret_cast<char16_t*>(text.data()));
    return text;
}

double LeadingNumber(const QString& text)
{
    // The bounds check comes first, so the scans below may ask about a position past the end.
    auto isDigit = [&](int i) { return i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); };
    int i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    const int start = i;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    bool digits = false;
    for (; isDigit(i); ++i)
        digits = true;
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        for (; isDigit(i); ++i)
            digits = true;
    }
    if (!digits)
        return 0.0;
    if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        // The exponent counts only if a digit follows it: "12e" and "12e+" read 12, while
        // "1.5e+3x" reads 1500.
        int e = i + 1;
        if (e < text.size() && (text[e] == QLatin1Char('+') || text[e] == QLatin1Char('-')))
            ++e;
        if (isDigit(e)) {
            while (isDigit(e))
                ++e;
            i = e;
        }
    }
    return text.mid(start, i - start).toDouble();
}

int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

QLocale NumberLocale()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace FctStd
