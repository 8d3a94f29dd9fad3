#pragma once
// The GPRS downlink RLC data block header.
#include "RlcMacHeaderOctets.h"

class Cls2G5LMBlkHeadDLData : public RlcMacHeaderOctets<0> {
public:
    QString PayloadType() const;
    QString RRBP() const;
    QString SP() const;
    QString USF() const;
    QString PR() const;
    QString TFI() const;
    QString FBI() const;
    QString BSN() const;
    QString E() const;
    // Ends with TFI and BSN.
    void WriteExportRow(ExportRowWriter& row) const;
    QString FormatToExport() const { return RowText(*this); }

private:
    int TfiNumber() const { return (o(2) >> 1) & 0x1F; }
    int BsnNumber() const { return o(3) >> 1; }
};
