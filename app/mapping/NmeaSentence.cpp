/*
 * Checks the framing of a sentence and splits it at the commas, testing the checksum only where
 * there is one. The fields are views into the caller's text, which must outlive them.
 */
#include "NmeaSentence.h"

namespace {

int UpperHexDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

} // namespace

namespace NmeaSentence {

std::optional<QList<QStringView>> Fields(QStringView text)
{
    if (text.size() > kMaxLength || !text.startsWith(QLatin1Char('$')))
        return std::nullopt;
    QStringView body = text.mid(1);
    const qsizetype star = body.indexOf(QLatin1Char('*'));
    if (star >= 0) {
        // Exactly two characters may follow the star, so a sentence with a checksum must come
        // without its line end. In "GPGLL*5A" the star is at 5 and the size is 8.
        if (star != body.size() - 3)
            return std::nullopt;
        const int high = UpperHexDigit(body[star + 1]);
        const int low = UpperHexDigit(body[star + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        body.truncate(star);
        unsigned sum = 0;
        for (QChar c : body)
            sum ^= c.unicode();
        if (sum != static_cast<unsigned>(high << 4 | low))
            return std::nullopt;
    }
    QList<QStringView> fields = body.split(QLatin1Char(','));
    // Field 0 keeps its "$", as the sentence identifier is written.
    fields.front() = text.first(fields.front().size() + 1);
    return fields;
}

} // namespace NmeaSentence
