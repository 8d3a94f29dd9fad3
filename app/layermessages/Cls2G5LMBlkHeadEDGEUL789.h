#pragma once
// EGPRS uplink header type 1 (MCS-7 to MCS-9).
#include "EgprsUplinkHeader.h"

class Cls2G5LMBlkHeadEDGEUL789 : public EgprsUplinkHeader<8> {
public:
    QString BSN2() const;
    QString PI() const;
    QString RSB() const;
    QString CPS() const;
    // Ends with TFI, BSN and BSN2.
    void WriteExportRow(ExportRowWriter& row) const;
    QString FormatToExport() const { return RowText(*this); }

private:
    int Bsn2Number() const;
};
