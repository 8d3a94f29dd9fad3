#pragma once
// EGPRS downlink header type 2 (MCS-5 and MCS-6).
#include "EgprsDownlinkHeader.h"

class Cls2G5LMBlkHeadEDGEDL56 : public EgprsDownlinkHeader<6> {
public:
    QString CPS() const;
    QString FormatToExport() const;
};
