#pragma once
// EGPRS downlink header type 3 (MCS-1 to MCS-4).
#include "EgprsDownlinkHeader.h"

class Cls2G5LMBlkHeadEDGEDL1234 : public EgprsDownlinkHeader<7> {
public:
    QString CPS() const;
    // Ends with TFI and BSN.
    void WriteExportRow(ExportRowWriter& row) const;
    QString FormatToExport() const { return RowText(*this); }
};
