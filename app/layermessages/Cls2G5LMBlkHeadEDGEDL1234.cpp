/*
 * Adds a four-bit CPS to the shared header: o(4) = 0x16 gives 11.
 */
#include "Cls2G5LMBlkHeadEDGEDL1234.h"

QString Cls2G5LMBlkHeadEDGEDL1234::CPS() const { return Num((o(4) >> 1) & 0x0F); }

void Cls2G5LMBlkHeadEDGEDL1234::WriteExportRow(ExportRowWriter& row) const
{
    StartRow(row);
    row.Number(TfiNumber());
    row.Number(BsnNumber());
}
