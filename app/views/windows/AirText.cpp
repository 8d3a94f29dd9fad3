/*
 * Rewrites a text one character at a time so that control codes can be seen: a line feed (0x0A)
 * becomes U+240A, and 0x9F becomes the four characters \x9F.
 */
#include "AirText.h"

QString AirText::Visible(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 0x20)
            out += QChar(static_cast<char16_t>(0x2400 + code));
        else if (code == 0x7F)
            out += QChar(static_cast<char16_t>(0x2421));
        else if (code >= 0x80 && code <= 0x9F)
            out += QStringLiteral("\\x") + QString::number(static_cast<unsigned>(code), 16).toUpper();
        else
            out += c;
    }
    return out;
}
