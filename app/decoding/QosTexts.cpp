/*
 * Formats throughputs, half-step values and counter ratios for reports, with "***" standing for a
 * value that is not valid.
 */
#include "QosTexts.h"

#include "FctStd.h"
#include "FctStdText.h"
#include "MdlExport.h"

#include <QLocale>

namespace QosTexts {

QString Kbits(std::uint32_t bytesPerSecond)
{
    // Rounding to whole tenths first settles ties to even before the text is made: 32 bytes per
    // second are 2.5 tenths, which become 2 and read "0.2".
    const double tenths = FctStd::RoundHalfEven(bytesPerSecond * 8.0 / 1024.0 * 10.0);
    return FctStd::NumberLocale().toString(tenths / 10.0, 'f', 1);
}

QString HalfSteps(std::uint32_t raw)
{
    if (raw % 2 == 0)
        return QString::number(raw / 2);
    // Integer division drops the half and the literal 5 puts it back.
    return QString::number(raw / 2) + QLocale().decimalPoint() + QLatin1Char('5');
}

void AddKbits(bool valid, std::uint32_t bytesPerSecond, ExportRowWriter& row)
{
    if (valid)
        row.Field(Kbits(bytesPerSecond));
    else
        row.Stars(1);
}

void AddHalfSteps(bool valid, std::uint32_t raw, ExportRowWriter& row)
{
    if (!valid)
        row.Stars(1);
    else if (raw % 2 == 0)
        row.Number(raw / 2);
    else
        row.Field(HalfSteps(raw));
}

QString GrowthRatio(bool valid, std::int64_t whole, std::int64_t previousWhole, std::int64_t part,
                    std::int64_t previousPart)
{
    if (!valid)
        return QStringLiteral("***");
    const std::int64_t d1 = whole - previousWhole, d2 = part - previousPart;
    // Also keeps the division below from meeting a zero or negative growth. With growths of 200
    // and 25 the ratio is 12.5, shown as "12".
    if (d1 <= 0 || d2 <= 0)
        return QStringLiteral("0");
    // A ratio above 255 (more retransmissions than transmissions) is shown as it is.
    return QString::number(static_cast<std::int64_t>(FctStd::RoundHalfEven(static_cast<double>(d2) * 100.0 / d1)));
}

} // namespace QosTexts
