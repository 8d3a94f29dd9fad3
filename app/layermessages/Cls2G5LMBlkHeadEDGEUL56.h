#pragma once
// EGPRS uplink header type 2 (MCS-5 and MCS-6).
#include "EgprsUplinkHeader.h"

class Cls2G5LMBlkHeadEDGEUL56 : public EgprsUplinkHeader<9> {
public:
    QString PI() const;
    QString RSB() const;
    QString CPS() const;
    // Ends with TFI and BSN.
    void WriteExportRow(ExportRowWriter& row) const;
    QString FormatToExport() const { return RowText(*this); }
};
