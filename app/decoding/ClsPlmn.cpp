#include "ClsPlmn.h"

#include "FrameItems.h"
#include "CommonTexts.h"

#include <algorithm>

namespace {

QChar Digit(unsigned value)
{
    return QLatin1Char("0123456789ABCDEF"[value & 0x0F]);
}

} // namespace

QString ClsPlmn::MCC() const
{
    if (!decoded_)
        return kNotReported;
    const QChar digits[] = {Digit(octets_[0]), Digit(octets_[0] >> 4), Digit(octets_[1])};
    return QString(digits, 3);
}

QString ClsPlmn::MNC() const
{
    if (!decoded_)
        return kNotReported;
    const QChar digits[] = {Digit(octets_[2]), Digit(octets_[2] >> 4), Digit(octets_[1] >> 4)};
    const bool twoDigits = (octets_[1] >> 4) == 0x0F;
    return QString(digits, twoDigits ? 2 : 3);
}

void ClsPlmn::Decode(const ClsFrame& FrameToDecode, int& lOffset)
{
    const auto read = FrameItems::Range(FrameToDecode, lOffset, 3);
    std::copy(read.begin(), read.end(), octets_.begin());
    decoded_ = true;
    lOffset += 2;
}

QString ClsPlmn::FormatToExport() const
{
    return MCC() + QLatin1Char(';') + MNC();
}
