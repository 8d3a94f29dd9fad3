#include "Cls2G5LMBlkHeadEDGEDL789.h"

QString Cls2G5LMBlkHeadEDGEDL789::BSN2() const { return Num((o(4) >> 1) + 128 * (o(5) & 0x07)); }
QString Cls2G5LMBlkHeadEDGEDL789::CPS() const { return Num(o(5) >> 3); }

QString Cls2G5LMBlkHeadEDGEDL789::FormatToExport() const
{
    return Row({TFI(), BSN(), BSN2()});
}
