#pragma once
// The downlink RLC/MAC control block header with its two optional octets (o2, o3) and the
// first octet after them. The fields of an optional octet read "***" when the header says
// the octet is absent: the first is present with payload type 2, the second when in
// addition the first one's AC bit is set.
#include "RlcMacHeaderOctets.h"

class Cls2G5LMBlkHeadDLControl : public RlcMacHeaderOctets<2> {
public:
    QString PayloadType() const;
    QString RRB() const;
    QString SP() const;
    QString USF() const;
    QString RBSN() const;
    QString RTI() const;
    QString FS() const;
    QString AC() const;
    QString PR() const;
    QString TFI() const;
    QString D() const;
    // The control message's type: the six upper bits of the first octet after the header
    // octets that are present.
    QString MessageType() const;
    // Ends with TFI, "***" without the second optional octet.
    void WriteExportRow(ExportRowWriter& row) const;
    QString FormatToExport() const { return RowText(*this); }

private:
    bool FirstOptionalOctet() const;
    bool SecondOptionalOctet() const;
    int TfiNumber() const { return (o(3) >> 1) & 0x1F; }
};
