#include "Cls2G5LMBlkHeadAccessBurst.h"

QString Cls2G5LMBlkHeadAccessBurst::Format() const { return Num(o(1) >> 5); }
QString Cls2G5LMBlkHeadAccessBurst::sType() const { return Num(o(1) & 0x1F); }

QString Cls2G5LMBlkHeadAccessBurst::FormatToExport() const
{
    return Row({});
}
