#pragma once
// The GPRS uplink RLC data block header.
#include "RlcMacHeaderOctets.h"

class Cls2G5LMBlkHeadULData : public RlcMacHeaderOctets<1> {
public:
    QString PayloadType() const;
    QString CountdownValue() const;
    QString SI() const;
    QString R() const;
    QString PI() const;
    QString TFI() const;
    QString TI() const;
    QString BSN() const;
    QString E() const;
    // Ends with TFI and BSN.
    void WriteExportRow(ExportRowWriter& row) const;
    QString FormatToExport() const { return RowText(*this); }

private:
    int TfiNumber() const { return (o(2) >> 1) & 0x1F; }
    int BsnNumber() const { return o(3) >> 1; }
};
