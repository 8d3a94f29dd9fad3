/*
 * Trims by narrowing the view, so nothing is copied; the caller's text must outlive the result.
 */
#include "PhoneText.h"

namespace PhoneText {

QStringView TrimBlanks(QStringView text)
{
    while (text.startsWith(QLatin1Char(' ')))
        text = text.mid(1);
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

} // namespace PhoneText
