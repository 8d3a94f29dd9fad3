/*
 * Unpacks one idle-mode neighbour record from the frame into the members that the base class
 * formats. The overload taking a phone description works out whether the PLMN is reported and
 * hands over to the other, which finds the record's start, reads the fixed bytes and then the PLMN
 * behind them.
 */
#include "Cls2G5L1IdleNeighbour.h"

#include "BigEndian.h"
#include "FctStd.h"
#include "FrameItems.h"

namespace {

constexpr int kCls2G5L1IdleNeighbourFixedBytes = 23;

} // namespace

QString Cls2G5L1IdleNeighbour::CellBarredState() const
{
    if (!valid_)
        return Stars();
    return !barQualify_ && barAccess_ ? QStringLiteral("barred") : QStringLiteral("normal");
}

void Cls2G5L1IdleNeighbour::Decode(const ClsFrame& frame, int lNeighbourNumber, const MobileInfo* mobileInfo)
{
    Decode(frame, lNeighbourNumber, PlmnReported(mobileInfo));
}

void Cls2G5L1IdleNeighbour::Decode(const ClsFrame& frame, int lNeighbourNumber, bool plmnReported)
{
    const int start = NeighbourStart(frame, lNeighbourNumber);
    const auto b = FrameItems::Range(frame, start, kCls2G5L1IdleNeighbourFixedBytes);
    DecodeIdentity(b[0]);
    // The top two of ten bits come from the first byte; its other bits are ignored. Bytes 0x02 and
    // 0x10 give 528.
    arfcn_ = static_cast<std::uint16_t>((b[1] & 0x03) << 8 | b[2]);
    rxLevCode_ = b[3] & 0x7F;
    c1Valid_ = (b[4] & 0x80) != 0;
    c2Valid_ = (b[4] & 0x40) != 0;
    rmCode_ = b[4] & 0x3F;
    // Signed here, while C31 and C32 below are taken as plain bytes 0 to 255.
    c1_ = static_cast<std::int8_t>(FctStd::SignedByte(b[5]));
    c2_ = static_cast<std::int8_t>(FctStd::SignedByte(b[6]));
    // 24-bit two's complement.
    fn_ = (b[7] << 16 | b[8] << 8 | b[9]) - ((b[7] & 0x80) ? 0x1000000 : 0);
    qbo_ = BigEndian::U16(b, 10);
    rxLevValid_ = (b[12] & 0x80) != 0;
    selectionValid_ = (b[12] & 0x40) != 0;
    c31Valid_ = (b[12] & 0x20) != 0;
    tx_ = b[12] & 0x1F;
    barQualify_ = (b[13] & 0x80) != 0;
    barAccess_ = (b[13] & 0x40) != 0;
    c32Valid_ = (b[13] & 0x20) != 0;
    lacValid_ = (b[13] & 0x10) != 0;
    hysteresis_ = b[13] & 0x07;
    reselectionValid_ = (b[14] & 0x80) != 0;
    cellIdValid_ = (b[14] & 0x40) != 0;
    reselOffset_ = b[14] & 0x3F;
    // One byte holds both codes: 0xFB gives penalty time 31 and temporary offset 3.
    penaltyTime_ = b[15] >> 3;
    tempOffset_ = b[15] & 0x07;
    gprs_ = (b[16] & 0x80) != 0;
    raColour_ = b[16] & 0x07;
    cellId_ = BigEndian::U16(b, 17);
    c31_ = b[19];
    c32_ = b[20];
    lac_ = BigEndian::U16(b, 21);
    // The PLMN octets directly follow the fixed bytes, so this position moves with the constant.
    DecodePlmn(frame, start + kCls2G5L1IdleNeighbourFixedBytes, plmnReported);
}
