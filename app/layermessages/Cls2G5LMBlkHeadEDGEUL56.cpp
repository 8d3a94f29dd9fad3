/*
 * Reads the coding and flag fields that this header type keeps in octets 3 and 4, beside those of
 * the shared uplink base.
 */
#include "Cls2G5LMBlkHeadEDGEUL56.h"

QString Cls2G5LMBlkHeadEDGEUL56::PI() const { return Num(o(4) & 0x04); }
QString Cls2G5LMBlkHeadEDGEUL56::RSB() const { return Num(o(4) & 0x02); }
// Split field with its low part first: 0x80 in octet 3 and 0x01 in octet 4 give 2 + 4 = 6.
QString Cls2G5LMBlkHeadEDGEUL56::CPS() const { return Num((o(3) >> 6) + 4 * (o(4) & 0x01)); }

void Cls2G5LMBlkHeadEDGEUL56::WriteExportRow(ExportRowWriter& row) const
{
    StartRow(row);
    row.Number(TfiNumber());
    row.Number(BsnNumber());
}
