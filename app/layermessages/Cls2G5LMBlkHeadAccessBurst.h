#pragma once
// An access burst: its format (3 bits) and type (5 bits).
#include "RlcMacHeaderOctets.h"

class Cls2G5LMBlkHeadAccessBurst : public RlcMacHeaderOctets<4> {
public:
    QString Format() const;
    QString sType() const;
    // Ends with the content.
    void WriteExportRow(ExportRowWriter& row) const;
    QString FormatToExport() const { return RowText(*this); }
};
