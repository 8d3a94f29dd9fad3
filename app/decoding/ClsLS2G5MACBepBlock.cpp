/*
 * Reads four raw 16-bit values from a frame and turns them into levels each time they are shown or
 * exported; only the raw values are stored. The text methods and the export both go through
 * Levels, so they agree. Decode does not mark the block valid: the caller does that with setValid,
 * and until then the fields read "***".
 */
#include "ClsLS2G5MACBepBlock.h"

#include "BigEndian.h"
#include "FrameItems.h"
#include "MdlExport.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace {

using Thresholds = std::array<std::int32_t, 32>;

// MEAN_BEP level thresholds T0 to T31 (descending; T31 repeats T30): 65536 x 10^x rounded,
// x the MEAN_BEP boundary in log10 of the bit error probability of each modulation.
constexpr Thresholds kGmsk = {16462, 13076, 10387, 8250, 6554, 5206, 4135, 3285, 2609, 2072, 1646,
                              1308,  1039,  825,   655,  521,  414,  328,  261,  207,  165,  131,
                              104,   83,    66,    52,   41,   33,   26,   21,   16,   16};
// The same raw value gives a different level here than for GMSK: 10000 has three GMSK thresholds
// at or above it (level 3), but six here (level 6).
constexpr Thresholds k8psk = {16462, 15013, 13692, 12488, 11389, 10387, 9473, 8639, 7879, 7186, 6554,
                              5977,  5451,  4971,  4534,  4135,  2861,  1979, 1369, 947,  655,  453,
                              314,   217,   150,   104,   72,    50,    34,   24,   16,   16};

// The level k with T(k) < raw <= T(k-1): the number of thresholds T0 to T30 that are at least
// raw (0 above T0, 31 at or below T31).
std::int32_t FindLevel(const Thresholds& table, std::int32_t raw)
{
    // The search stops before T31, so the result cannot exceed 31, which a raw value of 0 gives.
    // It is a binary search and relies on the thresholds never rising.
    const auto end = table.begin() + 31;
    return static_cast<std::int32_t>(
        std::partition_point(table.begin(), end, [raw](std::int32_t t) { return t >= raw; }) - table.begin());
}

QString LevelText(bool valid, std::int32_t level)
{
    return valid ? QString::number(level) : QStringLiteral("***");
}

} // namespace

std::int32_t ClsLS2G5MACBepBlock::CvBepLevel(std::int32_t raw)
{
    // The two ends are set apart because the formula leaves the range there: 0 would give 8, and
    // values well above 16384 a negative level. In between, each step is 2048 wide: 10000 gives
    // 6384 / 2048 = 3.
    if (raw >= 16384)
        return 0;
    if (raw == 0)
        return 7;
    return (16384 - raw) / 2048;
}

std::int32_t ClsLS2G5MACBepBlock::MeanBepLevelGMSK(std::int32_t raw)
{
    return FindLevel(kGmsk, raw);
}

std::int32_t ClsLS2G5MACBepBlock::MeanBepLevel8PSK(std::int32_t raw)
{
    return FindLevel(k8psk, raw);
}

void ClsLS2G5MACBepBlock::Decode(const ClsFrame& frame, std::int32_t offset)
{
    // All eight bytes are checked here, before the first field is assigned.
    const auto b = FrameItems::Range(frame, offset, Length());
    cvBepGmsk_ = BigEndian::U16(b, 0);
    cvBep8psk_ = BigEndian::U16(b, 2);
    meanBepGmsk_ = BigEndian::U16(b, 4);
    meanBep8psk_ = BigEndian::U16(b, 6);
}

std::array<std::int32_t, 4> ClsLS2G5MACBepBlock::Levels() const
{
    // The order is fixed: the text methods pick their level by position, and the export writes
    // them in this order under the header's columns.
    return {CvBepLevel(cvBepGmsk_), CvBepLevel(cvBep8psk_), MeanBepLevelGMSK(meanBepGmsk_), MeanBepLevel8PSK(meanBep8psk_)};
}

QString ClsLS2G5MACBepBlock::CV_BEP_GMSK() const { return LevelText(valid_, Levels()[0]); }
QString ClsLS2G5MACBepBlock::CV_BEP_8PSK() const { return LevelText(valid_, Levels()[1]); }
QString ClsLS2G5MACBepBlock::MEAN_BEP_GMSK() const { return LevelText(valid_, Levels()[2]); }
QString ClsLS2G5MACBepBlock::MEAN_BEP_8PSK() const { return LevelText(valid_, Levels()[3]); }

QString ClsLS2G5MACBepBlock::TraceColumnHeader(const QString& suffix)
{
    return QStringList{QStringLiteral("CV_BEP_GMSK ") + suffix, QStringLiteral("CV_BEP_8PSK ") + suffix,
                       QStringLiteral("MEAN_BEP_GMSK ") + suffix, QStringLiteral("MEAN_BEP_8PSK ") + suffix}
        .join(QLatin1Char(';'));
}

QString ClsLS2G5MACBepBlock::FormatToExport() const
{
    return MdlExport::JoinedFields(*this);
}

void ClsLS2G5MACBepBlock::AddExportFields(ExportRowWriter& row) const
{
    for (const std::int32_t level : Levels())
        row.Gated(valid_, level);
}
