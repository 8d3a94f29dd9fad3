/*
 * Adds a second block number and a five-bit CPS to the shared header.
 */
#include "Cls2G5LMBlkHeadEDGEDL789.h"

// Ten bits over two octets, low part first: o(4) = 0x0A and o(5) = 0x0B give 5 + 128 * 3 = 389.
int Cls2G5LMBlkHeadEDGEDL789::Bsn2Number() const { return (o(4) >> 1) + 128 * (o(5) & 0x07); }
QString Cls2G5LMBlkHeadEDGEDL789::BSN2() const { return Num(Bsn2Number()); }
QString Cls2G5LMBlkHeadEDGEDL789::CPS() const { return Num(o(5) >> 3); }

void Cls2G5LMBlkHeadEDGEDL789::WriteExportRow(ExportRowWriter& row) const
{
    StartRow(row);
    row.Number(TfiNumber());
    row.Number(BsnNumber());
    row.Number(Bsn2Number());
}
