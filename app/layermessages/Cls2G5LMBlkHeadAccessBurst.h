#pragma once
// An access burst: its format (3 bits) and type (5 bits).
#include "RlcMacHeaderOctets.h"

class Cls2G5LMBlkHeadAccessBurst : public RlcMacHeaderOctets<4> {
public:
    QString Format() const;
    QString sType() const;
    QString FormatToExport() const;
};
