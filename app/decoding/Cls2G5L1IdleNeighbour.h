#pragma once
// One of the six neighbour cells of an idle-mode layer-1 report: 23 bytes, 26 with the PLMN
// of later protocol versions, at the position the report's length bytes give.
#include "Cls2G5L1IdleCell.h"

class Cls2G5L1IdleNeighbour : public Cls2G5L1IdleCell {
public:
    // The cell-valid bit.
    bool CellInfoValidity() const { return valid_; }
    // FN is a signed 24-bit number, QBO unsigned; both shown while the BSIC is valid.
    QString FN() const { return Gated(valid_ && bsicValid_, fn_); }
    QString QBO() const { return Gated(valid_ && bsicValid_, qbo_); }
    // "barred" when cell bar qualify is clear and cell bar access set, otherwise "normal".
    QString CellBarredState() const;

    // `lNeighbourNumber`: the record's position, 1 to 6.
    void Decode(const ClsFrame& frame, int lNeighbourNumber, const MobileInfo* mobileInfo);
    void Decode(const ClsFrame& frame, int lNeighbourNumber, bool plmnReported);
    // 17 fields in the report's neighbour columns, joined by ";" or each appended after a ";".
    QString FormatToExport() const { return MdlExport::JoinedFields(*this); }
    void AddExportFields(ExportRowWriter& row) const { AddIdleFields(0, row); }

private:
    bool barQualify_ = false;
    bool barAccess_ = false;
    std::int32_t fn_ = 0;
    std::uint16_t qbo_ = 0;
};
