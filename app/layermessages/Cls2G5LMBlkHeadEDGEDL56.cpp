#include "Cls2G5LMBlkHeadEDGEDL56.h"

QString Cls2G5LMBlkHeadEDGEDL56::CPS() const { return Num((o(4) >> 1) & 0x07); }

QString Cls2G5LMBlkHeadEDGEDL56::FormatToExport() const
{
    return Row({TFI(), BSN()});
}
