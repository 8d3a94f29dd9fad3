/*
 * Reads the second block number and the flags of this header type from octets 3 to 5, and adds
 * that number to the export row.
 */
#include "Cls2G5LMBlkHeadEDGEUL789.h"

// Octet 3 gives the two low bits and octet 4 the eight high ones, so the range is 0 to 1023: 0x40
// and 0x05 give 1 + 4 * 5 = 21.
int Cls2G5LMBlkHeadEDGEUL789::Bsn2Number() const { return (o(3) >> 6) + 4 * o(4); }
QString Cls2G5LMBlkHeadEDGEUL789::BSN2() const { return Num(Bsn2Number()); }
QString Cls2G5LMBlkHeadEDGEUL789::PI() const { return Num(o(5) & 0x40); }
QString Cls2G5LMBlkHeadEDGEUL789::RSB() const { return Num(o(5) & 0x20); }
QString Cls2G5LMBlkHeadEDGEUL789::CPS() const { return Num(o(5) & 0x1F); }

void Cls2G5LMBlkHeadEDGEUL789::WriteExportRow(ExportRowWriter& row) const
{
    StartRow(row);
    row.Number(TfiNumber());
    row.Number(BsnNumber());
    row.Number(Bsn2Number());
}
