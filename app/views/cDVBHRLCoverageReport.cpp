/*
 * Unpacks the sixteen bytes of a DVB-H coverage report into raw codes and numbers, and turns them
 * into text only when a getter is called. Decode is the single writer of the fields. Coded values
 * go through small tables indexed by the code, while the numeric ones depend on validity bits or
 * are scaled to decimals with integer arithmetic.
 */
#include "cDVBHRLCoverageReport.h"

#include "ClsFrame.h"
#include "FrameItems.h"
#include "CommonTexts.h"

namespace {

constexpr std::uint32_t kFecBerMax = 0x1FFFFF;
constexpr std::int32_t kItems = 16;

// The text of `code` in `texts`, "***" past the table or where the table has no text.
template <std::size_t N>
QString CodeText(const char* const (&texts)[N], std::uint32_t code)
{
    // The length test comes first, so a code past the table is never used as an index; a null
    // entry marks a code inside the table without a text.
    return code < N && texts[code] ? QString::fromLatin1(texts[code]) : kNotReported;
}

QString CodeRateText(std::uint8_t code)
{
    // The position is the code: 3 gives "3/4", while 0, 6 and 8 to 15 give "***".
    static const char* const kRates[] = {nullptr, "1/2", "2/3", "3/4", "4/5", "5/6", nullptr, "7/8"};
    return CodeText(kRates, code);
}

// `value` x 10^-decimals, exactly, without trailing zeros: (1234, 2) gives "12.34".
QString DecimalText(std::uint32_t value, int decimals)
{
    // Integer arithmetic avoids rounding and exponents; a 32-bit scale holds at most 9 decimals.
    std::uint32_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // Padding keeps the leading zeros of the fraction: 100 with 8 decimals becomes "00000100", is
    // cut to "000001" and ends as "0.000001".
    QString fraction = QStringLiteral("%1").arg(value % scale, decimals, 10, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    const QString whole = QString::number(value / scale);
    return fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
}

} // namespace

QString cDVBHRLCoverageReport::GuardInterval() const
{
    static const char* const kIntervals[] = {"1/32", "1/16", "1/8", "1/4"};
    return CodeText(kIntervals, guardInterval_);
}

QString cDVBHRLCoverageReport::FFTmode() const
{
    static const char* const kModes[] = {"2K", "8K", "4K"};
    return CodeText(kModes, fftMode_);
}

QString cDVBHRLCoverageReport::Constellation() const
{
    static const char* const kConstellations[] = {"QPSK", "16-QAM", "64-QAM"};
    return CodeText(kConstellations, constellation_);
}

QString cDVBHRLCoverageReport::Hierarchicalmode() const
{
    static const char* const kModes[] = {"Non hierarchical", "Hierarchical"};
    return CodeText(kModes, hierarchy_);
}

QString cDVBHRLCoverageReport::Alpha() const
{
    static const char* const kAlphas[] = {nullptr, "uniform modulation", "non uniform modulation", nullptr,
                                          "non uniform modulation"};
    return CodeText(kAlphas, alpha_);
}

QString cDVBHRLCoverageReport::CodeRateHP() const
{
    return CodeRateText(codeRateHP_);
}

QString cDVBHRLCoverageReport::CodeRateLP() const
{
    // The code is stored for every report, but shown just when the hierarchy byte is exactly 1.
    return hierarchy_ == 1 ? CodeRateText(codeRateLP_) : kNotReported;
}

QString cDVBHRLCoverageReport::FEC_BER_RS() const
{
    return fecBer_ == kFecBerMax ? QStringLiteral("Max.") : DecimalText(fecBer_, 8);
}

QString cDVBHRLCoverageReport::Frequency() const
{
    return frequencyValid_ ? QString::number(frequency_) : kNotReported;
}

QString cDVBHRLCoverageReport::RxLev() const
{
    // The level is stored as a positive byte, so 75 is shown as "-75".
    return levelValid_ ? QString::number(-std::int32_t{rxLevel_}) : kNotReported;
}

QString cDVBHRLCoverageReport::SNR() const
{
    return levelValid_ ? DecimalText(carrierToInterference_, 2) : kNotReported;
}

void cDVBHRLCoverageReport::Decode(const ClsFrame& frame, const MobileInfo*)
{
    // Asking for all the items at once makes a short frame fail here, before the first field is
    // overwritten.
    const std::span<const std::uint8_t> b = FrameItems::Range(frame, 0, kItems);
    frequencyValid_ = (b[2] & 0x01) != 0;
    levelValid_ = (b[2] & 0x02) != 0;
    // Three bytes, most significant first: 0x07, 0x3B, 0x90 give 474000 kHz.
    frequency_ = std::uint32_t{b[3]} << 16 | std::uint32_t{b[4]} << 8 | b[5];
    rxLevel_ = b[6];
    carrierToInterference_ = static_cast<std::uint16_t>(b[7] << 8 | b[8]);
    // Three codes of two bits share this byte: 0x26 gives guard interval 2 ("1/8"), FFT mode 1
    // ("8K") and constellation 2 ("64-QAM").
    guardInterval_ = b[9] >> 4 & 3;
    fftMode_ = b[9] >> 2 & 3;
    constellation_ = b[9] & 3;
    hierarchy_ = b[10];
    alpha_ = b[11];
    // The high half is the high-priority rate: 0x21 gives "2/3" for it and "1/2" for the
    // low-priority one.
    codeRateHP_ = b[12] >> 4 & 0x0F;
    codeRateLP_ = b[12] & 0x0F;
    fecBer_ = std::uint32_t{b[13]} << 16 | std::uint32_t{b[14]} << 8 | b[15];
}
