/*
 * Decodes the dedicated channel, its single TCH number and the band, and writes the TCH as the
 * last of the hopping fields.
 */
#include "Cls2G5RRWhithoutHopping.h"

void Cls2G5RRWhithoutHopping::Decode(const ClsFrame& frame, bool valid)
{
    Cell cell;
    Channel channel;
    std::int32_t tch = 0;
    if (valid) {
        const auto b = Bytes(frame, 8);
        ReadDedicated(b, cell, channel);
        tch = Arfcn(b[5], b[6]);
        cell.band = (b[7] >> 1) & 0x0F;
    }
    tch_ = tch;
    Commit(valid, cell, channel);
}

QString Cls2G5RRWhithoutHopping::TCH() const
{
    return Number(tch_);
}

void Cls2G5RRWhithoutHopping::AddHoppingFields(ExportRowWriter& row) const
{
    // Stands in for MAIO and HSN, so the TCH takes the place where the hopping record writes its
    // channel list.
    row.Stars(2);
    row.Gated(Valid(), tch_);
}
