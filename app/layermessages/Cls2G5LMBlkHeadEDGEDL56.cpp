/*
 * Adds a three-bit CPS to the shared header: o(4) = 0x0A gives 5.
 */
#include "Cls2G5LMBlkHeadEDGEDL56.h"

QString Cls2G5LMBlkHeadEDGEDL56::CPS() const { return Num((o(4) >> 1) & 0x07); }

void Cls2G5LMBlkHeadEDGEDL56::WriteExportRow(ExportRowWriter& row) const
{
    StartRow(row);
    row.Number(TfiNumber());
    row.Number(BsnNumber());
}
