/*
 * Cuts the fields of a three-octet data block header into texts, and exports the two numbers that
 * identify the block.
 */
#include "Cls2G5LMBlkHeadULData.h"

QString Cls2G5LMBlkHeadULData::PayloadType() const { return Num(o(1) >> 6); }
// Bits 2 to 5 of o1: 0x3C gives 15, the highest value.
QString Cls2G5LMBlkHeadULData::CountdownValue() const { return Num((o(1) >> 2) & 0x0F); }
QString Cls2G5LMBlkHeadULData::SI() const { return Num(o(1) & 0x02); }
QString Cls2G5LMBlkHeadULData::R() const { return Num(o(1) & 0x01); }
QString Cls2G5LMBlkHeadULData::PI() const { return Num(o(2) & 0x40); }
QString Cls2G5LMBlkHeadULData::TFI() const { return Num(TfiNumber()); }
QString Cls2G5LMBlkHeadULData::TI() const { return Num(o(2) & 0x01); }
QString Cls2G5LMBlkHeadULData::BSN() const { return Num(BsnNumber()); }
QString Cls2G5LMBlkHeadULData::E() const { return Num(o(3) & 0x01); }

void Cls2G5LMBlkHeadULData::WriteExportRow(ExportRowWriter& row) const
{
    // StartRow comes first, since the numbers end the row. They come from the same helpers as
    // TFI() and BSN(), so row and texts agree.
    StartRow(row);
    row.Number(TfiNumber());
    row.Number(BsnNumber());
}
