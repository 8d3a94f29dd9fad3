/*
 * Adds flags, SPB and a CPS that spans two octets to the shared uplink header.
 */
#include "Cls2G5LMBlkHeadEDGEUL1234.h"

QString Cls2G5LMBlkHeadEDGEUL1234::PI() const { return Num(o(4) & 0x20); }
QString Cls2G5LMBlkHeadEDGEUL1234::RSB() const { return Num(o(4) & 0x10); }
// The upper bits of o(3) are the low part: 0x80 with o(4) = 0x01 gives 2 + 4 = 6.
QString Cls2G5LMBlkHeadEDGEUL1234::CPS() const { return Num((o(3) >> 6) + 4 * (o(4) & 0x03)); }
QString Cls2G5LMBlkHeadEDGEUL1234::SPB() const { return Num((o(4) >> 2) & 3); }

void Cls2G5LMBlkHeadEDGEUL1234::WriteExportRow(ExportRowWriter& row) const
{
    StartRow(row);
    row.Number(TfiNumber());
    row.Number(BsnNumber());
}
