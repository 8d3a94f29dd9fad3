/*
 * Splits the first header octet: 0x6B gives format 3 and type 11.
 */
#include "Cls2G5LMBlkHeadAccessBurst.h"

QString Cls2G5LMBlkHeadAccessBurst::Format() const { return Num(o(1) >> 5); }
QString Cls2G5LMBlkHeadAccessBurst::sType() const { return Num(o(1) & 0x1F); }

void Cls2G5LMBlkHeadAccessBurst::WriteExportRow(ExportRowWriter& row) const
{
    StartRow(row);
}
