#include "LocationTexts.h"

#include "FctStdText.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

struct SplitTime {
    std::int64_t days;
    int hours, minutes, seconds;
};

SplitTime Split(double seconds)
{
    const auto whole = static_cast<std::int64_t>(std::floor(seconds));
    const std::int64_t days = whole >= 0 ? whole / 86400 : -((-whole + 86399) / 86400);
    const auto rest = static_cast<int>(whole - days * 86400);
    return {days, rest / 3600, rest / 60 % 60, rest % 60};
}

// `value` with `decimals` decimals, its trailing zeros and a bare decimal mark left out, in a
// locale that writes ASCII digits and "-" and whose decimal mark is `mark`: the same text as the
// locale's own conversion (both are exact), which costs many times more. Every position of a
// trace takes two of these.
QString AsciiDigitsNumber(double value, int decimals, const QString& mark)
{
    // The longest: 309 digits of the largest double, or "-0." and 322 decimals of the smallest.
    char digits[400];
    char* end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals).ptr;
    if (decimals > 0) {
        while (end[-1] == '0')
            --end;
        if (end[-1] == '.')
            --end;
    }
    const char* point = std::find(digits, end, '.');
    QString text = QString::fromLatin1(digits, point - digits);
    if (point != end)
        text += mark + QLatin1StringView(point + 1, end);
    return text;
}

} // namespace

namespace LocationTexts {

QString GeneralNumber(double value)
{
    if (value == 0 || !std::isfinite(value))
        return QStringLiteral("0");
    // The decimal exponent of the value rounded to 15 significant digits decides how many
    // decimals keep exactly those digits.
    char scientific[32];
    const char* end = std::to_chars(scientific, scientific + sizeof scientific, value,
                                    std::chars_format::scientific, 14).ptr;
    const char* e = std::find(static_cast<const char*>(scientific), end, 'e') + 1;   // "+05", "-07", "+308"
    int exponent = 0;
    std::from_chars(e + (*e == '+'), end, exponent);
    const int decimals = std::max(0, 14 - exponent);
    const QLocale locale = FctStd::NumberLocale();
    if (locale.zeroDigit() == u"0" && locale.negativeSign() == u"-")
        return AsciiDigitsNumber(value, decimals, locale.decimalPoint());
    QString text = locale.toString(value, 'f', decimals);
    if (decimals > 0) {
        const QString zero = locale.zeroDigit();
        while (text.endsWith(zero))
            text.chop(zero.size());
        const QString mark = locale.decimalPoint();
        if (text.endsWith(mark))
            text.chop(mark.size());
    }
    return text;
}

QString TimeOfDayText(double seconds)
{
    const SplitTime t = Split(seconds);
    return QString::asprintf("%02d:%02d:%02d", t.hours, t.minutes, t.seconds);
}

QString DateTimeText(double seconds)
{
    const SplitTime t = Split(seconds);
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{t.days}}};
    return QString::asprintf("%02u/%02u/%04d %02d:%02d:%02d", static_cast<unsigned>(date.day()),
                             static_cast<unsigned>(date.month()), static_cast<int>(date.year()), t.hours,
                             t.minutes, t.seconds);
}

} // namespace LocationTexts
