#pragma once
// EGPRS uplink header type 3 (MCS-1 to MCS-4).
#include "EgprsUplinkHeader.h"

class Cls2G5LMBlkHeadEDGEUL1234 : public EgprsUplinkHeader<10> {
public:
    QString PI() const;
    QString RSB() const;
    QString CPS() const;
    QString SPB() const;
    // Ends with TFI and BSN.
    void WriteExportRow(ExportRowWriter& row) const;
    QString FormatToExport() const { return RowText(*this); }
};
