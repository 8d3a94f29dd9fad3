/*
 * Unpacks the serving cell of an idle-mode report, whose block sits at a fixed item instead of
 * being located through length bytes. The phone decides whether a PLMN is expected, and the second
 * Decode then fills both the shared base members and the flags that belong to the serving cell
 * alone.
 */
#include "Cls2G5L1IdleServing.h"

#include "BigEndian.h"
#include "FctStd.h"
#include "FrameItems.h"

namespace {

constexpr int kCls2G5L1IdleServingBlockStart = 2;
constexpr int kCls2G5L1IdleServingFixedBytes = 19;

} // namespace

void Cls2G5L1IdleServing::Decode(const ClsFrame& frame, const MobileInfo* mobileInfo)
{
    Decode(frame, PlmnReported(mobileInfo));
}

void Cls2G5L1IdleServing::Decode(const ClsFrame& frame, bool plmnReported)
{
    const auto b = FrameItems::Range(frame, kCls2G5L1IdleServingBlockStart, kCls2G5L1IdleServingFixedBytes);
    DecodeIdentity(b[0]);
    notGeran_ = (b[1] & 0x80) != 0;
    // Bit 7 of the same byte is the not-GERAN flag, so the mask keeps it out of the number: 0x83
    // and 0x10 set the flag and give 784.
    arfcn_ = static_cast<std::uint16_t>((b[1] & 0x03) << 8 | b[2]);
    rxLevCode_ = b[3] & 0x7F;
    c1Valid_ = (b[4] & 0x80) != 0;
    c2Valid_ = (b[4] & 0x40) != 0;
    rmCode_ = b[4] & 0x3F;
    c1_ = static_cast<std::int8_t>(FctStd::SignedByte(b[5]));
    c2_ = static_cast<std::int8_t>(FctStd::SignedByte(b[6]));
    rxLevValid_ = (b[7] & 0x80) != 0;
    selectionValid_ = (b[7] & 0x40) != 0;
    c31Valid_ = (b[7] & 0x20) != 0;
    tx_ = b[7] & 0x1F;
    c32Valid_ = (b[8] & 0x20) != 0;
    // Bits 4 and 3, between the C32 validity bit and the hysteresis: 0x1A gives NCO 3 and
    // hysteresis 2.
    nco_ = (b[8] >> 3) & 0x03;
    hysteresis_ = b[8] & 0x07;
    reselectionValid_ = (b[9] & 0x80) != 0;
    psiStatus_ = (b[9] & 0x40) != 0;
    reselOffset_ = b[9] & 0x3F;
    penaltyTime_ = b[10] >> 3;
    tempOffset_ = b[10] & 0x07;
    gprs_ = (b[11] & 0x80) != 0;
    packetPsiStatus_ = (b[11] & 0x40) != 0;
    pfc_ = (b[11] & 0x20) != 0;
    dtm_ = (b[11] & 0x10) != 0;
    edge_ = (b[11] & 0x08) != 0;
    raColour_ = b[11] & 0x07;
    cellId_ = BigEndian::U16(b, 12);
    c31_ = b[14];
    c32_ = b[15];
    // Two two-bit codes share the byte: 0x21 gives 2 for the MSC, which reads as empty text, and 1
    // for the SGSN, "R99 onwards".
    mscRelease_ = (b[16] >> 4) & 0x03;
    sgsnRelease_ = b[16] & 0x03;
    lac_ = BigEndian::U16(b, 17);
    // The serving block has no validity bits of its own for these: the cell-valid bit decides.
    cellIdValid_ = true;
    // Also opens the PLMN gate, since PLMN() tests this flag.
    lacValid_ = true;
    DecodePlmn(frame, kCls2G5L1IdleServingBlockStart + kCls2G5L1IdleServingFixedBytes, plmnReported);
}

QString Cls2G5L1IdleServing::ReleaseText(std::uint8_t code)
{
    switch (code) {
    case 0: return QStringLiteral("R98 or older");
    case 1: return QStringLiteral("R99 onwards");
    default: return {};
    }
}
