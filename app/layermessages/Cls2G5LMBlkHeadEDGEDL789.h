#pragma once
// EGPRS downlink header type 1 (MCS-7 to MCS-9).
#include "EgprsDownlinkHeader.h"

class Cls2G5LMBlkHeadEDGEDL789 : public EgprsDownlinkHeader<5> {
public:
    QString BSN2() const;
    QString CPS() const;
    // Ends with TFI, BSN and BSN2.
    void WriteExportRow(ExportRowWriter& row) const;
    QString FormatToExport() const { return RowText(*this); }

private:
    int Bsn2Number() const;
};
