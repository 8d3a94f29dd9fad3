#include "Cls2G5L1PckSelectionParam.h"

#include "FrameItems.h"

QString Cls2G5L1PckSelectionParam::PacketTransfertMode() const
{
    return transfer_ ? QStringLiteral("TRANSFER") : QStringLiteral("IDLE");
}

QString Cls2G5L1PckSelectionParam::Shown(std::uint8_t value) const
{
    return valid_ ? QString::number(value) : QStringLiteral("***");
}

void Cls2G5L1PckSelectionParam::Decode(const ClsFrame& FrameToDecode)
{
    // Item 1, the block's length, is part of the read but not used: the fields sit at fixed items.
    const auto b = FrameItems::Range(FrameToDecode, 1, 3);
    transfer_ = (b[1] & 0x02) != 0;
    valid_ = (b[1] & 0x01) != 0;
    raReselectHyst_ = (b[2] >> 5) & 0x03;
    c31Hyst_ = (b[2] >> 4) & 0x01;
    c32Qual_ = (b[2] >> 3) & 0x01;
    gprsCellReselHyst_ = b[2] & 0x07;
}
