#include "Cls2G5LMBlkHeadEDGEDL1234.h"

QString Cls2G5LMBlkHeadEDGEDL1234::CPS() const { return Num((o(4) >> 1) & 0x0F); }

QString Cls2G5LMBlkHeadEDGEDL1234::FormatToExport() const
{
    return Row({TFI(), BSN()});
}
