/*
 * Cuts the payload type and the R bit from octet 1 and the control message's type from octet 2.
 */
#include "Cls2G5LMBlkHeadULControl.h"

QString Cls2G5LMBlkHeadULControl::PayloadType() const { return Num(o(1) >> 6); }
QString Cls2G5LMBlkHeadULControl::R() const { return Num(o(1) & 0x01); }
// The two low bits of o2 are no part of the type: 0x2C gives 11.
QString Cls2G5LMBlkHeadULControl::MessageType() const { return Num((o(2) >> 2) & 0x3F); }

void Cls2G5LMBlkHeadULControl::WriteExportRow(ExportRowWriter& row) const
{
    StartRow(row);
    row.Field(QLatin1StringView());
}
