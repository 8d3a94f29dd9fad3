#include "Cls2G5LMBlkHeadEDGEUL789.h"

QString Cls2G5LMBlkHeadEDGEUL789::BSN2() const { return Num((o(3) >> 6) + 4 * o(4)); }
QString Cls2G5LMBlkHeadEDGEUL789::PI() const { return Num(o(5) & 0x40); }
QString Cls2G5LMBlkHeadEDGEUL789::RSB() const { return Num(o(5) & 0x20); }
QString Cls2G5LMBlkHeadEDGEUL789::CPS() const { return Num(o(5) & 0x1F); }

QString Cls2G5LMBlkHeadEDGEUL789::FormatToExport() const
{
    return Row({TFI(), BSN(), BSN2()});
}
