/*
 * Converts between raw numbers and the forms the program shows or computes with: shifted bytes,
 * hexadecimal, elapsed times, band names and path parts. The functions hold no changing state. The
 * shifts and the time parser compute in double, so a result can be checked against the 32-bit
 * range before it is converted; failures leave as AppError exceptions carrying kSource. Both time
 * conversions share RoundHalfEven, and BandOfARFCN returns numbers that BandName understands.
 */
#include "FctStd.h"

#include "AppError.h"
#include "FctStdText.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace FctStd {
namespace {

const QString kSource = QStringLiteral("FctStd");

// With mixed separators the later one wins; -1 means there is none, which both path functions rely
// on.
int LastSeparator(const QString& path)
{
    return std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}

} // namespace

double RoundHalfEven(double value)
{
    // nearbyint follows the current rounding mode, which the program never changes from
    // round-to-nearest-even; set it explicitly in case a library did.
    const int saved = std::fegetround();
    if (saved != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. NaN and infinities pass through,
    // so callers must test for them.
    const double r = std::nearbyint(value);
    if (saved != FE_TONEAREST)
        std::fesetround(saved);
    return r;
}

std::int32_t ShiftLeft(std::int32_t value, std::int32_t n)
{
    if (value < 0 || value > 255)
        throw AppError::overflow(kSource);
    // 127 shifted by 24 gives 2130706432 and fits, while 128 shifted by 24 gives 2147483648 and
    // fails the check below.
    const double r = std::floor(std::ldexp(static_cast<double>(value), n));
    if (r > std::numeric_limits<std::int32_t>::max())
        throw AppError::overflow(kSource);
    return static_cast<std::int32_t>(r);
}

std::int32_t ShiftRight(std::int32_t value, std::int32_t n)
{
    // From 31 places on, only the sign of a 32-bit value is left.
    if (n >= 31)
        return value < 0 ? -1 : 0;
    // Floor makes negative values round down as an arithmetic shift does: -5 by 1 is -2.5, giving
    // -3. A negative n enlarges the value, hence the range check.
    const double r = std::floor(std::ldexp(static_cast<double>(value), -n));
    if (r > std::numeric_limits<std::int32_t>::max() || r < std::numeric_limits<std::int32_t>::min())
        throw AppError::overflow(kSource);
    return static_cast<std::int32_t>(r);
}

std::int16_t SignedByte(std::uint8_t b)
{
    // 0x7F stays 127, 0x80 becomes -128 and 0xFF becomes -1.
    return static_cast<std::int16_t>(b & 0x80 ? b - 256 : b);
}

QString HexPadded(std::int64_t value, int n)
{
    if (value < std::numeric_limits<std::int32_t>::min())
        throw AppError::overflow(kSource);
    // Negative 32-bit values are written in two's complement; larger positive values as they are.
    const std::uint64_t bits = value < 0 ? static_cast<std::uint32_t>(static_cast<std::int32_t>(value))
                                         : static_cast<std::uint64_t>(value);
    const QString hex = QString::number(bits, 16).toUpper();
    const int width = 2 * n;
    // This also keeps the padding length from going negative. 10 with n = 2 gives "000A", but -1
    // needs eight digits and fails for n below 4.
    if (hex.size() > width)
        throw AppError::invalidArgument(kSource);
    return QString(width - hex.size(), QLatin1Char('0')) + hex;
}

QString FormatIMEI(const QString& digits)
{
    // "123456789012345" becomes "123456 78 901234-5". Shorter input still gets both spaces and the
    // hyphen, since mid past the end yields nothing.
    return digits.mid(0, 6) + QLatin1Char(' ') + digits.mid(6, 2) + QLatin1Char(' ') + digits.mid(8, 6)
        + QLatin1Char('-') + digits.mid(14);
}

QString MultislotClassText(int multislotClass)
{
    // The null entries keep each index equal to its class; classes 0 and 7 give an empty text.
    static const char* const kTexts[] = {
        nullptr, "1 (1+1)", "2 (2+1)", "3 (2+2 max=3)", "4 (3+1)", "5 (2+2)", "6 (3+2 max=4)",
        nullptr, "8 (4+1)", "9 (3+2)", "10 (4+2 max=5)",
    };
    if (multislotClass < 0 || multislotClass > 10 || !kTexts[multislotClass])
        return {};
    return QString::fromLatin1(kTexts[multislotClass]);
}

QString MsToTimeText(double ms)
{
    const double rounded = RoundHalfEven(ms);
    // This must precede the integer conversion below, which is undefined for NaN and infinities.
    if (!std::isfinite(rounded))
        return QStringLiteral("***");
    if (rounded < 0)
        return QLatin1Char('-') + MsToTimeText(-rounded);
    // 3723004 splits into 1 h, 2 min, 3 s and 4 ms, giving "01:02:03'004". Hours are not wrapped
    // at 24.
    const auto total = static_cast<std::uint64_t>(rounded);
    const std::uint64_t hh = total / 3600000, mm = total % 3600000 / 60000, ss = total % 60000 / 1000,
                        mmm = total % 1000;
    return QStringLiteral("%1:%2:%3'%4")
        .arg(hh, 2, 10, QLatin1Char('0'))
        .arg(mm, 2, 10, QLatin1Char('0'))
        .arg(ss, 2, 10, QLatin1Char('0'))
        .arg(mmm, 3, 10, QLatin1Char('0'));
}

std::int32_t TimeTextToMs(const QString& text)
{
    // Fields are read at fixed positions and the separators are not checked, so the text must
    // start with two-digit hours and no sign.
    auto field = [&](int pos, int len) { return RoundHalfEven(LeadingNumber(text.mid(pos, len))); };
    const double ms = ((field(0, 2) * 60 + field(3, 2)) * 60 + field(6, 2)) * 1000 + field(9, 3);
    if (ms > std::numeric_limits<std::int32_t>::max() || ms < std::numeric_limits<std::int32_t>::min())
        throw AppError::overflow(kSource);
    return static_cast<std::int32_t>(ms);
}

QString BandName(std::int32_t band)
{
    static const char* const kNames[] = {"GSM 850", "GSM 900", "DCS 1800", "PCS 1900", "Band R"};
    if (band < 0 || band > 4)
        return QStringLiteral("Unknown Band");
    return QString::fromLatin1(kNames[band]);
}

QString BandListText(std::int32_t mask)
{
    QString text;
    for (int i = 0; i < 4; ++i) {
        // Bit i stands for band i and names are joined without a separator: mask 5 gives "GSM
        // 850DCS 1800". Band 4 is not listed.
        if (ShiftRight(mask, i) & 1)
            text += BandName(i);
    }
    return text;
}

std::int32_t BandOfARFCN(std::int32_t arfcn)
{
    struct Range { std::int32_t first, last, band; };
    static constexpr Range kRanges[] = {
        {128, 251, 0}, {955, 974, 4}, {0, 124, 1}, {975, 1024, 1}, {512, 885, 2}, {1536, 1834, 3},
    };
    // The ranges do not overlap, so their order does not affect the result: 974 gives band 4, 975
    // gives band 1, and 125 gives -1.
    for (const Range& r : kRanges) {
        if (arfcn >= r.first && arfcn <= r.last)
            return r.band;
    }
    return -1;
}

QString FolderOfPath(const QString& path)
{
    const int p = LastSeparator(path);
    // A separator at position 0 also yields an empty folder, so "/a" has none.
    return p > 0 ? path.left(p) : QString();
}

QString FileNameOfPath(const QString& path)
{
    // Without a separator this starts at 0 and returns the whole path; a trailing separator leaves
    // an empty name.
    return path.mid(LastSeparator(path) + 1);
}

std::int32_t AIDFromIndex(std::int32_t index, bool aid4Supported)
{
    switch (index) {
    case 0: return 2;
    case 1: return 3;
    case 2: return aid4Supported ? 4 : -1;
    default: return -1;
    }
}

} // namespace FctStd
