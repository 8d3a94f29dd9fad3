/*
 * Unpacks one packet-mode neighbour record and words the fields that need more than a gated
 * number. Decode locates the record from its position in the report and splits its 20 bytes into
 * raw codes and validity bits; the getters apply gates and scaling later, so the members hold
 * codes, not dB or seconds.
 */
#include "Cls2G5L1PckNeighbour.h"

#include "BigEndian.h"
#include "FctStd.h"
#include "FrameItems.h"

QString Cls2G5L1PckNeighbour::PBCCHIndicator() const
{
    if (!(valid_ && pbcchValid_))
        return Stars();
    return pbcchIndicator_ ? QStringLiteral("True") : QStringLiteral("False");
}

QString Cls2G5L1PckNeighbour::GprsIndicator() const
{
    // The bit that gates RM and Tx gates this flag too.
    if (!(valid_ && rmTxGprsValid_))
        return Stars();
    return gprs_ ? QStringLiteral("YES") : QStringLiteral("NO");
}

QString Cls2G5L1PckNeighbour::GPRSReselOffset() const
{
    const int code = gprsReselOffset_;
    // The steps are 4 dB at both ends and 2 dB in the middle, and the pieces join without overlap:
    // code 0 gives -52, 10 gives -12, 11 gives -10, 22 gives 12, 23 gives 16 and 31 gives 48.
    const int dB = code <= 10 ? 4 * code - 52 : code <= 22 ? 2 * code - 32 : 4 * code - 76;
    return Gated(valid_ && gprsReselValid_, dB);
}

void Cls2G5L1PckNeighbour::Decode(const ClsFrame& FrameToDecode, int lNeighbourNumber)
{
    const auto b = FrameItems::Range(FrameToDecode, PacketNeighbourStart(FrameToDecode, lNeighbourNumber), 20);
    DecodeIdentity(b[0]);
    arfcn_ = static_cast<std::uint16_t>((b[1] & 0x03) << 8 | b[2]);
    pbcchValid_ = (b[3] & 0x80) != 0;
    psi1RepeatPeriod_ = (b[3] >> 3) & 0x0F;
    pbcchLocation_ = (b[3] >> 1) & 0x03;
    pbcchIndicator_ = (b[3] & 0x01) != 0;
    c1Valid_ = (b[4] & 0x80) != 0;
    rxLevCode_ = b[4] & 0x7F;
    c31Valid_ = (b[5] & 0x80) != 0;
    c32Valid_ = (b[5] & 0x40) != 0;
    rmCode_ = b[5] & 0x3F;
    c1_ = static_cast<std::int8_t>(FctStd::SignedByte(b[6]));
    // C31 and C32 are signed in this record: 0xFE reads as -2.
    c31_ = static_cast<std::int8_t>(FctStd::SignedByte(b[7]));
    c32_ = static_cast<std::int8_t>(FctStd::SignedByte(b[8]));
    // Byte 9 contributes only its sign bit.
    fn_ = (b[10] << 16 | b[11] << 8 | b[12]) - ((b[9] & 0x80) ? 0x1000000 : 0);
    qbo_ = BigEndian::U16(b, 13);
    rxLevValid_ = (b[15] & 0x80) != 0;
    rmTxGprsValid_ = (b[15] & 0x40) != 0;
    tx_ = b[15] & 0x1F;
    gprsReselValid_ = (b[16] & 0x80) != 0;
    gprsReselOffset_ = b[16] & 0x1F;
    gprsPenaltyTime_ = b[17] >> 4;
    gprsTempOffset_ = b[17] & 0x0F;
    hcsValid_ = (b[18] & 0x20) != 0;
    hcsThr_ = b[18] & 0x1F;
    gprs_ = (b[19] & 0x80) != 0;
    // Comes from this byte, but its validity bit is the HCS one in the byte before.
    priorityClass_ = (b[19] >> 3) & 0x03;
    raColour_ = b[19] & 0x07;
}
