/*
 * Unpacks a fixed ten-byte quality report into flags and numbers, and turns them into display text
 * on request. Apart from the fix mode, each value carries its own validity bit, so one can be
 * missing while the others are shown.
 */
#include "cLOCQos.h"

#include "FrameItems.h"
#include "LocationTexts.h"
#include "CommonTexts.h"

namespace {

QString CountText(bool valid, std::int32_t value)
{
    return valid ? QString::number(value) : kNotReported;
}

} // namespace

QString cLOCQos::DopText(const Dop& dop)
{
    return dop.valid ? LocationTexts::GeneralNumber(dop.tenths / 10.0) : kNotReported;
}

QString cLOCQos::sFixMode() const
{
    static const char* const kTexts[] = {"Unknown", "not available", "2D", "3D"};
    // The mask keeps the index inside the four texts.
    return QString::fromLatin1(kTexts[fixMode_ & 3]);
}

QString cLOCQos::BestSNR() const
{
    return CountText(bestSNRValid_, bestSNR_);
}

QString cLOCQos::SatInView() const
{
    return CountText(satInViewValid_, satInView_);
}

QString cLOCQos::SatInUse() const
{
    return CountText(satInUseValid_, satInUse_);
}

QString cLOCQos::PDOP() const
{
    return DopText(pdop_);
}

QString cLOCQos::HDOP() const
{
    return DopText(hdop_);
}

QString cLOCQos::VDOP() const
{
    return DopText(vdop_);
}

void cLOCQos::Decode(const ClsFrame& frame, const MobileInfo*)
{
    const std::span<const std::uint8_t> b = FrameItems::Range(frame, 0, 10);
    // Bit 7 of the first byte is the validity flag and the other 15 bits are the value in tenths:
    // 80 0C (hex) is valid and 12, shown as 1.2.
    auto dop = [&b](std::size_t at) { return Dop{(b[at] & 0x80) != 0, (b[at] & 0x7F) << 8 | b[at + 1]}; };
    fixMode_ = b[0] & 0x03;
    bestSNRValid_ = (b[1] & 0x80) != 0;
    bestSNR_ = b[1] & 0x7F;
    satInUseValid_ = (b[2] & 0x80) != 0;
    // Only the low four bits count, so the number of satellites lies between 0 and 15.
    satInUse_ = b[2] & 0x0F;
    satInViewValid_ = (b[3] & 0x80) != 0;
    satInView_ = b[3] & 0x0F;
    pdop_ = dop(4);
    hdop_ = dop(6);
    vdop_ = dop(8);
}
