/*
 * Turns numbers and phone times into display text. Both time functions go through Split, which
 * separates whole days from the time of day; GeneralNumber works alone, with the digits and
 * decimal mark of the locale from FctStd.
 */
#include "LocationTexts.h"

#include "FctStdText.h"

#include <QLocale>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct SplitTime {
    std::int64_t days;
    int hours, minutes, seconds;
};

SplitTime Split(double seconds)
{
    const auto whole = static_cast<std::int64_t>(std::floor(seconds));
    // Rounds down, where plain division would round towards zero and leave a negative rest. For -1
    // this gives -(86400 / 86400) = -1 day and a rest of 86399, shown as 23:59:59.
    const std::int64_t days = whole >= 0 ? whole / 86400 : -((-whole + 86399) / 86400);
    const auto rest = static_cast<int>(whole - days * 86400);
    return {days, rest / 3600, rest / 60 % 60, rest % 60};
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
    std::snprintf(scientific, sizeof scientific, "%.14e", value);
    const int exponent = std::atoi(std::strchr(scientific, 'e') + 1);
    // 7.038 has exponent 0 and gets 14 decimals; 9.999999999999999 was printed as
    // 1.00000000000000e+01, so its exponent is 1 and it gets 13.
    const int decimals = std::max(0, 14 - exponent);
    const QLocale locale = FctStd::NumberLocale();
    QString text = locale.toString(value, 'f', decimals);
    // Without decimals the closing zeros belong to the number: 1e15 must not be cut to 1.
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
