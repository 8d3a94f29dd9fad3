#pragma once
// The serving cell of an idle-mode layer-1 report: its block starts at content item 2 and
// holds 19 bytes, 22 with the PLMN of later protocol versions; further bytes the block's
// length announces are skipped.
#include "Cls2G5L1IdleCell.h"

class Cls2G5L1IdleServing : public Cls2G5L1IdleCell {
public:
    QString NCO() const { return Gated(valid_, nco_); }
    // True when the not-GERAN bit is clear.
    bool GERANServingCell() const { return !notGeran_; }
    // The flags below follow their own bits, whether or not the cell is valid.
    QString PSIStatus() const { return YesNo(psiStatus_); }
    QString PacketPSIStatus() const { return YesNo(packetPsiStatus_); }
    QString PFC() const { return YesNo(pfc_); }
    QString DTM() const { return YesNo(dtm_); }
    QString EDGE() const { return YesNo(edge_); }
    // 0 "R98 or older", 1 "R99 onwards", 2 and 3 an empty text.
    QString MSCRelease() const { return ReleaseText(mscRelease_); }
    QString SGSNRelease() const { return ReleaseText(sgsnRelease_); }

    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo);
    // `plmnReported`: the answer of PlmnReported for the frame's phone.
    void Decode(const ClsFrame& frame, bool plmnReported);
    // 23 fields in the report's serving columns, joined by ";" or each appended after a ";";
    // the dedicated-only ones read "***".
    QString FormatToExport() const { return MdlExport::JoinedFields(*this); }
    void AddExportFields(ExportRowWriter& row) const { AddIdleFields(6, row); }

private:
    static QString ReleaseText(std::uint8_t code);

    bool notGeran_ = false;
    bool psiStatus_ = false;
    bool packetPsiStatus_ = false;
    bool pfc_ = false;
    bool dtm_ = false;
    std::uint8_t nco_ = 0;
    std::uint8_t mscRelease_ = 0;
    std::uint8_t sgsnRelease_ = 0;
};
