/*
 * Cuts the fields of a three-octet header out by mask and shift, with no presence tests. TFI and
 * BSN come from helpers that the texts and the export row share.
 */
#include "Cls2G5LMBlkHeadDLData.h"

QString Cls2G5LMBlkHeadDLData::PayloadType() const { return Num(o(1) >> 6); }
QString Cls2G5LMBlkHeadDLData::RRBP() const { return Num((o(1) >> 4) & 3); }
// Masked in place, so the value is 0 or 8.
QString Cls2G5LMBlkHeadDLData::SP() const { return Num(o(1) & 0x08); }
QString Cls2G5LMBlkHeadDLData::USF() const { return Num(o(1) & 0x07); }
QString Cls2G5LMBlkHeadDLData::PR() const { return Num(o(2) >> 6); }
QString Cls2G5LMBlkHeadDLData::TFI() const { return Num(TfiNumber()); }
QString Cls2G5LMBlkHeadDLData::FBI() const { return Num(o(2) & 0x01); }
// Seven bits, 0 to 127: o(3) = 0x35 gives BSN 26, and its lowest bit gives E = 1.
QString Cls2G5LMBlkHeadDLData::BSN() const { return Num(BsnNumber()); }
QString Cls2G5LMBlkHeadDLData::E() const { return Num(o(3) & 0x01); }

void Cls2G5LMBlkHeadDLData::WriteExportRow(ExportRowWriter& row) const
{
    StartRow(row);
    row.Number(TfiNumber());
    row.Number(BsnNumber());
}
