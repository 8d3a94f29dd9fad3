/*
 * Fills a position from either a packed binary report or an RMC sentence and renders it as text.
 * Both decoders store an angle the same way, as degrees, minutes, a fraction with its scale and a
 * hemisphere code, so the text functions need not know the source. Each text function checks a
 * validity flag first and gives the not-reported text when it is clear. The sentence decoder
 * touches latitude and longitude only; time, altitude and speed come from the binary report.
 */
#include "cLOCCoordinates.h"

#include "BigEndian.h"
#include "FrameItems.h"
#include "LocationTexts.h"
#include "NmeaSentence.h"
#include "CommonTexts.h"

#include <optional>

namespace {

// An empty text passes, which is what lets ParseAngle accept a field without decimals; it tests
// the whole part for emptiness itself.
bool AllDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Parts of an RMC latitude ("ddmm.f...", maxDegrees 90) or longitude ("dddmm.f...", 180): whole
// degrees and minutes before the point, the minute fraction after it, in as many decimals as
// written (up to nine, so that every scale fits 32 bits). Nothing for a field that is not such
// a number or that lies beyond the pole or the antimeridian.
struct AngleField {
    std::uint32_t degrees, minutes, fraction, scale;
};

// Splits the field at the point and checks both parts before converting them, so toUInt sees only
// digits in a bounded number. Example: "4807.038" gives 48 degrees, 7 minutes, fraction 38 and
// scale 1000.
std::optional<AngleField> ParseAngle(QStringView field, std::uint32_t maxDegrees)
{
    constexpr qsizetype kMaxFractionDigits = 9;
    const qsizetype point = field.indexOf(QLatin1Char('.'));
    const QStringView whole = point < 0 ? field : field.first(point);
    const QStringView decimals = point < 0 ? QStringView() : field.mid(point + 1);
    const qsizetype maxWholeDigits = maxDegrees >= 100 ? 5 : 4;
    if (whole.isEmpty() || whole.size() > maxWholeDigits || !AllDigits(whole) || decimals.size() > kMaxFractionDigits
        || !AllDigits(decimals))
        return std::nullopt;
    const std::uint32_t ddmm = whole.toUInt();
    AngleField angle{ddmm / 100, ddmm % 100, decimals.isEmpty() ? 0u : decimals.toUInt(), 1};
    // The scale follows the number of decimals written, which keeps leading zeros meaningful:
    // "038" converts to 38, and over 1000 it is still 0.038.
    for (qsizetype i = 0; i < decimals.size(); ++i)
        angle.scale *= 10;
    // The limit itself is allowed, but nothing beyond it: with 90 as the maximum, "9000.000"
    // passes and "9000.001" is refused.
    const bool overLimit = angle.degrees > maxDegrees
        || (angle.degrees == maxDegrees && (angle.minutes != 0 || angle.fraction != 0));
    if (angle.minutes > 59 || overLimit)
        return std::nullopt;
    return angle;
}

} // namespace

QString cLOCCoordinates::HemisphereText(std::int32_t code)
{
    static const char* const kLetters[] = {"N", "S", "E", "W"};
    return code >= 0 && code < 4 ? QString::fromLatin1(kLetters[code]) : kNotReported;
}

QString cLOCCoordinates::AngleText(const Angle& angle)
{
    if (!angle.valid)
        return kNotReported;
    const double minutes = angle.minutes + static_cast<double>(angle.fraction) / angle.scale;
    return QString::number(angle.degrees) + QChar(0x00B0) + LocationTexts::GeneralNumber(minutes)
        + QStringLiteral("' ") + HemisphereText(angle.hemisphere);
}

QString cLOCCoordinates::DecimalDegreesText(const Angle& angle)
{
    if (!angle.valid)
        return kNotReported;
    // Worked example: 7 minutes with fraction 38 and scale 1000 make 7.038 minutes, and 48 + 7.038
    // / 60 gives 48.1173 degrees.
    const double minutes = angle.minutes + static_cast<double>(angle.fraction) / angle.scale;
    const double degrees = angle.degrees + minutes / 60;
    // Southern latitudes and western longitudes are negative, as every map and CSV reader expects.
    const bool negative = angle.hemisphere == 1 || angle.hemisphere == 3;
    return LocationTexts::GeneralNumber(negative ? -degrees : degrees);
}

QString cLOCCoordinates::Speed() const
{
    return speedValid_ ? QString::number(speed_) : kNotReported;
}

QString cLOCCoordinates::Altitude() const
{
    if (!altitudeValid_)
        return kNotReported;
    return (altitudeNegative_ ? QStringLiteral("-") : QString()) + QString::number(altitude_);
}

QString cLOCCoordinates::FormatedUTCDateTime() const
{
    return timeValid_ ? LocationTexts::DateTimeText(utcTime_) : kNotReported;
}

QString cLOCCoordinates::sLatitude() const
{
    return AngleText(latitude_);
}

QString cLOCCoordinates::sLongitude() const
{
    return AngleText(longitude_);
}

QString cLOCCoordinates::sLatitudeEnDegre() const
{
    return DecimalDegreesText(latitude_);
}

QString cLOCCoordinates::sLongitudeEnDegre() const
{
    return DecimalDegreesText(longitude_);
}

void cLOCCoordinates::Decode(const ClsFrame& frame, const MobileInfo*)
{
    if ((frame.Item(0) & 0x80) == 0) {
        latitude_.valid = longitude_.valid = timeValid_ = false;
        return;
    }
    // The whole range is fetched before any member is assigned, so an index error cannot leave a
    // half-filled position.
    const std::span<const std::uint8_t> b = FrameItems::Range(frame, 0, 16);
    // The top bit of byte 1 is the hemisphere and its low six bits are the minutes; bytes 2 and 3
    // hold a 14-bit fraction. Example: B0 07 01 7C (hex) gives 48 degrees, 7 minutes and fraction
    // 380 of 10000, so 7.038 minutes north.
    latitude_ = {true, static_cast<std::uint8_t>(b[0] & 0x7F), static_cast<std::uint8_t>(b[1] & 0x3F),
                 static_cast<std::uint32_t>((b[2] & 0x3F) << 8 | b[3]), 10000, (b[1] & 0x80) ? 1 : 0};
    // Longitude degrees use all eight bits of their byte, because values up to 180 do not fit in
    // seven; the validity bit in byte 0 covers this angle too.
    longitude_ = {true, b[4], static_cast<std::uint8_t>(b[5] & 0x3F),
                  static_cast<std::uint32_t>((b[6] & 0x3F) << 8 | b[7]), 10000, (b[5] & 0x80) ? 3 : 2};
    // Altitude is a sign bit and a 14-bit magnitude, not two's complement: C0 0A (hex) is valid,
    // negative and 10, shown as "-10".
    altitudeValid_ = (b[8] & 0x80) != 0;
    altitudeNegative_ = (b[8] & 0x40) != 0;
    altitude_ = (b[8] & 0x3F) << 8 | b[9];
    speedValid_ = (b[10] & 0x80) != 0;
    speed_ = (b[10] & 0x7F) << 8 | b[11];
    timeValid_ = true;
    utcTime_ = BigEndian::U32(b, 12);
}

void cLOCCoordinates::DecodeNMEA(const QString& sNMEAFrame)
{
    if (!sNMEAFrame.startsWith(QLatin1String("$GPRMC,")))
        return;
    const std::optional<QList<QStringView>> fields = NmeaSentence::Fields(sNMEAFrame);
    // Fields 0 to 6: identifier, time, status, latitude, N/S, longitude, E/W.
    if (!fields || fields->size() < 7)
        return;
    // Cleared only once the sentence is known to be a well-formed RMC, and before the status is
    // looked at, so each later return drops the previous position instead of leaving it on show.
    latitude_.valid = longitude_.valid = false;
    const QList<QStringView>& f = *fields;
    if (f[2] != QLatin1String("A"))
        return;
    // Both angles are parsed before either is stored, so latitude and longitude become valid
    // together or not at all.
    const std::optional<AngleField> latitude = ParseAngle(f[3], 90);
    const std::optional<AngleField> longitude = ParseAngle(f[5], 180);
    if (!latitude || !longitude)
        return;
    auto angle = [](const AngleField& a, std::int32_t hemisphere) {
        // The casts to eight bits lose nothing: ParseAngle has limited degrees to 180 and minutes
        // to 59.
        return Angle{true, static_cast<std::uint8_t>(a.degrees), static_cast<std::uint8_t>(a.minutes), a.fraction,
                     a.scale, hemisphere};
    };
    // Only exactly "N" and "E" select north and east; anything else counts as south or west.
    latitude_ = angle(*latitude, f[4] == QLatin1String("N") ? 0 : 1);
    longitude_ = angle(*longitude, f[6] == QLatin1String("E") ? 2 : 3);
}
