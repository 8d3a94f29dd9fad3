/*
 * Keeps the three raw octets of a network identity and unpacks their half-octets into country and
 * network digits on demand. The octets 0x21, 0xF3, 0x54 give MCC "123" and MNC "45".
 */
#include "ClsPlmn.h"

#include "FrameItems.h"
#include "CommonTexts.h"
#include "MdlExport.h"

#include <algorithm>

namespace {

char Digit(unsigned value)
{
    return "0123456789ABCDEF"[value & 0x0F];
}

} // namespace

ClsPlmn::Digits ClsPlmn::MccDigits() const
{
    return {{Digit(octets_[0]), Digit(octets_[0] >> 4), Digit(octets_[1])}, 3};
}

ClsPlmn::Digits ClsPlmn::MncDigits() const
{
    // The high half of the middle octet holds the third network digit; F there marks a two-digit
    // code, so only the count drops to 2 and the filler stays unused in the array.
    const bool twoDigits = (octets_[1] >> 4) == 0x0F;
    return {{Digit(octets_[2]), Digit(octets_[2] >> 4), Digit(octets_[1] >> 4)}, twoDigits ? 2 : 3};
}

QString ClsPlmn::MCC() const
{
    if (!decoded_)
        return kNotReported;
    const Digits mcc = MccDigits();
    return QString::fromLatin1(mcc.digit, mcc.count);
}

QString ClsPlmn::MNC() const
{
    if (!decoded_)
        return kNotReported;
    const Digits mnc = MncDigits();
    return QString::fromLatin1(mnc.digit, mnc.count);
}

void ClsPlmn::Decode(const ClsFrame& FrameToDecode, int& lOffset)
{
    // The range is taken before anything is assigned, so a short frame changes neither the octets
    // nor the offset.
    const auto read = FrameItems::Range(FrameToDecode, lOffset, 3);
    std::copy(read.begin(), read.end(), octets_.begin());
    decoded_ = true;
    lOffset += 2;
}

QString ClsPlmn::FormatToExport() const
{
    return MdlExport::JoinedFields(*this);
}

void ClsPlmn::AddExportFields(ExportRowWriter& row) const
{
    if (!decoded_) {
        row.Stars(2);
        return;
    }
    for (const Digits& code : {MccDigits(), MncDigits()})
        row.Field(QLatin1StringView(code.digit, code.count));
}
