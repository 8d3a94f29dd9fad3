#pragma once
// EGPRS downlink header type 2 (MCS-5 and MCS-6).
#include "EgprsDownlinkHeader.h"

class Cls2G5LMBlkHeadEDGEDL56 : public EgprsDownlinkHeader<6> {
public:
    QString CPS() const;
    // Ends with TFI and BSN.
    void WriteExportRow(ExportRowWriter& row) const;
    QString FormatToExport() const { return RowText(*this); }
};
