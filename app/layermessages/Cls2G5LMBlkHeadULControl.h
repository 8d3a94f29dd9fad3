#pragma once
// The uplink RLC/MAC control block header (o1), then the control message's first octet (o2).
#include "RlcMacHeaderOctets.h"

class Cls2G5LMBlkHeadULControl : public RlcMacHeaderOctets<3> {
public:
    QString PayloadType() const;
    QString R() const;
    // The control message's type: the six upper bits of o2.
    QString MessageType() const;
    // Ends with ";": an empty field where the other kinds have their TFI.
    void WriteExportRow(ExportRowWriter& row) const;
    QString FormatToExport() const { return RowText(*this); }
};
