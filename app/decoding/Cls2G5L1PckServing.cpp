#include "Cls2G5L1PckServing.h"

#include "BigEndian.h"
#include "FctStd.h"
#include "FrameItems.h"

namespace {

constexpr int kCls2G5L1PckServingFixedBytes = 13;
constexpr int kC1Byte = 5;
constexpr int kC31Byte = 6;
constexpr int kC32Byte = 13;

} // namespace

void Cls2G5L1PckServing::Decode(const ClsFrame& FrameToDecode)
{
    int blockLength = 0;
    const int start = PacketServingStart(FrameToDecode, blockLength);
    const auto b = FrameItems::Range(FrameToDecode, start, kCls2G5L1PckServingFixedBytes);
    DecodeIdentity(b[0]);
    // All sixteen bits: unlike the other records, no bits of the first byte are masked.
    arfcn_ = BigEndian::U16(b, 1);
    c1Valid_ = (b[3] & 0x80) != 0;
    rxLevCode_ = b[3] & 0x7F;
    c31Valid_ = (b[4] & 0x80) != 0;
    c32Valid_ = (b[4] & 0x40) != 0;
    rmCode_ = b[4] & 0x3F;
    rxLevValid_ = (b[7] & 0x80) != 0;
    rmTxValid_ = (b[7] & 0x40) != 0;
    tx_ = b[7] & 0x1F;
    hcsValid_ = (b[8] & 0x20) != 0;
    hcsThr_ = b[8] & 0x1F;
    priorityClass_ = (b[9] >> 3) & 0x07;
    raColour_ = b[9] & 0x07;
    psiCountLr_ = b[10] & 0x3F;
    psiCountHr_ = b[11] >> 4;
    psi1RepeatPeriod_ = b[11] & 0x0F;
    pbcchLocation_ = b[12];

    // A value byte past the block's end belongs to the next block: it is not this cell's value.
    c1Present_ = blockLength > kC1Byte;
    c31Present_ = blockLength > kC31Byte;
    c32Present_ = blockLength > kC32Byte;
    c1_ = c1Present_ ? static_cast<std::int8_t>(FctStd::SignedByte(b[kC1Byte])) : 0;
    c31_ = c31Present_ ? static_cast<std::int8_t>(FctStd::SignedByte(b[kC31Byte])) : 0;
    c32_ = c32Present_ ? static_cast<std::int8_t>(FctStd::SignedByte(FrameToDecode.Item(start + kC32Byte))) : 0;
}
